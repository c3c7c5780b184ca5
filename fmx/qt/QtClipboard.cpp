/*
 * Both public functions choose through PictureType, so they agree on what counts as a picture as
 * long as the clipboard does not change between the calls. The clipboard owns the MIME data, so
 * the pointer is used at once and not kept.
 */
#include "fmx/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

namespace {

// The name of Qt's image reader for a MIME type, empty when none reads it.
QByteArray ReaderFormat(const QString& MimeType)
{
    return QImageReader::imageFormatsForMimeType(MimeType.toLower().toLatin1()).value(0);
}

// Returns the type in the spelling it was offered in, which is then used to fetch the data.
QString PictureType(const QMimeData* Mime)
{
    if (!Mime) return {};
    const QStringList formats = Mime->formats();
    for (const QString& f : formats)
        if (f.compare(u"image/png", Qt::CaseInsensitive) == 0) return f;
    for (const QString& f : formats)
        if (f.startsWith(u"image/", Qt::CaseInsensitive) && !ReaderFormat(f).isEmpty()) return f;
    return {};
}

const QMimeData* ClipboardContents()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

} // namespace

bool ClipboardHasPicture()
{
    return !PictureType(ClipboardContents()).isEmpty();
}

std::optional<TClipboardPicture> ClipboardPicture()
{
    const QMimeData* mime = ClipboardContents();
    const QString type = PictureType(mime);
    // A null mime also ends here, since PictureType gives an empty type for it.
    if (type.isEmpty()) return std::nullopt;
    return TClipboardPicture{type, mime->data(type), ReaderFormat(type)};
}
