#include "fmx/qt/WrappingLabel.h"

#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The widest a message's lines get on their own, in Latin letters; at most half the screen.
constexpr int kPreferredChars = 70;

} // namespace

TWrappingLabel::TWrappingLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent)
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TWrappingLabel::LayOut(QTextLayout& Layout, int Width) const
{
    // The layout sees line feeds as line separators; the label's own text keeps them.
    QString shown = text();
    shown.replace(u'\n', QChar::LineSeparator);
    Layout.setText(shown);
    Layout.setFont(font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Layout.setTextOption(option);
    Layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = Layout.createLine(); line.isValid(); line = Layout.createLine()) {
        line.setLineWidth(std::max(Width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    Layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

int TWrappingLabel::heightForWidth(int Width) const
{
    QTextLayout layout;
    return LayOut(layout, Width);
}

QSize TWrappingLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const QString& line : text().split(u'\n'))
        widest = std::max(widest, fm.horizontalAdvance(line) + 1);
    const int width = std::min({widest, fm.horizontalAdvance(u'x') * kPreferredChars, screen()->availableGeometry().width() / 2});
    return {width, heightForWidth(width)};
}

void TWrappingLabel::paintEvent(QPaintEvent*)
{
    QTextLayout layout;
    const int height = LayOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Centred in the height it is given, as the box's own label is.
    layout.draw(&painter, QPointF(0, std::max(0, (this->height() - height) / 2)));
}
