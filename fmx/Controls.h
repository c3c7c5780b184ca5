// Visual tree: objects with a parent, and controls with bounds, anchors and mouse events.
#pragma once

#include "fmx/Classes.h"
#include "fmx/Types.h"

#include <memory>
#include <vector>

class QWidget;
class TBitmap;

// A component that can sit in the visual tree: it has a parent and children.
class TFmxObject : public TComponent {
public:
    explicit TFmxObject(TComponent* AOwner);
    ~TFmxObject() override;

    TFmxObject* Parent() const { return parent_; }
    // Throws EComponentError when Value cannot hold this object.
    void SetParent(TFmxObject* Value);
    const std::vector<TFmxObject*>& Children() const { return children_; }

    // The size children are laid out in (logical pixels).
    virtual TSizeF ClientSize() const { return {}; }
    // The widget children's widgets go into, or null when children are not widgets.
    virtual QWidget* ClientWidget() const { return nullptr; }
    virtual const char16_t* ClassName() const = 0;

protected:
    virtual bool CanHold(const TFmxObject* Child) const;
    virtual void ChildAdded(TFmxObject* /*Child*/) {}
    // Lays the children out again after the client size changed.
    void ArrangeChildren();
    // Called on a child when it has just been placed into its parent.
    virtual void ParentChanged() {}
    virtual void ParentResized() {}

private:
    TFmxObject* parent_ = nullptr;
    std::vector<TFmxObject*> children_;
};

// A visible rectangle in its parent's client area, backed by a Qt widget that it owns.
class TControl : public TFmxObject {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TPointF Position() const { return {bounds_.Left, bounds_.Top}; }
    TSizeF Size() const { return {bounds_.Width, bounds_.Height}; }
    TRectF BoundsRect() const { return bounds_; }
    void SetBounds(float X, float Y, float W, float H);

    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(const TAnchors& Value);

    bool HitTest() const { return hitTest_; }
    void SetHitTest(bool Value);

    // A new bitmap holding what the control shows now, at the window's device pixel ratio:
    // Round(width x ratio) x Round(height x ratio) pixels.
    std::unique_ptr<TBitmap> MakeScreenshot() const;

    TSizeF ClientSize() const override { return Size(); }
    QWidget* ClientWidget() const override { return widget_; }
    QWidget* Widget() const { return widget_; }

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;

protected:
    // Takes ownership of the control's widget; called once by the subclass's constructor.
    void SetWidget(QWidget* w);
    virtual void Resized() {}
    virtual void HitTestChanged();
    void ParentChanged() override;
    void ParentResized() override;

private:
    void ApplyBounds(const TRectF& r);
    QWidget* widget_ = nullptr;
    TRectF bounds_;
    TAnchors anchors_{akLeft, akTop};
    TRectF placed_;          // bounds when last set explicitly
    TSizeF placedIn_;        // the parent's client size at that moment
    bool hitTest_ = true;
};
