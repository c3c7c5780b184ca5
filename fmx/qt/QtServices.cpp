#include "QtServices.h"

#include "../Platform.h"
#include "QtClipboard.h"
#include "QtString.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class QtMessageBoxService final : public IFMXMessageBoxService {
public:
    void ShowMessageBox(const String& Text, const String& Caption, TMsgDlgType Type) override
    {
        QMessageBox box(Type == TMsgDlgType::mtError ? QMessageBox::Critical : QMessageBox::NoIcon,
                        ToQString(Caption), ToQString(Text), QMessageBox::Ok, QApplication::activeWindow());
        // A message names files, whose names may look like markup: shown as the text it is.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

class QtFileDialogService final : public IFMXFileDialogService {
public:
    bool Execute(TFileDialogKind Kind, String& FileName) override
    {
        QFileDialog dlg(QApplication::activeWindow());
        dlg.setFileMode(QFileDialog::AnyFile);
        if (Kind == TFileDialogKind::Save) {
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        } else {
            dlg.setAcceptMode(QFileDialog::AcceptOpen);
        }
        if (!FileName.IsEmpty()) dlg.selectFile(ToQString(FileName));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        FileName = FromQString(dlg.selectedFiles().constFirst());
        return true;
    }
};

template <class I, class Impl>
void RegisterIfMissing()
{
    auto* services = TPlatformServices::Current();
    if (!services->SupportsPlatformService(I::IID()))
        services->AddPlatformService(I::IID(), std::make_shared<Impl>());
}

} // namespace

void RegisterQtServices()
{
    RegisterIfMissing<IFMXMessageBoxService, QtMessageBoxService>();
    RegisterIfMissing<IFMXFileDialogService, QtFileDialogService>();
    RegisterIfMissing<IFMXExtendedClipboardService, QtClipboardService>();
}
