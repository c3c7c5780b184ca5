// The libraries under the codecs (libtiff, libjpeg and libpng through Qt's writers and readers,
// libspng) print nothing on standard error: not when a save fails on a full disk, not when a
// damaged or hostile file is opened. What they say is the reason a save failed.
#include "fmx/codecs/ImageCodecs.h"
#include "tests/support/DngFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/HeifFixtures.h"
#include "tests/support/JxlFixtures.h"
#include "tests/support/Gzip.h"
#include "tests/support/HostileSvg.h"

#include <QFile>
#include <QIODevice>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <unistd.h>

namespace {

// While it lives, whatever this process writes on standard error goes to a temporary file.
class StandardErrorCapture {
public:
    // The duplicate of descriptor 2 taken here is the only way back to the real standard error, so
    // it has to exist before the constructor's body points descriptor 2 elsewhere.
    StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(2))
    {
        // Text still buffered from before the capture must leave now, or it would land in the
        // temporary file and be blamed on the code under test.
        std::fflush(stderr);
        // The switch is made on the descriptor, not on the stderr stream, so it also catches a C
        // library that writes straight to descriptor 2. If either resource is lacking, standard
        // error stays where it was and Working() returns false.
        if (file_ && saved_ >= 0) ::dup2(::fileno(file_), 2);
    }
    ~StandardErrorCapture()
    {
        // This must come before the file is closed, and it also covers a test that leaves early
        // without calling Text().
        Restore();
        if (file_) std::fclose(file_);
    }
    // A copy would restore and close the same descriptor, and close the same file, a second time.
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    // To be checked before relying on Text(): without a temporary file Text() returns an empty
    // string, which looks just like silence.
    bool Working() const { return file_ && saved_ >= 0; }

    // Ends the capture; what was written meanwhile.
    std::string Text()
    {
        // Restoring first flushes the last of the output into the file, so the read below gets all
        // of it.
        Restore();
        std::string text;
        if (!file_) return text;
        // Descriptor 2 shared this file's offset while captured, so the position is now after the
        // last byte written; reading from there would find nothing.
        std::rewind(file_);
        char buf[4096];
        // The count from fread sets the length appended, so a zero byte in the output does not cut
        // the text short.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
        return text;
    }

private:
    void Restore()
    {
        // Text() and the destructor both come through here; -1 means either that the duplicate was
        // never made or that the first call already did the work.
        if (saved_ < 0) return;
        // The flush has to happen while descriptor 2 still leads to the temporary file, or pending
        // output would escape the capture.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        // Marks the restore as done, so a later call cannot close a descriptor number that may
        // have been reused since.
        saved_ = -1;
    }
    FILE* file_;
    int saved_;
};

