/*
 * Derives the bars, visible area and scroll range from view size, picture size and scale. The
 * input setters all run Update, which ends by clamping the scroll position to the new range, so
 * queries read consistent values.
 */
#include "fmx/ViewerGeometry.h"

#include <algorithm>
#include <cmath>

void TViewerGeometry::Update()
{
    const TSizeF content = ContentSize();
    hBar_ = vBar_ = false;
    // In a 100 x 100 view, content of 120 x 90 needs a horizontal bar; that leaves a height of 84,
    // so a vertical one follows.
    if (barsAllowed_) {
        hBar_ = content.Width > view_.Width;
        vBar_ = content.Height > view_.Height;
        // A bar on one axis narrows the other, which may then need its own bar too.
        if (hBar_ && !vBar_) vBar_ = content.Height > view_.Height - ScrollBarThickness;
        if (vBar_ && !hBar_) hBar_ = content.Width > view_.Width - ScrollBarThickness;
    }
    visible_ = {std::max(0.0f, view_.Width - (vBar_ ? ScrollBarThickness : 0.0f)),
                std::max(0.0f, view_.Height - (hBar_ ? ScrollBarThickness : 0.0f))};
    maxScroll_ = {std::max(0.0f, content.Width - visible_.Width), std::max(0.0f, content.Height - visible_.Height)};
    SetScroll(scroll_);
}

void TViewerGeometry::SetScroll(TPointF p)
{
    scroll_ = {std::clamp(p.X, 0.0f, maxScroll_.X), std::clamp(p.Y, 0.0f, maxScroll_.Y)};
}

TPointF TViewerGeometry::PictureOrigin() const
{
    const TSizeF content = ContentSize();
    const float x = content.Width < visible_.Width ? (visible_.Width - content.Width) / 2 : -scroll_.X;
    const float y = content.Height < visible_.Height ? (visible_.Height - content.Height) / 2 : -scroll_.Y;
    return {x, y};
}

bool TViewerGeometry::WheelZoom(int WheelDelta)
{
    const double old = scale_;
    // Dividing by 120.0 keeps part notches: a delta of 60 adds 0.02.
    const double next = std::clamp(old + WheelDelta / 120.0 * WheelZoomStep, MinScale, MaxScale);
    if (std::fabs(next - old) <= SameScale) return false;
    SetScale(static_cast<float>(next));
    // This must follow SetScale, which recomputes the scroll range that Centre halves.
    Centre();
    return true;
}

void TViewerGeometry::WheelScroll(int WheelDelta)
{
    // A delta of -120 gives -60, which ScrollBy subtracts, so the position grows by 60.
    const float d = static_cast<float>(WheelDelta / 120.0 * WheelScrollStep);
    if (maxScroll_.Y > 0)
        ScrollBy(0, d);
    else
        ScrollBy(d, 0);
}
