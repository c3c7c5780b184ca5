// The Qt widget behind the image viewer: paints the visible part of the picture, hosts the two
// scroll bars and forwards pointer input to the viewer.
#pragma once

#include "fmx/imaging/ReducedCopies.h"
#include "fmx/qt/DisplayCopies.h"
#include "fmx/qt/DisplayProfile.h"

#include <QEvent>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;
class QScreen;
class QScrollBar;
class TDisplayColours;
class QWheelEvent;

// What the widget shows, in logical pixels, as its owner's geometry computes it.
struct TViewerLayout {
    QSizeF Visible;               // the view less the shown bars
    bool HorzBar = false;
    bool VertBar = false;
    int BarThickness = 16;
    QPointF MaxScroll;            // 0 on an axis where the picture fits
    QPointF Scroll;
    QPointF PictureOrigin;        // the picture's top-left in view coordinates
    double Scale = 1;
};

// The widget's owner: the control whose picture and geometry it shows and to which it reports
// input, in the viewer's own coordinates.
class TViewerHost {
public:
    virtual TViewerLayout Layout() const = 0;
    virtual const QImage& Picture() const = 0;
    // A scroll bar moved: scroll to Position.
    virtual void ScrollTo(QPointF Position) = 0;
    // A press (also a double click), release or move; Button is Qt::NoButton for a move.
    virtual void Pointer(QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Buttons,
                         Qt::KeyboardModifiers Modifiers, QPointF At) = 0;
    virtual void Wheel(int Delta, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers) = 0;

protected:
    ~TViewerHost() = default;
};

// The picture is held in sRGB. On a screen whose desktop publishes a colour profile, the part
// of the window the picture covers is drawn through that profile; the background around it keeps
// the colour of the rest of the window, and what is rendered anywhere else than on the screen (a
// grab, the snapshot of the view) stays in sRGB.
class TViewerWidget : public QWidget {
public:
    explicit TViewerWidget(TViewerHost& host);
    ~TViewerWidget() override;
    // Lays out the bars and repaints after the viewer's geometry changed.
    void SyncFromGeometry();
    QWidget* Viewport() const { return viewport_; }
    QScrollBar* HorzBar() const { return hBar_; }
    QScrollBar* VertBar() const { return vBar_; }
    // The pixels the picture is drawn from at the current zoom: at or below 0.5, a reduced,
    // area-averaged copy once the background thread has made it; the bitmap's own otherwise.
    const QImage& Source();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    // What the viewport shows once its pending paints are done: which pixels, at which scale and
    // where (the picture's top-left in device pixels, always whole ones, so that pixels moved by
    // a scroll join the strip painted beside them without a seam).
    struct TShown {
        bool valid = false;
        qint64 source = 0;
        double scale = 0;
        QSize size;
        qreal ratio = 0;
        QPoint origin;
    };
    // Repaints what changed: a pan moves the drawn pixels and paints only the strip it uncovers.
    void Refresh();
    // The screen's conversion, or none: the profile is looked up again when the screen or a
    // published profile changed.
    struct TDisplay {
        bool valid = false;
        const QScreen* screen = nullptr;
        QByteArray profile;
        std::shared_ptr<const TDisplayColours> colours;   // null when the profile changes nothing
    };
    QPoint DeviceOrigin(qreal ratio) const;
    bool Opaque(const QImage& img);
    const TDisplayColours* Colours(QWidget* target);
    // Whether the zoom is where a reduced copy is drawn from, but the copies (and their copies
    // in the display's colours) are being made.
    bool WaitingForReduced();
    // For the reduced copies of an opaque picture on a screen with a profile: their copies in the
    // display's colours, made on the thread that makes them; empty otherwise.
    TReducedCopies::TFinish InDisplayColours(const QImage& img);
    void DisplayChanged();
    void Paint(QWidget* target, const QRegion& region);
    // The picture's place in the viewport's logical pixels, at a device of the given ratio.
    QRectF PictureArea(qreal ratio) const;
    // The copy of Src in the display's colours with what Region (logical pixels) shows of it
    // converted; null when there is none.
    const QImage* DisplayCopy(const QImage& src, const QRegion& region, qreal ratio, const TDisplayColours& colours);
    // Draws the background and the picture (from Src: Source() or its copy in the display's
    // colours) in Clip (logical pixels) with p, whose device has the given ratio and shows the
    // viewport's own coordinates. Under is the background where the picture partly covers a pixel.
    void Compose(QPainter& p, const QRegion& clip, qreal ratio, const QBrush& background, const QBrush& under,
                 const QImage& src);
    // Composes Area into a frame of its own, converts it with Colours and puts it in place (for
    // pictures with transparency, whose background shows through them).
    void ComposeConverted(QPainter& p, const QRect& area, qreal ratio, const QBrush& background,
                          const TDisplayColours& colours);
    void BarMoved();
    void Wheel(QWheelEvent* w);
    TViewerHost& host_;
    QWidget* viewport_;
    QScrollBar* hBar_;
    QScrollBar* vBar_;
    bool syncing_ = false;
    TShown shown_;
    TReducedCopies reduced_;
    qint64 opaqueKey_ = 0;
    bool opaque_ = false;
    TDisplay display_;
    TDisplayProfileWatch displayWatch_;
    TDisplayCopies copies_;
    // Converts, between events, the tiles of the display copy around what is shown, so that the
    // next pan or step of the zoom finds them converted; then draws the view again from the copy
    // if a paint had to go through frames meanwhile.
    QTimer warm_;
    QTimer idle_;   // starts warm_ when no paint came for a moment
    bool framed_ = false;
    void WarmCopies();
    // Sets the tiles around what Target shows to be converted between events.
    void ConvertAhead(const QWidget* target);
    std::vector<uchar> frame_;   // the pixels of the frames composed for conversion
};
