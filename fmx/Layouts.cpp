/*
 * Builds the container on a bare QWidget without a system background and with hit testing off.
 */
#include "fmx/Layouts.h"

#include <QWidget>

TLayout::TLayout(TComponent* AOwner) : TControl(AOwner)
{
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_NoSystemBackground);
    SetWidget(w);
    SetHitTest(false);
}

bool TLayout::CanHold(const TFmxObject* Child) const { return dynamic_cast<const TControl*>(Child) != nullptr; }
