/*
 * Each test gets a fresh main form with its own scripted services, registered before any form is
 * created; menu choices then go through the form's own actions and the event loop.
 */
#include "FormFixture.h"

#include "fmx/QtString.h"

#include <QAction>
#include <QCoreApplication>

void MainFormTest::SetUp()
{
    dialogs = std::make_shared<ScriptedFileDialogs>();
    boxes = std::make_shared<RecordingMessageBoxes>();
    TPlatformServices::Current()->AddPlatformService(IFMXFileDialogService::IID(), dialogs);
    TPlatformServices::Current()->AddPlatformService(IFMXMessageBoxService::IID(), boxes);
    Application->CreateForm(&Form1);
    Application->CreateRecordedForms();
    Form1->Show();
    QCoreApplication::processEvents();
}

void MainFormTest::TearDown()
{
    EXPECT_TRUE(dialogs->Exhausted()) << "a scripted dialog answer was not used";
    Application->DestroyForms();
    Form1 = nullptr;
}

void MainFormTest::Choose(TMenuItem* Item)
{
    Item->Action()->trigger();
    QCoreApplication::processEvents();
}

void MainFormTest::OpenFile(const QString& File)
{
    // Queued first, because the Open handler asks for this answer while Choose is still running.
    dialogs->Confirm(String(File.toStdString()));
    Choose(Form1->Open);
}
