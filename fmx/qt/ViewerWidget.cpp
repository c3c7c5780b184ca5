#include "ViewerWidget.h"

#include "../ExtCtrls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Areas up to this many pixels are drawn in bands of kBandLines (see Paint).
constexpr qint64 kBandedPixels = 1 << 16;
constexpr int kBandLines = 64;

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

bool ButtonOf(Qt::MouseButton b, TMouseButton& out)
{
    switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
    }
}

// Screen readers see the viewer as a picture.
QAccessibleInterface* ViewerAccessibility(const QString& /*className*/, QObject* object)
{
    if (auto* w = dynamic_cast<TViewerWidget*>(object))
        return new QAccessibleWidget(w, QAccessible::Graphic, w->accessibleName());
    return nullptr;
}

int Ceil(float v) { return static_cast<int>(std::ceil(v - 1e-3f)); }

} // namespace

TViewerWidget::TViewerWidget(TImageViewer& viewer)
    : viewer_(viewer), viewport_(new QWidget(this)), hBar_(new QScrollBar(Qt::Horizontal, this)),
      vBar_(new QScrollBar(Qt::Vertical, this)), reduced_(this, [this] { Refresh(); })
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ViewerAccessibility);
        return true;
    }();
    (void)factoryInstalled;
    setAccessibleName(QString::fromUtf8("画像ビューア"));
    viewport_->setMouseTracking(true);
    viewport_->setCursor(Qt::PointingHandCursor);
    // Paints every pixel itself (the background around the picture too), so that a pan can move
    // the pixels already drawn.
    viewport_->setAttribute(Qt::WA_OpaquePaintEvent, true);
    viewport_->installEventFilter(this);
    hBar_->installEventFilter(this);
    vBar_->installEventFilter(this);
    hBar_->hide();
    vBar_->hide();
    connect(hBar_, &QScrollBar::valueChanged, this, [this] { BarMoved(); });
    connect(vBar_, &QScrollBar::valueChanged, this, [this] { BarMoved(); });
}

void TViewerWidget::SyncFromGeometry()
{
    const TViewerGeometry& g = viewer_.Geometry();
    const TSizeF vis = g.VisibleSize();
    const int bar = static_cast<int>(TViewerGeometry::ScrollBarThickness);
    const int visW = static_cast<int>(std::lround(vis.Width));
    const int visH = static_cast<int>(std::lround(vis.Height));
    syncing_ = true;
    viewport_->setGeometry(0, 0, visW, visH);
    hBar_->setVisible(g.HorzBarVisible());
    vBar_->setVisible(g.VertBarVisible());
    if (g.HorzBarVisible()) {
        hBar_->setGeometry(0, visH, visW, bar);
        hBar_->setRange(0, Ceil(g.MaxScroll().X));
        hBar_->setPageStep(std::max(1, visW));
        hBar_->setSingleStep(20);
        hBar_->setValue(static_cast<int>(std::lround(g.Scroll().X)));
    }
    if (g.VertBarVisible()) {
        vBar_->setGeometry(visW, 0, bar, visH);
        vBar_->setRange(0, Ceil(g.MaxScroll().Y));
        vBar_->setPageStep(std::max(1, visH));
        vBar_->setSingleStep(20);
        vBar_->setValue(static_cast<int>(std::lround(g.Scroll().Y)));
    }
    syncing_ = false;
    Refresh();
}

QPoint TViewerWidget::DeviceOrigin(qreal ratio) const
{
    const TPointF o = viewer_.Geometry().PictureOrigin();
    return {static_cast<int>(std::lround(o.X * ratio)), static_cast<int>(std::lround(o.Y * ratio))};
}

const QImage& TViewerWidget::Source()
{
    const QImage& img = viewer_.Bitmap->Image();
    const QImage* reduced = reduced_.For(img, viewer_.Geometry().Scale());
    return reduced ? *reduced : img;
}

void TViewerWidget::Refresh()
{
    const TViewerGeometry& g = viewer_.Geometry();
    const qreal ratio = viewport_->devicePixelRatioF();
    const TShown now{true, Source().cacheKey(), g.Scale(), viewport_->size(), ratio, DeviceOrigin(ratio)};
    const bool same = shown_.valid && now.source == shown_.source && now.scale == shown_.scale &&
                      now.size == shown_.size && now.ratio == shown_.ratio;
    const QPoint d = now.origin - shown_.origin;
    // A whole logical pixel is a whole number of device pixels only at an integral ratio.
    const int k = static_cast<int>(std::lround(ratio));
    const bool scrollable = same && viewport_->isVisible() && k >= 1 && ratio == k && d.x() % k == 0 &&
                            d.y() % k == 0 && std::abs(d.x()) < now.size.width() * k &&
                            std::abs(d.y()) < now.size.height() * k;
    if (same && d.isNull()) {
        // Nothing that shows has changed.
    } else if (scrollable) {
        viewport_->scroll(d.x() / k, d.y() / k);
    } else {
        viewport_->update();
    }
    shown_ = now;
}

