// The Qt-backed platform services: message boxes and file dialogs.
#pragma once

// Registers each Qt-backed service that is not registered yet.
void RegisterQtServices();
