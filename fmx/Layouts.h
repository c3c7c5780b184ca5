// An invisible container.
#pragma once

#include "fmx/Controls.h"

// Groups controls under one parent; its CanHold accepts TControl children and nothing else.
class TLayout : public TControl {
public:
    explicit TLayout(TComponent* AOwner);
    const char16_t* ClassName() const override { return u"TLayout"; }

protected:
    bool CanHold(const TFmxObject* Child) const override;
};
