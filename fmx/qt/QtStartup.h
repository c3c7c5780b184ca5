// Starting Qt's application object.
#pragma once

#include <QString>

#include <memory>

class QApplication;

// What the application says of itself to the desktop; empty texts are left unset.
struct TApplicationIdentity {
    QString Name;
    QString Version;
    QString DesktopEntry;
    // The line said on standard error when no display can be reached.
    const char* NoDisplayMessage = "";
};

// Makes the Qt application. When no display can be reached, says so on standard error in one
// line and ends the process with status 1 instead of aborting.
std::unique_ptr<QApplication> StartQtApplication(const TApplicationIdentity& Identity);
