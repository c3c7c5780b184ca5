#include "fmx/qt/ViewerWidget.h"

#include "fmx/codecs/DisplayColours.h"
#include "fmx/imaging/PixelBuffer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBackingStore>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// How long the view rests before the display copy is converted ahead of it.
constexpr int kIdleMs = 50;

// Areas up to this many pixels are drawn in bands of kBandLines (see Paint).
constexpr qint64 kBandedPixels = 1 << 16;
constexpr int kBandLines = 64;

// Screen readers see the viewer as a picture.
QAccessibleInterface* ViewerAccessibility(const QString& /*className*/, QObject* object)
{
    if (auto* w = dynamic_cast<TViewerWidget*>(object))
        return new QAccessibleWidget(w, QAccessible::Graphic, w->accessibleName());
    return nullptr;
}

int Ceil(qreal v) { return static_cast<int>(std::ceil(static_cast<float>(v) - 1e-3f)); }

// Whether p paints into the window's backing store, which goes to the screen; a grab or a
// render into an image paints elsewhere.
bool ToScreen(QPainter& p, const QWidget* target)
{
    QBackingStore* store = target->window()->backingStore();
    return store && p.paintEngine() && p.paintEngine()->paintDevice() == store->paintDevice();
}

// From Src's pixels to the picture's place Whole.
QTransform Placement(const QRectF& whole, const QImage& src)
{
    return QTransform::fromTranslate(whole.x(), whole.y()).scale(whole.width() / src.width(), whole.height() / src.height());
}

} // namespace

TViewerWidget::TViewerWidget(TViewerHost& host)
    : host_(host), viewport_(new QWidget(this)), hBar_(new QScrollBar(Qt::Horizontal, this)),
      vBar_(new QScrollBar(Qt::Vertical, this)), reduced_(this, [this] { Refresh(); }),
      displayWatch_([this] { DisplayChanged(); })
{
    warm_.setInterval(0);
    connect(&warm_, &QTimer::timeout, this, [this] { WarmCopies(); });
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleMs);
    connect(&idle_, &QTimer::timeout, this, [this] { warm_.start(); });
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ViewerAccessibility);
        return true;
    }();
    (void)factoryInstalled;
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

TViewerWidget::~TViewerWidget() = default;

void TViewerWidget::SyncFromGeometry()
{
    const TViewerLayout g = host_.Layout();
    const int bar = g.BarThickness;
    const int visW = static_cast<int>(std::lround(g.Visible.width()));
    const int visH = static_cast<int>(std::lround(g.Visible.height()));
    syncing_ = true;
    viewport_->setGeometry(0, 0, visW, visH);
    hBar_->setVisible(g.HorzBar);
    vBar_->setVisible(g.VertBar);
    if (g.HorzBar) {
        hBar_->setGeometry(0, visH, visW, bar);
        hBar_->setRange(0, Ceil(g.MaxScroll.x()));
        hBar_->setPageStep(std::max(1, visW));
        hBar_->setSingleStep(20);
        hBar_->setValue(static_cast<int>(std::lround(g.Scroll.x())));
    }
    if (g.VertBar) {
        vBar_->setGeometry(visW, 0, bar, visH);
        vBar_->setRange(0, Ceil(g.MaxScroll.y()));
        vBar_->setPageStep(std::max(1, visH));
        vBar_->setSingleStep(20);
        vBar_->setValue(static_cast<int>(std::lround(g.Scroll.y())));
    }
    syncing_ = false;
    Refresh();
}

QPoint TViewerWidget::DeviceOrigin(qreal ratio) const
{
    const QPointF o = host_.Layout().PictureOrigin;
    return {static_cast<int>(std::lround(o.x() * ratio)), static_cast<int>(std::lround(o.y() * ratio))};
}

const QImage& TViewerWidget::Source()
{
    const QImage& img = host_.Picture();
    const double scale = host_.Layout().Scale;
    if (scale > 0.5) return img;
    // What the copies are finished with is settled when they are first asked for.
    const QImage* reduced = reduced_.For(img, scale, reduced_.Of(img) ? TReducedCopies::TFinish{} : InDisplayColours(img));
    return reduced ? *reduced : img;
}

