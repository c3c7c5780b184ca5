// The path label of the status strip with a path longer than it: drawn with an ellipsis in its
// middle so that the file's name shows, its text whole to the program, a screen reader and its
// tooltip.
#include "FormFixture.h"

#include "fmx/QtString.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolTip>

namespace {

// The label as drawn, on white.
QImage Drawn(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// How a plain label of the same size, font and alignment draws Text.
QImage DrawnPlainly(const QLabel* like, const QString& Text, bool WordWrap)
{
    QLabel plain(Text);
    plain.setFont(like->font());
    plain.setPalette(like->palette());
    plain.setAlignment(like->alignment());
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(WordWrap);
    plain.resize(like->size());
    return Drawn(&plain);
}

// The tooltip shown when the pointer rests on the middle of w.
QString ToolTipOver(QWidget* w)
{
    QToolTip::hideText();
    for (int i = 0; i < 100 && QToolTip::isVisible(); ++i) QTest::qWait(10);
    QWidget* client = Form1->ClientWidget();
    const QPoint at = w->mapTo(client, w->rect().center());
    QHelpEvent help(QEvent::ToolTip, at, client->mapToGlobal(at));
    QApplication::sendEvent(client, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

TEST_F(MainFormTest, APathLongerThanThePathLabelShowsItsFileNameAndStaysWhole)
{
    QString path = QStringLiteral("/home/user");
    while (path.size() < 288) path += QStringLiteral("/pictures");
    path = path.left(288) + QStringLiteral("/picture.png");
    ASSERT_EQ(path.size(), 300);
    auto* label = static_cast<QLabel*>(Form1->Label3->Widget());

    Form1->Label3->Text = FromQString(path);
    EXPECT_EQ(Form1->Label3->Text.Get(), FromQString(path));
    EXPECT_EQ(label->text(), path);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), path);
    EXPECT_EQ(label->toolTip(), path);
    EXPECT_EQ(ToolTipOver(label), path);
    // Drawn on one line, its middle given way to an ellipsis.
    const QString elided = label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->contentsRect().width());
    ASSERT_TRUE(elided.startsWith(QStringLiteral("/home/user/pictures/")));
    ASSERT_TRUE(elided.endsWith(QStringLiteral("/picture.png")));
    ASSERT_TRUE(elided.contains(QChar(0x2026)));
    EXPECT_EQ(Drawn(label), DrawnPlainly(label, elided, false));

    // A path that fits draws as any label does, with no tooltip.
    Form1->Label3->Text = u"/home/user/picture.png";
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_TRUE(ToolTipOver(label).isEmpty());
    EXPECT_EQ(Drawn(label), DrawnPlainly(label, QStringLiteral("/home/user/picture.png"), true));

    // Given room, the long path shows whole again.
    Form1->Label3->Text = FromQString(path);
    label->resize(label->fontMetrics().horizontalAdvance(path) + 10, label->height());
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_EQ(Drawn(label), DrawnPlainly(label, path, true));
}
