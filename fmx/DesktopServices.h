// The platform services backed by the desktop (through the qt layer): message boxes, file
// dialogs, the clipboard and long work with its progress window.
#pragma once

#include "fmx/Platform.h"

#include <memory>

// Registers each desktop service that is not registered yet.
void RegisterDesktopServices();

// The clipboard service over the system clipboard.
std::shared_ptr<IFMXExtendedClipboardService> NewDesktopClipboardService();
// The long-work service: the work on a thread of its own, a progress window after a moment.
std::shared_ptr<IFMXLongWorkService> NewDesktopLongWorkService();
