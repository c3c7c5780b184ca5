// Photos open upright: the Exif orientation of a JPEG (APP1), a PNG (eXIf), a TIFF (its own
// orientation tag) or a WebP (EXIF chunk) turns and mirrors the picture while it loads, and the
// size is the upright one, also where it is reduced to fit.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/png/PngShared.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>


#include <string>

namespace {

const QColor kTopLeft(220, 30, 30), kTopRight(30, 200, 30), kBottomLeft(30, 30, 220), kBottomRight(230, 230, 40);

// The upright picture: a flat colour in each quarter.
QImage UprightQuarters(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, kTopLeft);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, kTopRight);
    p.fillRect(0, h / 2, w / 2, h - h / 2, kBottomLeft);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, kBottomRight);
    return img;
}

// The picture as a camera stores it under each orientation: what the viewer must undo. By the
// Exif definition, orientation 6 means the stored rows are the upright columns read bottom up
// (the camera was turned a quarter clockwise), and so on.
QImage Stored(const QImage& upright, int orientation)
{
    const auto turned = [&](int degrees) { return upright.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
    case 2: return upright.mirrored(true, false);
    case 3: return turned(180);
    case 4: return upright.mirrored(false, true);
    case 5: return turned(90).mirrored(true, false);     // the transpose is its own inverse
    case 6: return turned(270);
    case 7: return turned(270).mirrored(true, false);    // so is the other one
    case 8: return turned(90);
    default: return upright;
    }
}

QByteArray PngWithOrientation(const QImage& stored, int orientation)
{
    const QByteArray png = EncodeWithQt(stored, "png");
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + PngChunk("eXIf", ExifBlock(orientation)) + png.mid(idat);
}

void ExpectUpright(const QImage& img, QSize size, int tolerance)
{
    ASSERT_EQ(img.size(), size);
    const int w = size.width(), h = size.height();
    const struct {
        int x, y;
        QColor want;
    } corners[] = {{w / 4, h / 4, kTopLeft}, {w * 3 / 4, h / 4, kTopRight},
                   {w / 4, h * 3 / 4, kBottomLeft}, {w * 3 / 4, h * 3 / 4, kBottomRight}};
    for (const auto& c : corners) {
        const QColor got = PixelAt(img, c.x, c.y);
        EXPECT_NEAR(got.red(), c.want.red(), tolerance) << c.x << "," << c.y;
        EXPECT_NEAR(got.green(), c.want.green(), tolerance) << c.x << "," << c.y;
        EXPECT_NEAR(got.blue(), c.want.blue(), tolerance) << c.x << "," << c.y;
    }
}

} // namespace

TEST(OrientationTest, EveryOrientationOpensUprightInEachFormat)
{
    const QImage upright = UprightQuarters(64, 40);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const QImage stored = Stored(upright, o);
        ExpectUpright(DecodeImage(JpegWithOrientation(stored, o), "photo.jpg"), upright.size(), 8);
        ExpectUpright(DecodeImage(PngWithOrientation(stored, o), "photo.png"), upright.size(), 0);
        ExpectUpright(DecodeImage(TiffWithOrientation(stored, o), "photo.tif"), upright.size(), 0);
        ExpectUpright(DecodeImage(WebpWithChunks(stored, o), "photo.webp"), upright.size(), 8);
    }
}

TEST(OrientationTest, AnOversizedJpegIsFittedAsItStandsUpright)
{
    // Upright 64 x 9000, fitted 58 x 8192, however it is stored (9000 wide when shot turned).
    const QImage upright = UprightQuarters(64, 9000);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        ExpectUpright(DecodeImage(JpegWithOrientation(Stored(upright, o), o), "photo.jpg"), QSize(58, 8192), 12);
    }
}

TEST(OrientationTest, ADamagedOrMissingExifBlockMeansAsStored)
{
    const QImage upright = UprightQuarters(64, 40);
    const QByteArray jpeg = EncodeWithQt(upright, "jpeg", 95);
    const QByteArray garbage("Exif\0\0MM\0\x2A\xFF\xFF\xFF\xF0", 14);
    const QByteArray app1 = QByteArray("\xFF\xE1\0\x10", 4) + garbage;
    for (const QByteArray& file : {jpeg, jpeg.left(2) + app1 + jpeg.mid(2)}) {
        ExpectUpright(DecodeImage(file, "photo.jpg"), upright.size(), 8);
    }
    // An eXIf chunk whose check sum fails is no orientation either.
    QByteArray png = PngWithOrientation(upright, 6);
    const qsizetype exif = png.indexOf("eXIf");
    png[exif + 4 + 11] = char(png[exif + 4 + 11] ^ 0x02);   // orientation 6 becomes 4, the check sum stays
    ExpectUpright(DecodeImage(png, "photo.png"), upright.size(), 0);
}
