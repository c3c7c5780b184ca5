#include "QtClipboard.h"

#include "../Consts.h"
#include "../Graphics.h"
#include "../ImageCodecs.h"
#include "QtString.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

namespace {

// The name of Qt's image reader for a MIME type, empty when none reads it.
QByteArray ReaderFormat(const QString& MimeType)
{
    return QImageReader::imageFormatsForMimeType(MimeType.toLower().toLatin1()).value(0);
}

// The offered picture type to read: PNG when offered (lossless, with alpha), otherwise the
// first offered image type that a reader decodes; empty when there is none.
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

bool QtClipboardService::HasImage()
{
    return !PictureType(ClipboardContents()).isEmpty();
}

std::unique_ptr<TBitmapSurface> QtClipboardService::GetImage()
{
    const QMimeData* mime = ClipboardContents();
    const QString type = PictureType(mime);
    if (type.isEmpty()) return nullptr;
    const QImage img = DecodeImageWithHint(mime->data(type), ReaderFormat(type));
    if (img.isNull())
        throw EBitmapLoadingFailed(Format(SBitmapLoadingFailed, {Format(SClipboardPicture, {FromQString(type)})}));
    auto surface = std::make_unique<TBitmapSurface>();
    surface->SetImage(img);
    return surface;
}
