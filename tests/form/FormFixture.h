// The real main form, built from its real definition, with scripted dialogs and recorded
// message boxes.
#pragma once

#include "Unit1.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScriptedServices.h"

#include <gtest/gtest.h>

#include <memory>

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Chooses a menu item as the user does: its action fires and the handler runs from the
    // event loop.
    static void Choose(TMenuItem* Item);
    // Opens File through the scripted dialog.
    void OpenFile(const QString& File);

    std::shared_ptr<ScriptedFileDialogs> dialogs;
    std::shared_ptr<RecordingMessageBoxes> boxes;
    FixtureDir dir;
};