bool TViewerWidget::WaitingForReduced()
{
    return host_.Layout().Scale <= 0.5 && &Source() == &host_.Picture();
}

TReducedCopies::TFinish TViewerWidget::InDisplayColours(const QImage& img)
{
    if (img.isNull() || !Opaque(img)) return {};
    if (!display_.valid) Colours(viewport_);
    if (!display_.colours) return {};
    return [colours = display_.colours](const QImage& Copy) {
        QImage out = Copy.format() == QImage::Format_ARGB32_Premultiplied ? NewBitmapImage(Copy.width(), Copy.height()) : QImage();
        if (!out.isNull()) colours->ConvertAreas(Copy, out, {Copy.rect()});
        return out;
    };
}

void TViewerWidget::Refresh()
{
    const qreal ratio = viewport_->devicePixelRatioF();
    const TShown now{true, Source().cacheKey(), host_.Layout().Scale, viewport_->size(), ratio, DeviceOrigin(ratio)};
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
        // A decoder that knows spares the look at every pixel.
        if (KnownOpaque(img)) return opaque_ = true;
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
    QPointF p = host_.Layout().Scroll;
    if (hBar_->isVisible() && hBar_->value() != static_cast<int>(std::lround(p.x()))) p.setX(hBar_->value());
    if (vBar_->isVisible() && vBar_->value() != static_cast<int>(std::lround(p.y()))) p.setY(vBar_->value());
    host_.ScrollTo(p);
}

const TDisplayColours* TViewerWidget::Colours(QWidget* target)
{
    const QScreen* screen = target->screen();
    if (display_.valid && display_.screen == screen) return display_.colours.get();
    const bool first = !display_.valid && !display_.screen;
    QByteArray profile = DisplayProfile(screen);
    display_.valid = true;
    display_.screen = screen;
    if (!first && profile == display_.profile) return display_.colours.get();
    auto colours = std::make_shared<const TDisplayColours>(profile);
    display_.colours = *colours ? std::move(colours) : nullptr;
    copies_.Clear();
    reduced_.DropFinished();
    display_.profile = std::move(profile);
    // What was drawn for another screen is drawn again for this one.
    if (!first) viewport_->update();
    return display_.colours.get();
}

void TViewerWidget::DisplayChanged()
{
    display_.valid = false;
    // Everything is drawn again: no pan moves pixels drawn through the former profile.
    shown_.valid = false;
    viewport_->update();
}

void TViewerWidget::Paint(QWidget* target, const QRegion& region)
{
    QPainter p(target);
    const QBrush background = target->palette().brush(QPalette::Window);
    const QImage& img = host_.Picture();
    const double s = host_.Layout().Scale;
    if (img.isNull() || s <= 0) {
        p.fillRect(target->rect(), background);
        return;
    }
    const qreal ratio = target->devicePixelRatioF();
    const TDisplayColours* colours = ToScreen(p, target) ? Colours(target) : nullptr;
    if (!colours) {
        Compose(p, region, ratio, background, background, Source());
        return;
    }
    // An opaque picture is drawn from its copy in the display's colours, as it would be drawn
    // without a profile; where it partly covers a pixel, over the background's colour on the display.
    const bool opaque = Opaque(img);
    const QImage* finished = opaque ? reduced_.Finished(Source()) : nullptr;
    const QImage* copy = opaque && !finished ? DisplayCopy(Source(), region, ratio, *colours) : finished;
    if (copy) {
        QBrush under = background;
        if (under.style() == Qt::SolidPattern && under.color().alpha() == 255) {
            QRgb c = under.color().rgba();
            colours->Convert(reinterpret_cast<const uchar*>(&c), reinterpret_cast<uchar*>(&c), 1);
            under.setColor(QColor::fromRgba(c));
        }
        Compose(p, region, ratio, background, under, *copy);
    } else {
        // Until the copy has what this paint shows, or for a picture with transparency: the
        // logical pixels the picture touches go through the display's profile in frames; around
        // them the background is drawn as the rest of the window is.
        framed_ = opaque;
        const QRect cover = PictureArea(ratio).toAlignedRect() & target->rect();
        const QRegion converted = region & cover;
        Compose(p, region - converted, ratio, background, background, Source());
        for (const QRect& r : converted) ComposeConverted(p, r, ratio, background, *colours);
    }
    if (opaque && !finished && !WaitingForReduced()) ConvertAhead(target);
}

