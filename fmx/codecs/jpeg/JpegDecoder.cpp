#include "fmx/codecs/jpeg/JpegDecoder.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/codecs/Exif.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/imaging/RowPipeline.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];   // libjpeg's words for what went wrong
    bool cancelled;                  // the jump was made because the work was given up
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings leave the picture as libjpeg makes it: data that ends early (the file ends, or a marker
// stands where picture data should) decodes on with the rest filled as libjpeg fills it, which is
// what every other viewer shows; stray bytes before a marker, common in camera files, are skipped.
void OnMessage(j_common_ptr, int) {}

// Libjpeg calls this all through the decoding, in the passes over the coefficients of a
// progressive picture too: how far it is goes to the thread's progress, and a decoding no longer
// wanted ends here.
void OnProgress(j_common_ptr cinfo)
{
    const jpeg_progress_mgr& p = *cinfo->progress;
    const std::int64_t total = std::int64_t{p.total_passes} * 1024;
    const std::int64_t done = std::int64_t{p.completed_passes} * 1024 +
                              (p.pass_limit > 0 ? std::int64_t{p.pass_counter} * 1024 / p.pass_limit : 0);
    if (!ReportWorkProgress(std::min(done, total), total)) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        err->cancelled = true;
        std::longjmp(err->jump, 1);
    }
}

// A header that claims far more pixels than its data could ever hold is a false claim (or a
// bomb): decoding it would cost seconds and memory to show nothing. Huffman coding needs at least
// a bit per block, about 500 pixels a byte at the most; arithmetic coding of a flat picture a
// few times more.
constexpr std::uint64_t kMostPixelsPerByte = 4096;
constexpr std::uint64_t kSmallPicture = 1u << 20;

bool ImplausiblyLarge(JDIMENSION w, JDIMENSION h, qsizetype bytes)
{
    const std::uint64_t pixels = std::uint64_t{w} * h;
    return pixels > kSmallPicture && pixels > kMostPixelsPerByte * static_cast<std::uint64_t>(bytes);
}

// Libjpeg skips bytes that are no marker between the header's segments, however many there are.
// A file whose header is followed by megabytes of them (a JPEG start and then zeros: a damaged
// or sparse file) holds no picture, and libjpeg would read all of it to find that out: the
// segments up to the picture data are walked here first, stopping after this many stray bytes.
constexpr std::size_t kMostStrayBytes = std::size_t{1} << 20;

bool StrayBytesBeforePicture(const uchar* Data, std::size_t Size)
{
    std::size_t at = 2, stray = 0;   // after the start of picture
    while (at < Size) {
        if (Data[at] != 0xFF) {
            const std::size_t look = std::min(Size - at, kMostStrayBytes - stray + 1);
            const auto* next = static_cast<const uchar*>(std::memchr(Data + at, 0xFF, look));
            const std::size_t skipped = next ? static_cast<std::size_t>(next - (Data + at)) : look;
            stray += skipped;
            if (stray > kMostStrayBytes) return true;
            at += skipped;
            continue;
        }
        while (at < Size && Data[at] == 0xFF) ++at;   // fill bytes
        if (at >= Size) return false;
        const uchar marker = Data[at++];
        if (marker == 0xDA) return false;   // the picture data starts
        // A stuffed zero is no marker; the start and end of picture, restarts and TEM have no length.
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (Size - at < 2) return false;
        at += std::size_t{Data[at]} << 8 | Data[at + 1];
    }
    return false;
}

// Adobe's CMYK, as Photoshop writes it (inverted), to opaque BGRA: each of red, green and blue is
// its channel times black, as Qt's reader and most viewers take it.
// Converts W pixels in place.
void CmykToBgra(uchar* Row, JDIMENSION W)
{
    for (JDIMENSION x = 0; x < W; ++x, Row += 4) {
        const int c = Row[0], m = Row[1], y = Row[2], k = Row[3];
        Row[0] = static_cast<uchar>(k * y / 255);
        Row[1] = static_cast<uchar>(k * m / 255);
        Row[2] = static_cast<uchar>(k * c / 255);
        Row[3] = 255;
    }
}

