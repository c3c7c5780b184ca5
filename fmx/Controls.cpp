/*
 * Maintains the visual tree and keeps each control's Qt widget in step with it. Changing the
 * parent relinks the object, then lets it move its widget and bounds before the new parent is
 * told. Explicit bounds are remembered with the parent's client size of that moment, and later
 * parent resizes are computed from that pair. A size change spreads down the tree, as each resized
 * control arranges its own children.
 */
#include "fmx/Controls.h"

#include "fmx/Consts.h"
#include "fmx/Graphics.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>

TFmxObject::TFmxObject(TComponent* AOwner) : TComponent(AOwner) {}

// Children are detached, not freed: their lifetime belongs to their component owner.
TFmxObject::~TFmxObject()
{
    for (auto* c : children_) c->parent_ = nullptr;
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
}

bool TFmxObject::CanHold(const TFmxObject* /*Child*/) const { return false; }

void TFmxObject::SetParent(TFmxObject* Value)
{
    if (Value == parent_) return;
    // Checked before anything is unlinked, so a refused parent leaves the tree as it was.
    if (Value && !Value->CanHold(this))
        throw EComponentError(Format(SCannotBeParent, {Value->ClassName(), ClassName()}));
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = Value;
    if (parent_) parent_->children_.push_back(this);
    ParentChanged();
    if (parent_) parent_->ChildAdded(this);
}

void TFmxObject::ArrangeChildren()
{
    for (auto* c : children_) c->ParentResized();
}

namespace {

// A coordinate in whole pixels for the widget, kept far inside what Qt's geometry can add up.
int ToPixels(float v)
{
    constexpr float kFar = 1 << 24;
    // NaN and infinities become 0; halves round away from zero, so 2.5 gives 3.
    return static_cast<int>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, -kFar, kFar)));
}

} // namespace

TControl::TControl(TComponent* AOwner) : TFmxObject(AOwner) {}

TControl::~TControl()
{
    // Children's widgets belong to their own controls, not to this widget.
    for (auto* c : Children())
        if (auto* ctl = dynamic_cast<TControl*>(c); ctl && ctl->widget_) ctl->widget_->setParent(nullptr);
    // Qt deletes child widgets along with their parent, hence the detaching above.
    delete widget_;
}

void TControl::SetWidget(QWidget* w)
{
    widget_ = w;
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !hitTest_);
}

void TControl::ParentChanged()
{
    if (!widget_) return;
    widget_->setParent(Parent() ? Parent()->ClientWidget() : nullptr);
    // Setting the same bounds again records the new parent's client size as the base for
    // anchoring.
    SetBounds(bounds_.Left, bounds_.Top, bounds_.Width, bounds_.Height);
    // Qt hides a widget when its parent changes.
    if (Parent()) widget_->show();
}

void TControl::SetBounds(float X, float Y, float W, float H)
{
    placed_ = {X, Y, std::max(0.0f, W), std::max(0.0f, H)};
    placedIn_ = Parent() ? Parent()->ClientSize() : TSizeF{};
    ApplyBounds(placed_);
}

void TControl::SetAnchors(const TAnchors& Value)
{
    anchors_ = Value;
    // Makes the current bounds the new base, so changing anchors does not move the control by
    // itself.
    SetBounds(bounds_.Left, bounds_.Top, bounds_.Width, bounds_.Height);
}

void TControl::SetHitTest(bool Value)
{
    hitTest_ = Value;
    HitTestChanged();
}

void TControl::HitTestChanged()
{
    if (widget_) widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !hitTest_);
}

void TControl::ParentResized()
{
    if (!Parent()) return;
    // Starts from the explicit bounds, not the current ones, so repeated resizes do not build up
    // errors.
    ApplyBounds(ArrangeAnchored(placed_, placedIn_, Parent()->ClientSize(), anchors_));
}

std::unique_ptr<TBitmap> TControl::MakeScreenshot() const
{
    auto bitmap = std::make_unique<TBitmap>();
    if (widget_) {
        // grab() renders at the widget's device pixel ratio, which is its window's.
        QImage shot = widget_->grab().toImage();
        // With the ratio at 1 the size counts real pixels: a 40 x 30 control at ratio 2 gives 80 x
        // 60.
        shot.setDevicePixelRatio(1);
        bitmap->SetImage(shot);
    }
    return bitmap;
}

void TControl::ApplyBounds(const TRectF& r)
{
    // Compared before bounds_ is overwritten; a mere move does not lay the children out again.
    const bool resized = r.Width != bounds_.Width || r.Height != bounds_.Height;
    bounds_ = r;
    if (widget_)
        widget_->setGeometry(ToPixels(r.Left), ToPixels(r.Top), ToPixels(r.Width), ToPixels(r.Height));
    if (resized) {
        Resized();
        ArrangeChildren();
    }
}
