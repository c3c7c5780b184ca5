#include "fmx/qt/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// Longer texts show their start and end around an ellipsis: a box stays on the screen.
constexpr qsizetype kMostShown = 1200;

// A run without spaces longer than this (a path) may break after each of its '/'.
constexpr qsizetype kLongRun = 40;

// Text as a message box shows it: a long path breaks after its '/' (a zero-width space there),
// and a very long text loses its middle.
QString Fitted(const QString& Text)
{
    const QString t = Text.size() <= kMostShown ? Text
                                                : Text.left(kMostShown / 2) + QChar(0x2026) + Text.right(kMostShown / 2);
    QString out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= t.size(); ++i) {
        if (i < t.size() && !t.at(i).isSpace()) continue;
        QString run = t.mid(runStart, i - runStart);
        if (run.size() > kLongRun) run.replace(u'/', QStringLiteral("/\u200B"));
        out += run;
        if (i < t.size()) out += t.at(i);
        runStart = i + 1;
    }
    return out;
}

} // namespace

void ShowQtMessageBox(const QString& Text, const QString& Caption, bool Error)
{
    QMessageBox box(Error ? QMessageBox::Critical : QMessageBox::NoIcon, Caption, Fitted(Text), QMessageBox::Ok,
                    QApplication::activeWindow());
    // A message names files, whose names may look like markup: shown as the text it is.
    box.setTextFormat(Qt::PlainText);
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
