#include "fmx/codecs/jpeg/JpegDecoder.h"

#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/imaging/RowPipeline.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];   // libjpeg's words for what went wrong
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level)
{
    // Data that runs out before the picture does (the file ends, or a marker stands where picture
    // data should), or arithmetic-coded data the decoder cannot follow (it then skips the rest),
    // would otherwise decode on as grey: for a header that claims a vast picture, for seconds.
    // It is damaged data. Other warnings (stray bytes before a marker, common in camera files)
    // leave the picture intact and are ignored.
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_ARITH_BAD_CODE)) OnError(cinfo);
}

// Arithmetic-coded data that meets a marker decodes on as zeros (the Huffman decoder warns
// instead, which OnMessage turns into an error). A marker other than a restart marker met while
// more than the last rows of blocks are still to come means the data ended early: damaged, and
// for a header that claims a vast picture, seconds of decoding nothing.
bool EndedEarly(jpeg_decompress_struct& cinfo)
{
    if (!cinfo.arith_code || jpeg_has_multiple_scans(&cinfo)) return false;
    const int m = cinfo.unread_marker;
    if (m == 0 || (m >= JPEG_RST0 && m <= JPEG_RST0 + 7)) return false;
    const auto blockRows = static_cast<JDIMENSION>(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
    return cinfo.output_scanline + 2 * blockRows < cinfo.output_height;
}

// Libjpeg's working memory limit: a progressive picture keeps all its coefficients.
constexpr long kWorkingMemory = 512L << 20;

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = OnError;
        err.base.emit_message = OnMessage;
        jpeg_create_decompress(&cinfo);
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
    std::unique_ptr<TAreaDownscaler> reduce;
    // Declared after what it feeds, so it stops before that goes.
    std::unique_ptr<TRowPipeline> pipe;
};

// Rows handed to the reduction at a time.
constexpr int kBatchRows = 16;

// Holds nothing of its own across setjmp: all state lives in S.
TDecodeResult Run(const QByteArray& Data, Decode& S)
{
    jpeg_decompress_struct& cinfo = S.d.cinfo;
    if (setjmp(S.d.err.jump)) return TDecodeResult::Failed(std::string("JPEG: ") + S.d.err.message);

    cinfo.mem->max_memory_to_use = kWorkingMemory;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(Data.constData()), static_cast<unsigned long>(Data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return TDecodeResult::Failed(JpegNoPicture);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        return TDecodeResult::Unsupported("JPEG: CMYK, for the general decoder");

    const JDIMENSION w = cinfo.image_width, h = cinfo.image_height;
    const QSize fit = FittedBitmapSize(QSize(static_cast<int>(w), static_cast<int>(h)));
    const int fitW = fit.width(), fitH = fit.height();
    if (w > MaxBitmapSize || h > MaxBitmapSize) {
        cinfo.scale_num = ScaleNum(w, h, fitW, fitH);
        cinfo.scale_denom = 8;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);

    S.img = NewBitmapImage(fitW, fitH);
    if (S.img.isNull()) return TDecodeResult::Failed(JpegOutOfMemory);
    const bool reducing = static_cast<int>(cinfo.output_width) != fitW || static_cast<int>(cinfo.output_height) != fitH;
    if (!reducing) {
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = S.img.scanLine(static_cast<int>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &r, 1);
            if (EndedEarly(cinfo)) return TDecodeResult::Failed(JpegEndedEarly);
        }
    } else {
        // The reduction runs on a second thread, beside the decoding.
        S.reduce = std::make_unique<TAreaDownscaler>(static_cast<int>(cinfo.output_width),
                                                     static_cast<int>(cinfo.output_height), S.img);
        TAreaDownscaler* reduce = S.reduce.get();
        S.pipe = std::make_unique<TRowPipeline>(static_cast<std::size_t>(cinfo.output_width) * 4, kBatchRows,
                                                [reduce](const uchar* row) { reduce->AddRow(row); });
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPARRAY rows = S.pipe->Batch();
            int n = 0;
            while (n < kBatchRows && cinfo.output_scanline < cinfo.output_height)
                n += static_cast<int>(jpeg_read_scanlines(&cinfo, rows + n, static_cast<JDIMENSION>(kBatchRows - n)));
            if (EndedEarly(cinfo)) return TDecodeResult::Failed(JpegEndedEarly);
            S.pipe->Commit(n);
        }
        S.pipe->Finish();
    }
    if (S.reduce) S.reduce->Finish();
    jpeg_finish_decompress(&cinfo);
    return TDecodeResult::Ok();
}

} // namespace

TDecodeResult DecodeJpeg(const QByteArray& Data, QImage& Out)
{
    Decode state;
    TDecodeResult result = Run(Data, state);
    if (result.IsOk()) Out = state.img;
    return result;
}
