// The image viewer: one bitmap in a scroll box, shown at a zoom factor.
#pragma once

#include "fmx/Controls.h"
#include "fmx/Graphics.h"
#include "fmx/ViewerGeometry.h"

#include <memory>

class TViewerWidget;

class TImageViewer : public TControl {
public:
    explicit TImageViewer(TComponent* AOwner);
    ~TImageViewer() override;

    const char16_t* ClassName() const override { return u"TImageViewer"; }

    // The viewer's own bitmap: never null, empty until a picture arrives.
    TBitmap* const Bitmap;
    // The zoom factor, 1 being one picture pixel per logical pixel (single precision).
    TProperty<float> BitmapScale;
    // Hiding the bars gives their room to the visible area at once.
    TProperty<bool> ShowScrollBars;
    // The wheel zooms while this is on; off, it scrolls like any scroll box's wheel.
    bool MouseScaling = true;
    // Stops the wheel from zooming and from scrolling; OnMouseWheel is still raised.
    bool DisableMouseWheel = false;

    // Lowers the scroll position by (dx, dy), kept within the scroll range.
    void ScrollBy(float dx, float dy);
    TPointF ViewportPosition() const { return geometry_.Scroll(); }
    const TViewerGeometry& Geometry() const { return geometry_; }

    // Input from the widget, in the viewer's own coordinates.
    void MouseDown(TMouseButton Button, TShiftState Shift, float X, float Y);
    void MouseMove(TShiftState Shift, float X, float Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, float X, float Y);
    // A wheel turn: zooms (or scrolls), marking Handled, then raises OnMouseWheel. Handled
    // comes in true when the turn was already dealt with.
    void MouseWheel(TShiftState Shift, int WheelDelta, bool& Handled);

protected:
    void Resized() override;

private:
    class THost;
    void GeometryChanged();
    std::unique_ptr<TBitmap> bitmap_;
    TViewerGeometry geometry_;
    std::unique_ptr<THost> host_;
    TViewerWidget* widget_;
};