void TViewerWidget::ConvertAhead(const QWidget* target)
{
    // What the view would show of the source it draws from now, zoomed out to a quarter of the
    // least scale that still draws from it: about the view's centre, for the pans, and about the
    // picture's, where a turn of the wheel centres it. The least scale shows two of the source's
    // pixels to a logical pixel: below it, a reduced copy half the size is drawn from, once the
    // background thread has made it; until then, down to half that scale, the picture is drawn
    // from its copy as far as that is converted.
    const QImage& src = Source();
    const QPointF viewCentre =
        Placement(PictureArea(target->devicePixelRatioF()), src).inverted().map(QRectF(target->rect()).center());
    const QSizeF size = QSizeF(target->size()) * 4;
    const auto around = [&](QPointF Centre) { return QRectF(Centre - QPointF(size.width(), size.height()) / 2, size); };
    copies_.Ahead(src, {around(viewCentre), around(QRectF(src.rect()).center())});
    // Converted once the view has rested a moment: a drag or a turn of the wheel goes on
    // undisturbed, and is answered at once when it resumes.
    if (copies_.Pending()) {
        warm_.stop();
        idle_.start();
    }
}

QRectF TViewerWidget::PictureArea(qreal ratio) const
{
    const QImage& img = host_.Picture();
    const double s = host_.Layout().Scale;
    const QPoint device = DeviceOrigin(ratio);
    return {QPointF(device.x() / ratio, device.y() / ratio), QSizeF(img.width() * s, img.height() * s)};
}

const QImage* TViewerWidget::DisplayCopy(const QImage& src, const QRegion& region, qreal ratio,
                                         const TDisplayColours& colours)
{
    copies_.Follow(host_.Picture().cacheKey());
    // What converting the paint's own pixels in a frame costs, twice over, and a row of tiles
    // (a fraction of a millisecond): a pan or a step that shows little converts its tiles at
    // once, also the thin strip a pan uncovers, whose tiles the next pans draw from; one that
    // shows many pixels of the picture in few (reduced on the screen) is drawn through a frame
    // while the copy is converted between events.
    std::int64_t shown = 0;
    for (const QRect& r : region) shown += std::int64_t{r.width()} * r.height();
    constexpr std::int64_t kTileRow = std::int64_t{16} * TDisplayCopies::kTile * TDisplayCopies::kTile;
    // Zoomed out to where a reduced copy is drawn from, until it has come (and its copy in the
    // display's colours with it) the picture itself is drawn from its copy only as far as that
    // is converted already: converting more of it would be for a few frames.
    const std::int64_t budget =
        WaitingForReduced() ? 0 : 2 * static_cast<std::int64_t>(shown * ratio * ratio) + kTileRow;
    return copies_.Converted(src, region, Placement(PictureArea(ratio), src), colours, budget);
}

void TViewerWidget::WarmCopies()
{
    // About a million pixels at a time: a few milliseconds between the events.
    constexpr std::int64_t kSlice = std::int64_t{1} << 20;
    const TDisplayColours* colours = display_.valid ? display_.colours.get() : nullptr;
    if (colours && copies_.Warm(*colours, kSlice)) return;
    warm_.stop();
    // What was drawn through frames is shown again from the copy, so that no part drawn that way
    // stays beside parts drawn from the copy.
    if (colours && framed_) viewport_->update();
    framed_ = false;
}

