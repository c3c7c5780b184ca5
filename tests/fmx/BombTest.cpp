// Decompression bombs: small files whose headers claim enormous pictures. Each loads scaled to
// fit or fails with the load-failure message, quickly and within bounded memory. Each load runs
// in a child process, so that its time and peak memory are its own.
#include "fmx/Graphics.h"
#include "fmx/os/WorkProgress.h"
#include "tests/support/DngFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/HeifFixtures.h"
#include "tests/support/JxlFixtures.h"
#include "tests/support/HostileSvg.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

enum Outcome { LoadedToFit = 10, FailedWithMessage = 11, Wrong = 12 };

struct Measured {
    int outcome = Wrong;
    double seconds = 0;
    long peakKiB = 0;
};

// Loads Path in a child process; with AddressSpace, the child may map no more than that many
// bytes, so that an allocation of gigabytes fails there even where the system would promise them.
Measured LoadInChild(const String& path, rlim_t AddressSpace = RLIM_INFINITY)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const struct rlimit limit {AddressSpace, AddressSpace};
        if (AddressSpace != RLIM_INFINITY && setrlimit(RLIMIT_AS, &limit) != 0) _exit(Wrong);
        int code = Wrong;
        try {
            TBitmap b;
            b.LoadFromFile(path);
            if (b.Width() <= MaxBitmapSize && b.Height() <= MaxBitmapSize && !b.IsEmpty()) code = LoadedToFit;
        } catch (const EBitmapLoadingFailed& e) {
            if (e.Message == Format(u"ビットマップの読み込みに失敗しました (%s)。", {path})) code = FailedWithMessage;
        } catch (...) {
        }
        _exit(code);
    }
    Measured m;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    m.outcome = WIFEXITED(status) ? WEXITSTATUS(status) : Wrong;
    return m;
}

// An 86-byte 8-bit BMP of 4 x 4 pixels and four palette entries whose header says it uses
// 0xFFFFFFFF colours: gdk-pixbuf's loader asked for 4 GiB to read that palette.
QByteArray BmpUsingAllColours()
{
    QByteArray b = BmpClaiming(4, 4).left(54);
    const auto put32 = [&b](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(2, 86);                   // the file's size
    put32(10, 54 + 16);             // the pixels follow the four entries
    b[28] = 8;                      // 8 bits a pixel,
    put32(30, 0);                   // uncompressed,
    put32(46, 0xFFFFFFFF);          // of 0xFFFFFFFF colours
    return b + QByteArray(16, '\x40') + QByteArray(16, '\x01');
}

// A committed input that once took a decoder too long or too much memory.
QByteArray Regression(const char* name)
{
    QFile f(QStringLiteral(LUMENFOLD_SOURCE_DIR "/tests/fixtures/regressions/") + name);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing fixture ") + name);
    return f.readAll();
}

} // namespace

