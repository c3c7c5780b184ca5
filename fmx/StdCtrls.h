// Text labels.
#pragma once

#include "fmx/Controls.h"

class QLabel;

// A label: word wrap, text left-aligned and vertically centred, no pointer input.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    TProperty<String> Text;
    const char16_t* ClassName() const override { return u"TLabel"; }

private:
    QLabel* label_;
    String text_;   // as set: a file name keeps its bytes, the label shows them replaced
};
