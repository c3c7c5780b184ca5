// Drag panning and the zoom readout, driven by real Qt mouse and wheel events sent to the main
// window, which routes them to the viewer as the platform's events are.
#include "FormFixture.h"

#include "fmx/QtString.h"
#include "fmx/qt/ViewerWidget.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

constexpr float kInitialScale = 1.35999965667725f;

TViewerWidget* Viewer() { return static_cast<TViewerWidget*>(Form1->ImageViewer1->Widget()); }

// A mouse over the main window: positions are in the coordinates of the widget At (the
// viewer's visible area unless given), and the buttons held are remembered like a real
// mouse's.
class Mouse {
public:
    void Press(Qt::MouseButton b, QPoint p, QWidget* At = nullptr)
    {
        held_ |= b;
        Send(QEvent::MouseButtonPress, b, p, At);
    }
    void DoubleClick(Qt::MouseButton b, QPoint p)
    {
        held_ |= b;
        Send(QEvent::MouseButtonDblClick, b, p, nullptr);
    }
    void Move(QPoint p, QWidget* At = nullptr) { Send(QEvent::MouseMove, Qt::NoButton, p, At); }
    void Release(Qt::MouseButton b, QPoint p, QWidget* At = nullptr)
    {
        held_ &= ~Qt::MouseButtons(b);
        Send(QEvent::MouseButtonRelease, b, p, At);
    }
    void Wheel(int delta, QPoint p = {400, 300}, QWidget* At = nullptr) { Turn(QPoint(0, delta), p, At); }
    // A turn as the window system reports it, on either axis.
    void Turn(QPoint angle, QPoint p = {400, 300}, QWidget* At = nullptr)
    {
        const QPoint global = Target(At)->mapToGlobal(p);
        QWheelEvent e(Window()->mapFromGlobal(global), global, QPoint(), angle, held_, modifiers,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Window(), &e);
    }
    Qt::KeyboardModifiers modifiers;

private:
    static QWidget* Target(QWidget* At) { return At ? At : Viewer()->Viewport(); }
    static QWindow* Window() { return Form1->Window()->windowHandle(); }
    void Send(QEvent::Type type, Qt::MouseButton b, QPoint p, QWidget* At)
    {
        const QPoint global = Target(At)->mapToGlobal(p);
        const QPointF local = Window()->mapFromGlobal(global);
        QMouseEvent e(type, local, local, global, b, held_, modifiers);
        QCoreApplication::sendEvent(Window(), &e);
    }
    Qt::MouseButtons held_;
};

TPointF Scroll() { return Form1->ImageViewer1->ViewportPosition(); }
TPointF Middle()
{
    const TPointF max = Form1->ImageViewer1->Geometry().MaxScroll();
    return {max.X / 2, max.Y / 2};
}

// The readout as it reads with the decimal separator of the locale the tests started in.
String Readout(const char* text)
{
    std::u16string s = String(text).Utf16();
    for (auto& c : s)
        if (c == u'.') c = FormatSettings.DecimalSeparator;
    return String(s);
}

class PointerTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        ASSERT_EQ(DFlg, 0);
    }
    void TearDown() override
    {
        DFlg = 0;   // a failed expectation may leave a drag open; the next test starts idle
        MainFormTest::TearDown();
    }
    // A picture of 2000 x 1500, at the initial zoom 2720 x 2040 in a visible area of 921 x 617.
    void OpenLargePicture() { OpenFile(dir.Write("large.png", EncodeWithQt(TestPicture(2000, 1500), "png"))); }
    Mouse mouse;
};

} // namespace

