/*
 * Records each dialog, runs whileOpen, then takes the next scripted answer, so whileOpen may still
 * add one; an empty script fails the test.
 */
#include "ScriptedServices.h"

#include <gtest/gtest.h>

bool ScriptedFileDialogs::Execute(TFileDialogKind Kind, String& FileName)
{
    calls.push_back({Kind, FileName});
    if (whileOpen) whileOpen();
    if (answers_.empty()) {
        ADD_FAILURE() << "a file dialog opened that the test did not script";
        return false;
    }
    const Answer a = answers_.front();
    answers_.pop_front();
    if (a.ok) FileName = a.fileName;
    return a.ok;
}
