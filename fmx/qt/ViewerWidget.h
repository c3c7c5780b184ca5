// The Qt widget behind TImageViewer: paints the visible part of the picture, hosts the two
// scroll bars and forwards pointer input to the viewer.
#pragma once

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

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void Paint(QWidget* target);
    void BarMoved();
    void Wheel(QWheelEvent* w);
    TImageViewer& viewer_;
    QWidget* viewport_;
    QScrollBar* hBar_;
    QScrollBar* vBar_;
    bool syncing_ = false;
};
