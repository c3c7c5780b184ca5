// Every kind of PNG decodes to what libpng makes of it (expanded to 8-bit RGBA, premultiplied
// with rounding); damage to a critical chunk fails whatever the kind, damage to an ancillary one
// is ignored with the chunk.
#include "fmx/codecs/png/PngDecoder.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<png_byte>;

struct Kind {
    const char* what;
    int colour;         // PNG_COLOR_TYPE_...
    int depth;
    bool interlaced;
    bool transparencyKey;
};

int Channels(int colour)
{
    switch (colour) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 1;
    }
}

// How libpng is to write the picture data: its deflate level, the most bytes it puts in one
// IDAT chunk, and whether the samples are noise or smooth (long matches, as photographs and
// drawings give).
struct Writing {
    int level = Z_DEFAULT_COMPRESSION;
    std::size_t idatBytes = 8192;   // libpng's own default
    bool smooth = false;
};

// A W x H picture of Kind with noise in every sample (palette indices within the palette), or
// smooth ramps, and its transparency key, when it has one, present in the picture.
QByteArray WritePng(const Kind& k, int w, int h, unsigned seed, const Writing& How = {})
{
    std::mt19937 rng(seed);
    const std::size_t rowBytes = (static_cast<std::size_t>(w) * Channels(k.colour) * k.depth + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(h), Bytes(rowBytes));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            rows[y][i] = static_cast<png_byte>(How.smooth ? (i / 4 + y) % 256 : rng());
    // The first two pixels of row 0 get the key's samples (all zero bytes): the key below is zero.
    if (k.transparencyKey) std::fill(rows[0].begin(), rows[0].begin() + static_cast<long>(std::min(rowBytes, std::size_t{16})), 0);

    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
    }, nullptr);
    png_set_compression_level(png, How.level);
    png_set_compression_buffer_size(png, How.idatBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), k.depth, k.colour,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (k.colour == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < (1 << k.depth); ++i)
            palette.push_back({static_cast<png_byte>(rng()), static_cast<png_byte>(rng()), static_cast<png_byte>(rng())});
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_color_16 key{};
    std::vector<png_byte> alphas;
    if (k.transparencyKey) {
        if (k.colour == PNG_COLOR_TYPE_PALETTE) {
            for (std::size_t i = 0; i < palette.size(); ++i) alphas.push_back(static_cast<png_byte>(i * 37 % 256));
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        } else {
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// libpng's picture: every kind expanded to 8-bit RGBA, then premultiplied with rounding into the
// bitmap's BGRA.
QImage ReferenceDecode(const QByteArray& Png)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Reader {
        const QByteArray* data;
        qsizetype at = 0;
    } reader{&Png};
    QImage img;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + static_cast<qsizetype>(n) > r->data->size()) png_error(p, "read past the end");
        std::memcpy(out, r->data->constData() + r->at, n);
        r->at += static_cast<qsizetype>(n);
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
    img = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    std::vector<Bytes> rows(static_cast<std::size_t>(h), Bytes(static_cast<std::size_t>(w) * 4));
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    for (int y = 0; y < h; ++y) {
        uchar* out = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const unsigned r = rows[y][x * 4], g = rows[y][x * 4 + 1], b = rows[y][x * 4 + 2], a = rows[y][x * 4 + 3];
            out[x * 4] = static_cast<uchar>((b * a + 127) / 255);
            out[x * 4 + 1] = static_cast<uchar>((g * a + 127) / 255);
            out[x * 4 + 2] = static_cast<uchar>((r * a + 127) / 255);
            out[x * 4 + 3] = static_cast<uchar>(a);
        }
    }
    return img;
}

// Where the chunk of Type starts (its length field); -1 when there is none.
qsizetype ChunkAt(const QByteArray& Png, const char* Type) { return Png.indexOf(Type) - 4; }

QByteArray WithChunkBefore(const QByteArray& Png, const char* Before, const QByteArray& Chunk)
{
    QByteArray out = Png;
    return out.insert(ChunkAt(Png, Before), Chunk);
}

// Flips a bit of the first chunk of Type's data, so its check sum no longer holds.
QByteArray Damaged(const QByteArray& Png, const char* Type)
{
    QByteArray out = Png;
    const qsizetype data = ChunkAt(Png, Type) + 8;
    out[data] = static_cast<char>(out[data] ^ 0x10);
    return out;
}

