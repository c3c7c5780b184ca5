/*
 * Routes what libtiff and Qt report to the innermost collector of the thread that reports it. The
 * handlers are process-wide and installed once, by the first collector made; a thread-local
 * pointer then decides who receives each message. Collectors form a stack through their outer
 * pointers, so they must be destroyed on the thread that made them, in reverse order of
 * construction.
 */
#include "fmx/codecs/LibraryMessages.h"

#include "fmx/codecs/tiff/TiffFile.h"

#include <QString>
#include <QtGlobal>

#include <cstdarg>
#include <cstdio>
#include <mutex>


namespace {

thread_local TLibraryMessages* current = nullptr;
QtMessageHandler previousQtHandler = nullptr;

// libtiff's handlers for the files it opens without handlers of their own (Qt's TIFF writer's).
void OnTiffError(const char* Module, const char* Fmt, va_list Ap) { ReportLibraryMessage(TiffMessage(Module, Fmt, Ap)); }
void OnTiffWarning(const char* Module, const char* Fmt, va_list Ap)
{
    ReportLibraryMessage(TiffMessage(Module, Fmt, Ap) + " (warning)");
}

// Qt's messages while a codec runs on this thread are the codec's; the others go where they went.
void OnQtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (current) {
        const char* category = Context.category && *Context.category ? Context.category : "Qt";
        current->Add(std::string(category) + ": " + Message.toStdString());
    } else if (previousQtHandler) {
        previousQtHandler(Type, Context, Message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Message)));
    }
}

void InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(OnTiffError);
        TIFFSetWarningHandler(OnTiffWarning);
        previousQtHandler = qInstallMessageHandler(OnQtMessage);
    });
}

} // namespace

TLibraryMessages::TLibraryMessages() : outer_(current)
{
    InstallHandlers();
    current = this;
}

TLibraryMessages::~TLibraryMessages()
{
    current = outer_;
    // The inner text is handed on as a single message: an outer "a" and an inner "b; c" give "a;
    // b; c". An empty one is skipped, as it would leave a stray separator.
    if (outer_ && !text_.empty()) outer_->Add(text_);
}

void TLibraryMessages::Add(const std::string& Message)
{
    if (!text_.empty()) text_ += "; ";
    text_ += Message;
}

void ReportLibraryMessage(const std::string& Message)
{
    if (current) current->Add(Message);
}
