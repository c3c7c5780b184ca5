#include "fmx/Dialogs.h"

#include "fmx/Forms.h"

bool TCommonDialog::Execute()
{
    return RequireService<IFMXFileDialogService>()->Execute(Kind(), FileName);
}

void ShowMessage(const String& Msg)
{
    RequireService<IFMXMessageBoxService>()->ShowMessageBox(Msg, Application->Title(), TMsgDlgType::mtInformation);
}
