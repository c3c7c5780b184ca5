#include "QtServices.h"

#include "../Platform.h"
#include "QtClipboard.h"
#include "QtString.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <dirent.h>

#include <memory>
#include <string>

namespace {

// The dialog's answer as a file name. Qt shows a name that is not valid UTF-8 with U+FFFD for
// its stray bytes, and answers with that text; each such path component is looked up among its
// folder's entries, and the bytes of the entry Qt shows that way make the name.
String FileNameFromDialog(const QString& Path)
{
    if (!Path.contains(QChar::ReplacementCharacter)) return FromQString(Path);
    std::string bytes;
    const QStringList parts = Path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        std::string name = FileNameToBytes(FromQString(part));
        if (part.contains(QChar::ReplacementCharacter)) {
            const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(bytes.empty() ? "." : bytes.c_str()), ::closedir);
            while (dir) {
                const dirent* entry = ::readdir(dir.get());
                if (!entry) break;
                if (QFile::decodeName(entry->d_name) == part) {
                    name = entry->d_name;
                    break;
                }
            }
        }
        bytes += name;
        if (i + 1 < parts.size()) bytes += '/';
    }
    return FileNameFromBytes(bytes);
}

class QtMessageBoxService final : public IFMXMessageBoxService {
public:
    void ShowMessageBox(const String& Text, const String& Caption, TMsgDlgType Type) override
    {
        QMessageBox box(Type == TMsgDlgType::mtError ? QMessageBox::Critical : QMessageBox::NoIcon,
                        ToQString(DisplayText(Caption)), ToQString(DisplayText(Text)), QMessageBox::Ok,
                        QApplication::activeWindow());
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
        if (!FileName.IsEmpty()) dlg.selectFile(ToQString(DisplayText(FileName)));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        FileName = FileNameFromDialog(dlg.selectedFiles().constFirst());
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