TEST_F(PointerTest, TheReadoutShowsTheZoomAfterEachWheelTurnTruncatedToFourDecimals)
{
    EXPECT_EQ(Form1->Label2->Text.Get(), String("Label2"));
    auto repeat = [](int delta, int times) { return std::vector<int>(static_cast<std::size_t>(times), delta); };
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<int> deltas;
        const char* shown;
    } cases[] = {
        // The initial scale is the single just below 1.36; each step stays a hair below.
        {"one notch up", {120}, "1.3999"},
        {"two notches up", {120, 120}, "1.4399"},
        {"one notch down", {-120}, "1.3199"},
        {"many notches down", repeat(-120, 40), "0.01"},
        // After 216 notches the scale is 9.9999914; the next would reach 10, which lies within
        // 0.0001, so every further notch is ignored.
        {"many notches up", repeat(120, 230), "9.9999"},
        {"a half notch, then many up", join({60}, repeat(120, 230)), "10"},
        {"eight notches and two half notches down", join(repeat(-120, 8), {-60, -60}), "1"},
        {"nine notches down, a hair below 1", repeat(-120, 9), "0.9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form1->ImageViewer1->BitmapScale = kInitialScale;
        for (int d : c.deltas) mouse.Wheel(d);
        EXPECT_EQ(Form1->Label2->Text.Get(), Readout(c.shown));
    }
    // Exactly 1, the value the readout shows as 1.
    Form1->ImageViewer1->BitmapScale = kInitialScale;
    for (int d : join(repeat(-120, 8), {-60, -60})) mouse.Wheel(d);
    EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), 1.0f);
}

TEST_F(PointerTest, AWheelTurnZoomsWhateverTheModifiersButATiltDoesNot)
{
    // With Alt held, X11 reports a vertical turn on the horizontal axis.
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QPoint angle;
        const char* shown;
    } cases[] = {
        {"plain", {}, {0, 120}, "1.3999"},
        {"Alt, as X11 reports it", Qt::AltModifier, {120, 0}, "1.3999"},
        {"Alt, down", Qt::AltModifier, {-120, 0}, "1.3199"},
        {"Shift and Control", Qt::ShiftModifier | Qt::ControlModifier, {0, -120}, "1.3199"},
        {"a tilt to the side", {}, {120, 0}, "Label2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form1->ImageViewer1->BitmapScale = kInitialScale;
        Form1->Label2->Text = String("Label2");
        mouse.modifiers = c.modifiers;
        mouse.Turn(c.angle);
        EXPECT_EQ(Form1->Label2->Text.Get(), Readout(c.shown));
        if (String(c.shown) == String("Label2")) {
            EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), kInitialScale);
        }
    }
}

TEST_F(PointerTest, AnOpenKeepsTheZoomTheWheelSetAndTheScrollPosition)
{
    OpenLargePicture();
    mouse.Wheel(120);
    mouse.Press(Qt::LeftButton, {500, 300});
    mouse.Move({400, 250});
    mouse.Release(Qt::LeftButton, {400, 250});
    const float zoomed = Form1->ImageViewer1->BitmapScale;
    const TPointF panned = Scroll();
    ASSERT_NE(zoomed, kInitialScale);
    ASSERT_NE(panned, Middle());

    // A second picture of the same size: same zoom, same place, no re-centring.
    OpenFile(dir.Write("second.png", EncodeWithQt(TestPicture(2000, 1500).mirrored(true, true), "png")));
    EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), zoomed);
    EXPECT_EQ(Form1->Label2->Text.Get(), Readout("1.3999"));
    EXPECT_EQ(Scroll(), panned);

    // A smaller one keeps the position as far as it reaches.
    OpenFile(dir.Write("smaller.png", EncodeWithQt(TestPicture(1000, 800), "png")));
    EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), zoomed);
    const TPointF max = Form1->ImageViewer1->Geometry().MaxScroll();
    ASSERT_LT(max.X, panned.X);
    EXPECT_EQ(Scroll(), (TPointF{max.X, std::min(max.Y, panned.Y)}));
}

