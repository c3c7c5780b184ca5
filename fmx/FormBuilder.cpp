// Building a form from its parsed definition: the component classes a definition may name,
// their properties and events, and the binding to the form class's members and handlers.
#include "fmx/Consts.h"
#include "fmx/Dialogs.h"
#include "fmx/ExtCtrls.h"
#include "fmx/FormReader.h"
#include "fmx/Forms.h"
#include "fmx/Layouts.h"
#include "fmx/Menus.h"
#include "fmx/StdCtrls.h"

#include <cmath>
#include <functional>
#include <map>

namespace {

// Everything a setter needs for one assignment. The strings and the value are references into the
// definition being built, so a Context must not outlive the call it is made for.
struct Context {
    TComponent* component;
    const String& className;
    const String& property;
    const TFormValue& value;
};

[[noreturn]] void BadValue(const Context& c)
{
    throw EPropertyError(Format(SInvalidPropertyValue, {c.className, c.property, c.value.source}));
}

float AsFloat(const Context& c)
{
    if (c.value.kind != TFormValue::Kind::Number) BadValue(c);
    // A number too large for single precision, such as 1E39, turns infinite here and is refused.
    const auto v = static_cast<float>(c.value.number);
    if (!std::isfinite(v)) BadValue(c);
    return v;
}

String AsText(const Context& c)
{
    if (c.value.kind != TFormValue::Kind::Text) BadValue(c);
    return c.value.text;
}

bool AsBool(const Context& c)
{
    // Only the bare words count; a quoted 'True' has kind Text and is refused.
    if (c.value.kind == TFormValue::Kind::Ident) {
        if (c.value.text == String("True")) return true;
        if (c.value.text == String("False")) return false;
    }
    BadValue(c);
}

TAnchors AsAnchors(const Context& c)
{
    if (c.value.kind != TFormValue::Kind::Set) BadValue(c);
    static const std::map<String, TAnchorKind> names{
        {"akLeft", akLeft}, {"akTop", akTop}, {"akRight", akRight}, {"akBottom", akBottom}};
    TAnchors a;
    // An empty set is valid and gives no anchors, while one unknown name rejects the whole
    // property.
    for (const auto& item : c.value.items) {
        auto it = names.find(item);
        if (it == names.end()) BadValue(c);
        a << it->second;
    }
    return a;
}

using Setter = std::function<void(const Context&)>;
using EventSetter = std::function<bool(TComponent*, const THandler&)>;

// What a definition may say about one class. Build looks a name up in properties first and hands
// it to the event table only when it isn't there.
struct ClassInfo {
    std::function<TComponent*(TComponent* owner)> create;
    std::map<String, Setter> properties;
    std::map<String, EventSetter> events;
};

// Makes the setter for one event field. THandler is a variant over the handler signatures, so a
// handler of another signature fails the get_if and gives false, which BindEvent reports as a type
// mismatch.
template <class T, class E>
EventSetter Event(E T::*field)
{
    return [field](TComponent* c, const THandler& h) {
        const E* e = std::get_if<E>(&h);
        if (!e) return false;
        static_cast<T*>(c)->*field = *e;
        return true;
    };
}

// The cast is unchecked: a setter belongs only in the table of class T or of a class derived from
// it.
template <class T>
T& As(const Context& c) { return *static_cast<T*>(c.component); }

// Adds what the visual controls have in common. Each bounds setter reads the current rectangle and
// replaces one number, so the four may come in any order, and one left out keeps its present
// value.
void AddControlProperties(ClassInfo& ci)
{
    auto& p = ci.properties;
    p["Position.X"] = [](const Context& c) { auto& t = As<TControl>(c); auto r = t.BoundsRect(); t.SetBounds(AsFloat(c), r.Top, r.Width, r.Height); };
    p["Position.Y"] = [](const Context& c) { auto& t = As<TControl>(c); auto r = t.BoundsRect(); t.SetBounds(r.Left, AsFloat(c), r.Width, r.Height); };
    p["Size.Width"] = [](const Context& c) { auto& t = As<TControl>(c); auto r = t.BoundsRect(); t.SetBounds(r.Left, r.Top, AsFloat(c), r.Height); };
    p["Size.Height"] = [](const Context& c) { auto& t = As<TControl>(c); auto r = t.BoundsRect(); t.SetBounds(r.Left, r.Top, r.Width, AsFloat(c)); };
    // The value must still be True or False, but nothing is changed by it.
    p["Size.PlatformDefault"] = [](const Context& c) { AsBool(c); };
    p["Anchors"] = [](const Context& c) { As<TControl>(c).SetAnchors(AsAnchors(c)); };
    p["HitTest"] = [](const Context& c) { As<TControl>(c).SetHitTest(AsBool(c)); };
    ci.events["OnMouseDown"] = Event(&TControl::OnMouseDown);
    ci.events["OnMouseMove"] = Event(&TControl::OnMouseMove);
    ci.events["OnMouseUp"] = Event(&TControl::OnMouseUp);
    ci.events["OnMouseWheel"] = Event(&TControl::OnMouseWheel);
}

template <class T>
ClassInfo Make()
{
    ClassInfo ci;
    // A class registered with Make alone has empty tables, so a definition that gives it any
    // property is refused as naming an unknown one.
    ci.create = [](TComponent* owner) { return new T(owner); };
    return ci;
}

const std::map<String, ClassInfo>& Classes()
{
    // Built on first use and not changed afterwards, so the iterator Build holds stays valid
    // through its recursion.
    static const std::map<String, ClassInfo> classes = [] {
        std::map<String, ClassInfo> m;
        m["TMainMenu"] = Make<TMainMenu>();

        ClassInfo item = Make<TMenuItem>();
        item.properties["Text"] = [](const Context& c) { As<TMenuItem>(c).Text = AsText(c); };
        item.events["OnClick"] = Event(&TMenuItem::OnClick);
        m["TMenuItem"] = std::move(item);

        m["TOpenDialog"] = Make<TOpenDialog>();
        m["TSaveDialog"] = Make<TSaveDialog>();

        ClassInfo layout = Make<TLayout>();
        AddControlProperties(layout);
        m["TLayout"] = std::move(layout);

        ClassInfo label = Make<TLabel>();
        AddControlProperties(label);
        label.properties["Text"] = [](const Context& c) { As<TLabel>(c).Text = AsText(c); };
        m["TLabel"] = std::move(label);

        ClassInfo viewer = Make<TImageViewer>();
        AddControlProperties(viewer);
        viewer.properties["BitmapScale"] = [](const Context& c) { As<TImageViewer>(c).BitmapScale = AsFloat(c); };
        viewer.properties["MouseScaling"] = [](const Context& c) { As<TImageViewer>(c).MouseScaling = AsBool(c); };
        viewer.properties["DisableMouseWheel"] = [](const Context& c) { As<TImageViewer>(c).DisableMouseWheel = AsBool(c); };
        viewer.properties["ShowScrollBars"] = [](const Context& c) { As<TImageViewer>(c).ShowScrollBars = AsBool(c); };
        m["TImageViewer"] = std::move(viewer);
        return m;
    }();
    return classes;
}

// The properties of the form itself. They have no event table beside them, so an event name at
// form level ends as an unknown property.
const std::map<String, Setter>& FormProperties()
{
    static const std::map<String, Setter> props{
        {"Caption", [](const Context& c) { As<TForm>(c).Caption = AsText(c); }},
        {"ClientWidth", [](const Context& c) { auto& f = As<TForm>(c); f.SetClientSize(AsFloat(c), f.ClientSize().Height); }},
        {"ClientHeight", [](const Context& c) { auto& f = As<TForm>(c); f.SetClientSize(f.ClientSize().Width, AsFloat(c)); }},
    };
    return props;
}

void BindEvent(TForm& form, TComponent* target, const String& className, const std::map<String, EventSetter>& events,
               const String& property, const TFormValue& value)
{
    // Any name that isn't a property arrives here, which is why a miss is reported as an unknown
    // property and not as an unknown event.
    const auto ev = events.find(property);
    if (ev == events.end())
        throw EPropertyError(Format(SUnknownProperty, {className, property}));
    if (value.kind != TFormValue::Kind::Ident)
        throw EPropertyError(Format(SInvalidPropertyValue, {className, property, value.source}));
    THandler handler;
    // The handler is found by name in the form's class and comes back bound to this form,
    // whichever component raises the event.
    if (!form.FormClassInfo().FindHandler(form, value.text, handler))
        throw EMethodNotFound(Format(SMethodNotFound, {form.FormClassInfo().ClassName(), value.text}));
    // Here the name exists but its signature doesn't fit, for example a mouse-move method given to
    // OnClick.
    if (!ev->second(target, handler))
        throw EMethodNotFound(Format(SMethodTypeMismatch, {value.text, property}));
}

// Creates one component and then, by recursion, those nested in it. The first error throws and
// ends the whole build.
void Build(TForm& form, TFmxObject* parent, const TFormObject& def)
{
    const auto cls = Classes().find(def.ClassName);
    if (cls == Classes().end())
        throw EClassNotFound(Format(SClassNotFound, {def.ClassName}));
    // The form is the owner at every depth; the nesting is expressed by SetParent alone.
    TComponent* c = cls->second.create(&form);
    c->Name = def.Name;
    // Each component in the definition needs a member of its name in the form class, of a type
    // that can hold it.
    switch (form.FormClassInfo().BindComponent(form, def.Name, c)) {
    case TFormClassInfo::Bind::Ok: break;
    case TFormClassInfo::Bind::NoMember:
        throw EComponentError(Format(SMemberNotFound, {form.FormClassInfo().ClassName(), def.Name}));
    case TFormClassInfo::Bind::WrongType:
        throw EComponentError(Format(SMemberTypeMismatch, {form.FormClassInfo().ClassName(), def.Name, def.ClassName}));
    }
    // Holds only while every class in the table derives from TFmxObject; one that doesn't must not
    // be added.
    auto* obj = static_cast<TFmxObject*>(c);
    obj->SetParent(parent);
    // Applied in the order written, after the parent is set, so a later entry for the same name
    // overrides an earlier one.
    for (const auto& [name, value] : def.Properties) {
        const auto prop = cls->second.properties.find(name);
        if (prop != cls->second.properties.end())
            prop->second(Context{c, def.ClassName, name, value});
        else
            BindEvent(form, c, def.ClassName, cls->second.events, name, value);
    }
    // Children come after the component's own properties, so its size is already set when they are
    // placed in it.
    for (const auto& child : def.Children) Build(form, obj, child);
}

std::map<String, std::string>& Resources()
{
    // A local static is created at the first call, so forms can register from static initialisers
    // of other source files in whatever order those run.
    static std::map<String, std::string> r;
    return r;
}

} // namespace