void TViewerWidget::ComposeConverted(QPainter& p, const QRect& area, qreal ratio, const QBrush& background,
                                     const TDisplayColours& colours)
{
    // The frame is in the device's own pixels: those Area covers, from whole ones. The viewport
    // need not start at a whole device pixel of the window (at a fractional ratio), so the frame
    // is drawn through the very transform p draws with, less the frame's place.
    const QTransform toDevice = p.deviceTransform();
    const QRect device = toDevice.mapRect(QRectF(area)).toAlignedRect();
    const int w = device.width(), h = device.height();
    if (w <= 0 || h <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    if (frame_.size() < bytes) frame_.resize(bytes);
    QImage frame(frame_.data(), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
    const QTransform inFrame = toDevice * QTransform::fromTranslate(-device.x(), -device.y());
    {
        QPainter fp(&frame);
        fp.setTransform(inFrame);
        const QRect logical = inFrame.inverted().mapRect(QRectF(frame.rect())).toAlignedRect();
        // Every pixel of the frame is drawn: none keeps what an earlier frame left in the buffer.
        fp.fillRect(logical, background);
        Compose(fp, logical, ratio, background, background, Source());
    }
    colours.ConvertFrame(frame);
    // One frame pixel to one device pixel.
    const QTransform world = p.transform();
    p.setTransform(QTransform::fromTranslate(device.x(), device.y()) * toDevice.inverted() * world);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QPoint(0, 0), frame);
    p.setTransform(world);
}

void TViewerWidget::Compose(QPainter& p, const QRegion& clip, qreal ratio, const QBrush& background, const QBrush& under,
                            const QImage& src)
{
    if (clip.isEmpty()) return;
    const QImage& img = host_.Picture();
    const QTransform base = p.transform();
    const QRectF whole = PictureArea(ratio);
    // The background goes wherever the picture does not cover whole pixels, and under all of it
    // when it has transparency.
    QRegion around = clip;
    if (Opaque(img)) {
        const int left = static_cast<int>(std::ceil(whole.left())), top = static_cast<int>(std::ceil(whole.top()));
        const int right = static_cast<int>(std::floor(whole.right())), bottom = static_cast<int>(std::floor(whole.bottom()));
        if (right > left && bottom > top) around -= QRect(left, top, right - left, bottom - top);
    }
    const QRegion partly = around & whole.toAlignedRect();
    for (const QRect& r : around - partly) p.fillRect(r, background);
    for (const QRect& r : partly) p.fillRect(r, under);
    // The whole picture through one transform, clipped to what needs painting: every device
    // pixel samples the same place whichever strip it is painted in.
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform place = Placement(whole, src);
    const auto draw = [&](const QRegion& part) {
        p.setClipRegion(part);
        p.setTransform(place * base);
        p.drawImage(QPointF(0, 0), src);
        p.setTransform(base);
    };
    // Qt's raster engine hands a draw of more than about a hundred lines to its worker threads.
    // That pays for a large area; for the thin strip a pan uncovers, waking the threads costs more
    // than the pixels, so a small area is drawn in bands short enough to stay on this thread.
    QRegion large;
    for (const QRect& r : clip) {
        if (static_cast<qint64>(r.width()) * r.height() > kBandedPixels) {
            large += r;
            continue;
        }
        for (int y = r.top(); y <= r.bottom(); y += kBandLines)
            draw(QRect(r.left(), y, r.width(), std::min(kBandLines, r.bottom() + 1 - y)));
    }
    if (!large.isEmpty()) draw(large);
    p.setClipping(false);
}

void TViewerWidget::Wheel(QWheelEvent* w)
{
    // With Alt held, Qt on X11 reports a vertical turn on the horizontal axis; it zooms like any
    // other turn. A horizontal turn without Alt (a tilted wheel) is not a zoom.
    int delta = w->angleDelta().y();
    if (delta == 0 && (w->modifiers() & Qt::AltModifier)) delta = w->angleDelta().x();
    if (delta != 0) host_.Wheel(delta, w->buttons(), w->modifiers());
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
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        host_.Pointer(e->type(), e->type() == QEvent::MouseMove ? Qt::NoButton : m->button(), m->buttons(),
                      m->modifiers(), m->position());
        return true;
    }
    default:
        return QWidget::eventFilter(o, e);
    }
}
