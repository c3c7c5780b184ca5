// Conversions between the framework's String and Qt's QString.
#pragma once

#include "fmx/System.h"

#include <QString>

inline QString ToQString(const String& s)
{
    return QString::fromUtf16(s.Utf16().data(), static_cast<qsizetype>(s.Utf16().size()));
}

inline String FromQString(const QString& s)
{
    return String(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())));
}
