#include "fmx/qt/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

void ShowQtMessageBox(const QString& Text, const QString& Caption, bool Error)
{
    QMessageBox box(Error ? QMessageBox::Critical : QMessageBox::NoIcon, Caption, Text, QMessageBox::Ok,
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
