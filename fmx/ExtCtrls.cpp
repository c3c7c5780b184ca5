/*
 * Joins the image viewer control to the Qt widget that shows it. The widget reads layout and
 * picture through THost, which also turns Qt pointer and wheel input into calls on the viewer.
 * Scale, scroll position, scroll bars, view size and picture size all live in geometry_. Code that
 * changes one of them updates geometry_ first and then calls GeometryChanged, which makes the
 * widget follow.
 */
#include "fmx/ExtCtrls.h"

#include "fmx/Consts.h"
#include "fmx/QtString.h"
#include "fmx/qt/ViewerWidget.h"

namespace {

TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    TShiftState s;
    if (mods & Qt::ShiftModifier) s << ssShift;
    if (mods & Qt::AltModifier) s << ssAlt;
    if (mods & Qt::ControlModifier) s << ssCtrl;
    if (mods & Qt::MetaModifier) s << ssCommand;
    if (buttons & Qt::LeftButton) s << ssLeft;
    if (buttons & Qt::RightButton) s << ssRight;
    if (buttons & Qt::MiddleButton) s << ssMiddle;
    return s;
}

// Writes out only when it returns true, so the result must be checked before out is read. Buttons
// other than these three have no counterpart.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out)
{
    switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
    }
}

QPointF ToQPointF(TPointF p) { return {p.X, p.Y}; }

} // namespace

// What the viewer's widget asks of the viewer, in Qt's terms.
class TImageViewer::THost final : public TViewerHost {
public:
    explicit THost(TImageViewer& viewer) : viewer_(viewer) {}

    TViewerLayout Layout() const override
    {
        const TViewerGeometry& g = viewer_.geometry_;
        return {QSizeF(g.VisibleSize().Width, g.VisibleSize().Height),
                g.HorzBarVisible(),
                g.VertBarVisible(),
                static_cast<int>(TViewerGeometry::ScrollBarThickness),
                ToQPointF(g.MaxScroll()),
                ToQPointF(g.Scroll()),
                ToQPointF(g.PictureOrigin()),
                g.Scale()};
    }

    const QImage& Picture() const override { return viewer_.Bitmap->Image(); }

    void ScrollTo(QPointF p) override
    {
        // ScrollBy lowers the position, so the difference is current minus wanted: from 50 to 80
        // it passes -30, and 50 - (-30) gives 80.
        const TPointF now = viewer_.geometry_.Scroll();
        viewer_.ScrollBy(static_cast<float>(now.X - p.x()), static_cast<float>(now.Y - p.y()));
    }

    void Pointer(QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers,
                 QPointF At) override
    {
        TShiftState s = ShiftOf(Buttons, Modifiers);
        const float x = static_cast<float>(At.x());
        const float y = static_cast<float>(At.y());
        // Moves are passed on before the button is looked at, because Qt reports no single button
        // for them and ButtonOf would drop them.
        if (Type == QEvent::MouseMove) {
            viewer_.MouseMove(s, x, y);
            return;
        }
        TMouseButton b;
        if (!ButtonOf(Button, b)) return;
        if (Type == QEvent::MouseButtonRelease) {
            viewer_.MouseUp(b, s, x, y);
        } else {
            // Whatever is neither a move nor a release counts as a press; a double click is a
            // press with ssDouble added.
            if (Type == QEvent::MouseButtonDblClick) s << ssDouble;
            viewer_.MouseDown(b, s, x, y);
        }
    }

    void Wheel(int Delta, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers) override
    {
        bool handled = false;
        viewer_.MouseWheel(ShiftOf(Buttons, Modifiers), Delta, handled);
    }

private:
    TImageViewer& viewer_;
};

// Members are initialised in the order the class declares them. The property lambdas come before
// geometry_, so they may use it only once called, not while being built. bitmap_ takes ownership
// of the object Bitmap points to, and host_ must exist before the widget that is given a reference
// to it.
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
      host_(std::make_unique<THost>(*this)),
      widget_(new TViewerWidget(*host_))
{
    widget_->setAccessibleName(ToQString(SViewerAccessibleName));
    SetWidget(widget_);
    // Set last, since the handler goes through GeometryChanged and so needs widget_.
    Bitmap->OnChange = [this](TObject*) {
        geometry_.SetPictureSize(Bitmap->Width(), Bitmap->Height());
        GeometryChanged();
    };
}

// Defined here because deleting host_ needs the complete THost, which the header only declares.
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
        // Set even when WheelZoom returns false and nothing was redrawn, so such a turn doesn't
        // fall through to scrolling.
        Handled = true;
    }
    if (OnMouseWheel) CallGuarded([&] { OnMouseWheel(this, Shift, WheelDelta, Handled); });
    // Tested after the handler has run, so a handler that sets Handled keeps the view from
    // scrolling.
    if (!Handled && !DisableMouseWheel) {
        geometry_.WheelScroll(WheelDelta);
        GeometryChanged();
        Handled = true;
    }
}
