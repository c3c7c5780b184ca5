#include "QtStartup.h"

#include "../VersionInfo.h"
#include "QtString.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int qtArgc = 1;
char qtArg0[] = "Lumenfold";
char* qtArgv[] = {qtArg0, nullptr};

// Qt's messages while the application object is made: held back, so that a failure to reach a
// display ends in one clear line rather than Qt's several.
struct Held {
    QtMsgType type;
    QString text;
};
std::vector<Held>* held = nullptr;
QtMessageHandler previous = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs("Lumenfold: ディスプレイに接続できません (cannot connect to a display)\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (held) held->push_back({type, text});
}

// The application's icon: every picture the build placed under ":/MAINICON".
QIcon ApplicationIcon()
{
    QIcon icon;
    for (const QString& f : QDir(QStringLiteral(":/MAINICON")).entryList(QDir::Files))
        icon.addFile(QStringLiteral(":/MAINICON/") + f);
    return icon;
}

} // namespace

std::unique_ptr<QApplication> StartQtApplication()
{
    std::vector<Held> messages;
    held = &messages;
    previous = qInstallMessageHandler(HoldMessage);
    auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    held = nullptr;
    for (const auto& m : messages) qt_message_output(m.type, QMessageLogContext(), m.text);

    const TVersionInfo& info = VersionInfo();
    if (!info.ProductName.IsEmpty()) QCoreApplication::setApplicationName(ToQString(info.ProductName));
    if (!info.ProductVersion.IsEmpty()) QCoreApplication::setApplicationVersion(ToQString(info.ProductVersion));
    if (!info.DesktopEntry.IsEmpty()) QGuiApplication::setDesktopFileName(ToQString(info.DesktopEntry));
    const QIcon icon = ApplicationIcon();
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    QApplication::setQuitOnLastWindowClosed(false);
    // A write beyond the process's file-size limit fails like a full disk (and the save says
    // so) instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return app;
}
