// JPEG XR through jxrlib: pictures made by JxrEncApp decode to the picture encoded (lossless) or
// to what JxrDecApp makes of them (lossy), 8 and 16-bit, with alpha, turned as the container's
// transformation says; damaged and boastful files fail without a word on the terminal, and a
// decoding no longer wanted stops.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/jxr/JpegXrDecoder.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"
#include "tests/support/Fixtures.h"
#include "tests/support/JxlFixtures.h"

#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class Unwanted final : public TWorkProgress {
public:
    bool Advance(std::int64_t, std::int64_t) override
    {
        ++calls;
        return false;
    }
    bool Wanted() override { return false; }
    int calls = 0;
};

QImage Turned(const QImage& Picture, qreal Degrees) { return Picture.transformed(QTransform().rotate(Degrees)); }

} // namespace

TEST(JpegXrTest, DecodesEachPixelFormatAndTransformation)
{
    const QImage pic = TestPicture(45, 37);
    const QImage alpha = Translucent(45, 37);
    const QImage sixteen = SixteenBit(45, 37);
    const QImage wide = TestPicture(8200, 9);
    const QByteArray plain = JxrEncApp(pic, false, {"-c", "0"});
    struct Case {
        const char* name;
        QByteArray jxr;
        QImage reference;   // null: JxrDecApp's
        int tolerance;
    } cases[] = {
        {"24-bit, lossless", plain, pic, 0},
        {"24-bit, lossy", JxrEncApp(pic, false, {"-c", "0", "-q", "0.7"}), {}, 0},
        {"8-bit grey", JxrEncApp(pic.convertToFormat(QImage::Format_Grayscale8), false, {"-c", "2"}),
         pic.convertToFormat(QImage::Format_Grayscale8), 0},
        {"32-bit, alpha", JxrEncApp(alpha, false, {"-c", "22", "-a", "2"}), alpha, 0},
        {"32-bit, alpha, lossy", JxrEncApp(alpha, false, {"-c", "22", "-a", "3", "-q", "0.8"}), {}, 0},
        // 16-bit samples, each rounded to the nearest level.
        {"48-bit", JxrEncApp(sixteen.convertToFormat(QImage::Format_RGBX64), true, {"-c", "10"}),
         EightBit(sixteen.convertToFormat(QImage::Format_RGBX64)), 0},
        {"64-bit, alpha", JxrEncApp(sixteen, true, {"-c", "23", "-a", "2"}), EightBit(sixteen), 0},
        // The container's transformation: flips, and a quarter turn clockwise before them.
        {"flipped vertically", JxrWithTransformation(plain, 1), pic.mirrored(false, true), 0},
        {"turned clockwise", JxrWithTransformation(plain, 4), Turned(pic, 90), 0},
        {"turned clockwise and flipped horizontally", JxrWithTransformation(plain, 6), Turned(pic, 90).mirrored(true, false), 0},
        {"turned counter-clockwise", JxrWithTransformation(plain, 7), Turned(pic, -90), 0},
        // Wider than the largest bitmap: reduced as every decoder reduces.
        {"wider than the largest bitmap", JxrEncApp(wide, false, {"-c", "0"}), FitBitmapSize(wide), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.jxr.isEmpty()) << "JxrEncApp failed";
        if (c.reference.isNull()) c.reference = JxrDecApp(c.jxr);
        ASSERT_FALSE(c.reference.isNull()) << "JxrDecApp failed";
        std::string why;
        // Chosen by content: the name says PNG.
        const QImage ours = DecodeImage(c.jxr, "picture.png", &why);
        ASSERT_FALSE(ours.isNull()) << why;
        EXPECT_EQ(ours.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_LE(MostDifferent(ours, c.reference), c.tolerance) << ours.width() << " x " << ours.height();
    }
}

TEST(JpegXrTest, DamagedAndBoastfulDataFailsAndAPictureNoLongerWantedStops)
{
    const QByteArray good = JxrEncApp(TestPicture(64, 48), false, {"-c", "0", "-q", "0.8"});
    ASSERT_FALSE(good.isEmpty());
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"no codestream", good.left(good.indexOf("WMPHOTO") + 4), JpegXrDamaged},
        {"65536 x 65536 in a few bytes", JxrClaiming(good, 65536, 65536), JpegXrImplausible},
        {"the container alone", QByteArray("II\xBC\x01", 4), JpegXrBadContainer},
        // jxrlib would assert (and end the process) on a transformation beyond its eight.
        {"transformation 9", JxrWithTransformation(good, 9), JpegXrBadContainer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage out;
        const TDecodeResult r = DecodeJpegXr(c.bytes, out);
        EXPECT_EQ(r, TDecodeStatus::Failed) << r.Reason;
        EXPECT_EQ(r.Reason.rfind(c.reason, 0), 0u) << r.Reason;
        std::printf("%s: %s\n", c.name, r.Reason.c_str());
    }

    // Taller than a band of rows: the progress is asked after the first.
    const QByteArray tall = JxrEncApp(TestPicture(40, 100), false, {"-c", "0"});
    Unwanted unwanted;
    TWorkProgressScope scope(&unwanted);
    QImage out;
    EXPECT_EQ(DecodeJpegXr(tall, out), TDecodeStatus::Cancelled);
    EXPECT_EQ(unwanted.calls, 1);
    EXPECT_TRUE(out.isNull());
}

TEST(JpegXrTest, DamagedCodestreamsThatBreakJxrlibFailThePictureAlone)
{
    // jxrlib reads past its buffers, crashes or asserts on many damaged codestreams. Each byte of
    // the codestream's start (its header, tables and first macroblocks) is spoiled in turn: every
    // picture decodes or fails with a reason, and this process lives on. Those jxrlib does not
    // survive fail as jxrlib's stopping, saying how it ended.
    const QByteArray good = JxrEncApp(TestPicture(64, 48), false, {"-c", "0", "-q", "0.8"});
    ASSERT_FALSE(good.isEmpty());
    const qsizetype codestream = good.indexOf("WMPHOTO");
    ASSERT_GT(codestream, 0);
    int stopped = 0, failed = 0;
    const char spoils[] = {'\xFF', '\x00', '\x5A'};
    for (qsizetype at = codestream; at < std::min(good.size(), codestream + 240); ++at) {
        QByteArray bytes = good;
        const char spoil = spoils[at % 3];
        if (bytes[at] == spoil) continue;
        bytes[at] = spoil;
        QImage out;
        const TDecodeResult r = DecodeJpegXr(bytes, out);
        ASSERT_TRUE(r == TDecodeStatus::Ok || r == TDecodeStatus::Failed) << at << ": " << r.Reason;
        if (r == TDecodeStatus::Failed) {
            EXPECT_TRUE(out.isNull());
            ++failed;
        }
        if (r.Reason.rfind(JpegXrStopped, 0) == 0) {
            // A crash ends the child by its signal, or by an exit status where a sanitizer
            // catches the signal first.
            EXPECT_TRUE(r.Reason.find("(signal ") != std::string::npos || r.Reason.find("(exit status ") != std::string::npos)
                << r.Reason;
            ++stopped;
        }
    }
    std::printf("%d spoiled codestreams failed, %d of them with jxrlib stopping\n", failed, stopped);
}
