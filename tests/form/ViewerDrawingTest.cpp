// How the viewer draws: a pan moves the pixels already drawn and paints only the strip it
// uncovers, and the result is the picture as a full repaint draws it; zoomed out, the picture
// comes from area-averaged copies made in the background, so fine detail shows evenly.
#include "FormFixture.h"

#include "fmx/qt/ViewerWidget.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdlib>

namespace {

TViewerWidget* Viewer() { return static_cast<TViewerWidget*>(Form1->ImageViewer1->Widget()); }

// What the window's backing store holds over the viewer's visible area.
QImage OnScreen()
{
    QWidget* area = Viewer()->Viewport();
    QWindow* window = Form1->Window()->windowHandle();
    const QPoint at = area->mapTo(Form1->Window(), QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), area->width(), area->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage Checkerboard(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    return img;
}

} // namespace

TEST_F(MainFormTest, PannedFramesMatchAFullRepaintWithoutSeams)
{
    OpenFile(dir.Write("large.png", EncodeWithQt(TestPicture(2000, 1500), "png")));
    QApplication::processEvents();
    // Steps of whole and of fractional pixels, both ways, as a drag makes them.
    for (auto [dx, dy] : {std::pair{-3.0f, -1.5f}, {-17.25f, 0.0f}, {0.0f, -40.0f}, {5.5f, 2.75f}, {-300.0f, -200.0f}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        Form1->ImageViewer1->ScrollBy(dx, dy);
        QApplication::processEvents();
        const QImage shown = OnScreen();
        const QImage fresh = Viewer()->Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_LE(LargestDifference(shown, fresh), 1);
    }
}

TEST_F(MainFormTest, ZoomedOutAFineCheckerboardShowsAsEvenGreyFromTheReducedCopy)
{
    OpenFile(dir.Write("checker.png", EncodeWithQt(Checkerboard(1200, 900), "png")));
    for (float zoom : {0.5f, 0.3f, 0.12f}) {
        SCOPED_TRACE(zoom);
        Form1->ImageViewer1->BitmapScale = zoom;
        QTRY_VERIFY_WITH_TIMEOUT(&Viewer()->Source() != &Form1->ImageViewer1->Bitmap->Image(), 5000);
        QApplication::processEvents();
        const QImage frame = OnScreen();
        const TPointF o = Form1->ImageViewer1->Geometry().PictureOrigin();
        const QRect picture = QRectF(o.X, o.Y, 1200 * zoom, 900 * zoom).toRect().adjusted(2, 2, -2, -2);
        for (int y = picture.top(); y <= picture.bottom(); ++y)
            for (int x = picture.left(); x <= picture.right(); ++x)
                ASSERT_NEAR(qGreen(frame.pixel(x, y)), 128, 3) << x << "," << y;
    }
    // A new picture drops the copies of the old one.
    OpenFile(dir.Write("small.png", EncodeWithQt(TestPicture(400, 300), "png")));
    QTRY_VERIFY_WITH_TIMEOUT(Viewer()->Source().width() < 400 && Viewer()->Source().width() >= 400 * 0.12f, 5000);
}
