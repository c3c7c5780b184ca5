// Pictures of 20000 x 20000 pixels in each format that is read by rows (progressive JPEG, PNG,
// TIFF in strips, in one strip and in tiles, 24-bit BMP) open fitted to the largest bitmap, and what the
// process holds at its peak while one opens stays within what the reduction needs: the fitted
// bitmap, the decoder's own working memory and, for a mapped file, its pages. Each case prints
// its times and peak for whoever tunes the decoders.
#include "fmx/Graphics.h"
#include "fmx/imaging/PixelBuffer.h"
#include "tests/support/Fixtures.h"

#include <QColor>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#if defined(__SANITIZE_ADDRESS__)
#define LUMENFOLD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENFOLD_ASAN 1
#endif
#endif

namespace {

constexpr int kSide = 20000;
constexpr int kHalf = kSide / 2;
constexpr long long kMiB = 1LL << 20;
// The fitted bitmap: 8192 x 8192 pixels of four bytes.
constexpr long long kBitmap = 4LL * MaxBitmapSize * MaxBitmapSize;
// What a decoder may hold besides its picture: rows, a strip or a row of tiles (20000 x 256
// pixels of four bytes is 20 MiB), zlib's and libjpeg's tables, the file when it is read, and
// what the allocator keeps.
constexpr long long kWorking = 64 * kMiB;

// The four quarters of every picture, each of one colour, and where their middles land in the
// fitted bitmap.
const QColor kTopLeft(200, 30, 30), kTopRight(30, 200, 30), kBottomLeft(30, 30, 200), kBottomRight(220, 220, 220);
const QColor& QuarterColour(int x, int y)
{
    return y < kHalf ? (x < kHalf ? kTopLeft : kTopRight) : (x < kHalf ? kBottomLeft : kBottomRight);
}

// A row of the picture as red, green, blue bytes.
std::vector<std::uint8_t> RgbRow(int y, int x0 = 0, int n = kSide)
{
    std::vector<std::uint8_t> row(std::size_t(n) * 3);
    for (int x = 0; x < n; ++x) {
        const QColor& c = QuarterColour(x0 + x, y);
        row[std::size_t(x) * 3] = std::uint8_t(c.red());
        row[std::size_t(x) * 3 + 1] = std::uint8_t(c.green());
        row[std::size_t(x) * 3 + 2] = std::uint8_t(c.blue());
    }
    return row;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void WritePng(const std::string& Path)
{
    const File f(std::fopen(Path.c_str(), "wb"));
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f.get());
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    const std::vector<std::uint8_t> top = RgbRow(0), bottom = RgbRow(kHalf);
    for (int y = 0; y < kSide; ++y) png_write_row(png, (y < kHalf ? top : bottom).data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

// In tiles of 256 x 256, or in strips of RowsPerStrip rows.
void WriteTiff(const std::string& Path, bool Tiled, std::uint32_t RowsPerStrip = 64)
{
    constexpr std::uint32_t kTile = 256;
    TIFF* tif = TIFFOpen(Path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(kSide));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(kSide));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    bool ok = true;
    if (Tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        // Tiles reach past the picture's right and bottom edges: the rows are that much wider.
        const int padded = int((kSide + kTile - 1) / kTile * kTile);
        const std::vector<std::uint8_t> top = RgbRow(0, 0, padded), bottom = RgbRow(kHalf, 0, padded);
        std::vector<std::uint8_t> tile(std::size_t(kTile) * kTile * 3);
        for (std::uint32_t y0 = 0; ok && y0 < std::uint32_t(kSide); y0 += kTile)
            for (std::uint32_t x0 = 0; ok && x0 < std::uint32_t(kSide); x0 += kTile) {
                for (std::uint32_t r = 0; r < kTile; ++r) {
                    const auto from = ((y0 + r) < std::uint32_t(kHalf) ? top : bottom).begin() + std::ptrdiff_t(x0) * 3;
                    std::copy(from, from + kTile * 3, tile.begin() + std::ptrdiff_t(r) * kTile * 3);
                }
                ok = TIFFWriteTile(tif, tile.data(), x0, y0, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
        std::vector<std::uint8_t> top = RgbRow(0), bottom = RgbRow(kHalf);
        for (int y = 0; ok && y < kSide; ++y) ok = TIFFWriteScanline(tif, (y < kHalf ? top : bottom).data(), y, 0) == 1;
    }
    TIFFClose(tif);
    ASSERT_TRUE(ok);
}

// 24-bit, rows bottom-up (as most writers store them), each padded to 4 bytes.
void WriteBmp(const std::string& Path)
{
    const File f(std::fopen(Path.c_str(), "wb"));
    ASSERT_TRUE(f);
    const std::uint32_t stride = (kSide * 3 + 3) / 4 * 4, pixels = stride * kSide;
    std::vector<std::uint8_t> header(54);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    header[0] = 'B', header[1] = 'M';
    put32(2, 54 + pixels);
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    header[26] = 1;    // planes
    header[28] = 24;   // bits per pixel
    put32(34, pixels);
    std::fwrite(header.data(), 1, header.size(), f.get());
    auto bgr = [&](int y) {
        std::vector<std::uint8_t> row = RgbRow(y);
        for (std::size_t i = 0; i < row.size(); i += 3) std::swap(row[i], row[i + 2]);
        row.resize(stride);
        return row;
    };
    const std::vector<std::uint8_t> top = bgr(0), bottom = bgr(kHalf);
    for (int y = kSide - 1; y >= 0; --y)
        ASSERT_EQ(std::fwrite((y < kHalf ? top : bottom).data(), 1, stride, f.get()), stride);
}

// Grey levels of the JPEG's quarters (its chroma is neutral).
int JpegGrey(const QColor& c) { return c == kTopLeft ? 40 : c == kTopRight ? 100 : c == kBottomLeft ? 160 : 220; }

// A progressive YCbCr JPEG (luma sampled 2 x 2) written from its coefficients: every block flat,
// its DC the quarter's grey (quantisation of 1 at quality 100), neutral chroma. No DCT is run,
// so it is written in moments; libjpeg holds the coefficients, as the reader will.
void WriteProgressiveJpeg(const std::string& Path)
{
    const File f(std::fopen(Path.c_str(), "wb"));
    ASSERT_TRUE(f);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);   // errors exit the process: a fixture that cannot be made is fatal
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f.get());
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_simple_progression(&c);
    std::vector<jvirt_barray_ptr> arrays(3);
    for (int ci = 0; ci < 3; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        const JDIMENSION blocksWide = (kSide * comp.h_samp_factor / c.comp_info[0].h_samp_factor + 7) / 8;
        const JDIMENSION blocksHigh = (kSide * comp.v_samp_factor / c.comp_info[0].v_samp_factor + 7) / 8;
        arrays[std::size_t(ci)] = c.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE,
                                                             blocksWide, blocksHigh, JDIMENSION(comp.v_samp_factor));
    }
    jpeg_write_coefficients(&c, arrays.data());
    const JDIMENSION lumaBlocks = (kSide + 7) / 8;
    for (JDIMENSION by = 0; by < lumaBlocks; ++by) {
        JBLOCKARRAY row = c.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c), arrays[0], by, 1, TRUE);
        for (JDIMENSION bx = 0; bx < lumaBlocks; ++bx)
            row[0][bx][0] = JCOEF((JpegGrey(QuarterColour(int(bx * 8), int(by * 8))) - 128) * 8);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
}

