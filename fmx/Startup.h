// The program's Qt application object, made as the application's Initialize makes it: with
// the executable's version block as its identity and the file-size limit turned into an error.
#pragma once

#include <memory>

class QApplication;

std::unique_ptr<QApplication> StartApplication();
