// The component model: objects, owned components, events and input state.
#pragma once

#include "fmx/System.h"

#include <bitset>
#include <functional>
#include <vector>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

class TPersistent : public TObject {
public:
    // Copies Source into this object; the base knows no sources and throws.
    virtual void Assign(TPersistent* Source);
};

// A component belongs to its owner, which frees it. Components are made with `new T(Owner)`
// and never deleted by hand while the owner lives; a component deleted early leaves its owner.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* GetOwner() const { return owner_; }
    String Name;

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_.at(static_cast<std::size_t>(i)); }
    TComponent* FindComponent(const String& AName) const;

protected:
    // Frees the owned components, newest first. Called by subclasses that must release
    // their components before their own resources.
    void DestroyComponents();

private:
    void Remove(TComponent* c);
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssTouch, ssPen,
                       ssCommand, ssHorizontal };

class TShiftState {
public:
    TShiftState() = default;
    TShiftState(std::initializer_list<TShiftStateItem> items) { for (auto i : items) bits_.set(i); }
    bool Contains(TShiftStateItem i) const { return bits_.test(i); }
    TShiftState& operator<<(TShiftStateItem i) { bits_.set(i); return *this; }
    TShiftState& operator>>(TShiftStateItem i) { bits_.reset(i); return *this; }
    bool Empty() const { return bits_.none(); }
    friend bool operator==(const TShiftState& a, const TShiftState& b) { return a.bits_ == b.bits_; }

private:
    std::bitset<11> bits_;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, float X, float Y)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, bool& Handled)>;

// Calls program code from the framework: nothing it throws goes further. A framework Exception
// goes to the application's exception handling; anything else becomes an Exception with an
// empty message first.
void CallGuarded(const std::function<void()>& code) noexcept;
