// Pictures for tests, written at run time into a temporary folder.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

class FixtureDir {
public:
    FixtureDir();
    // The full path of Name inside the folder.
    QString Path(const QString& Name) const;
    std::string PathUtf8(const QString& Name) const { return Path(Name).toStdString(); }
    // Writes Bytes to Name and returns its full path.
    QString Write(const QString& Name, const QByteArray& Bytes) const;

private:
    QTemporaryDir dir_;
};

// An opaque test picture: a gradient with a distinct colour at each corner.
QImage TestPicture(int w, int h);
// A picture with transparent and half-transparent pixels.
QImage TestPictureWithAlpha(int w, int h);

// Encoded pictures.
QByteArray EncodeWithQt(const QImage& img, const char* format, int quality = -1);
// A JPEG whose first segment is an Exif (APP1) marker instead of JFIF (APP0).
QByteArray JpegWithExifMarker(const QImage& img);
// A JPEG that starts right with its tables: neither JFIF (APP0) nor Exif (APP1) marker.
QByteArray JpegWithoutMarker(const QImage& img);
// A Windows icon of two 32-bit images, each of one flat colour: First of FirstSize pixels
// square, then Second of SecondSize.
QByteArray TwoImageIcon(int FirstSize, QColor First, int SecondSize, QColor Second);
// An animated GIF of two frames: First, then Second, each of one flat colour.
QByteArray TwoFrameGif(int w, int h, QColor First, QColor Second);
// JPEGs that Qt's writer does not make, written by libjpeg itself: progressive, or CMYK as
// Adobe's applications store it (with an Adobe marker, each ink inverted: 255 is none).
enum class TJpegKind { Progressive, Cmyk };
QByteArray LibjpegFile(const QImage& img, TJpegKind Kind);
// An uncompressed RGB TIFF of two pages, each of one flat colour.
QByteArray TwoPageTiff(int w, int h, QColor First, QColor Second);
// An uncompressed 16-bit RGB TIFF of TestPicture(w, h) (each sample v stored as v * 257), its
// channels interleaved or, Planar, each in a strip of its own.
QByteArray SixteenBitTiff(int w, int h, bool Planar);

// An uncompressed 8-bit RGB TIFF of Stored with the orientation tag (274) and, when given, an
// ICC profile (tag 34675).
QByteArray TiffWithOrientation(const QImage& Stored, int Orientation, const QByteArray& Profile = {});
// A WebP of Stored (Qt's writer) in the extended container, with an ICCP chunk holding Profile
// when given and an EXIF chunk holding the orientation when it is not 0.
QByteArray WebpWithChunks(const QImage& Stored, int Orientation, const QByteArray& Profile = {});

// Decompression bombs: small files whose headers claim W x H pixels.
QByteArray PngClaiming(quint32 w, quint32 h);
QByteArray GifClaiming(quint16 w, quint16 h);
QByteArray TiffClaiming(quint32 w, quint32 h);
QByteArray JpegClaiming(quint16 w, quint16 h);
QByteArray BmpClaiming(qint32 w, qint32 h);
QByteArray TgaClaiming(quint16 w, quint16 h);
// Runs a command-line tool to its end: its standard output, or a null array when it cannot be
// started or fails (Why, when given, then says how, with what it wrote on standard error).
QByteArray RunTool(const QString& Program, const QStringList& Args, std::string* Why = nullptr);
// Img written as PNG and compressed by OpenJPEG's reference encoder (opj_compress) with Args
// into a file of Extension (".jp2": a JP2 file, ".j2k": a bare codestream); empty when it fails.
QByteArray OpjCompressed(const QImage& Img, const char* Extension, const QStringList& Args = {});

// A JPEG 2000 codestream of one 8-bit grey component whose every sample decodes to 128, made
// by hand: W x H pixels in tiles of Tile x Tile (0: one tile), of which only the first is in the
// data. Each packet is empty, so the codestream takes under 150 bytes however large it claims to be.
QByteArray J2kClaiming(quint32 w, quint32 h, quint32 Tile = 0);
// An uncompressed half-float RGB OpenEXR header claiming W x H pixels, made by hand, followed by
// the first entries of its table of scan-line offsets and no pixels.
QByteArray ExrClaiming(qint32 w, qint32 h);
// A Radiance RGBE header claiming W x H pixels, followed by 60 bytes of flat pixels.
QByteArray RgbeClaiming(qint64 w, qint64 h);
// A 1-bit fax TIFF (CCITT G4) of W x H white pixels, a bit a row, padded with zeros after its
// picture data to FileSize bytes.
QByteArray FaxTiff(quint32 w, quint32 h, qsizetype FileSize);
// An uncompressed RGB TIFF of W x H pixels in tiles of Tile x Tile whose tiles hold 20 KB of
// zeros each: the header claims a row of tiles the file cannot hold.
QByteArray TiffClaimingTiles(quint32 w, quint32 h, quint32 Tile);

// The colour of a pixel, un-premultiplied.
QColor PixelAt(const QImage& img, int x, int y);
// The largest difference of one colour channel between two pictures of the same size.
int LargestDifference(const QImage& a, const QImage& b);
// The same with alpha as a fourth channel (the pixels as stored: premultiplied or not).
int LargestDifferenceWithAlpha(const QImage& a, const QImage& b);

// An Exif block (a big-endian TIFF structure) holding only the orientation tag, and a JPEG of
// Stored with it in an APP1 segment.
QByteArray ExifBlock(int Orientation);
QByteArray JpegWithOrientation(const QImage& Stored, int Orientation);

// A PNG chunk of Type holding Data, with its length and check sum.
QByteArray PngChunk(const char* Type, const QByteArray& Data);
