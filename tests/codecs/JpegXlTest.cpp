// JPEG XL through libjxl: pictures made by cjxl decode to what djxl makes of them (or, lossless,
// to the picture encoded), upright, in sRGB, with their alpha, the first frame of an animation, a
// recompressed JPEG as its pixels, PQ and HLG through the tone mapping; damaged and boastful files
// fail with a reason, and a decoding no longer wanted stops.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/jxl/JpegXlDecoder.h"
#include "fmx/imaging/HdrTone.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/WorkProgress.h"
#include "samples/SampleProfiles.h"
#include "tests/support/Fixtures.h"
#include "tests/support/JxlFixtures.h"

#include <QColorSpace>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// djxl's 16-bit output of a PQ or HLG picture through the tone mapping the viewer shows it by.
QImage ToneMapped(const QImage& Signal, const THdrSource& Source)
{
    const QImage src = Signal.convertToFormat(QImage::Format_RGBA64);
    const THdrToSdr hdr(Source);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y)
        hdr.Convert(reinterpret_cast<const std::uint16_t*>(src.constScanLine(y)), 65535, out.scanLine(y), src.width());
    return out;
}

QImage WithProfile(QImage Picture, const QByteArray& Profile)
{
    Picture.setColorSpace(QColorSpace::fromIccProfile(Profile));
    return Picture;
}

bool IsContainer(const QByteArray& b) { return b.startsWith(QByteArray("\0\0\0\x0CJXL ", 8)); }
bool IsCodestream(const QByteArray& b) { return b.startsWith("\xFF\x0A"); }

// Answers Advance with Wanted, counting the calls and checking that they go forward.
class CountingProgress final : public TWorkProgress {
public:
    explicit CountingProgress(bool Wanted) : wanted_(Wanted) {}
    bool Advance(std::int64_t Done, std::int64_t Total) override
    {
        ++calls;
        forward = forward && Done >= last && Done <= Total;
        last = Done;
        return wanted_;
    }
    bool Wanted() override { return wanted_; }
    int calls = 0;
    bool forward = true;

private:
    bool wanted_;
    std::int64_t last = 0;
};

} // namespace

