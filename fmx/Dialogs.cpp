#include "fmx/Dialogs.h"

#include "fmx/Forms.h"
#include "fmx/imaging/PixelBuffer.h"

bool TCommonDialog::Execute()
{
    // While the user chooses, memory for the picture to come is made ready.
    if (Kind() == TFileDialogKind::Open) PrepareForNextPicture();
    return RequireService<IFMXFileDialogService>()->Execute(Kind(), FileName);
}

void ShowMessage(const String& Msg)
{
    RequireService<IFMXMessageBoxService>()->ShowMessageBox(Msg, Application->Title(), TMsgDlgType::mtInformation);
}
