// The platform services backed by the desktop (through the qt layer): message boxes, file
// dialogs and the clipboard.
#pragma once

#include "fmx/Platform.h"

#include <memory>

// Registers each desktop service that is not registered yet.
void RegisterDesktopServices();

// The clipboard service over the system clipboard.
std::shared_ptr<IFMXExtendedClipboardService> NewDesktopClipboardService();
