#include "Unit1.h"

#include "fmx/Platform.h"

#include <memory>

TForm1* Form1 = nullptr;
int DFlg = 0;
double X0 = 0;
double Y0 = 0;
String fName;

namespace {
// Shown when a save fails, whatever the reason.
const String SaveFailedMessage = u"扱える画像形式ではないようです　！";
} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

const TFormClassInfo& TForm1::FormClassInfo() const
{
    static const TFormClassInfo info = TFormClassInfo(u"TForm1")
                                           .Component(u"MainMenu1", &TForm1::MainMenu1)
                                           .Component(u"OpenDialog1", &TForm1::OpenDialog1)
                                           .Component(u"ImageViewer1", &TForm1::ImageViewer1)
                                           .Component(u"MenuItem1", &TForm1::MenuItem1)
                                           .Component(u"Open", &TForm1::Open)
                                           .Component(u"Layout1", &TForm1::Layout1)
                                           .Component(u"Label3", &TForm1::Label3)
                                           .Component(u"MenuItem2", &TForm1::MenuItem2)
                                           .Component(u"Screen保存", &TForm1::Screen保存)
                                           .Component(u"MenuItem3", &TForm1::MenuItem3)
                                           .Component(u"MenuItem4", &TForm1::MenuItem4)
                                           .Component(u"MenuItem5", &TForm1::MenuItem5)
                                           .Component(u"MenuItem6", &TForm1::MenuItem6)
                                           .Component(u"SaveDialog1", &TForm1::SaveDialog1)
                                           .Component(u"Label1", &TForm1::Label1)
                                           .Component(u"Label2", &TForm1::Label2)
                                           .Handler(u"OpenClick", &TForm1::OpenClick)
                                           .Handler(u"Screen保存Click", &TForm1::Screen保存Click)
                                           .Handler(u"MenuItem3Click", &TForm1::MenuItem3Click)
                                           .Handler(u"MenuItem2Click", &TForm1::MenuItem2Click)
                                           .Handler(u"ImageViewer1MouseWheel", &TForm1::ImageViewer1MouseWheel)
                                           .Handler(u"ImageViewer1MouseDown", &TForm1::ImageViewer1MouseDown)
                                           .Handler(u"ImageViewer1MouseMove", &TForm1::ImageViewer1MouseMove)
                                           .Handler(u"ImageViewer1MouseUp", &TForm1::ImageViewer1MouseUp)
                                           .Handler(u"MenuItem6Click", &TForm1::MenuItem6Click);
    return info;
}

void TForm1::OpenClick(TObject* /*Sender*/)
{
    if (!OpenDialog1->Execute())
        return;
    ImageViewer1->Bitmap->LoadFromFile(OpenDialog1->FileName);
    Label3->Text = OpenDialog1->FileName;
}

void TForm1::MenuItem3Click(TObject* /*Sender*/)
{
    _di_IFMXExtendedClipboardService ClipboardService;
    if (!TPlatformServices::Current()->SupportsPlatformService(IFMXExtendedClipboardService::IID(), ClipboardService))
        return;
    if (!ClipboardService->HasImage())
        return;
    const std::unique_ptr<TBitmapSurface> Image = ClipboardService->GetImage();
    ImageViewer1->Bitmap->Assign(Image.get());
}

String takefile()
{
    if (!Form1->SaveDialog1->Execute()) {
        fName = "";
        return "";
    }
    const String ext = ExtractFileExt(Form1->SaveDialog1->FileName);
    fName = ExtractFileName(Form1->SaveDialog1->FileName);
    const int pos = fName.Pos0(".");
    if (fName.IsEmpty() || pos == 0)
        return "";
    if (ext.IsEmpty())
        fName = Form1->SaveDialog1->FileName + ".jpg";
    else
        fName = Form1->SaveDialog1->FileName;
    return fName;
}

// Saves the picture itself, at its own pixel size.
void TForm1::MenuItem2Click(TObject* /*Sender*/)
{
    const String fname = takefile();
    if (fname.IsEmpty())
        return;
    try {
        ImageViewer1->Bitmap->SaveToFile(fname, nullptr);
    } catch (const EAbort&) {
        throw;   // given up in the progress window: nothing to tell
    } catch (...) {
        ShowMessage(SaveFailedMessage);
    }
}

// Saves what the viewer shows, without its scroll bars; the snapshot is taken before the
// dialog opens, and the bars come back whatever happens.
void TForm1::Screen保存Click(TObject* /*Sender*/)
{
    ImageViewer1->ShowScrollBars = false;
    struct BarsBack {
        TImageViewer* viewer;
        ~BarsBack() { viewer->ShowScrollBars = true; }
    } barsBack{ImageViewer1};
    std::unique_ptr<TBitmap> bitmap = ImageViewer1->MakeScreenshot();
    fName = takefile();
    if (!fName.IsEmpty()) {
        try {
            bitmap->SaveToFile(fName, nullptr);
        } catch (const EAbort&) {
            throw;   // given up in the progress window: nothing to tell
        } catch (...) {
            ShowMessage(SaveFailedMessage);
        }
    }
    bitmap.reset();
}

// "終了" closes the window, as its close box does.
void TForm1::MenuItem6Click(TObject* /*Sender*/)
{
    Close();
}

// The viewer has already zoomed: show its factor, truncated to four decimals.
void TForm1::ImageViewer1MouseWheel(TObject* /*Sender*/, TShiftState /*Shift*/, int /*WheelDelta*/,
                                    bool& /*Handled*/)
{
    const float s = ImageViewer1->BitmapScale;
    const int r = static_cast<int>(s * 10000.0f);
    const double r0 = r / 10000.0;
    Label2->Text = FloatToStr(r0);
}

// The left button, alone or with others, anchors the drag at the pointer.
void TForm1::ImageViewer1MouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState Shift, float X,
                                   float Y)
{
    if (Shift.Contains(ssLeft)) {
        X0 = X;
        Y0 = Y;
        DFlg = 255;
    }
}

// While dragging, the picture follows the pointer's movement since the previous step.
void TForm1::ImageViewer1MouseMove(TObject* /*Sender*/, TShiftState /*Shift*/, float X, float Y)
{
    if (DFlg == 255) {
        const double x = X - X0;
        const double y = Y - Y0;
        ImageViewer1->ScrollBy(static_cast<float>(x), static_cast<float>(y));
        X0 = X;
        Y0 = Y;
    }
}

void TForm1::ImageViewer1MouseUp(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/, float /*X*/,
                                 float /*Y*/)
{
    DFlg = 0;
}
