// Platform services for tests: file dialogs that answer from a script, and message boxes
// that are recorded instead of shown.
#pragma once

#include "fmx/Platform.h"

#include <deque>
#include <functional>
#include <vector>

class ScriptedFileDialogs final : public IFMXFileDialogService {
public:
    struct Call {
        TFileDialogKind kind;
        String prefilled;
    };
    // The next dialog is confirmed with FileName.
    void Confirm(const String& FileName) { answers_.push_back({true, FileName}); }
    // The next dialog is cancelled.
    void Cancel() { answers_.push_back({false, String()}); }

    bool Execute(TFileDialogKind Kind, String& FileName) override;

    std::vector<Call> calls;
    bool Exhausted() const { return answers_.empty(); }
    // Runs while each dialog is "on screen", before it is answered.
    std::function<void()> whileOpen;

private:
    struct Answer {
        bool ok;
        String fileName;
    };
    std::deque<Answer> answers_;
};

class RecordingMessageBoxes final : public IFMXMessageBoxService {
public:
    struct Box {
        String text;
        String caption;
        TMsgDlgType type;
    };
    void ShowMessageBox(const String& Text, const String& Caption, TMsgDlgType Type) override
    {
        if (whileOpen) whileOpen();
        boxes.push_back({Text, Caption, Type});
    }
    std::vector<Box> boxes;
    // Runs while each box is "on screen".
    std::function<void()> whileOpen;
};
