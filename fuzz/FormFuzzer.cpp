// Fuzzes form definitions: parsing, and building the parsed tree into a form of every component
// class the framework knows.
#include "fmx/Dialogs.h"
#include "fmx/ExtCtrls.h"
#include "fmx/FormReader.h"
#include "fmx/Forms.h"
#include "fmx/Layouts.h"
#include "fmx/Menus.h"
#include "fmx/StdCtrls.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Runs each input as the text of a form definition: it is parsed into a tree, and the tree is then
// built into a new TFuzzForm. The form's class info ties the names a definition may use to the
// fields and handlers declared here. A refusal ends the input quietly, at the parse or during the
// build; an exception of another type escapes and stops the run.
class TFuzzForm : public TForm {
public:
    using TForm::TForm;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* MenuItem1 = nullptr;
    TMenuItem* MenuItem2 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TImageViewer* ImageViewer1 = nullptr;
    TLayout* Layout1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    // The handlers do nothing; their different signatures give events something to bind to, as the
    // seed's OnMouseDown = Down does.
    void Click(TObject*) {}
    void Down(TObject*, TMouseButton, TShiftState, float, float) {}
    void Move(TObject*, TShiftState, float, float) {}
    void Wheel(TObject*, TShiftState, int, bool&) {}
    const TFormClassInfo& FormClassInfo() const override
    {
        // Built on the first call and shared by each later form: it holds pointers to members, not
        // addresses inside one form.
        static const TFormClassInfo info = TFormClassInfo(u"TFuzzForm")
                                               .Component(u"MainMenu1", &TFuzzForm::MainMenu1)
                                               .Component(u"MenuItem1", &TFuzzForm::MenuItem1)
                                               .Component(u"MenuItem2", &TFuzzForm::MenuItem2)
                                               .Component(u"OpenDialog1", &TFuzzForm::OpenDialog1)
                                               .Component(u"SaveDialog1", &TFuzzForm::SaveDialog1)
                                               .Component(u"ImageViewer1", &TFuzzForm::ImageViewer1)
                                               .Component(u"Layout1", &TFuzzForm::Layout1)
                                               .Component(u"Label1", &TFuzzForm::Label1)
                                               .Component(u"Label2", &TFuzzForm::Label2)
                                               .Handler(u"Click", &TFuzzForm::Click)
                                               .Handler(u"Down", &TFuzzForm::Down)
                                               .Handler(u"Move", &TFuzzForm::Move)
                                               .Handler(u"Wheel", &TFuzzForm::Wheel);
        return info;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Must come before the QApplication, which picks its platform when constructed; the 1 replaces
    // a value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The explicit size keeps zero bytes inside the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    TFormObject tree;
    try {
        tree = ParseFormDefinition(text);
    } catch (const EReadError&) {
        return 0;
    }
    // A new form per input, so no components carry over. It stands outside the try, so a build
    // that throws halfway still leaves a form to be destroyed at the return.
    TFuzzForm form(nullptr);
    try {
        BuildForm(form, tree);
    } catch (const Exception&) {
        // Any definition the reader refuses is refused with a framework exception.
    }
    return 0;
}
