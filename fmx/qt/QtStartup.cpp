#include "fmx/qt/QtStartup.h"

#include "fmx/codecs/png/PngDecoder.h"
#include "fmx/qt/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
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
const char* noDisplayMessage = "";

void HoldMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: %s\n", qtArg0, noDisplayMessage);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (held) held->push_back({type, text});
}

// The application's icon: every picture the build placed under ":/MAINICON". They are PNGs,
// decoded here directly: going through QIcon's file loading would have Qt load and probe every
// image-format plugin before the window can show.
QIcon ApplicationIcon()
{
    QIcon icon;
    for (const QString& f : QDir(QStringLiteral(":/MAINICON")).entryList(QDir::Files)) {
        QFile file(QStringLiteral(":/MAINICON/") + f);
        QImage img;
        if (file.open(QIODevice::ReadOnly) && DecodePng(file.readAll(), img).IsOk())
            icon.addPixmap(QPixmap::fromImage(img));
    }
    return icon;
}

} // namespace

std::unique_ptr<QApplication> StartQtApplication(const TApplicationIdentity& Identity)
{
    // Fontconfig reads its configuration and caches when the first text is laid out, in the
    // middle of building the window; started here, that happens while Qt connects to the display.
    const std::jthread fonts([] { FcInit(); });
    std::vector<Held> messages;
    held = &messages;
    noDisplayMessage = Identity.NoDisplayMessage;
    previous = qInstallMessageHandler(HoldMessage);
    auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    held = nullptr;
    for (const auto& m : messages) qt_message_output(m.type, QMessageLogContext(), m.text);

    if (!Identity.Name.isEmpty()) QCoreApplication::setApplicationName(Identity.Name);
    if (!Identity.Version.isEmpty()) QCoreApplication::setApplicationVersion(Identity.Version);
    if (!Identity.DesktopEntry.isEmpty()) QGuiApplication::setDesktopFileName(Identity.DesktopEntry);
    QApplication::setStyle(new TAppStyle);   // the application owns it
    // Qt's own texts (the file dialogs, the buttons of message boxes) in the desktop's language.
    auto* translator = new QTranslator(app.get());   // the application owns it
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    // The icon is decoded and given to the windows once the event loop runs, when the main
    // window is already on its way to the screen.
    QTimer::singleShot(0, app.get(), [] {
        const QIcon icon = ApplicationIcon();
        if (!icon.isNull()) QApplication::setWindowIcon(icon);
    });
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}
