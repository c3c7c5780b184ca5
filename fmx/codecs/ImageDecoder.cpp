// Choosing the decoder for a picture's bytes: our own where the format table has one, Qt's
// readers for the rest and for what ours leave to them.
#include "fmx/codecs/ImageCodecs.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/codecs/QtImageIO.h"
#include "fmx/codecs/WebpChunks.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/os/WorkProgress.h"

#include <QImageReader>

#include <algorithm>
#include <cctype>

namespace {

QImage Decoded(const TDecodeResult& Result, QImage Image, std::string* Why)
{
    if (Result.IsOk()) return Image;
    if (Why) *Why = Result.Reason;
    return {};
}

// Decodes Data as the format Qt calls Format (from the content when empty).
QImage ReadWith(const QByteArray& Data, QByteArray Format, std::string* Why)
{
    if (Format.isEmpty()) Format = QtFormatOfContent(Data);
    const TImageFormatRow* row = FormatRowNamed(Format);
    QImage img;
    if (row && row->Decode) {
        const TDecodeResult ours = row->Decode(Data, img);
        if (ours.Status != TDecodeStatus::Unsupported) return Decoded(ours, img, Why);
    }
    const TDecodeResult qt = ReadWithQt(Data, row ? row->Name : Format, img);
    if (qt.IsOk() && Format == "webp") {
        // Qt's reader leaves the pixels as stored, in the profile's colours.
        ConvertToSrgb(img, WebpChunk(Data, "ICCP"));
        img = Upright(img, WebpOrientation(Data));
    }
    return Decoded(qt, img, Why);
}

// The lower-cased extension of the last path component, without its dot.
QByteArray ExtensionOf(std::string_view FileName)
{
    const auto slash = FileName.find_last_of('/');
    const auto dot = FileName.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return QByteArray(FileName.data() + dot + 1, static_cast<qsizetype>(FileName.size() - dot - 1)).toLower();
}

// A format's name as Qt's readers give it: the table's name for a format it knows ("jpg" is
// "jpeg"), otherwise lower case as it stands.
QByteArray NormalFormatName(const QByteArray& Name)
{
    const TImageFormatRow* row = FormatRowNamed(Name);
    return row ? row->Name : Name.toLower();
}

} // namespace

TImageFormat SniffImageFormat(const std::uint8_t* d, std::size_t n)
{
    for (const TImageFormatRow& row : ImageFormats())
        if (row.Sniff(d, n)) return row.Format;
    return TImageFormat::Unknown;
}

QImage DecodeImage(const QByteArray& Data, std::string_view FileName, std::string* Why)
{
    return DecodeImageWithHint(Data, ExtensionOf(FileName), Why);
}

QImage DecodeImageWithHint(const QByteArray& Data, const QByteArray& FormatHint, std::string* Why)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.constData());
    const TImageFormat sniffed = SniffImageFormat(bytes, static_cast<std::size_t>(Data.size()));
    if (sniffed != TImageFormat::Unknown)
        return ReadWith(Data, FormatRow(sniffed)->Name, Why);

    const QByteArray hint = NormalFormatName(FormatHint);
    if (!hint.isEmpty() && (FormatRowNamed(hint) || QImageReader::supportedImageFormats().contains(hint))) {
        QImage img = ReadWith(Data, hint, Why);
        // A decoding given up is not tried again as another format.
        if (!img.isNull() || !WorkStillWanted())
            return img;
        // The content says the same format: it has just failed, so reading again would only
        // repeat the failure (for a big picture, the whole decode).
        if (NormalFormatName(QtFormatOfContent(Data)) == hint)
            return {};
    }
    return ReadWith(Data, QByteArray(), Why);
}
