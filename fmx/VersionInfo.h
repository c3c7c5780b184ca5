// The executable's version block: what the build records about the product, read by the
// application at start (its name and version, the desktop entry it belongs to).
#pragma once

#include "fmx/System.h"

struct TVersionInfo {
    String FileVersion;
    String ProductVersion;
    String FileDescription;
    String ProductName;
    String DesktopEntry;   // the id of the installed desktop entry, without ".desktop"
};

// Records the block; the build's generated source does this once.
bool RegisterVersionInfo(const TVersionInfo& Info);
// The recorded block (empty fields when none was recorded).
const TVersionInfo& VersionInfo();