TEST(JpegXlTest, DecodesAsTheReferenceDecoderDoes)
{
    const QImage pic = TestPicture(61, 37);
    const QImage alpha = Translucent(61, 37);
    const QImage sixteen = SixteenBit(45, 29);
    const QByteArray wide = WideGamutProfile();
    const QImage widePic = WithProfile(TestPicture(40, 30), wide);
    const QByteArray widePng = EncodeWithQt(widePic, "png");
    const QImage wideLine = TestPicture(8200, 9);
    const QImage hdrSource = SixteenBit(40, 24).convertToFormat(QImage::Format_RGBX64);
    QImage red(8, 6, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    // cjxl states no peak unless told one: the tone mapping's own assumption holds then.
    THdrSource pq, pq4000, hlg;
    pq4000.PeakNits = 4000;
    hlg.Transfer = THdrTransfer::Hlg;

    struct Case {
        const char* name;
        QByteArray jxl;
        QImage reference;
        int tolerance;
    };
    std::vector<Case> cases = {
        // Lossy (XYB) pictures: libjxl's conversion to sRGB, as djxl writes it.
        {"lossy", CjxlOf(pic), {}, 0},
        {"lossy, alpha", CjxlOf(alpha), {}, 0},
        // Lossless pictures: the picture encoded.
        {"lossless", CjxlOf(pic, {"-d", "0"}), pic, 0},
        {"lossless, alpha", CjxlOf(alpha, {"-d", "0"}), alpha, 0},
        {"lossless, grey", CjxlOf(pic.convertToFormat(QImage::Format_Grayscale8), {"-d", "0"}),
         pic.convertToFormat(QImage::Format_Grayscale8), 0},
        // 16-bit samples, each rounded to the nearest level.
        {"lossless, 16-bit, alpha", CjxlOf(sixteen, {"-d", "0"}), EightBit(sixteen), 0},
        // A recompressed JPEG (in the container) and a JPEG's pixels, both turned by the Exif
        // orientation that cjxl put in the codestream.
        {"recompressed JPEG, orientation 6", Cjxl(JpegWithOrientation(pic, 6), ".jpg"), {}, 0},
        {"JPEG's pixels, orientation 8", Cjxl(JpegWithOrientation(pic, 8), ".jpg", {"-j", "0"}), {}, 0},
        // An ICC profile: lossless samples converted through it as the PNG decoder converts
        // them; lossy ones by libjxl to the sRGB that djxl gives when asked for it.
        {"lossless, wide-gamut profile", Cjxl(widePng, ".png", {"-d", "0"}), DecodeImage(widePng, "w.png"), 1},
        {"lossy, wide-gamut profile", Cjxl(widePng, ".png"), Djxl(Cjxl(widePng, ".png"), {"--color_space=RGB_D65_SRG_Rel_SRG"}), 0},
        // An animation's first frame.
        {"animation", Cjxl(TwoFrameGif(8, 6, Qt::red, Qt::blue), ".gif"), red, 0},
        // Wider than the largest bitmap: reduced as every decoder reduces.
        {"wider than the largest bitmap", CjxlOf(wideLine, {"-d", "0"}), FitBitmapSize(wideLine), 0},
        // PQ and HLG signals tone-mapped by the viewer's rule.
        {"PQ", CjxlOf(hdrSource, {"-x", "color_space=RGB_D65_202_Rel_PeQ"}), {}, 0},
        {"PQ, peak 4000 cd/m2", CjxlOf(hdrSource, {"-x", "color_space=RGB_D65_202_Rel_PeQ", "--intensity_target=4000"}), {}, 0},
        {"HLG", CjxlOf(hdrSource, {"-x", "color_space=RGB_D65_202_Rel_HLG"}), {}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.jxl.isEmpty()) << "cjxl failed";
        if (c.reference.isNull()) c.reference = Djxl(c.jxl);
        if (std::strcmp(c.name, "PQ") == 0) c.reference = ToneMapped(c.reference, pq);
        if (std::strcmp(c.name, "PQ, peak 4000 cd/m2") == 0) c.reference = ToneMapped(c.reference, pq4000);
        if (std::strcmp(c.name, "HLG") == 0) c.reference = ToneMapped(c.reference, hlg);
        ASSERT_FALSE(c.reference.isNull()) << "djxl failed";
        std::string why;
        // Chosen by content: the name says PNG.
        const QImage ours = DecodeImage(c.jxl, "picture.png", &why);
        ASSERT_FALSE(ours.isNull()) << why;
        EXPECT_EQ(ours.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_LE(MostDifferent(ours, c.reference), c.tolerance) << ours.width() << " x " << ours.height();
    }
    // Both forms were read: the bare codestream and the container.
    EXPECT_TRUE(IsCodestream(cases[0].jxl));
    EXPECT_TRUE(IsContainer(cases[6].jxl));
}

TEST(JpegXlTest, DamagedAndBoastfulDataFailsWithItsReason)
{
    const QByteArray good = CjxlOf(TestPicture(64, 48), {"-d", "0"});
    ASSERT_FALSE(good.isEmpty());
    QByteArray flipped = good;
    for (qsizetype i = flipped.size() / 3; i < flipped.size(); i += 5) flipped[i] = char(flipped[i] ^ 0x5A);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;   // null: any reason of this decoder's
    } cases[] = {
        {"cut short", good.left(good.size() * 2 / 3), JpegXlCutShort},
        {"damaged", flipped, nullptr},
        {"nothing but the signature", QByteArray("\xFF\x0A", 2), JpegXlCutShort},
        {"65535 x 65535 in a few bytes", JxlClaiming(65535, 65535), JpegXlImplausible},
        // As many bytes as 10^10 pixels could come from, and far more memory than there is.
        {"100000 x 100000", JxlClaiming(100000, 100000, 2500 << 10), JpegXlTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage out;
        const TDecodeResult r = DecodeJpegXl(c.bytes, out);
        EXPECT_EQ(r, TDecodeStatus::Failed) << r.Reason;
        EXPECT_EQ(r.Reason.rfind(c.reason ? c.reason : "JPEG XL: ", 0), 0u) << r.Reason;
        std::printf("%s: %s\n", c.name, r.Reason.c_str());
        std::string why;
        EXPECT_TRUE(DecodeImage(c.bytes, "f.jxl", &why).isNull());
    }
}

TEST(JpegXlTest, ReportsItsProgressAndStopsWhenNoLongerWanted)
{
    // Noise, losslessly: hundreds of kilobytes, handed to libjxl in parts.
    QImage noise(400, 300, QImage::Format_RGB32);
    std::srand(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb(std::rand() % 256, std::rand() % 256, std::rand() % 256));
    const QByteArray jxl = CjxlOf(noise, {"-d", "0", "-e", "1"});
    ASSERT_GT(jxl.size(), 256 << 10);

    CountingProgress wanted(true);
    {
        TWorkProgressScope scope(&wanted);
        QImage out;
        EXPECT_TRUE(DecodeJpegXl(jxl, out).IsOk());
        EXPECT_EQ(MostDifferent(out, noise), 0);
    }
    EXPECT_GT(wanted.calls, 2);
    EXPECT_TRUE(wanted.forward);

    CountingProgress unwanted(false);
    TWorkProgressScope scope(&unwanted);
    QImage out;
    EXPECT_EQ(DecodeJpegXl(jxl, out), TDecodeStatus::Cancelled);
    EXPECT_EQ(unwanted.calls, 1);
    EXPECT_TRUE(out.isNull());
}
