#include "Unit1.h"

#include <memory>

TForm1* Form1 = nullptr;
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
                                           .Handler(u"MenuItem2Click", &TForm1::MenuItem2Click)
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