// Libjpeg's working memory limit: a progressive picture keeps all its coefficients, so the limit
// says which progressive pictures open at all.
// At least 512 MiB, and up to half of the memory the machine has free now: a 10000 x 10000
// progressive picture needs 600 MiB of coefficients, more than any fixed share.
long WorkingMemory()
{
    constexpr long kAtLeast = 512L << 20;
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kAtLeast;
    const long half = static_cast<long>(std::min<long long>(static_cast<long long>(pages) * pageSize / 2, LONG_MAX));
    return std::max(kAtLeast, half);
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = OnError;
        err.base.emit_message = OnMessage;
        jpeg_create_decompress(&cinfo);
        progress.progress_monitor = OnProgress;
        cinfo.progress = &progress;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// The smallest DCT scale (n/8) whose output still covers the fitted size, so the reduction
// that follows averages at least one whole pixel per output pixel. Only 1/8, 1/4 and 1/2 have
// fast (SIMD) inverse transforms in libjpeg-turbo: 3/8, 5/8, 6/8 and 7/8 cost more than the
// whole picture, so those sizes decode whole and the reduction does the rest.
unsigned ScaleNum(JDIMENSION w, JDIMENSION h, int fitW, int fitH)
{
    for (unsigned n = 1; n < 8; n *= 2)
        if ((static_cast<unsigned long>(w) * n + 7) / 8 >= static_cast<unsigned long>(fitW) &&
            (static_cast<unsigned long>(h) * n + 7) / 8 >= static_cast<unsigned long>(fitH))
            return n;
    return 8;
}

// What a decode builds, owned outside the function that may jump out of the decoder, so that
// every object here is destroyed normally whichever way the decode ends.
struct Decode {
    Decompressor d;
    QImage img;
    int orientation = 1;
    QByteArray profile;     // the embedded ICC profile, if any
    std::unique_ptr<TSrgbRows> colour;   // the profile's conversion, when it has one
    std::unique_ptr<TAreaDownscaler> reduce;
    std::unique_ptr<TUprightRows> upright;
    bool turned = false;                  // the rows went to their upright places
    int nextRow = 0;                      // the bitmap's row the next converted row goes to
    // Declared after what it feeds, so it stops before that goes.
    std::unique_ptr<TRowPipeline> pipe;
};

// The orientation in the first Exif block (APP1 starting "Exif\0\0"), 1 without one.
int OrientationOf(const jpeg_decompress_struct& cinfo)
{
    static constexpr JOCTET kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > sizeof kExif &&
            std::equal(std::begin(kExif), std::end(kExif), m->data))
            return ExifOrientation(m->data + sizeof kExif, m->data_length - sizeof kExif);
    return 1;
}

// Rows handed to the reduction at a time.
constexpr int kBatchRows = 16;