// A figure of this process's status in bytes (VmHWM, VmRSS), or of the machine's memory
// (MemAvailable); -1 when it cannot be read.
long long FigureOf(const char* File, const char* Key)
{
    std::ifstream status(File);
    std::string line;
    const std::string key = std::string(Key) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
    return -1;
}

// Starts the peak anew from what the process holds now.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

struct BigCase {
    const char* name;
    std::function<void(const std::string&)> write;
    // What the decoder holds besides the bitmap and its working memory.
    long long own;
    // What writing the file takes (libjpeg holds every coefficient).
    long long writing;
    bool grey;   // the JPEG's quarters are greys
};

} // namespace

TEST(BigPictureTest, EachFormatRead20000PixelsOnASideOpensFittedWithinItsMemoryBound)
{
#ifdef LUMENFOLD_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory and quarantine make memory figures meaningless";
#else
    // Progressive JPEG: libjpeg keeps every coefficient until the last scan, 128 bytes a block:
    // 2500 x 2500 luma blocks and twice 1250 x 1250 chroma blocks, 1.2 GB.
    const long long coefficients = 128LL * (2500LL * 2500 + 2 * 1250LL * 1250);
    // BMP: the file is mapped and read in place; every page of it is counted once read.
    const long long bmpFile = 54 + (kSide * 3 + 3) / 4 * 4LL * kSide;
    const BigCase cases[] = {
        {"progressive.jpg", WriteProgressiveJpeg, coefficients, coefficients, true},
        {"deflate-strips.tif", [](const std::string& p) { WriteTiff(p, false); }, 0, 0, false},
        {"deflate-tiles.tif", [](const std::string& p) { WriteTiff(p, true); }, 0, 0, false},
        // One strip of 1.2 GB once decoded, read by scan lines.
        {"deflate-one-strip.tif", [](const std::string& p) { WriteTiff(p, false, kSide); }, 0, 0, false},
        {"24-bit.bmp", WriteBmp, bmpFile, 0, false},
        {"rgb.png", WritePng, 0, 0, false},
    };
    FixtureDir dir;
    int opened = 0;
    for (const BigCase& c : cases) {
        SCOPED_TRACE(c.name);
        const long long bound = kBitmap + kWorking + c.own;
        const long long available = FigureOf("/proc/meminfo", "MemAvailable");
        if (available >= 0 && available < std::max(bound, c.writing) + 512 * kMiB) {
            std::printf("[ skipped  ] %s: %lld MiB free, the case needs %lld MiB\n", c.name, available / kMiB,
                        (std::max(bound, c.writing) + 512 * kMiB) / kMiB);
            continue;
        }
        const std::string path = dir.PathUtf8(c.name);
        auto start = std::chrono::steady_clock::now();
        c.write(path);
        if (HasFatalFailure()) return;
        const double written = SecondsSince(start);
        {
            if (!ResetPeak()) GTEST_SKIP() << "the peak memory of this process cannot be reset here";
            const long long before = FigureOf("/proc/self/status", "VmRSS");
            start = std::chrono::steady_clock::now();
            TBitmap b;
            b.LoadFromFile(String(path));
            const double loaded = SecondsSince(start);
            const long long peak = FigureOf("/proc/self/status", "VmHWM");
            ASSERT_GT(peak, 0);
            std::printf("[ big      ] %s: written in %.1f s, opened in %.1f s; peak %lld MiB above the %lld MiB "
                        "held before (bound %lld MiB)\n",
                        c.name, written, loaded, (peak - before) / kMiB, before / kMiB, bound / kMiB);
            std::fflush(stdout);
            ASSERT_EQ(b.Width(), MaxBitmapSize);
            ASSERT_EQ(b.Height(), MaxBitmapSize);
            EXPECT_LE(peak - before, bound);
            const int q = MaxBitmapSize / 4;
            for (auto [x, y] : {std::pair{q, q}, {3 * q, q}, {q, 3 * q}, {3 * q, 3 * q}, {0, 0},
                                {MaxBitmapSize - 1, MaxBitmapSize - 1}}) {
                const QColor want = QuarterColour(x * kSide / MaxBitmapSize, y * kSide / MaxBitmapSize);
                const QColor got = PixelAt(b.Image(), x, y);
                const int grey = JpegGrey(want);
                const QColor expected = c.grey ? QColor(grey, grey, grey) : want;
                EXPECT_NEAR(got.red(), expected.red(), 2) << x << "," << y;
                EXPECT_NEAR(got.green(), expected.green(), 2) << x << "," << y;
                EXPECT_NEAR(got.blue(), expected.blue(), 2) << x << "," << y;
                EXPECT_EQ(got.alpha(), 255);
            }
        }
        QFile::remove(QString::fromStdString(path));
        ++opened;
    }
    if (opened == 0) GTEST_SKIP() << "the machine has too little free memory for any of the pictures";
#endif
}
