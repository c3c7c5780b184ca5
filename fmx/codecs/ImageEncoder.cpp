// Encoding a picture in the format its file name's extension chooses.
#include "fmx/codecs/ImageCodecs.h"

#include "fmx/codecs/LibraryMessages.h"

#include <QIODevice>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// An alpha channel alone does not make a picture transparent: the pixels are looked at, up to the
// first row holding an alpha other than 255.
bool Opaque(const QImage& img)
{
    if (!img.hasAlphaChannel()) return true;
    // Both 32-bit ARGB layouts can be read as QRgb as they stand; other formats are converted
    // first, and premultiplying leaves alpha unchanged.
    const QImage argb = img.format() == QImage::Format_ARGB32_Premultiplied || img.format() == QImage::Format_ARGB32
                            ? img
                            : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        if (!std::all_of(line, line + argb.width(), [](QRgb p) { return qAlpha(p) == 255; })) return false;
    }
    return true;
}

// The picture composed onto black: its premultiplied colours, made opaque.
QImage OntoBlack(const QImage& img)
{
    QImage flat = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < flat.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(flat.scanLine(y));
        // Over black, a premultiplied colour is already the result, so only alpha has to change:
        // half-transparent white, 0x80808080, becomes the grey 0xFF808080.
        for (int x = 0; x < flat.width(); ++x) line[x] |= 0xFF000000u;
    }
    // Relabels the pixels without touching them, which is right only because every alpha byte is
    // now 255.
    flat.reinterpretAsFormat(QImage::Format_RGB32);
    return flat;
}

} // namespace

TImageFormat EncoderForExtension(std::string_view Extension)
{
    std::string ext(Extension);
    // The dot stays, as the table's extensions have theirs: ".PNG" finds ".png", while "png" finds
    // nothing. The unsigned char parameter matters, since tolower is undefined for negative
    // values.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const TImageFormatRow& row : ImageFormats())
        if (std::ranges::find(row.WriteExtensions, ext) != row.WriteExtensions.end()) return row.Format;
    return TImageFormat::Unknown;
}

bool EncodeImage(const QImage& Picture, TImageFormat Format, int JpegQuality, QIODevice& Out, std::string* Why)
{
    const TImageFormatRow* row = FormatRow(Format);
    if (Picture.isNull() || !row || !row->Encode) {
        if (Why) *Why = "no picture, or no encoder for the format";
        return false;
    }
    const bool opaque = Opaque(Picture);
    const QImage img = opaque ? Picture.convertToFormat(QImage::Format_RGB32)
                       : row->NoAlpha ? OntoBlack(Picture)
                                      : Picture;
    // Has to exist before Encode runs, to catch what is said during it, and to outlive the reading
    // of its text below.
    const TLibraryMessages messages;
    if (row->Encode(img, opaque, JpegQuality, Out)) return true;
    if (Why) {
        // What the libraries said, and the device's own error where they did not name it.
        std::string said = messages.Text();
        const std::string device = Out.errorString().toStdString();
        // "Unknown error" is QIODevice's text when no error was set, so it would add nothing to
        // the reason.
        if (!device.empty() && device != "Unknown error" && said.find(device) == std::string::npos)
            said += (said.empty() ? "" : "; ") + device;
        *Why = row->Name.toStdString() + " encoder: " + (said.empty() ? std::string("failed") : said);
    }
    return false;
}
