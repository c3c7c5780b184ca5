// Camera raw files through LibRaw: developed exactly as LibRaw's own dcraw_emu develops them with
// the camera's white balance (upright, sRGB, 8 bits), at half size where the fit to the largest
// bitmap would reduce them anyway; chosen by LibRaw's identification, never taking an ordinary
// TIFF; damaged and boastful files fail with a reason.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/raw/RawDecoder.h"
#include "fmx/codecs/tiff/TiffDecoder.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "tests/support/DngFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReferenceTool.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QColor kRed(200, 40, 40), kGreen(40, 180, 40), kBlue(40, 40, 200), kGrey(128, 128, 128);

// The upright scene: a flat colour in each quarter, grey at the bottom right.
QImage UprightQuarters(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, kRed);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, kGreen);
    p.fillRect(0, h / 2, w / 2, h - h / 2, kBlue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, kGrey);
    return img;
}

// The scene as a camera stores it under Orientation: Upright (tested on its own) undoes it.
QImage StoredFor(const QImage& Upright, int Orientation)
{
    static const int inverse[9] = {1, 1, 2, 3, 4, 5, 8, 7, 6};
    QImage stored = ::Upright(Upright, inverse[Orientation]);
    if (::Upright(stored, Orientation) != Upright) throw std::logic_error("no stored picture for the orientation");
    return stored;
}

// What dcraw_emu makes of Dng with the camera's white balance (and Extra options), fitted to
// the largest bitmap as the viewer fits every picture.
QImage DcrawEmu(const FixtureDir& Dir, const QByteArray& Dng, const QStringList& Extra = {})
{
    const QString in = Dir.Write("in.dng", Dng), out = Dir.Path("out.ppm");
    QFile::remove(out);
    return FitBitmapSize(ReferenceToolOutput("dcraw_emu", QStringList{"-w"} + Extra + QStringList{"-Z", out, in}, out));
}

// The channel that stands out, or -1 for grey: 0 red, 1 green, 2 blue.
int Dominant(QColor c)
{
    const int v[3] = {c.red(), c.green(), c.blue()};
    const int most = int(std::max_element(v, v + 3) - v);
    for (int i = 0; i < 3; ++i)
        if (i != most && v[most] - v[i] < 40) return -1;
    return most;
}

// An uncompressed one-channel TIFF of 64 x 48 at Bits a sample, with a maker's name and model.
QByteArray GreyTiffWithMaker(int Bits, const char* Make, const char* Model)
{
    FixtureDir dir;
    const std::string path = dir.PathUtf8("grey.tif");
    {
        const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "w"), TIFFClose);
        if (!tif) throw std::runtime_error("libtiff cannot write");
        TIFF* t = tif.get();
        const int w = 64, h = 48;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, Bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(t, TIFFTAG_MAKE, Make);
        TIFFSetField(t, TIFFTAG_MODEL, Model);
        std::vector<std::uint8_t> row(std::size_t(w * Bits / 8));
        for (int y = 0; y < h; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = std::uint8_t(y * 5 + i);
            TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0);
        }
    }
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the TIFF back");
    return f.readAll();
}

} // namespace

TEST(RawTest, DevelopsAsDcrawEmuWithTheCameraWhiteBalanceUprightAndFitted)
{
    struct Case {
        const char* name;
        int w, h;
        TDngLayout layout;
        QStringList reference;   // dcraw_emu's options beside -w
    } cases[] = {
        {"mosaic", 40, 30, {}, {}},
        {"mosaic, odd size", 41, 29, {}, {}},
        {"mosaic, turned 180", 40, 30, {.Orientation = 3}, {}},
        {"mosaic, turned a quarter clockwise", 40, 30, {.Orientation = 6}, {}},
        {"mosaic, turned a quarter anticlockwise", 40, 30, {.Orientation = 8}, {}},
        {"mosaic, mirrored", 40, 30, {.Orientation = 2}, {}},
        {"mosaic, transposed", 40, 30, {.Orientation = 5}, {}},
        {"mosaic, 12-bit sensor", 40, 30, {.BlackLevel = 64, .WhiteLevel = 4095, .Neutral = {0.6, 1.0, 0.4}}, {}},
        {"linear", 40, 30, {.Mosaic = false}, {}},
        {"linear, turned a quarter clockwise", 40, 30, {.Mosaic = false, .Orientation = 6}, {}},
        // Wider than the largest bitmap, but not twice: developed whole, then reduced.
        {"reduced", 9000, 32, {}, {}},
        // Even its half is wider than the largest bitmap: developed at half size.
        {"half size", 17000, 32, {}, {"-h"}},
        {"half size, turned a quarter clockwise", 17000, 32, {.Orientation = 6}, {"-h"}},
    };
    FixtureDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage upright = UprightQuarters(c.w, c.h);
        const QByteArray dng = MinimalDng(StoredFor(upright, c.layout.Orientation), c.layout);
        std::string why;
        const QImage got = DecodeImage(dng, "photo.dng", &why);
        ASSERT_FALSE(got.isNull()) << why;
        EXPECT_EQ(got.format(), QImage::Format_ARGB32_Premultiplied);
        const QImage expected = DcrawEmu(dir, dng, c.reference);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(got.size(), FittedBitmapSize(upright.size()));
        EXPECT_EQ(LargestDifference(got, expected), 0);
        // Upright, in the scene's colours: the camera's white balance undoes its neutral.
        const int w = got.width(), h = got.height();
        EXPECT_EQ(Dominant(PixelAt(got, w / 4, h / 4)), 0);
        EXPECT_EQ(Dominant(PixelAt(got, 3 * w / 4, h / 4)), 1);
        EXPECT_EQ(Dominant(PixelAt(got, w / 4, 3 * h / 4)), 2);
        EXPECT_EQ(Dominant(PixelAt(got, 3 * w / 4, 3 * h / 4)), -1);
        EXPECT_EQ(PixelAt(got, w / 2, h / 2).alpha(), 255);
    }
}

