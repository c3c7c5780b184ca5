// The program's entry run as the program runs it, in a process of its own, with a form
// definition that fails to build. Each message box is a real Qt box that closes itself once
// shown; its caption and text go to standard output (caption, a tab, the text, a line end) for
// the test that started this process.
//
// The program's main is compiled here under the name LumenfoldMain.
#undef main

#include "fmx/FormReader.h"
#include "fmx/Platform.h"
#include "fmx/QtString.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

int LumenfoldMain();

namespace {

class PrintedMessageBoxes final : public IFMXMessageBoxService {
public:
    void ShowMessageBox(const String& Text, const String& Caption, TMsgDlgType /*Type*/) override
    {
        QMessageBox box(QMessageBox::Critical, ToQString(Caption), ToQString(Text), QMessageBox::Ok);
        QTimer::singleShot(0, &box, &QMessageBox::accept);
        box.exec();
        const std::string line = (Caption + u"\t" + Text + u"\n").ToUtf8();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
};

} // namespace

int main()
{
    RegisterFormResource("TForm1", "object Form1: TForm1\n"
                                   "  object Caption1: TNoSuchClass\n"
                                   "  end\n"
                                   "end\n");
    TPlatformServices::Current()->AddPlatformService(IFMXMessageBoxService::IID(),
                                                     std::make_shared<PrintedMessageBoxes>());
    return LumenfoldMain();
}
