// Every row of the format table: its first bytes choose it, and the same file decodes to the
// same pixels every time (nothing comes from memory left as it was).
#include "fmx/codecs/ImageCodecs.h"
#include "tests/support/DngFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Gzip.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

TEST(FormatTableTest, EachFormatIsChosenByItsFirstBytesAndDecodesTheSameEveryTime)
{
    const QImage pic = TestPicture(23, 17);
    const QImage alpha = TestPictureWithAlpha(23, 17);
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='23' height='17'><circle cx='9' cy='8' "
                           "r='6' fill='teal' fill-opacity='0.5'/></svg>";
    const struct {
        const char* name;
        QByteArray bytes;
        TImageFormat format;   // Unknown: no signature, chosen by the name
    } files[] = {
        {"a.gif", TwoFrameGif(23, 17, Qt::red, Qt::blue), TImageFormat::Gif},
        {"a.bmp", EncodeWithQt(pic, "bmp"), TImageFormat::Bmp},
        {"a.png", EncodeWithQt(alpha, "png"), TImageFormat::Png},
        {"a.tif", EncodeWithQt(alpha, "tiff"), TImageFormat::Tiff},
        {"16.tif", SixteenBitTiff(23, 17, true), TImageFormat::Tiff},
        {"a.jpg", EncodeWithQt(pic, "jpeg", 90), TImageFormat::Jpeg},
        // Its first segment is Adobe's (APP14), not JFIF or Exif: the name and the content choose.
        {"cmyk.jpg", LibjpegFile(pic, TJpegKind::Cmyk), TImageFormat::Unknown},
        {"progressive.jpg", LibjpegFile(pic, TJpegKind::Progressive), TImageFormat::Jpeg},
        {"a.ico", TwoImageIcon(16, Qt::red, 32, Qt::blue), TImageFormat::Ico},
        {"a.webp", EncodeWithQt(pic, "webp", 90), TImageFormat::Unknown},
        {"a.dng", MinimalDng(TestPicture(40, 30)), TImageFormat::Raw},
        {"a.svg", svg, TImageFormat::Svg},
        {"a.svgz", Gzip(svg), TImageFormat::Svg},
        {"a.jp2", OpjCompressed(alpha, ".jp2", {"-n", "4"}), TImageFormat::Jpeg2000},
        {"a.j2k", OpjCompressed(pic, ".j2k", {"-n", "4", "-t", "16,16"}), TImageFormat::Jpeg2000},
        {"a.hdr", RgbeClaiming(5, 3), TImageFormat::RadianceHdr},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.isEmpty());
        const auto* b = reinterpret_cast<const std::uint8_t*>(f.bytes.constData());
        EXPECT_EQ(SniffImageFormat(b, static_cast<std::size_t>(f.bytes.size())), f.format);
        std::string why;
        const QImage first = DecodeImage(f.bytes, f.name, &why);
        ASSERT_FALSE(first.isNull()) << why;
        EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(DecodeImage(f.bytes, f.name), first);
    }
}