TEST(BombTest, HugeClaimsLoadToFitOrFailFastWithinBoundedMemory)
{
    FixtureDir dir;
    // HEIF and AVIF files of a small picture whose properties claim a huge one: its size, or a
    // grid of many more tiles than it has, or of its four tiles stretched over a huge picture.
    const QByteArray heic = EncodedWithTool(dir, "heif-enc", {}, TestPicture(64, 64), ".heic");
    const QByteArray grid = EncodedWithTool(dir, "avifenc", {"-s", "10", "-g", "2x2"}, TestPicture(128, 128), ".avif");
    ASSERT_FALSE(heic.isEmpty());
    ASSERT_FALSE(grid.isEmpty());
    const QByteArray endlessGrid = WithGridClaimed(grid, 2, 2, 128, 128, 256, 256, 65535, 65535);
    const QByteArray stretchedGrid = WithGridClaimed(grid, 2, 2, 128, 128, 2, 2, 11000, 11000);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"bomb.png", PngClaiming(65535, 65535)},
        {"bomb-100k.png", PngClaiming(100000, 100000)},
        {"bomb.gif", GifClaiming(65535, 65535)},
        {"bomb.tif", TiffClaiming(65535, 65535)},
        {"bomb-100k.tif", TiffClaiming(100000, 100000)},
        // Faxes of 60 KB whose rows are 200 and 100 million pixels wide, and a TIFF whose row of
        // tiles would take 2 GiB.
        {"fax-200M-wide.tif", FaxTiff(200000000, 1, 60 << 10)},
        {"fax-100M-wide.tif", FaxTiff(100000000, 2, 60 << 10)},
        {"vast-tile-row.tif", TiffClaimingTiles(65536, 8192, 8192)},
        {"bomb.jpg", JpegClaiming(60000, 60000)},
        {"bomb.bmp", BmpClaiming(60000, 60000)},
        {"bomb-top-down.bmp", BmpClaiming(30000, -30000)},
        {"bomb.tga", TgaClaiming(65535, 65535)},
        {"bmp-colours-used-4g.bmp", BmpUsingAllColours()},
        // JPEG 2000 codestreams of 120 bytes claiming 60000 x 60000 pixels, and 62500 tiles.
        {"bomb.j2k", J2kClaiming(60000, 60000)},
        {"tile-grid.j2k", J2kClaiming(20000, 20000, 80)},
        {"bomb.exr", ExrClaiming(60000, 60000)},
        {"bomb.hdr", RgbeClaiming(60000, 60000)},
        // Found by the fuzzer: GIFs whose screens claim 17926 x 14689 and 65101 x 2560 pixels, and one
        // whose first frame lies 26470 pixels to the right of an empty screen.
        {"gif-huge-screen.gif", Regression("gif-huge-screen.gif")},
        {"gif-wide-screen.gif", Regression("gif-wide-screen.gif")},
        {"gif-frame-beyond-screen.gif", Regression("gif-frame-beyond-screen.gif")},
        // Found by the fuzzer: an arithmetic-coded JPEG of 15120 x 8460 whose data the decoder
        // cannot follow past its start (it took 1.4 s to fail, decoding nothing, twice).
        {"jpeg-arithmetic-bad-code.jpg", Regression("jpeg-arithmetic-bad-code.jpg")},
        {"bomb.heic", WithSizeClaimed(heic, 60000, 60000)},
        {"bomb-11k.heic", WithSizeClaimed(heic, 11000, 11000)},
        {"bomb.avif", WithSizeClaimed(grid, 60000, 60000)},
        {"endless-grid.avif", endlessGrid},
        {"stretched-grid.avif", stretchedGrid},
        {"endless-grid.heif", WithGenericBrands(endlessGrid)},
        {"stretched-grid.heif", WithGenericBrands(stretchedGrid)},
        // JPEG XL codestreams that claim 65535 x 65535 pixels in a few bytes, and 100000 x 100000
        // in as many bytes as that many pixels could come from (but more memory than there is).
        {"bomb.jxl", JxlClaiming(65535, 65535)},
        {"bomb-100k.jxl", JxlClaiming(100000, 100000, 2500 << 10)},
        // A JPEG XR whose codestream claims 65536 x 65536 pixels.
        {"bomb.jxr", JxrClaiming(JxrEncApp(TestPicture(64, 48), false, {"-c", "0"}), 65536, 65536)},
        // Camera raw: beyond LibRaw's memory limit for sensor data, and within it (the data ends
        // at once).
        {"bomb.dng", DngClaiming(65535, 65535)},
        {"bomb-14k.dng", DngClaiming(14000, 14000)},
        // SVG: entities, references and nesting that multiply, a compressed document of 200 MiB,
        // and drawings of 100000 x 10000 and a billion by ten pixels (drawn at the fitted size).
        {"entities.svg", SvgEntityExpansion()},
        {"references.svg", SvgReferenceExpansion()},
        {"deep.svg", SvgDeepNesting()},
        {"bomb.svgz", SvgzInflatingTo(qsizetype{200} << 20)},
        {"huge.svg", SvgClaiming(100000, 10000)},
        {"endless.svg", SvgClaiming(1e9, 10)},
        // SVG pictures that embed a PNG claiming 65535 x 65535 pixels (16 GiB to decode), and an
        // SVG picture whose references multiply.
        {"embedded-png-bomb.svg", SvgEmbedding(PngClaiming(65535, 65535), "image/png")},
        {"embedded-references.svg", SvgEmbedding(SvgReferenceExpansion(), "image/svg+xml")},
        {"turbulence.svg", SvgFiltering("<feTurbulence baseFrequency='0.05' numOctaves='1000000000'/>")},
        {"erosion.svg", SvgFiltering("<feMorphology radius='1000000'/>")},
        {"blurs.svg", SvgFiltering("<feGaussianBlur stdDeviation='4'/>", 5000)},
    };
    // Sanitizers slow everything down and keep shadow memory: the bounds grow with them.
    const double maxSeconds = kSanitized ? 10.0 : 1.0;
    const long maxKiB = (kSanitized ? 3L : 1L) * 1536 * 1024;
    // Nor may a load ask for more address space than twice that bound (sanitizers reserve
    // terabytes of shadow memory: they go without).
    const rlim_t maxAddressSpace = kSanitized ? RLIM_INFINITY : rlim_t{4} << 30;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Measured m = LoadInChild(String(dir.Write(c.name, c.bytes).toStdString()), maxAddressSpace);
        EXPECT_TRUE(m.outcome == LoadedToFit || m.outcome == FailedWithMessage) << "outcome " << m.outcome;
        EXPECT_LT(m.seconds, maxSeconds);
        EXPECT_LT(m.peakKiB, maxKiB);
        std::printf("%-16s outcome %d  %.3f s  peak %ld MiB\n", c.name, m.outcome, m.seconds, m.peakKiB / 1024);
    }
}

