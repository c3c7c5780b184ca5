#include "fmx/StdCtrls.h"

#include "fmx/QtString.h"

#include <QLabel>

TLabel::TLabel(TComponent* AOwner)
    : TControl(AOwner),
      Text([this] { return FromQString(label_->text()); },
           [this](const String& v) {
               label_->setText(ToQString(v));
               label_->setAccessibleName(ToQString(v));
           }),
      label_(new QLabel)
{
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setTextFormat(Qt::PlainText);
    SetWidget(label_);
    SetHitTest(false);
}
