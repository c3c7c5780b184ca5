// The Qt widget behind TImageViewer: paints the visible part of the picture, hosts the two
// scroll bars and forwards pointer input to the viewer.
#pragma once

#include "ReducedCopies.h"

#include <QWidget>

class QScrollBar;
class QWheelEvent;
class TImageViewer;

class TViewerWidget : public QWidget {
public:
    explicit TViewerWidget(TImageViewer& viewer);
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
        float scale = 0;
        QSize size;
        qreal ratio = 0;
        QPoint origin;
    };
    // Repaints what changed: a pan moves the drawn pixels and paints only the strip it uncovers.
    void Refresh();
    QPoint DeviceOrigin(qreal ratio) const;
    bool Opaque(const QImage& img);
    void Paint(QWidget* target, const QRegion& region);
    void BarMoved();
    void Wheel(QWheelEvent* w);
    TImageViewer& viewer_;
    QWidget* viewport_;
    QScrollBar* hBar_;
    QScrollBar* vBar_;
    bool syncing_ = false;
    TShown shown_;
    TReducedCopies reduced_;
    qint64 opaqueKey_ = 0;
    bool opaque_ = false;
};
