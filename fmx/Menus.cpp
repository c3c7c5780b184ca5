/*
 * Mirrors a tree of menu components in Qt. Each item owns a QAction and gains a QMenu when its
 * first child arrives; children hand their actions to that menu or, at the top level, to the
 * form's menu bar. A chosen action comes back through the event loop to Click, which runs OnClick.
 */
#include "fmx/Menus.h"

#include "fmx/Forms.h"
#include "fmx/QtString.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

TMenuItem::TMenuItem(TComponent* AOwner)
    : TFmxObject(AOwner),
      Text([this] { return text_; },
           [this](const String& v) {
               text_ = v;
               // A separator draws a line only: it keeps its text as the item's, not the action's.
               const bool separator = v == String("-");
               action_->setSeparator(separator);
               action_->setText(separator ? QString() : ToQString(v));
               if (menu_) menu_->setTitle(ToQString(v));
           }),
      action_(std::make_unique<QAction>())
{
    // The handler runs once the menu has closed, from the event loop.
    QObject::connect(action_.get(), &QAction::triggered, action_.get(), [this] { Click(); }, Qt::QueuedConnection);
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::Click()
{
    // An exception from the handler must not travel into Qt's event loop, so CallGuarded passes it
    // to the application.
    if (OnClick) CallGuarded([this] { OnClick(this); });
}

bool TMenuItem::CanHold(const TFmxObject* Child) const { return dynamic_cast<const TMenuItem*>(Child) != nullptr; }

void TMenuItem::ChildAdded(TFmxObject* Child)
{
    if (!menu_) {
        menu_ = std::make_unique<QMenu>();
        // The Text setter titles only a menu that already exists, so text set before the first
        // child is applied here.
        menu_->setTitle(ToQString(text_));
        action_->setMenu(menu_.get());
    }
    menu_->addAction(static_cast<TMenuItem*>(Child)->Action());
}

TMainMenu::TMainMenu(TComponent* AOwner) : TFmxObject(AOwner) {}

bool TMainMenu::CanHold(const TFmxObject* Child) const { return dynamic_cast<const TMenuItem*>(Child) != nullptr; }

QMenuBar* TMainMenu::Bar() const
{
    auto* form = dynamic_cast<TForm*>(Parent());
    return form ? form->MenuBar() : nullptr;
}

void TMainMenu::ChildAdded(TFmxObject* Child)
{
    if (auto* bar = Bar()) bar->addAction(static_cast<TMenuItem*>(Child)->Action());
}

void TMainMenu::ParentChanged()
{
    // Items added while the menu had no form were skipped by ChildAdded, as Bar() was null then;
    // they reach the bar now.
    if (auto* bar = Bar())
        for (auto* c : Children()) bar->addAction(static_cast<TMenuItem*>(c)->Action());
}
