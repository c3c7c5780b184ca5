// What a form class publishes to its definition: its component members and its handler
// methods, by name. C++ has no reflection, so each form class lists them beside their
// declarations.
#pragma once

#include "fmx/Classes.h"

#include <functional>
#include <variant>
#include <vector>

class TForm;

using THandler = std::variant<TNotifyEvent, TMouseEvent, TMouseMoveEvent, TMouseWheelEvent>;

class TFormClassInfo {
public:
    explicit TFormClassInfo(String ClassName) : ClassName_(std::move(ClassName)) {}

    template <class F, class C>
    TFormClassInfo& Component(const char16_t* Name, C* F::*Member)
    {
        members_.push_back({Name, [Member](TForm& form, TComponent* c) {
                                auto* typed = dynamic_cast<C*>(c);
                                if (!typed) return false;
                                static_cast<F&>(form).*Member = typed;
                                return true;
                            }});
        return *this;
    }

    template <class F>
    TFormClassInfo& Handler(const char16_t* Name, void (F::*M)(TObject*))
    {
        return Add(Name, [M](TForm& f) -> THandler {
            return TNotifyEvent([&f, M](TObject* s) { (static_cast<F&>(f).*M)(s); });
        });
    }
    template <class F>
    TFormClassInfo& Handler(const char16_t* Name, void (F::*M)(TObject*, TMouseButton, TShiftState, float, float))
    {
        return Add(Name, [M](TForm& f) -> THandler {
            return TMouseEvent([&f, M](TObject* s, TMouseButton b, TShiftState sh, float x, float y) {
                (static_cast<F&>(f).*M)(s, b, sh, x, y);
            });
        });
    }
    template <class F>
    TFormClassInfo& Handler(const char16_t* Name, void (F::*M)(TObject*, TShiftState, float, float))
    {
        return Add(Name, [M](TForm& f) -> THandler {
            return TMouseMoveEvent([&f, M](TObject* s, TShiftState sh, float x, float y) {
                (static_cast<F&>(f).*M)(s, sh, x, y);
            });
        });
    }
    template <class F>
    TFormClassInfo& Handler(const char16_t* Name, void (F::*M)(TObject*, TShiftState, int, bool&))
    {
        return Add(Name, [M](TForm& f) -> THandler {
            return TMouseWheelEvent([&f, M](TObject* s, TShiftState sh, int d, bool& h) {
                (static_cast<F&>(f).*M)(s, sh, d, h);
            });
        });
    }

    const String& ClassName() const { return ClassName_; }
    // Stores C into the member named Name; false when there is no such member or it cannot
    // hold C. Throws nothing.
    enum class Bind { Ok, NoMember, WrongType };
    Bind BindComponent(TForm& Form, const String& Name, TComponent* C) const;
    // The handler named Name bound to Form; false when there is none.
    bool FindHandler(TForm& Form, const String& Name, THandler& Out) const;

private:
    struct Member {
        String name;
        std::function<bool(TForm&, TComponent*)> assign;
    };
    struct Method {
        String name;
        std::function<THandler(TForm&)> bind;
    };
    TFormClassInfo& Add(const char16_t* Name, std::function<THandler(TForm&)> bind)
    {
        methods_.push_back({Name, std::move(bind)});
        return *this;
    }
    String ClassName_;
    std::vector<Member> members_;
    std::vector<Method> methods_;
};