bool RegisterFormResource(const char* ClassName, const char* Utf8Text)
{
    // The text is copied, so the caller's buffer need not last. Registering the same class name
    // again replaces the earlier text.
    Resources()[String(ClassName)] = Utf8Text;
    return true;
}

void ReadFormDefinition(TForm& Form)
{
    const auto it = Resources().find(Form.FormClassInfo().ClassName());
    if (it == Resources().end())
        throw EReadError(Format(SFormResourceNotFound, {Form.FormClassInfo().ClassName()}));
    BuildForm(Form, ParseFormDefinition(it->second));
}

void BuildForm(TForm& Form, const TFormObject& Definition)
{
    // The outermost object must name the very class being built; its name then becomes the form's.
    if (!(Definition.ClassName == Form.FormClassInfo().ClassName()))
        throw EClassNotFound(Format(SClassNotFound, {Definition.ClassName}));
    Form.Name = Definition.Name;
    // The form's own size is set before any child is created.
    for (const auto& [name, value] : Definition.Properties) {
        const auto prop = FormProperties().find(name);
        if (prop == FormProperties().end())
            throw EPropertyError(Format(SUnknownProperty, {Definition.ClassName, name}));
        prop->second(Context{&Form, Definition.ClassName, name, value});
    }
    for (const auto& child : Definition.Children) Build(Form, &Form, child);
}
