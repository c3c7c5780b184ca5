#include "fmx/codecs/avif/Dav1dMessages.h"

#include "fmx/codecs/LibraryMessages.h"

#include <dav1d/dav1d.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

void Gather(void*, const char* Format, va_list Arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, Format, Arguments);
    std::string message = std::string("dav1d: ") + text;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    ReportLibraryMessage(message);
}

// libdav1d's own definition of Name, the one after ours.
template <class F>
F Next(const char* Name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" int dav1d_open(Dav1dContext** Context, const Dav1dSettings* Settings)
{
    using Open = int (*)(Dav1dContext**, const Dav1dSettings*);
    static const Open open = Next<Open>("dav1d_open");
    if (!open || !Settings) return DAV1D_ERR(ENOSYS);
    Dav1dSettings settings = *Settings;
    settings.logger.cookie = nullptr;
    settings.logger.callback = Gather;
    return open(Context, &settings);
}

extern "C" int dav1d_send_data(Dav1dContext* Context, Dav1dData* Data)
{
    using Send = int (*)(Dav1dContext*, Dav1dData*);
    static const Send send = Next<Send>("dav1d_send_data");
    if (!send) return DAV1D_ERR(ENOSYS);
    if (Data && Data->data && Data->sz == 0) {
        // Refused, the data is released here: libheif keeps data that dav1d did not take (a
        // second release is none: dav1d clears what it releases).
        ReportLibraryMessage("dav1d: an empty piece of coded data");
        using Unref = void (*)(Dav1dData*);
        static const Unref unref = Next<Unref>("dav1d_data_unref");
        if (unref) unref(Data);
        return DAV1D_ERR(EINVAL);
    }
    return send(Context, Data);
}

bool Dav1dMessagesGathered() { return true; }
