/*
 * Implements the message box, file dialog, clipboard and long-work interfaces on top of the Qt
 * helper functions. The service classes hold no data of their own: a call converts its strings to
 * Qt's form, runs the helper and converts the answer back. RegisterDesktopServices adds them to
 * the current TPlatformServices, where a service registered earlier keeps its place. The two New
 * functions hand out instances without touching that registry.
 */
#include "fmx/DesktopServices.h"

#include "fmx/Consts.h"
#include "fmx/Graphics.h"
#include "fmx/Platform.h"
#include "fmx/QtString.h"
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/qt/QtClipboard.h"
#include "fmx/qt/QtDialogs.h"
#include "fmx/qt/QtLongWork.h"

#include <QFile>
#include <QStringList>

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
            // At this point bytes holds the parent as already resolved, slash included, so a
            // folder with stray bytes is opened by its real name. It is empty for the first
            // component of a relative path, which is looked up in the current folder. If the
            // folder can't be opened, the loop is skipped and name keeps its encoded text.
            const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(bytes.empty() ? "." : bytes.c_str()), ::closedir);
            while (dir) {
                const dirent* entry = ::readdir(dir.get());
                if (!entry) break;
                // The first entry that decodes to the same text ends the scan. Without a match, as
                // for a new file about to be saved, name stays as encoded.
                if (QFile::decodeName(entry->d_name) == part) {
                    name = entry->d_name;
                    break;
                }
            }
        }
        bytes += name;
        // Separators go between components only: "/a/b" splits into "", "a" and "b" and is joined
        // to "/a/b" again.
        if (i + 1 < parts.size()) bytes += '/';
    }
    return FileNameFromBytes(bytes);
}

class TDesktopMessageBoxService final : public IFMXMessageBoxService {
public:
    void ShowMessageBox(const String& Text, const String& Caption, TMsgDlgType Type) override
    {
        ShowQtMessageBox(ToQString(DisplayText(Text)), ToQString(DisplayText(Caption)), Type == TMsgDlgType::mtError);
    }
};

class TDesktopFileDialogService final : public IFMXFileDialogService {
public:
    bool Execute(TFileDialogKind Kind, String& FileName) override
    {
        const auto chosen = RunQtFileDialog(Kind == TFileDialogKind::Save, ToQString(DisplayText(FileName)));
        // Cancelling leaves the caller's FileName as it was.
        if (!chosen) return false;
        FileName = FileNameFromDialog(*chosen);
        return true;
    }
};

class TDesktopClipboardService final : public IFMXExtendedClipboardService {
public:
    bool HasImage() override { return ClipboardHasPicture(); }

    std::unique_ptr<TBitmapSurface> GetImage() override
    {
        const auto picture = ClipboardPicture();
        if (!picture) return nullptr;
        const QImage img = DecodeImageWithHint(picture->Data, picture->ReaderName);
        // Null is returned only when there is no picture; one that is there but can't be decoded
        // throws, so callers can tell the two apart.
        if (img.isNull())
            throw EBitmapLoadingFailed(
                Format(SBitmapLoadingFailed, {Format(SClipboardPicture, {FromQString(picture->MimeType)})}));
        auto surface = std::make_unique<TBitmapSurface>();
        surface->SetImage(img);
        return surface;
    }
};

class TDesktopLongWorkService final : public IFMXLongWorkService {
public:
    void Run(const String& Text, const std::function<void()>& Work) override
    {
        RunWithQtProgress(ToQString(DisplayText(Text)), ToQString(String(SCancelButton)), Work);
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

std::shared_ptr<IFMXExtendedClipboardService> NewDesktopClipboardService()
{
    return std::make_shared<TDesktopClipboardService>();
}

std::shared_ptr<IFMXLongWorkService> NewDesktopLongWorkService()
{
    return std::make_shared<TDesktopLongWorkService>();
}

void RegisterDesktopServices()
{
    RegisterIfMissing<IFMXMessageBoxService, TDesktopMessageBoxService>();
    RegisterIfMissing<IFMXFileDialogService, TDesktopFileDialogService>();
    RegisterIfMissing<IFMXExtendedClipboardService, TDesktopClipboardService>();
    RegisterIfMissing<IFMXLongWorkService, TDesktopLongWorkService>();
}
