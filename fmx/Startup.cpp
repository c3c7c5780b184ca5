#include "fmx/Startup.h"

#include "fmx/Consts.h"
#include "fmx/QtString.h"
#include "fmx/VersionInfo.h"
#include "fmx/os/Process.h"
#include "fmx/qt/QtStartup.h"

#include <QApplication>

std::unique_ptr<QApplication> StartApplication()
{
    const TVersionInfo& info = VersionInfo();
    auto app = StartQtApplication({ToQString(info.ProductName), ToQString(info.ProductVersion),
                                   ToQString(info.DesktopEntry), SNoDisplay});
    // A write beyond the process's file-size limit fails like a full disk (and the save says
    // so) instead of ending the process.
    FailWritesBeyondFileSizeLimit();
    return app;
}
