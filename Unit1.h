// The main window: its components and event handlers.
#pragma once

#include "fmx/Dialogs.h"
#include "fmx/ExtCtrls.h"
#include "fmx/Forms.h"
#include "fmx/Layouts.h"
#include "fmx/Menus.h"
#include "fmx/StdCtrls.h"

class TForm1 : public TForm {
public:
    TMainMenu* MainMenu1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TImageViewer* ImageViewer1 = nullptr;
    TMenuItem* MenuItem1 = nullptr;
    TMenuItem* Open = nullptr;
    TLayout* Layout1 = nullptr;
    TLabel* Label3 = nullptr;
    TMenuItem* MenuItem2 = nullptr;
    TMenuItem* Screen保存 = nullptr;
    TMenuItem* MenuItem3 = nullptr;
    TMenuItem* MenuItem4 = nullptr;
    TMenuItem* MenuItem5 = nullptr;
    TMenuItem* MenuItem6 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;

    void OpenClick(TObject* Sender);
    void MenuItem3Click(TObject* Sender);
    void Screen保存Click(TObject* Sender);
    void MenuItem2Click(TObject* Sender);
    void MenuItem6Click(TObject* Sender);
    void ImageViewer1MouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, bool& Handled);
    void ImageViewer1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y);
    void ImageViewer1MouseMove(TObject* Sender, TShiftState Shift, float X, float Y);
    void ImageViewer1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y);

    explicit TForm1(TComponent* Owner);
    const TFormClassInfo& FormClassInfo() const override;
};

extern TForm1* Form1;

// The drag: DFlg is 255 while the left button drags the picture, 0 otherwise; X0 and Y0 are the
// pointer's position at the previous step, in the viewer's coordinates.
extern int DFlg;
extern double X0;
extern double Y0;
// The last resolved save name.
extern String fName;
// Runs the save dialog and resolves its answer: ".jpg" appended to a name without extension;
// empty on cancel or for a file name that is empty or begins with '.'.
String takefile();
