#include "ExtCtrls.h"

#include "qt/ViewerWidget.h"

TImageViewer::TImageViewer(TComponent* AOwner)
    : TControl(AOwner),
      Bitmap(new TBitmap),
      BitmapScale([this] { return geometry_.Scale(); },
                  [this](const float& v) {
                      geometry_.SetScale(v);
                      GeometryChanged();
                  }),
      ShowScrollBars([this] { return geometry_.ScrollBarsAllowed(); },
                     [this](const bool& v) {
                         geometry_.SetScrollBarsAllowed(v);
                         GeometryChanged();
                     }),
      bitmap_(Bitmap),
      widget_(new TViewerWidget(*this))
{
    SetWidget(widget_);
    Bitmap->OnChange = [this](TObject*) {
        geometry_.SetPictureSize(Bitmap->Width(), Bitmap->Height());
        GeometryChanged();
    };
}

TImageViewer::~TImageViewer() = default;

void TImageViewer::Resized()
{
    geometry_.SetViewSize(Size());
    GeometryChanged();
}

void TImageViewer::GeometryChanged() { widget_->SyncFromGeometry(); }

void TImageViewer::ScrollBy(float dx, float dy)
{
    geometry_.ScrollBy(dx, dy);
    GeometryChanged();
}

void TImageViewer::MouseDown(TMouseButton Button, TShiftState Shift, float X, float Y)
{
    if (OnMouseDown) CallGuarded([&] { OnMouseDown(this, Button, Shift, X, Y); });
}

void TImageViewer::MouseMove(TShiftState Shift, float X, float Y)
{
    if (OnMouseMove) CallGuarded([&] { OnMouseMove(this, Shift, X, Y); });
}

void TImageViewer::MouseUp(TMouseButton Button, TShiftState Shift, float X, float Y)
{
    if (OnMouseUp) CallGuarded([&] { OnMouseUp(this, Button, Shift, X, Y); });
}

void TImageViewer::MouseWheel(TShiftState Shift, int WheelDelta, bool& Handled)
{
    // The zoom comes first and marks the turn handled, so the handler sees the new scale and
    // the turn never scrolls.
    if (MouseScaling && !Handled && !DisableMouseWheel) {
        if (geometry_.WheelZoom(WheelDelta)) GeometryChanged();
        Handled = true;
    }
    if (OnMouseWheel) CallGuarded([&] { OnMouseWheel(this, Shift, WheelDelta, Handled); });
    if (!Handled && !DisableMouseWheel) {
        geometry_.WheelScroll(WheelDelta);
        GeometryChanged();
        Handled = true;
    }
}
