/*
 * Holds one process-wide version block, built on first use, so registering works even during
 * static initialisation.
 */
#include "fmx/VersionInfo.h"

namespace {
TVersionInfo& Stored()
{
    static TVersionInfo info;
    return info;
}
} // namespace

bool RegisterVersionInfo(const TVersionInfo& Info)
{
    Stored() = Info;
    return true;
}

const TVersionInfo& VersionInfo() { return Stored(); }
