/*
 * The answer of Fits decides everything: a text that fits is painted by QLabel and has no tooltip,
 * while a longer one is painted here with its middle cut and carries the whole text as tooltip.
 * Painting measures afresh, but the tooltip is stored, so it is worked out again after the text,
 * size, font or style changes.
 */
#include "fmx/qt/ElidingLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

void TElidingLabel::SetText(const QString& Text)
{
    setText(Text);
    UpdateToolTip();
}

QRect TElidingLabel::TextRect() const
{
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

bool TElidingLabel::Fits() const
{
    const QRect room = TextRect();
    const QFontMetrics fm = fontMetrics();
    // The unlimited height lets a wrapped text report all the lines it needs at this width.
    const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), QWIDGETSIZE_MAX),
                                         wordWrap() ? Qt::TextWordWrap : 0, text());
    // One line always fits in height: a label lower than its font shows it as it is.
    const int line = fm.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, QStringLiteral(" ")).height();
    return needed.width() <= room.width() && needed.height() <= std::max(room.height(), line);
}

void TElidingLabel::UpdateToolTip()
{
    const QString tip = Fits() ? QString() : text();
    if (tip != toolTip()) setToolTip(tip);
}

void TElidingLabel::paintEvent(QPaintEvent* e)
{
    if (Fits()) {
        QLabel::paintEvent(e);
        return;
    }
    const QRect room = TextRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width());
    QPainter painter(this);
    // QLabel's own painting is bypassed on this path, so the frame must be drawn here.
    drawFrame(&painter);
    const int flags = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, room, flags, palette(), isEnabled(), shown, foregroundRole());
}

void TElidingLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    UpdateToolTip();
}

void TElidingLabel::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) UpdateToolTip();
}
