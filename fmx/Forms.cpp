#include "fmx/Forms.h"

#include "fmx/Consts.h"
#include "fmx/FormReader.h"
#include "fmx/Platform.h"
#include "fmx/qt/FormWindow.h"
#include "fmx/DesktopServices.h"
#include "fmx/Startup.h"
#include "fmx/os/Process.h"
#include "fmx/QtString.h"

#include <QApplication>
#include <QMenuBar>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

TForm::TForm(TComponent* AOwner)
    : TFmxObject(AOwner),
      Caption([this] { return FromQString(window_->windowTitle()); },
              [this](const String& v) { window_->setWindowTitle(ToQString(v)); }),
      window_(std::make_unique<TFormWindow>())
{
    window_->onClientResized = [this](int w, int h) { ClientResized(static_cast<float>(w), static_cast<float>(h)); };
    window_->onClosed = [this] { if (OnClosed) OnClosed(this); };
}

TForm::~TForm()
{
    window_->onClosed = nullptr;
    window_->onClientResized = nullptr;
    DestroyComponents();
}

QWidget* TForm::ClientWidget() const { return window_->Client(); }
QMainWindow* TForm::Window() const { return window_.get(); }
QMenuBar* TForm::MenuBar() const { return window_->menuBar(); }
bool TForm::CanHold(const TFmxObject* /*Child*/) const { return true; }
bool TForm::Visible() const { return window_->isVisible(); }

void TForm::SetClientSize(float W, float H)
{
    // No window system makes windows larger than this; a definition that asks for more gets it.
    constexpr float kLargest = 32767;
    W = std::clamp(std::isfinite(W) ? W : 0.0f, 0.0f, kLargest);
    H = std::clamp(std::isfinite(H) ? H : 0.0f, 0.0f, kLargest);
    ClientResized(W, H);
    const int menu = window_->menuBar()->isVisible() || !window_->menuBar()->actions().isEmpty()
                         ? window_->menuBar()->sizeHint().height()
                         : 0;
    window_->resize(static_cast<int>(W), static_cast<int>(H) + menu);
}

void TForm::ClientResized(float W, float H)
{
    if (client_ == TSizeF{W, H}) return;
    client_ = {W, H};
    ArrangeChildren();
}

void TForm::Show()
{
    // The menu bar's height is known only now that it has its items.
    SetClientSize(client_.Width, client_.Height);
    window_->show();
}

void TForm::Close() { window_->close(); }

void TForm::ReadDefinition() { ::ReadFormDefinition(*this); }

// TFormClassInfo

TFormClassInfo::Bind TFormClassInfo::BindComponent(TForm& Form, const String& Name, TComponent* C) const
{
    for (const auto& m : members_)
        if (m.name == Name) return m.assign(Form, C) ? Bind::Ok : Bind::WrongType;
    return Bind::NoMember;
}

bool TFormClassInfo::FindHandler(TForm& Form, const String& Name, THandler& Out) const
{
    for (const auto& m : methods_)
        if (m.name == Name) {
            Out = m.bind(Form);
            return true;
        }
    return false;
}

// TApplication

namespace {
TApplication& TheApplication()
{
    static TApplication app;
    return app;
}
} // namespace

TApplication* Application = &TheApplication();

namespace {
// The title from the executable's name as the process started: a package upgrade that
// replaces the file while the program runs does not change it.
String TitleAtStart()
{
    const std::string exe = ExecutablePath();
    return exe.empty() ? String() : TitleOfExecutable(FileNameFromBytes(exe));
}
} // namespace

TApplication::TApplication() : TComponent(nullptr), title_(TitleAtStart()) {}

TApplication::~TApplication()
{
    DestroyForms();
    // Still here only when start-up failed and the entry has shown the error with it. Qt cannot
    // be taken down once the program's main has returned (its own objects are gone by then): the
    // process is ending, and the system takes back what the application holds.
    (void)qapp_.release();
}

void TApplication::Initialize()
{
    if (!QApplication::instance()) qapp_ = StartApplication();
    RegisterDesktopServices();
}

void TApplication::CreateRecordedForms()
{
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& make : pending) {
        TForm* form = make();
        if (!mainForm_) {
            mainForm_ = form;
            form->OnClosed = [](TObject*) { QCoreApplication::quit(); };
        }
        form->ReadDefinition();
    }
}

void TApplication::Run()
{
    // The forms go in any case. The Qt application goes only when the loop has ended: an error
    // on the way out is still to be shown in the error box, which needs it.
    struct Teardown {
        TApplication* app;
        int unwinding = std::uncaught_exceptions();
        ~Teardown()
        {
            app->DestroyForms();
            if (std::uncaught_exceptions() == unwinding) app->qapp_.reset();
        }
    } teardown{this};
    CreateRecordedForms();
    if (!mainForm_) return;
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::DestroyForms()
{
    mainForm_ = nullptr;
    DestroyComponents();
}

void TApplication::HandleException(TObject* Sender, const Exception& E)
{
    if (dynamic_cast<const EAbort*>(&E)) return;
    if (OnException)
        OnException(Sender, E);
    else
        ShowException(E);
}

void TApplication::ShowException(const Exception& E)
{
    RequireService<IFMXMessageBoxService>()->ShowMessageBox(ErrorBoxText(E), SErrorCaption, TMsgDlgType::mtError);
}

String TApplication::Title() const { return title_; }

String TitleOfExecutable(const String& Path)
{
    QString name = ToQString(ExtractFileName(Path));
    const auto dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return String();
    // The first character as it stands (a surrogate pair is one character), the rest in lower case.
    const qsizetype first = name.size() > 1 && name.at(0).isHighSurrogate() ? 2 : 1;
    return FromQString(name.left(first) + name.mid(first).toLower());
}

void CallGuarded(const std::function<void()>& code) noexcept
{
    try {
        try {
            code();
        } catch (const Exception& e) {
            Application->HandleException(nullptr, e);
        } catch (const std::bad_alloc&) {
            // Memory ran out: said so, not an empty box.
            Application->HandleException(nullptr, EOutOfMemory(SOutOfMemory));
        } catch (...) {
            Application->HandleException(nullptr, Exception(String()));
        }
    } catch (...) {
        // The exception handling itself failed (no message service): nothing more can be shown.
    }
}
