#include "fmx/qt/AppStyle.h"

#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QStyleOptionSlider>

#include <cmath>

namespace {

constexpr int kHandleMargin = 2;

// Everything in a bar's option that the look of its parts depends on, but where the handle is.
QString BarKey(const QStyleOptionSlider& bar, QSize size, int ratio, QPainter::RenderHints hints)
{
    return QString::asprintf("lumenfold-bar-%dx%d@%d-%x-%x-%d-%llx-%d-%x-%x-%d%d%d", size.width(), size.height(), ratio,
                             static_cast<unsigned>(hints), static_cast<unsigned>(bar.state), static_cast<int>(bar.direction),
                             static_cast<unsigned long long>(bar.palette.cacheKey()), static_cast<int>(bar.orientation),
                             static_cast<unsigned>(bar.subControls), static_cast<unsigned>(bar.activeSubControls),
                             bar.sliderPosition <= bar.minimum, bar.sliderPosition >= bar.maximum, bar.upsideDown);
}

} // namespace

QIcon TAppStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QApplication::palette().color(QPalette::ButtonText), 1.5));
    if (icon == SP_ToolBarVerticalExtensionButton) {
        p.translate(16, 0);
        p.rotate(90);
    }
    for (const int x : {4, 9}) p.drawPolyline(QPolygonF({QPointF(x, 4), QPointF(x + 3.5, 8), QPointF(x, 12)}));
    return QIcon(pm);
}

void TAppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item && (item->state & State_Selected) && !(item->state & State_Sunken) &&
        qobject_cast<const QMenuBar*>(widget) && widget->hasFocus()) {
        QStyleOptionMenuItem focused = *item;
        focused.state |= State_Sunken;
        QProxyStyle::drawControl(element, &focused, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TAppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const qreal deviceRatio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const int ratio = static_cast<int>(std::lround(deviceRatio));
    // Pictures are placed whole-pixel exact only without scaling, and a transient bar fades.
    const bool cacheable = control == CC_ScrollBar && bar && !bar->rect.isEmpty() && ratio >= 1 &&
                           deviceRatio == ratio && painter->transform().type() <= QTransform::TxTranslate &&
                           painter->opacity() == 1.0 && painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                           !styleHint(SH_ScrollBar_Transient, option, widget);
    if (!cacheable) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The parts in the order the style paints them, each from a picture drawn on transparency
    // with the bar at the origin: the groove, the handle (which moves), the arrows over both.
    QStyleOptionSlider at = *bar;
    at.rect.moveTo(0, 0);
    const SubControls below = SC_ScrollBarGroove | SC_ScrollBarAddPage | SC_ScrollBarSubPage;
    const QRect handle =
        at.subControls & SC_ScrollBarSlider ? subControlRect(control, &at, SC_ScrollBarSlider, widget) & at.rect : QRect();
    // The handle's outline may reach a pixel or two past its rectangle.
    const QRect aroundHandle = handle.adjusted(-kHandleMargin, -kHandleMargin, kHandleMargin, kHandleMargin) & at.rect;
    // Placed one to one; smoothing would only send the blit down the raster engine's slow path.
    const QPainter::RenderHints hints = painter->renderHints();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const auto restore = qScopeGuard([&] { painter->setRenderHints(hints); });
    const auto part = [&](SubControls parts, const QRect& area, const QString& where) {
        QStyleOptionSlider only = at;
        only.subControls = at.subControls & parts;
        if (!only.subControls || area.isEmpty()) return;
        const QString key = BarKey(only, at.rect.size(), ratio, hints) + where;
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            QPixmap whole(at.rect.size() * ratio);
            whole.setDevicePixelRatio(ratio);
            whole.fill(Qt::transparent);
            {
                QPainter p(&whole);
                p.setRenderHints(hints);
                QProxyStyle::drawComplexControl(control, &only, &p, widget);
            }
            picture = area == at.rect ? whole : whole.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
            picture.setDevicePixelRatio(ratio);
            QPixmapCache::insert(key, picture);
        }
        painter->drawPixmap(bar->rect.topLeft() + area.topLeft(), picture);
    };
    part(below, at.rect, {});
    // The handle's picture serves wherever it is along the bar, but where the bar's end cuts it.
    const QPoint inset = handle.topLeft() - aroundHandle.topLeft();
    part(SC_ScrollBarSlider, aroundHandle,
         QString::asprintf("-handle-%dx%d-in-%dx%d+%d+%d", handle.width(), handle.height(), aroundHandle.width(),
                           aroundHandle.height(), inset.x(), inset.y()));
    part(~(below | SC_ScrollBarSlider), at.rect, {});
}
