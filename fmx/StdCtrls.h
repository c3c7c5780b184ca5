// Text labels.
#pragma once

#include "fmx/Controls.h"

class TElidingLabel;

// A label: word wrap, text left-aligned and vertically centred, no pointer input. A text that
// does not fit shows with an ellipsis in its middle and whole in the label's tooltip.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    TProperty<String> Text;
    const char16_t* ClassName() const override { return u"TLabel"; }

private:
    TElidingLabel* label_;
    String text_;   // as set: a file name keeps its bytes, the label shows them replaced
};
