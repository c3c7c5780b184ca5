// Scroll bars drawn from the style's cached pictures look exactly as the platform style draws
// them, wherever the handle is, in every state, also once the pictures come from the cache.
#include "tests/support/Fixtures.h"
#include "fmx/qt/AppStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct BarCase {
    const char* name;
    Qt::Orientation orientation;
    QSize size;
    int value;  // of 0..1000
    QStyle::State extraState;
    QStyle::SubControls active;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// A bar's option, its rectangle at the origin as a widget gives it.
QStyleOptionSlider Option(const BarCase& c, int value)
{
    QStyleOptionSlider o;
    o.rect = QRect(QPoint(0, 0), c.size);
    o.orientation = c.orientation;
    o.direction = c.direction;
    o.palette = QApplication::palette();
    o.minimum = 0;
    o.maximum = 1000;
    o.pageStep = 150;
    o.singleStep = 10;
    o.sliderPosition = o.sliderValue = value;
    o.subControls = QStyle::SC_All;
    o.activeSubControls = c.active;
    o.state = QStyle::State_Enabled | QStyle::State_Active | c.extraState;
    if (c.orientation == Qt::Horizontal) o.state |= QStyle::State_Horizontal;
    return o;
}

// The bar drawn by Style at a place away from the origin of a canvas at the given pixel ratio.
QImage Drawn(const QStyle& style, const BarCase& c, int value, int ratio)
{
    QImage canvas(QSize(c.size.width() + 40, c.size.height() + 50) * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(90, 160, 30));
    QPainter p(&canvas);
    // A bar is drawn clipped to its widget.
    p.translate(20, 30);
    p.setClipRect(QRect(QPoint(0, 0), c.size));
    // A widget's painter may smooth pictures; the bar leaves that as it found it.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QStyleOptionSlider o = Option(c, value);
    style.drawComplexControl(QStyle::CC_ScrollBar, &o, &p, nullptr);
    EXPECT_TRUE(p.testRenderHint(QPainter::SmoothPixmapTransform));
    return canvas;
}

} // namespace

TEST(AppStyleTest, CachedScrollBarsLookAsThePlatformStyleDrawsThem)
{
    const std::unique_ptr<QStyle> platform(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(platform);
    TAppStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    const BarCase cases[] = {
        {"vertical", Qt::Vertical, {16, 617}, 0, {}, QStyle::SC_None},
        {"horizontal", Qt::Horizontal, {921, 16}, 0, {}, QStyle::SC_None},
        {"handle held", Qt::Vertical, {16, 400}, 0, QStyle::State_Sunken, QStyle::SC_ScrollBarSlider},
        {"arrow under the pointer", Qt::Horizontal, {300, 16}, 0, QStyle::State_MouseOver, QStyle::SC_ScrollBarAddLine},
        {"right to left", Qt::Horizontal, {300, 16}, 0, {}, QStyle::SC_None, Qt::RightToLeft},
        {"too short for a handle", Qt::Vertical, {16, 40}, 0, {}, QStyle::SC_None},
    };
    for (const BarCase& c : cases) {
        for (const int ratio : {1, 2}) {
            // The first value draws the pictures; the others take them from the cache.
            for (const int value : {0, 500, 1000, 3, 997}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(value) + ", ratio " + std::to_string(ratio));
                EXPECT_LE(LargestDifference(Drawn(ours, c, value, ratio), Drawn(*platform, c, value, ratio)), 1);
            }
        }
    }
}

TEST(AppStyleTest, ADisabledBarAndAnotherPaletteGetPicturesOfTheirOwn)
{
    const std::unique_ptr<QStyle> platform(QStyleFactory::create(QStringLiteral("Fusion")));
    TAppStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    const BarCase c{"vertical", Qt::Vertical, {16, 300}, 0, {}, QStyle::SC_None};
    // Drawn once as an enabled bar, so that the cache holds its pictures.
    ASSERT_LE(LargestDifference(Drawn(ours, c, 200, 1), Drawn(*platform, c, 200, 1)), 1);

    QStyleOptionSlider disabled = Option(c, 200);
    disabled.state &= ~QStyle::State_Enabled;
    disabled.palette.setCurrentColorGroup(QPalette::Disabled);
    QStyleOptionSlider recoloured = Option(c, 200);
    recoloured.palette.setColor(QPalette::Button, QColor(200, 30, 30));
    recoloured.palette.setColor(QPalette::Window, QColor(30, 30, 200));
    for (const QStyleOptionSlider& o : {disabled, recoloured}) {
        SCOPED_TRACE(o.state & QStyle::State_Enabled ? "recoloured" : "disabled");
        QImage a(c.size, QImage::Format_RGB32), b(c.size, QImage::Format_RGB32);
        a.fill(Qt::white);
        b.fill(Qt::white);
        {
            QPainter pa(&a), pb(&b);
            ours.drawComplexControl(QStyle::CC_ScrollBar, &o, &pa, nullptr);
            platform->drawComplexControl(QStyle::CC_ScrollBar, &o, &pb, nullptr);
        }
        EXPECT_LE(LargestDifference(a, b), 1);
        EXPECT_GT(LargestDifference(a, Drawn(*platform, c, 200, 1).copy(20, 30, c.size.width(), c.size.height())), 1)
            << "draws like the enabled bar";
    }
}
