/*
 * Presents an eliding Qt label as a control, keeping the text as set while the widget gets its
 * displayable form.
 */
#include "fmx/StdCtrls.h"

#include "fmx/QtString.h"
#include "fmx/qt/ElidingLabel.h"

TLabel::TLabel(TComponent* AOwner)
    : TControl(AOwner),
      Text([this] { return text_; },
           [this](const String& v) {
               text_ = v;
               const QString shown = ToQString(DisplayText(v));
               label_->SetText(shown);
               label_->setAccessibleName(shown);
           }),
      label_(new TElidingLabel)
{
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without this, Qt could read a text that looks like markup as rich text.
    label_->setTextFormat(Qt::PlainText);
    SetWidget(label_);
    SetHitTest(false);
}
