// Platform services: looked up by interface id, so the application can install the Qt-backed
// ones and tests scripted ones.
#pragma once

#include "fmx/Consts.h"
#include "fmx/System.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class TBitmapSurface;

struct TGUID {
    std::array<std::uint8_t, 16> bytes{};
    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; throws on any other form.
    static TGUID FromString(const char* text);
    friend auto operator<=>(const TGUID&, const TGUID&) = default;
};

class IInterface {
public:
    virtual ~IInterface() = default;
};

// A counted interface reference: the service lives while a reference to it does.
template <class I>
class DelphiInterface {
public:
    DelphiInterface() = default;
    explicit DelphiInterface(std::shared_ptr<I> p) : p_(std::move(p)) {}
    I* operator->() const { return p_.get(); }
    I& operator*() const { return *p_; }
    explicit operator bool() const { return static_cast<bool>(p_); }
    I* get() const { return p_.get(); }
    void reset(std::shared_ptr<I> p = nullptr) { p_ = std::move(p); }

private:
    std::shared_ptr<I> p_;
};

class TPlatformServices {
public:
    static TPlatformServices* Current();

    void AddPlatformService(const TGUID& iid, std::shared_ptr<IInterface> service);
    void RemovePlatformService(const TGUID& iid);

    // True with Service filled in when the service is offered (and is of type I); false with
    // Service left null otherwise. Throws nothing.
    template <class I>
    bool SupportsPlatformService(const TGUID& iid, DelphiInterface<I>& Service) const noexcept
    {
        Service.reset();
        auto it = services_.find(iid);
        if (it == services_.end()) return false;
        auto typed = std::dynamic_pointer_cast<I>(it->second);
        if (!typed) return false;
        Service.reset(std::move(typed));
        return true;
    }
    bool SupportsPlatformService(const TGUID& iid) const noexcept { return services_.count(iid) != 0; }

private:
    std::map<TGUID, std::shared_ptr<IInterface>> services_;
};

// Looks up a service the framework itself needs; throws an Exception naming it when absent.
template <class I>
DelphiInterface<I> RequireService()
{
    DelphiInterface<I> s;
    if (!TPlatformServices::Current()->SupportsPlatformService(I::IID(), s))
        throw Exception(Format(SServiceMissing, {String(I::Name())}));
    return s;
}

enum class TMsgDlgType { mtError, mtInformation };

// Modal message boxes.
class IFMXMessageBoxService : public IInterface {
public:
    static const TGUID& IID();
    static const char16_t* Name() { return u"IFMXMessageBoxService"; }
    // Shows Text captioned Caption with one OK button; returns when the user closes it.
    virtual void ShowMessageBox(const String& Text, const String& Caption, TMsgDlgType Type) = 0;
};

enum class TFileDialogKind { Open, Save };

// Modal file dialogs.
class IFMXFileDialogService : public IInterface {
public:
    static const TGUID& IID();
    static const char16_t* Name() { return u"IFMXFileDialogService"; }
    // Runs the dialog with FileName pre-filled; true and FileName set to the full path on
    // confirmation, false with FileName untouched on cancel.
    virtual bool Execute(TFileDialogKind Kind, String& FileName) = 0;
};

// The system clipboard's pictures.
class IFMXExtendedClipboardService : public IInterface {
public:
    static const TGUID& IID();
    static const char16_t* Name() { return u"IFMXExtendedClipboardService"; }
    // True when the clipboard offers a picture in a format the decoders read.
    virtual bool HasImage() = 0;
    // The clipboard's picture decoded into a new surface (alpha kept, scaled down to fit
    // MaxBitmapSize), or null when it offers none. Throws EBitmapLoadingFailed when the offered
    // data cannot be decoded.
    virtual std::unique_ptr<TBitmapSurface> GetImage() = 0;
};
using _di_IFMXExtendedClipboardService = DelphiInterface<IFMXExtendedClipboardService>;

// Work that may take long (a picture loaded or saved): it runs away from the windows' thread
// while the caller waits, the windows keep painting, and a modal window shows how far it is
// with a Cancel button once it takes longer than a moment. The work learns of a Cancel through
// its thread's progress (see fmx/os/WorkProgress.h) and gives up by throwing EAbort.
class IFMXLongWorkService : public IInterface {
public:
    static const TGUID& IID();
    static const char16_t* Name() { return u"IFMXLongWorkService"; }
    // Runs Work with Text as its description and returns when it has ended; an exception that
    // Work throws is thrown here, on the caller's thread.
    virtual void Run(const String& Text, const std::function<void()>& Work) = 0;
};
using _di_IFMXLongWorkService = DelphiInterface<IFMXLongWorkService>;

// Runs Work through the long-work service when there is one, on the calling thread otherwise.
void RunLongWork(const String& Text, const std::function<void()>& Work);
