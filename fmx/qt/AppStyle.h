// The application's widget style: the platform's own, with three changes.
#pragma once

#include <QProxyStyle>

class TAppStyle : public QProxyStyle {
public:
    // Over the given style (the platform's default when null); the style object owns it.
    explicit TAppStyle(QStyle* base = nullptr) : QProxyStyle(base) {}
    // The menu bar's overflow arrow is drawn here: the platform style would load it from an image
    // file, and with it every image-format plugin, while the window is being built.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
    // A menu bar item that has the keyboard (after Alt) is drawn highlighted, as it is with its
    // menu open; the platform style shows nothing there.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    // Scroll bars come from cached pictures of their groove, their handle and their arrows; of
    // these only the handle moves when the bar's value changes. Qt's raster engine hands every
    // draw of more than about a hundred lines to its worker threads, so drawing a tall bar
    // directly costs several thread wake-ups; a viewer's bars change on every frame of a pan.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};