bool TViewerWidget::Opaque(const QImage& img)
{
    if (img.cacheKey() != opaqueKey_) {
        opaqueKey_ = img.cacheKey();
        quint32 all = 0xFF000000u;
        const int w = img.width(), h = img.height();
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) all &= line[x];
        }
        opaque_ = all == 0xFF000000u;
    }
    return opaque_;
}

void TViewerWidget::BarMoved()
{
    if (syncing_) return;
    TPointF p = viewer_.Geometry().Scroll();
    if (hBar_->isVisible() && hBar_->value() != static_cast<int>(std::lround(p.X))) p.X = static_cast<float>(hBar_->value());
    if (vBar_->isVisible() && vBar_->value() != static_cast<int>(std::lround(p.Y))) p.Y = static_cast<float>(vBar_->value());
    viewer_.ScrollBy(viewer_.Geometry().Scroll().X - p.X, viewer_.Geometry().Scroll().Y - p.Y);
}

void TViewerWidget::Paint(QWidget* target, const QRegion& region)
{
    QPainter p(target);
    const QBrush background = target->palette().brush(QPalette::Window);
    const QImage& img = viewer_.Bitmap->Image();
    const double s = viewer_.Geometry().Scale();
    if (img.isNull() || s <= 0) {
        p.fillRect(target->rect(), background);
        return;
    }
    const qreal ratio = target->devicePixelRatioF();
    const QPoint device = DeviceOrigin(ratio);
    const QPointF o(device.x() / ratio, device.y() / ratio);
    const QRectF whole(o, QSizeF(img.width() * s, img.height() * s));
    // The background goes wherever the picture does not cover whole pixels, and under all of it
    // when it has transparency.
    QRegion around(target->rect());
    if (Opaque(img)) {
        const int left = static_cast<int>(std::ceil(whole.left())), top = static_cast<int>(std::ceil(whole.top()));
        const int right = static_cast<int>(std::floor(whole.right())), bottom = static_cast<int>(std::floor(whole.bottom()));
        if (right > left && bottom > top) around -= QRect(left, top, right - left, bottom - top);
    }
    for (const QRect& r : around) p.fillRect(r, background);
    // The whole picture through one transform, clipped to what needs painting: every device
    // pixel samples the same place whichever strip it is painted in.
    const QImage& src = Source();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform place = QTransform::fromTranslate(o.x(), o.y()).scale(whole.width() / src.width(),
                                                                           whole.height() / src.height());
    const auto draw = [&](const QRegion& clip) {
        p.setClipRegion(clip);
        p.setTransform(place);
        p.drawImage(QPointF(0, 0), src);
        p.resetTransform();
    };
    // Qt's raster engine hands a draw of more than about a hundred lines to its worker threads.
    // That pays for a large area; for the thin strip a pan uncovers, waking the threads costs more
    // than the pixels, so a small area is drawn in bands short enough to stay on this thread.
    QRegion large;
    for (const QRect& r : region) {
        if (static_cast<qint64>(r.width()) * r.height() > kBandedPixels) {
            large += r;
            continue;
        }
        for (int y = r.top(); y <= r.bottom(); y += kBandLines)
            draw(QRect(r.left(), y, r.width(), std::min(kBandLines, r.bottom() + 1 - y)));
    }
    if (!large.isEmpty()) draw(large);
}

void TViewerWidget::Wheel(QWheelEvent* w)
{
    // With Alt held, Qt on X11 reports a vertical turn on the horizontal axis; it zooms like any
    // other turn. A horizontal turn without Alt (a tilted wheel) is not a zoom.
    int delta = w->angleDelta().y();
    if (delta == 0 && (w->modifiers() & Qt::AltModifier)) delta = w->angleDelta().x();
    bool handled = false;
    if (delta != 0) viewer_.MouseWheel(ShiftOf(w->buttons(), w->modifiers()), delta, handled);
    // Taken here either way: the viewer has dealt with the turn, nothing around it scrolls.
    w->accept();
}

void TViewerWidget::wheelEvent(QWheelEvent* e) { Wheel(e); }

bool TViewerWidget::eventFilter(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::Wheel:
        // Over the bars too, the wheel belongs to the viewer: the bars never scroll by it.
        Wheel(static_cast<QWheelEvent*>(e));
        return true;
    default:
        break;
    }
    if (o != viewport_) return QWidget::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::Paint:
        Paint(viewport_, static_cast<QPaintEvent*>(e)->region());
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        TMouseButton b;
        if (!ButtonOf(m->button(), b)) return true;
        TShiftState s = ShiftOf(m->buttons(), m->modifiers());
        const float x = static_cast<float>(m->position().x());
        const float y = static_cast<float>(m->position().y());
        if (e->type() == QEvent::MouseButtonRelease) {
            viewer_.MouseUp(b, s, x, y);
        } else {
            if (e->type() == QEvent::MouseButtonDblClick) s << ssDouble;
            viewer_.MouseDown(b, s, x, y);
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        viewer_.MouseMove(ShiftOf(m->buttons(), m->modifiers()), static_cast<float>(m->position().x()),
                          static_cast<float>(m->position().y()));
        return true;
    }
    default:
        return QWidget::eventFilter(o, e);
    }
}
