// The window's menu bar and its items.
#pragma once

#include "fmx/Controls.h"

#include <memory>

class QAction;
class QMenu;
class QMenuBar;

class TMenuItem : public TFmxObject {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    // "-" makes the item a separator line.
    TProperty<String> Text;
    TNotifyEvent OnClick;
    // Runs OnClick as a choice of the item does.
    void Click();
    const char16_t* ClassName() const override { return u"TMenuItem"; }

    QAction* Action() const { return action_.get(); }

protected:
    bool CanHold(const TFmxObject* Child) const override;
    void ChildAdded(TFmxObject* Child) override;

private:
    std::unique_ptr<QAction> action_;
    std::unique_ptr<QMenu> menu_;
    String text_;
};

class TMainMenu : public TFmxObject {
public:
    explicit TMainMenu(TComponent* AOwner);
    const char16_t* ClassName() const override { return u"TMainMenu"; }

protected:
    bool CanHold(const TFmxObject* Child) const override;
    void ChildAdded(TFmxObject* Child) override;
    void ParentChanged() override;

private:
    QMenuBar* Bar() const;
};