const Kind kKinds[] = {
    {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"grey 2-bit, interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false},
    {"grey 4-bit with a key", PNG_COLOR_TYPE_GRAY, 4, false, true},
    {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"grey 16-bit with a key, interlaced", PNG_COLOR_TYPE_GRAY, 16, true, true},
    {"grey and alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
    {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {"palette 4-bit, interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, false},
    {"palette 8-bit with alphas", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"RGB 8-bit with a key", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"RGB 8-bit, interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, false},
    {"RGB 16-bit with a key, interlaced", PNG_COLOR_TYPE_RGB, 16, true, true},
    {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"RGBA 16-bit, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
};

} // namespace

TEST(PngConformanceTest, EveryKindDecodesAsLibpngDecodesIt)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.what);
        const QByteArray png = WritePng(k, 37, 29, 7);
        ASSERT_FALSE(png.isEmpty());
        const QImage reference = ReferenceDecode(png);
        ASSERT_FALSE(reference.isNull());
        QImage img;
        const TDecodeResult r = DecodePng(png, img);
        ASSERT_EQ(r, TDecodeStatus::Ok) << r.Reason;
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(img, reference);
        // Decoded again, the same pixels: nothing comes from memory left as it was.
        QImage again;
        ASSERT_EQ(DecodePng(png, again), TDecodeStatus::Ok);
        EXPECT_EQ(again, img);
    }
}

TEST(PngConformanceTest, PictureDataDecodesWhereverItsStreamAndChunksEnd)
{
    // Raw picture data on either side of 32 and 64 KiB (the inflater's window and buffers), at
    // both of zlib's usual levels, in one IDAT chunk as many writers make it and in many small
    // ones, smooth and noisy; and a picture large enough for two threads.
    const Kind rgba{"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    const Kind rgb{"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, false};
    const struct {
        const Kind& kind;
        int w, h;
    } sizes[] = {{rgba, 128, 128}, {rgba, 128, 129}, {rgba, 256, 65}, {rgba, 64, 256}, {rgba, 127, 127},
                 {rgba, 64, 127}, {rgb, 128, 170}, {rgb, 171, 128}, {rgb, 100, 100}, {rgba, 333, 257},
                 {rgba, 700, 500}};
    for (const auto& s : sizes)
        for (const int level : {1, 6, 9})
            for (const std::size_t idat : {std::size_t{1} << 24, std::size_t{8192}, std::size_t{100}})
                for (const bool smooth : {true, false}) {
                    SCOPED_TRACE(std::string(s.kind.what) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                 ", level " + std::to_string(level) + ", IDAT of " + std::to_string(idat) +
                                 (smooth ? ", smooth" : ", noise"));
                    const QByteArray png = WritePng(s.kind, s.w, s.h, 3, {level, idat, smooth});
                    const QImage reference = ReferenceDecode(png);
                    ASSERT_FALSE(reference.isNull());
                    QImage img;
                    const TDecodeResult r = DecodePng(png, img);
                    ASSERT_EQ(r, TDecodeStatus::Ok) << r.Reason;
                    ASSERT_EQ(img, reference);
                }
}

TEST(PngConformanceTest, CriticalDamageFailsAndAncillaryDamageIsIgnoredWhateverTheKind)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.what);
        const QByteArray png = WritePng(k, 37, 29, 11);
        QImage intact;
        ASSERT_EQ(DecodePng(png, intact), TDecodeStatus::Ok);

        QImage none;
        EXPECT_EQ(DecodePng(Damaged(png, "IDAT"), none), TDecodeStatus::Failed) << "picture data check sum";
        EXPECT_EQ(DecodePng(Damaged(png, "IHDR"), none), TDecodeStatus::Failed) << "header check sum";
        if (k.colour == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(DecodePng(Damaged(png, "PLTE"), none), TDecodeStatus::Failed) << "palette check sum";
        }
        EXPECT_TRUE(none.isNull());

        const QByteArray ancillary[] = {
            WithChunkBefore(png, "IDAT", PngChunk("eXIf", {})),                              // empty
            WithChunkBefore(png, "IDAT", PngChunk("gAMA", QByteArray(4, '\0'))),             // a gamma of 0
            Damaged(WithChunkBefore(png, "IDAT", PngChunk("tEXt", "Comment\0hello")), "tEXt"),  // check sum
            WithChunkBefore(png, "IEND", PngChunk("zTXt", "Comment\0\0not deflate")),        // after the data
        };
        for (const QByteArray& a : ancillary) {
            QImage img;
            const TDecodeResult r = DecodePng(a, img);
            EXPECT_EQ(r, TDecodeStatus::Ok) << r.Reason;
            EXPECT_EQ(img, intact);
        }
    }
}
