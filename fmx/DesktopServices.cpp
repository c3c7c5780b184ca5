#include "fmx/DesktopServices.h"

#include "fmx/Consts.h"
#include "fmx/Graphics.h"
#include "fmx/Platform.h"
#include "fmx/QtString.h"
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/qt/QtClipboard.h"
#include "fmx/qt/QtDialogs.h"

namespace {

class TDesktopMessageBoxService final : public IFMXMessageBoxService {
public:
    void ShowMessageBox(const String& Text, const String& Caption, TMsgDlgType Type) override
    {
        ShowQtMessageBox(ToQString(Text), ToQString(Caption), Type == TMsgDlgType::mtError);
    }
};

class TDesktopFileDialogService final : public IFMXFileDialogService {
public:
    bool Execute(TFileDialogKind Kind, String& FileName) override
    {
        const auto chosen = RunQtFileDialog(Kind == TFileDialogKind::Save, ToQString(FileName));
        if (!chosen) return false;
        FileName = FromQString(*chosen);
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
        if (img.isNull())
            throw EBitmapLoadingFailed(
                Format(SBitmapLoadingFailed, {Format(SClipboardPicture, {FromQString(picture->MimeType)})}));
        auto surface = std::make_unique<TBitmapSurface>();
        surface->SetImage(img);
        return surface;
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

void RegisterDesktopServices()
{
    RegisterIfMissing<IFMXMessageBoxService, TDesktopMessageBoxService>();
    RegisterIfMissing<IFMXFileDialogService, TDesktopFileDialogService>();
    RegisterIfMissing<IFMXExtendedClipboardService, TDesktopClipboardService>();
}