TEST(RawTest, LibRawsIdentificationChoosesTheRowWhateverTheNameAndOrdinaryTiffsStayTiff)
{
    const QByteArray dng = MinimalDng(UprightQuarters(40, 30));
    for (const char* name : {"photo.dng", "photo.tif", "photo", "photo.jpg"}) {
        SCOPED_TRACE(name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(dng.constData());
        EXPECT_EQ(SniffImageFormat(bytes, std::size_t(dng.size())), TImageFormat::Raw);
        // The TIFF reader would show the sensor's mosaic as a grey picture.
        QImage raw;
        ASSERT_TRUE(DecodeRaw(dng, raw).IsOk());
        EXPECT_EQ(DecodeImage(dng, name), raw);
    }

    // LibRaw would develop each of these as a camera's mosaic.
    struct Plain {
        const char* name;
        QByteArray bytes;
    } plain[] = {
        {"16-bit grey with a camera's name", GreyTiffWithMaker(16, "Canon", "Canon EOS 5D")},
        {"12-bit grey with a camera's name", GreyTiffWithMaker(12, "NIKON", "NIKON D70")},
        {"8-bit grey with a camera's name", GreyTiffWithMaker(8, "Kodak", "DCS Pro")},
        {"16-bit grey with any name", GreyTiffWithMaker(16, "Scanner", "Flatbed")},
        {"RGB", EncodeWithQt(TestPicture(40, 30), "tiff")},
        {"16-bit RGB", SixteenBitTiff(40, 30, false)},
    };
    for (const Plain& p : plain) {
        SCOPED_TRACE(p.name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.bytes.constData());
        EXPECT_EQ(SniffImageFormat(bytes, std::size_t(p.bytes.size())), TImageFormat::Tiff);
        // What the TIFF reader makes of it (libtiff reads no 12-bit greys: nothing).
        QImage tiff;
        EXPECT_EQ(DecodeTiff(p.bytes, tiff).IsOk(), std::string(p.name).find("12-bit") == std::string::npos);
        EXPECT_EQ(DecodeImage(p.bytes, "scan.tif"), tiff);
        // Named as a raw file, it is still the TIFF picture.
        QImage raw;
        EXPECT_EQ(DecodeRaw(p.bytes, raw), TDecodeStatus::Unsupported);
        EXPECT_EQ(DecodeImage(p.bytes, "scan.dng"), tiff);
    }

    // A raw format's signature alone does not make a raw file.
    const QByteArray fake = QByteArray("FUJIFILMCCD-RAW 0201FF383501") + QByteArray(200, '\x01');
    EXPECT_EQ(SniffImageFormat(reinterpret_cast<const std::uint8_t*>(fake.constData()), std::size_t(fake.size())),
              TImageFormat::Unknown);
}

TEST(RawTest, DamagedAndBoastfulFilesFailWithAReason)
{
    const QByteArray dng = MinimalDng(UprightQuarters(64, 48));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"cut in its sensor data", dng.left(dng.size() * 2 / 3), "camera raw: "},
        {"cut in its header", dng.left(200), "camera raw: "},
        {"claiming 60000 x 60000 pixels", DngClaiming(60000, 60000), "camera raw: "},
        {"claiming 12000 x 9000 pixels", DngClaiming(12000, 9000), "camera raw: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img;
        const TDecodeResult r = DecodeRaw(c.bytes, img);
        EXPECT_NE(r.Status, TDecodeStatus::Ok);
        EXPECT_NE(r.Reason.find(c.says), std::string::npos) << r.Reason;
        std::string why;
        EXPECT_TRUE(DecodeImage(c.bytes, "photo.dng", &why).isNull());
        std::printf("%s: %s\n", c.name, r.Reason.c_str());
    }
}
