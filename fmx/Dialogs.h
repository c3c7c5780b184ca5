// The file dialogs and message boxes.
#pragma once

#include "fmx/Controls.h"
#include "fmx/Platform.h"

// A file dialog with every option at its default: no filter, no default extension, no title
// of its own, no starting folder; the previous FileName pre-filled.
class TCommonDialog : public TFmxObject {
public:
    using TFmxObject::TFmxObject;
    String FileName;
    // Runs the modal dialog; true with FileName set to the full path when the user confirms.
    bool Execute();

protected:
    virtual TFileDialogKind Kind() const = 0;
};

// Opening: the typed file need not exist.
class TOpenDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char16_t* ClassName() const override { return u"TOpenDialog"; }

protected:
    TFileDialogKind Kind() const override { return TFileDialogKind::Open; }
};

// Saving: no question before an existing file is replaced.
class TSaveDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char16_t* ClassName() const override { return u"TSaveDialog"; }

protected:
    TFileDialogKind Kind() const override { return TFileDialogKind::Save; }
};

// A modal message box with the text unchanged, no icon, one OK button, captioned with the
// application's title.
void ShowMessage(const String& Msg);