TEST_F(PointerTest, TheWheelZoomsOverTheBarsTooAndNeverScrolls)
{
    OpenLargePicture();
    QScrollBar* bars[] = {Viewer()->VertBar(), Viewer()->HorzBar()};
    for (QScrollBar* bar : bars) {
        ASSERT_TRUE(bar->isVisible());
        Form1->ImageViewer1->BitmapScale = kInitialScale;
        mouse.Wheel(-120, bar->rect().center(), bar);
        EXPECT_EQ(Form1->Label2->Text.Get(), Readout("1.3199"));
        EXPECT_EQ(Scroll(), Middle());
    }
}

TEST_F(PointerTest, WithoutMouseScalingTheWheelScrollsAndDisabledItDoesNothing)
{
    OpenLargePicture();
    struct Case {
        bool scaling, disabled;
        TPointF scroll;
    } cases[] = {
        {false, false, {0, TViewerGeometry::WheelScrollStep}},
        {false, true, {0, 0}},
        {true, true, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scaling " << c.scaling << ", disabled " << c.disabled);
        Form1->ImageViewer1->MouseScaling = c.scaling;
        Form1->ImageViewer1->DisableMouseWheel = c.disabled;
        Form1->ImageViewer1->ScrollBy(1e6f, 1e6f);
        Form1->Label2->Text = String("Label2");
        mouse.Wheel(-120);
        EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), kInitialScale);
        EXPECT_EQ(Scroll(), c.scroll);
        EXPECT_EQ(Form1->Label2->Text.Get(), Readout("1.3599"));   // the handler runs all the same
    }
}

TEST_F(PointerTest, ALeftDragMovesThePictureWithThePointerAndStopsAtItsEdges)
{
    OpenLargePicture();
    const TPointF max = Form1->ImageViewer1->Geometry().MaxScroll();
    ASSERT_GT(std::min(max.X, max.Y), 1000);
    ASSERT_EQ(Scroll(), (TPointF{0, 0}));

    mouse.Press(Qt::LeftButton, {500, 300});
    EXPECT_EQ(DFlg, 255);
    mouse.Move({450, 280});
    EXPECT_EQ(Scroll(), (TPointF{50, 20}));
    mouse.Move({400, 250});
    EXPECT_EQ(Scroll(), (TPointF{100, 50}));
    EXPECT_EQ(Viewer()->HorzBar()->value(), 100);
    // Outside the viewer the drag goes on, up to the far edge and back to the near one.
    mouse.Move({-3000, -3000});
    EXPECT_EQ(Scroll(), max);
    mouse.Move({-3000 + 10, -3000 + 10});
    EXPECT_EQ(Scroll(), (TPointF{max.X - 10, max.Y - 10}));
    mouse.Move({5000, 5000});
    EXPECT_EQ(Scroll(), (TPointF{0, 0}));
    // Released outside the viewer: the drag ends.
    mouse.Release(Qt::LeftButton, {5000, 5000});
    EXPECT_EQ(DFlg, 0);
    mouse.Move({100, 100});
    mouse.Move({50, 50});
    EXPECT_EQ(Scroll(), (TPointF{0, 0}));
}

TEST_F(PointerTest, OnlyTheLeftButtonDragsAndAnyReleaseEndsTheDrag)
{
    OpenLargePicture();
    Form1->ImageViewer1->ScrollBy(-200, -200);
    const TPointF start{200, 200};
    ASSERT_EQ(Scroll(), start);

    // The right button alone.
    mouse.Press(Qt::RightButton, {500, 300});
    mouse.Move({300, 100});
    mouse.Release(Qt::RightButton, {300, 100});
    EXPECT_EQ(Scroll(), start);
    EXPECT_EQ(DFlg, 0);

    // A press of another button while the left is held anchors the drag anew, and releasing
    // it ends the drag though the left is still down.
    mouse.Press(Qt::LeftButton, {500, 300});
    mouse.Press(Qt::RightButton, {600, 400});
    EXPECT_EQ(Scroll(), start);
    EXPECT_EQ(X0, 600);
    mouse.Move({590, 395});
    EXPECT_EQ(Scroll(), (TPointF{210, 205}));
    mouse.Release(Qt::RightButton, {590, 395});
    mouse.Move({500, 300});
    EXPECT_EQ(Scroll(), (TPointF{210, 205}));
    mouse.Release(Qt::LeftButton, {500, 300});
}

