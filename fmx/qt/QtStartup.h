// Starting Qt's application object.
#pragma once

#include <memory>

class QApplication;

// Makes the Qt application. When no display can be reached, says so on standard error in one
// line and ends the process with status 1 instead of aborting.
std::unique_ptr<QApplication> StartQtApplication();