// Holds nothing of its own across setjmp: all state lives in S.
TDecodeResult Run(const QByteArray& Data, Decode& S)
{
    jpeg_decompress_struct& cinfo = S.d.cinfo;
    if (setjmp(S.d.err.jump))
        return S.d.err.cancelled ? TDecodeResult::Cancelled() : TDecodeResult::Failed(std::string("JPEG: ") + S.d.err.message);

    if (StrayBytesBeforePicture(reinterpret_cast<const uchar*>(Data.constData()), static_cast<std::size_t>(Data.size())))
        return TDecodeResult::Failed(JpegStrayBytes);
    cinfo.mem->max_memory_to_use = WorkingMemory();
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(Data.constData()), static_cast<unsigned long>(Data.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);   // Exif
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);   // ICC profile
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return TDecodeResult::Failed(JpegNoPicture);
    S.orientation = OrientationOf(cinfo);
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        S.profile = QByteArray(reinterpret_cast<const char*>(icc), static_cast<qsizetype>(iccSize));
        std::free(icc);
    }
    if (ImplausiblyLarge(cinfo.image_width, cinfo.image_height, Data.size())) return TDecodeResult::Failed(JpegImplausible);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // A CMYK picture converts through its profile from the inks as stored: Adobe's applications
    // (which mark their files with an Adobe segment) store them inverted.
    S.colour = std::make_unique<TSrgbRows>(
        S.profile, !cmyk ? TRowKind::OpaqueBgra : cinfo.saw_Adobe_marker ? TRowKind::InvertedCmyk : TRowKind::Cmyk);

    const JDIMENSION w = cinfo.image_width, h = cinfo.image_height;
    const QSize fit = FittedBitmapSize(QSize(static_cast<int>(w), static_cast<int>(h)));
    const int fitW = fit.width(), fitH = fit.height();
    if (w > MaxBitmapSize || h > MaxBitmapSize) {
        cinfo.scale_num = ScaleNum(w, h, fitW, fitH);
        cinfo.scale_denom = 8;
    }
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);

    // A picture decoded whole goes straight to its upright place; a reduced one is turned after.
    const bool reducing = static_cast<int>(cinfo.output_width) != fitW || static_cast<int>(cinfo.output_height) != fitH;
    S.turned = !reducing;
    const QSize size = reducing ? fit : UprightSize(fit, S.orientation);
    S.img = NewBitmapImage(size.width(), size.height());
    if (S.img.isNull()) return TDecodeResult::Failed(JpegOutOfMemory);
    const TSrgbRows* colour = *S.colour ? S.colour.get() : nullptr;
    if (!reducing && !colour && S.orientation == 1) {
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = S.img.scanLine(static_cast<int>(cinfo.output_scanline));
            if (jpeg_read_scanlines(&cinfo, &r, 1) == 1 && cmyk) CmykToBgra(r, cinfo.output_width);
        }
    } else {
        // The colour conversion, the turn and the reduction run on a second thread, beside the
        // decoding.
        const int outW = static_cast<int>(cinfo.output_width);
        std::function<void(uchar* const*, int)> consume;
        if (reducing) {
            S.reduce = std::make_unique<TAreaDownscaler>(outW, static_cast<int>(cinfo.output_height), S.img);
            TAreaDownscaler* reduce = S.reduce.get();
            consume = [reduce, colour, outW](uchar* const* rows, int n) {
                for (int r = 0; r < n; ++r) {
                    if (colour) colour->Convert(rows[r], rows[r], outW);
                    reduce->AddRow(rows[r]);
                }
            };
        } else if (S.orientation == 1) {
            consume = [&S, colour, outW](uchar* const* rows, int n) {
                for (int r = 0; r < n; ++r) colour->Convert(rows[r], S.img.scanLine(S.nextRow++), outW);
            };
        } else {
            S.upright = std::make_unique<TUprightRows>(S.img, QSize(outW, static_cast<int>(cinfo.output_height)), S.orientation);
            TUprightRows* upright = S.upright.get();
            consume = [upright, colour, outW](uchar* const* rows, int n) {
                if (colour)
                    for (int r = 0; r < n; ++r) colour->Convert(rows[r], rows[r], outW);
                upright->Put(rows, n);
            };
        }
        S.pipe = std::make_unique<TRowPipeline>(static_cast<std::size_t>(outW) * 4, kBatchRows, std::move(consume));
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPARRAY rows = S.pipe->Batch();
            int n = 0;
            while (n < kBatchRows && cinfo.output_scanline < cinfo.output_height)
                n += static_cast<int>(jpeg_read_scanlines(&cinfo, rows + n, static_cast<JDIMENSION>(kBatchRows - n)));
            if (cmyk && !colour)
                for (int i = 0; i < n; ++i) CmykToBgra(rows[i], cinfo.output_width);
            S.pipe->Commit(n);
        }
        S.pipe->Finish();
    }
    if (S.reduce) S.reduce->Finish();
    // Every row is there: what follows the picture (its end marker, or anything else) is not read.
    return TDecodeResult::Ok();
}

} // namespace

TDecodeResult DecodeJpeg(const QByteArray& Data, QImage& Out)
{
    Decode state;
    TDecodeResult result = Run(Data, state);
    if (!result.IsOk()) return result;
    Out = state.turned ? state.img : Upright(state.img, state.orientation);
    // Every pixel a JPEG decodes to is opaque.
    SetKnownOpaque(Out);
    return result;
}
