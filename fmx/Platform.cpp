/*
 * Holds the process-wide table of services keyed by interface id, and parses those ids from text.
 * Each IID() parses its text once, on the first call. RunLongWork consults the table on every
 * call, so a service added or removed later takes effect from the next job.
 */
#include "fmx/Platform.h"

#include "fmx/Consts.h"

#include <cstring>

TGUID TGUID::FromString(const char* text)
{
    // {8-4-4-4-12}
    TGUID g;
    // 38 is 32 digits, 4 hyphens and 2 braces; this check keeps the fixed indexes below within the
    // text.
    if (!text || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}')
        throw Exception(Format(SInvalidGuid, {String(text ? text : "")}));
    int n = 0;
    auto hex = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw Exception(Format(SInvalidGuid, {String(text)}));
    };
    for (int i = 1; i < 37;) {
        // Groups of 8, 4, 4, 4 and 12 digits after the brace put the hyphens here. Each group has
        // an even length, so a digit pair never straddles a hyphen.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') throw Exception(Format(SInvalidGuid, {String(text)}));
            ++i;
            continue;
        }
        // Bytes are stored in written order: "4A" gives 4 * 16 + 10 = 74. The 32 digits fill
        // exactly 16 bytes.
        g.bytes[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(hex(text[i]) * 16 + hex(text[i + 1]));
        i += 2;
    }
    return g;
}

TPlatformServices* TPlatformServices::Current()
{
    static TPlatformServices services;
    return &services;
}

void TPlatformServices::AddPlatformService(const TGUID& iid, std::shared_ptr<IInterface> service)
{
    // A second service under the same id replaces the first.
    services_[iid] = std::move(service);
}

void TPlatformServices::RemovePlatformService(const TGUID& iid) { services_.erase(iid); }

const TGUID& IFMXMessageBoxService::IID()
{
    static const TGUID g = TGUID::FromString("{4A5F1C2E-7B3D-4E8A-9C61-2D0F8E5B7A13}");
    return g;
}

const TGUID& IFMXFileDialogService::IID()
{
    static const TGUID g = TGUID::FromString("{9E27B6D4-3C1A-4F5E-8B90-6A4D2C7E1F38}");
    return g;
}

const TGUID& IFMXExtendedClipboardService::IID()
{
    static const TGUID g = TGUID::FromString("{CC9F70B3-E5AE-4E01-A6FB-E3FC54F5C54E}");
    return g;
}

const TGUID& IFMXLongWorkService::IID()
{
    static const TGUID g = TGUID::FromString("{5D3B8E71-A2C4-4F96-B0E8-71C9D4A36F25}");
    return g;
}

void RunLongWork(const String& Text, const std::function<void()>& Work)
{
    _di_IFMXLongWorkService service;
    // Either way the work has ended on return and its exceptions reach the caller, so it may
    // capture locals by reference.
    if (TPlatformServices::Current()->SupportsPlatformService(IFMXLongWorkService::IID(), service))
        service->Run(Text, Work);
    else
        Work();
}
