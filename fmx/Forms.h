// Forms and the application object.
#pragma once

#include "fmx/Controls.h"
#include "fmx/FormClass.h"

#include <memory>
#include <vector>

class QMainWindow;
class QMenuBar;
class QApplication;
class TFormWindow;

class TForm : public TFmxObject {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    TProperty<String> Caption;
    TSizeF ClientSize() const override { return client_; }
    void SetClientSize(float W, float H);
    QWidget* ClientWidget() const override;
    const char16_t* ClassName() const override { return u"TForm"; }

    void Show();
    void Close();
    bool Visible() const;

    // Builds the components from the form class's definition; called once, right after the
    // form object is made.
    void ReadDefinition();
    virtual const TFormClassInfo& FormClassInfo() const = 0;

    QMainWindow* Window() const;
    QMenuBar* MenuBar() const;
    TNotifyEvent OnClosed;   // the framework's: the window has closed

protected:
    bool CanHold(const TFmxObject* Child) const override;

private:
    friend class TFormWindow;
    void ClientResized(float W, float H);
    std::unique_ptr<TFormWindow> window_;
    TSizeF client_;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Prepares the platform: the Qt application (unless one exists) and the Qt-backed services.
    void Initialize();

    // Records a form class and the variable that is to receive its instance; Run creates it.
    template <class T>
    void CreateForm(T** Reference)
    {
        pending_.push_back([this, Reference] {
            T* form = new T(this);
            *Reference = form;
            return static_cast<TForm*>(form);
        });
    }

    // Creates the recorded forms, shows the first and dispatches events until it closes.
    // The forms are freed before Run returns.
    void Run();

    // Creates the recorded forms in order; the first becomes the main form.
    void CreateRecordedForms();
    // Frees every form.
    void DestroyForms();
    TForm* MainForm() const { return mainForm_; }

    void HandleException(TObject* Sender, const Exception& E);
    void ShowException(const Exception& E);
    std::function<void(TObject* Sender, const Exception& E)> OnException;

    // The application's title: TitleOfExecutable of this process's executable, taken when the
    // process started.
    String Title() const;

private:
    std::vector<std::function<TForm*()>> pending_;
    TForm* mainForm_ = nullptr;
    std::unique_ptr<QApplication> qapp_;
    String title_;
};

extern TApplication* Application;

// The title an executable gives its application: its file name without folder and without
// everything from the first '.', every character after the first in lower case.
String TitleOfExecutable(const String& Path);
