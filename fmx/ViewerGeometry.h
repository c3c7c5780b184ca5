// The image viewer's geometry as a plain value: scaled content, visible area, scroll bars,
// scroll range, centring, clamping and the wheel's zoom and scroll steps. The widget only
// paints what this computes.
#pragma once

#include "fmx/Types.h"

class TViewerGeometry {
public:
    static constexpr float ScrollBarThickness = 16.0f;
    static constexpr double MinScale = 0.01;
    static constexpr double MaxScale = 10.0;
    // Zoom added by one wheel notch (a delta of 120).
    static constexpr double WheelZoomStep = 0.04;
    // A zoom step that changes the scale by no more than this is ignored.
    static constexpr double SameScale = 0.0001;
    // Scroll distance of one wheel notch when the wheel scrolls instead of zooming.
    static constexpr float WheelScrollStep = 60.0f;

    // Inputs.
    void SetViewSize(TSizeF size) { view_ = size; Update(); }
    void SetPictureSize(int w, int h) { picW_ = w; picH_ = h; Update(); }
    void SetScale(float s) { scale_ = s; Update(); }
    void SetScrollBarsAllowed(bool on) { barsAllowed_ = on; Update(); }

    TSizeF ViewSize() const { return view_; }
    float Scale() const { return scale_; }
    bool ScrollBarsAllowed() const { return barsAllowed_; }

    // Results.
    TSizeF ContentSize() const { return {picW_ * scale_, picH_ * scale_}; }
    TSizeF VisibleSize() const { return visible_; }     // the view less the shown bars
    bool HorzBarVisible() const { return hBar_; }
    bool VertBarVisible() const { return vBar_; }
    TPointF MaxScroll() const { return maxScroll_; }     // 0 on an axis where the content fits
    TPointF Scroll() const { return scroll_; }
    // Top-left of the picture in view coordinates (centred on an axis where it fits).
    TPointF PictureOrigin() const;

    // Moves the scroll position, kept within 0 and MaxScroll.
    void SetScroll(TPointF p);
    // Lowers the scroll position by (dx, dy), clamped.
    void ScrollBy(float dx, float dy) { SetScroll({scroll_.X - dx, scroll_.Y - dy}); }
    // Scrolls to the middle of the scroll range.
    void Centre() { SetScroll({maxScroll_.X / 2, maxScroll_.Y / 2}); }

    // One wheel turn that zooms: the scale plus WheelDelta / 120 steps, computed in double,
    // limited to MinScale..MaxScale and stored in single precision, then centred on the
    // middle of the picture. A new scale within SameScale of the old one is ignored and
    // leaves everything as it was; returns whether the scale changed.
    bool WheelZoom(int WheelDelta);
    // One wheel turn that scrolls: vertically when there is a vertical range, otherwise
    // horizontally; a turn away from the user (positive delta) scrolls towards the start.
    void WheelScroll(int WheelDelta);

private:
    void Update();

    TSizeF view_;
    int picW_ = 0, picH_ = 0;
    float scale_ = 1.0f;
    bool barsAllowed_ = true;

    TSizeF visible_;
    bool hBar_ = false, vBar_ = false;
    TPointF maxScroll_;
    TPointF scroll_;
};