TEST_F(PointerTest, MovesWithNoButtonAndPressesOnTheBarsReachNoDrag)
{
    OpenLargePicture();
    std::vector<QPointF> moves;
    Form1->ImageViewer1->OnMouseMove = [&](TObject*, TShiftState Shift, float X, float Y) {
        EXPECT_TRUE(Shift.Empty());
        moves.push_back({X, Y});
    };
    mouse.Move({10, 20});
    mouse.Move({30, 40});
    ASSERT_EQ(moves.size(), 2u);   // reported with no button down
    EXPECT_EQ(moves[1], QPointF(30, 40));
    EXPECT_EQ(Scroll(), (TPointF{0, 0}));

    Form1->ImageViewer1->OnMouseMove = nullptr;
    int downs = 0;
    Form1->ImageViewer1->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, float, float) { ++downs; };
    QScrollBar* bar = Viewer()->HorzBar();
    mouse.Press(Qt::LeftButton, {5, bar->height() / 2}, bar);
    mouse.Release(Qt::LeftButton, {5, bar->height() / 2}, bar);
    EXPECT_EQ(downs, 0);
}

TEST_F(PointerTest, TheShiftStateHoldsTheButtonsDownAndTheModifiers)
{
    std::vector<TShiftState> seen;
    Form1->ImageViewer1->OnMouseDown = [&](TObject*, TMouseButton, TShiftState Shift, float, float) {
        seen.push_back(Shift);
    };
    Form1->ImageViewer1->OnMouseWheel = [&](TObject*, TShiftState Shift, int, bool& Handled) {
        EXPECT_TRUE(Handled);   // the viewer has zoomed already
        seen.push_back(Shift);
    };
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool twice;
        TShiftState shift;
    } cases[] = {
        {Qt::LeftButton, {}, false, {ssLeft}},
        {Qt::RightButton, Qt::ShiftModifier, false, {ssRight, ssShift}},
        {Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, false, {ssMiddle, ssCtrl, ssAlt}},
        {Qt::LeftButton, {}, true, {ssLeft, ssDouble}},
        {Qt::NoButton, Qt::ControlModifier, false, {ssCtrl}},   // a wheel turn
    };
    for (const auto& c : cases) {
        seen.clear();
        mouse.modifiers = c.modifiers;
        if (c.button == Qt::NoButton) {
            mouse.Wheel(120);
        } else {
            c.twice ? mouse.DoubleClick(c.button, {100, 100}) : mouse.Press(c.button, {100, 100});
            mouse.Release(c.button, {100, 100});
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0] == c.shift) << c.button << " " << c.modifiers;
    }
}

TEST_F(PointerTest, AZoomAfterPanningSnapsToTheMiddleAndAZoomAtALimitLeavesTheView)
{
    OpenLargePicture();
    mouse.Press(Qt::LeftButton, {500, 300});
    mouse.Move({400, 250});
    mouse.Release(Qt::LeftButton, {400, 250});
    ASSERT_EQ(Scroll(), (TPointF{100, 50}));
    mouse.Wheel(120);
    EXPECT_EQ(Scroll(), Middle());

    Form1->ImageViewer1->BitmapScale = 10.0f;
    mouse.Press(Qt::LeftButton, {500, 300});
    mouse.Move({400, 250});
    mouse.Release(Qt::LeftButton, {400, 250});
    const TPointF panned = Scroll();
    ASSERT_NE(panned, Middle());
    mouse.Wheel(120);
    EXPECT_EQ(Form1->ImageViewer1->BitmapScale.Get(), 10.0f);
    EXPECT_EQ(Scroll(), panned);
    EXPECT_EQ(Form1->Label2->Text.Get(), Readout("10"));
}
