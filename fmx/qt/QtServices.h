// The Qt-backed platform services: message boxes, file dialogs and the clipboard.
#pragma once

// Registers each Qt-backed service that is not registered yet.
void RegisterQtServices();