TEST(BombTest, ASparseFileOfGigabytesFailsFastWithinBoundedMemory)
{
    // A picture's first bytes and then 8 GiB of nothing (a sparse file, taking no room): read
    // whole, it would take the memory and a minute; decoded from its mapping, it fails at the
    // first chunk that cannot be one (PNG), or once megabytes of zeros stand where the next
    // segment's marker should (JPEG).
    FixtureDir dir;
    const QByteArray jpeg = EncodeWithQt(TestPicture(16, 16), "jpeg", 75);
    const struct {
        const char* name;
        QByteArray start;
    } cases[] = {
        {"sparse.png", PngClaiming(4000, 3000).left(33)},
        {"sparse.jpg", jpeg.left(4 + (static_cast<uchar>(jpeg[4]) << 8 | static_cast<uchar>(jpeg[5])))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.Write(c.name, c.start);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(qint64{8} << 30));
        }
        const Measured m = LoadInChild(String(path.toStdString()));
        EXPECT_EQ(m.outcome, FailedWithMessage);
        EXPECT_LT(m.seconds, kSanitized ? 10.0 : 1.0);
        EXPECT_LT(m.peakKiB, (kSanitized ? 3L : 1L) * 512 * 1024);
        std::printf("%-16s outcome %d  %.3f s  peak %ld MiB\n", c.name, m.outcome, m.seconds, m.peakKiB / 1024);
    }
}

namespace {

// Cuts a file down to its first 4 KiB the first time the decoding reports progress: the file
// shrinks under the reader, as when another program rewrites it.
class TruncatingProgress final : public TWorkProgress {
public:
    explicit TruncatingProgress(std::string Path) : path_(std::move(Path)) {}
    bool Advance(std::int64_t, std::int64_t) override
    {
        if (!cut) cut = ::truncate(path_.c_str(), 4096) == 0;
        return true;
    }
    bool Wanted() override { return true; }
    bool cut = false;

private:
    std::string path_;
};

} // namespace

TEST(BombTest, AFileCutShortWhileItIsReadFailsWithTheMessage)
{
    // A PNG beyond the size that is read whole, so that it is mapped: its header, an ancillary
    // chunk of 300 MiB of nothing (a hole in the file), then its picture data.
    FixtureDir dir;
    const QByteArray png = EncodeWithQt(TestPicture(1500, 1500), "png");
    const qint64 padding = qint64{300} << 20;
    const QString path = dir.Path("cut.png");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png.left(33));   // signature and IHDR
        const QByteArray head = PngChunk("pdNg", QByteArray()).left(8);
        QByteArray length(4, '\0');
        for (int i = 0; i < 4; ++i) length[i] = static_cast<char>((padding >> (24 - 8 * i)) & 0xFF);
        f.write(length + head.mid(4));
        // The chunk's check sum over its type and the zeros.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>("pdNg"), 4);
        const QByteArray zeros(1 << 20, '\0');
        for (qint64 done = 0; done < padding; done += zeros.size())
            crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.constData()), static_cast<uInt>(zeros.size()));
        ASSERT_TRUE(f.seek(f.pos() + padding));
        QByteArray crcBytes(4, '\0');
        for (int i = 0; i < 4; ++i) crcBytes[i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
        f.write(crcBytes);
        f.write(png.mid(33));
    }
    {
        // Whole, it opens.
        TBitmap b;
        b.LoadFromFile(String(path.toStdString()));
        ASSERT_EQ(b.Width(), 1500);
    }
    TruncatingProgress progress(path.toStdString());
    const TWorkProgressScope scope(&progress);
    TBitmap b;
    b.SetImage(TestPicture(7, 5));
    const auto start = std::chrono::steady_clock::now();
    try {
        b.LoadFromFile(String(path.toStdString()));
        ADD_FAILURE() << "a file cut short loaded";
    } catch (const EBitmapLoadingFailed& e) {
        EXPECT_EQ(e.Message, Format(u"ビットマップの読み込みに失敗しました (%s)。", {String(path.toStdString())}));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(progress.cut);
    EXPECT_EQ(b.Width(), 7);
    EXPECT_LT(seconds, kSanitized ? 10.0 : 1.0);
    std::printf("cut short while read  %.3f s\n", seconds);
}
