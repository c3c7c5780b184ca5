#include "fmx/qt/QtDialogs.h"

#include "fmx/qt/WrappingLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// A message box whose Ctrl+C copies its text as it is (Qt's copies nothing on this desktop).
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(text());
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
};

// Puts the message into the box as a label that breaks a long path anywhere, so that the box
// stays within the screen's width; a text taller than most of the screen scrolls. The box's own
// label, whose lines break only between words, stays hidden with the same text: the box's text,
// its accessible value and what Ctrl+C copies are the message exactly.
void ShowTextWrapping(QMessageBox& Box)
{
    auto* grid = qobject_cast<QGridLayout*>(Box.layout());
    auto* own = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int index = grid && own ? grid->indexOf(own) : -1;
    if (index < 0) return;   // a box built otherwise shows the text with its own label
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);

    auto* label = new TWrappingLabel(Box.text(), &Box);
    QWidget* shown = label;
    const QSize wanted = label->sizeHint();
    const int most = Box.screen()->availableGeometry().height() * 2 / 3;
    if (wanted.height() > most) {
        auto* area = new QScrollArea(&Box);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->setWidget(label);
        area->viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        area->setMinimumSize(wanted.width() + area->verticalScrollBar()->sizeHint().width(), most);
        shown = area;
    }
    grid->removeWidget(own);
    own->hide();
    grid->addWidget(shown, row, column, rows, columns);
}

} // namespace

void ShowQtMessageBox(const QString& Text, const QString& Caption, bool Error)
{
    TMessageBox box(Error ? QMessageBox::Critical : QMessageBox::NoIcon, Caption, Text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // A message names files, whose names may look like markup: shown as the text it is.
    box.setTextFormat(Qt::PlainText);
    ShowTextWrapping(box);
    box.exec();
}

std::optional<QString> RunQtFileDialog(bool Save, const QString& Previous)
{
    QFileDialog dlg(QApplication::activeWindow());
    dlg.setFileMode(QFileDialog::AnyFile);
    if (Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
    }
    if (!Previous.isEmpty()) dlg.selectFile(Previous);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}