// A disk with room for so many bytes: a write beyond them fails as a full disk does.
class FullDisk final : public QIODevice {
public:
    explicit FullDisk(qint64 Room) : room_(Room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override
    {
        (void)data;
        // A write that does not fit is refused whole and counts for nothing: with room for 4096
        // and 4000 written, 200 more fail, yet a following 96 would still fit.
        if (written_ + n > room_) {
            setErrorString(QString::fromLocal8Bit(std::strerror(ENOSPC)));
            return -1;
        }
        written_ += n;
        return n;
    }

private:
    qint64 room_, written_ = 0;
};

// Pixels that no format compresses much.
QImage Noise(int w, int h, bool Translucent)
{
    // A fixed seed gives the same pixels, and so the same encoder input, on every run.
    std::mt19937 random(7);
    QImage img(w, h, QImage::Format_ARGB32);
    // The mask only sets bits of the alpha byte: 0xFF000000 forces it to 255, while 0x80000000
    // leaves it anywhere from 128 to 255, as 0x12345678 becomes 0x92345678 with alpha 146.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, random() | (Translucent ? 0x80000000u : 0xFF000000u));
    // Opaque and translucent pictures leave in the same format, so only their alpha values tell
    // them apart.
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(QuietLibrariesTest, EveryEncoderFailingOnAFullDiskPrintsNothingAndSaysWhy)
{
    struct Case {
        const char* extension;
        bool translucent;
        const char* says;   // what the reason holds of the library's own words
    } cases[] = {
        {".png", false, "png encoder: "},
        {".png", true, "libspng: "},
        {".tif", false, "TIFF: "},
        {".tif", true, "TIFF: "},
        {".jpg", false, "jpeg"},
        {".bmp", false, "bmp"},
        {".gif", false, "gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + (c.translucent ? " translucent" : " opaque"));
        // 60000 pixels of noise need far more than the 4096 bytes of room below, so the disk fills
        // up partway through the save.
        const QImage picture = Noise(300, 200, c.translucent);
        FullDisk disk(4096);
        std::string why;
        // Made anew for each case, after the picture and the disk, so that the text belongs to
        // this one encoder.
        StandardErrorCapture stderrText;
        ASSERT_TRUE(stderrText.Working());
        EXPECT_FALSE(EncodeImage(picture, EncoderForExtension(c.extension), 90, disk, &why));
        // Text() also ends the capture, so what follows in this round runs with the real standard
        // error back.
        EXPECT_EQ(stderrText.Text(), "");
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        std::printf("%s%s: %s\n", c.extension, c.translucent ? " translucent" : "", why.c_str());
    }
}

TEST(QuietLibrariesTest, DamagedAndHostileFilesOfEachFormatOpenOrFailWithoutAWordOnStandardError)
{
    const QImage picture = TestPicture(40, 30);
    // Keeping the first two thirds leaves the file's opening bytes whole, so the format can still
    // be recognised before the data runs out.
    auto cut = [](const QByteArray& b) { return b.left(b.size() * 2 / 3); };
    auto flipped = [](QByteArray b) {
        // The first half stays intact; from the middle on, every seventh byte changes. In 100
        // bytes those are 50, 57 and so on to 99, eight in all, and XOR with a nonzero value
        // alters each one.
        for (qsizetype i = b.size() / 2; i < b.size(); i += 7) b[i] = char(b[i] ^ 0x5A);
        return b;
    };
    const QByteArray png = EncodeWithQt(picture, "png"), jpeg = EncodeWithQt(picture, "jpeg", 90);
    const QByteArray bmp = EncodeWithQt(picture, "bmp"), webp = EncodeWithQt(picture, "webp");
    const QByteArray gif = TwoFrameGif(40, 30, Qt::red, Qt::blue), tiff = TwoPageTiff(40, 30, Qt::red, Qt::blue);
    const QByteArray icon = TwoImageIcon(16, Qt::red, 32, Qt::blue);
    FixtureDir dir;
    const QByteArray heic = EncodedWithTool(dir, "heif-enc", {}, picture, ".heic");
    const QByteArray avif = EncodedWithTool(dir, "avifenc", {"-s", "8"}, picture, ".avif");
    // An empty result from the tool would make the cut and damaged cases below pass without
    // testing anything.
    ASSERT_FALSE(heic.isEmpty());
    ASSERT_FALSE(avif.isEmpty());
    const QByteArray jxl = CjxlOf(picture, {"-d", "0"});
    const QByteArray jxr = JxrEncApp(picture, false, {"-c", "0", "-q", "0.8"});
    const QByteArray dng = MinimalDng(picture);
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><rect width='20' height='10' "
                           "fill='red'/><image href='data:image/png;base64," + png.toBase64() + "'/></svg>";
    const QByteArray jp2 = OpjCompressed(TestPicture(40, 30), ".jp2", {"-n", "4"});
    const QByteArray j2k = OpjCompressed(TestPicture(40, 30), ".j2k", {"-n", "4", "-t", "16,16", "-r", "10"});
    ASSERT_FALSE(jp2.isEmpty());
    ASSERT_FALSE(j2k.isEmpty());
    // Found by the fuzzer: an AV1 item of no data, which dav1d refused with a line on standard
    // error, and one whose data dav1d's logger would describe there.
    const auto fuzzerFile = [](const char* Name) {
        // The macro must expand to a string literal, since it is joined to the path at compile
        // time. A file that cannot be opened yields an empty array, which the assertions below
        // turn into a failure.
        QFile f(QStringLiteral(LUMENFOLD_SOURCE_DIR "/fuzz/regressions/DecodeFuzzer/") + Name);
        return f.open(QIODevice::ReadOnly) ? f.readAll().mid(1) : QByteArray();   // after the fuzzer's selector byte
    };
    const QByteArray emptyAv1Item = fuzzerFile("heif-av1-item-without-data"), unknownObu = fuzzerFile("heif-av1-unknown-obu");
    ASSERT_FALSE(emptyAv1Item.isEmpty());
    ASSERT_FALSE(unknownObu.isEmpty());
    struct Case {
        // Serves both as the trace label and as the file name handed to DecodeImage.
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut.png", cut(png)},         {"damaged.png", flipped(png)},   {"cut.jpg", cut(jpeg)},
        {"damaged.jpg", flipped(jpeg)}, {"cut.bmp", cut(bmp)},           {"damaged.bmp", flipped(bmp)},
        {"cut.webp", cut(webp)},       {"damaged.webp", flipped(webp)}, {"cut.gif", cut(gif)},
        {"damaged.gif", flipped(gif)}, {"cut.tif", cut(tiff)},          {"damaged.tif", flipped(tiff)},
        {"cut.ico", cut(icon)},        {"damaged.ico", flipped(icon)},  {"bomb.tif", TiffClaiming(65535, 65535)},
        {"bomb.png", PngClaiming(65535, 65535)}, {"bomb.jpg", JpegClaiming(60000, 60000)},
        {"bomb.gif", GifClaiming(65535, 65535)}, {"bomb.bmp", BmpClaiming(60000, 60000)},
        {"bomb.tga", TgaClaiming(65535, 65535)}, {"wide fax.tif", FaxTiff(100000000, 2, 60 << 10)},
        {"cut.heic", cut(heic)}, {"damaged.heic", flipped(heic)}, {"bomb.heic", WithSizeClaimed(heic, 60000, 60000)},
        {"cut.avif", cut(avif)}, {"damaged.avif", flipped(avif)}, {"bomb.avif", WithSizeClaimed(avif, 60000, 60000)},
        {"cut.jxl", cut(jxl)},         {"damaged.jxl", flipped(jxl)},   {"bomb.jxl", JxlClaiming(65535, 65535)},
        {"cut.jxr", cut(jxr)},         {"damaged.jxr", flipped(jxr)},   {"bomb.jxr", JxrClaiming(jxr, 65536, 65536)},
        {"container alone.jxr", QByteArray("II\xBC\x01", 4)},
        {"cut.dng", cut(dng)},         {"damaged.dng", flipped(dng)},   {"bomb.dng", DngClaiming(65535, 65535)},
        {"cut.svg", cut(svg)},         {"damaged.svg", flipped(svg)},   {"damaged.svgz", flipped(Gzip(svg))},
        {"entities.svg", SvgEntityExpansion()}, {"deep.svg", SvgDeepNesting()},
        {"cut.jp2", cut(jp2)},         {"damaged.jp2", flipped(jp2)},   {"bomb.j2k", J2kClaiming(60000, 60000)},
        {"cut.j2k", cut(j2k)},         {"damaged.j2k", flipped(j2k)},
        {"empty-av1-item.heif", emptyAv1Item}, {"unknown-av1-unit.avif", unknownObu},
        {"unknown-av1-unit.heif", WithGenericBrands(unknownObu)},
        {"bomb.exr", ExrClaiming(60000, 60000)}, {"flat.exr", ExrClaiming(64, 48)}, {"bomb.hdr", RgbeClaiming(60000, 60000)},
        {"damaged-embedded.svg", SvgEmbedding(flipped(png), "image/png")},
        {"cut-embedded.svg", SvgEmbedding(cut(jpeg), "image/jpeg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardErrorCapture stderrText;
        ASSERT_TRUE(stderrText.Working());
        // The result is dropped on purpose: a damaged file may open or fail, and only silence is
        // required.
        DecodeImage(c.bytes, c.name);
        EXPECT_EQ(stderrText.Text(), "");
    }
}
