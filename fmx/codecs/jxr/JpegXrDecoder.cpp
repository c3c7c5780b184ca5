#include "fmx/codecs/jxr/JpegXrDecoder.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/Orientation.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/ForkedWork.h"
#include "fmx/os/WorkProgress.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// jxrlib's header defines min, max and Failed as macros: it comes last, and they go.
#include <JXRGlue.h>
#undef min
#undef max
#undef Failed

namespace {

struct StreamCloser {
    void operator()(WMPStream* s) const { CloseWS_Memory(&s); }
};
struct DecoderRelease {
    void operator()(PKImageDecode* d) const { d->Release(&d); }
};

// The samples of the pixel formats read here as they are; jxrlib hands 16-bit samples over in the
// machine's byte order.
enum class TSamples { Bgr8, Rgb8, Bgrx8, Bgra8, PremultipliedBgra8, Grey8, Rgb16, Rgba16, PremultipliedRgba16, Grey16 };

struct TNativeFormat {
    const PKPixelFormatGUID* guid;
    TSamples samples;
    int bytes;   // a pixel's
};

const TNativeFormat kNativeFormats[] = {
    {&GUID_PKPixelFormat24bppBGR, TSamples::Bgr8, 3},
    {&GUID_PKPixelFormat24bppRGB, TSamples::Rgb8, 3},
    {&GUID_PKPixelFormat32bppBGR, TSamples::Bgrx8, 4},
    {&GUID_PKPixelFormat32bppBGRA, TSamples::Bgra8, 4},
    {&GUID_PKPixelFormat32bppPBGRA, TSamples::PremultipliedBgra8, 4},
    {&GUID_PKPixelFormat8bppGray, TSamples::Grey8, 1},
    {&GUID_PKPixelFormat48bppRGB, TSamples::Rgb16, 6},
    {&GUID_PKPixelFormat64bppRGBA, TSamples::Rgba16, 8},
    {&GUID_PKPixelFormat64bppPRGBA, TSamples::PremultipliedRgba16, 8},
    {&GUID_PKPixelFormat16bppGray, TSamples::Grey16, 2},
};

bool HasAlpha(TSamples s)
{
    return s == TSamples::Bgra8 || s == TSamples::PremultipliedBgra8 || s == TSamples::Rgba16 ||
           s == TSamples::PremultipliedRgba16;
}
bool Premultiplied(TSamples s) { return s == TSamples::PremultipliedBgra8 || s == TSamples::PremultipliedRgba16; }

// A 16-bit sample rounded to the nearest of 256 levels.
inline uchar Level(std::uint16_t v) { return static_cast<uchar>((v * 255u + 32767u) / 65535u); }

// W pixels of samples S to BGRA, alpha as the samples have it (straight or premultiplied).
void ToBgra(TSamples S, const uchar* In, uchar* Out, int W)
{
    const auto* in16 = reinterpret_cast<const std::uint16_t*>(In);
    for (int x = 0; x < W; ++x, Out += 4) {
        switch (S) {
        case TSamples::Bgr8: Out[0] = In[3 * x], Out[1] = In[3 * x + 1], Out[2] = In[3 * x + 2], Out[3] = 255; break;
        case TSamples::Rgb8: Out[0] = In[3 * x + 2], Out[1] = In[3 * x + 1], Out[2] = In[3 * x], Out[3] = 255; break;
        case TSamples::Bgrx8: std::memcpy(Out, In + 4 * x, 3), Out[3] = 255; break;
        case TSamples::Bgra8:
        case TSamples::PremultipliedBgra8: std::memcpy(Out, In + 4 * x, 4); break;
        case TSamples::Grey8: Out[0] = Out[1] = Out[2] = In[x], Out[3] = 255; break;
        case TSamples::Rgb16:
            Out[0] = Level(in16[3 * x + 2]), Out[1] = Level(in16[3 * x + 1]), Out[2] = Level(in16[3 * x]), Out[3] = 255;
            break;
        case TSamples::Rgba16:
        case TSamples::PremultipliedRgba16:
            Out[0] = Level(in16[4 * x + 2]), Out[1] = Level(in16[4 * x + 1]), Out[2] = Level(in16[4 * x]);
            Out[3] = Level(in16[4 * x + 3]);
            break;
        case TSamples::Grey16: Out[0] = Out[1] = Out[2] = Level(in16[x]), Out[3] = 255; break;
        }
    }
}

// Straight BGRA (its colours in the profile's space when Colour is given) to the bitmap's
// premultiplied sRGB, in place.
void Finish(uchar* Row, int W, const TSrgbRows* Colour, bool Straight)
{
    constexpr int kBlock = 256;
    std::array<uchar, kBlock> alpha;
    for (int from = 0; from < W; from += kBlock) {
        uchar* p = Row + std::size_t(from) * 4;
        const int n = std::min(kBlock, W - from);
        if (Colour) {
            for (int x = 0; x < n; ++x) alpha[std::size_t(x)] = p[x * 4 + 3];
            Colour->Convert(p, p, n);
            for (int x = 0; x < n; ++x) p[x * 4 + 3] = alpha[std::size_t(x)];
        }
        if (Straight)
            for (int x = 0; x < n; ++x, p += 4)
                if (p[3] != 255)
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>((p[c] * p[3] + 127) / 255);
    }
}

// The container's transformation (jxrlib's ORIENTATION: flips, then a quarter turn clockwise
// before them) as an Exif orientation.
int ExifOrientation(ORIENTATION O)
{
    static constexpr int kExif[] = {1, 4, 2, 3, 6, 7, 5, 8};
    const int i = static_cast<int>(O);
    return i >= 0 && i < 8 ? kExif[i] : 1;
}

// jxrlib asserts (ending the process) where a file's container holds a transformation beyond the
// eight it knows, or descriptive metadata (a title, a camera's name) of a type other than the one
// it expects. The container's directory is read here first: a transformation beyond them fails
// the picture, and the descriptive metadata, which is not shown, is hidden from jxrlib (its
// entries' tags cleared in a copy). False when the directory does not lie within the data.
constexpr std::uint16_t kTransformationTag = 0xBC02;
constexpr std::uint16_t kDescriptionTags[] = {0x010D, 0x010E, 0x010F, 0x0110, 0x011D, 0x0129, 0x0131,
                                              0x0132, 0x013B, 0x013C, 0x4746, 0x4749, 0x8298, 0x9C9B};

std::uint32_t Little(const QByteArray& B, qsizetype At, int Bytes)
{
    std::uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uchar>(B[At + i]);
    return v;
}

bool SafeContainer(QByteArray& Data)
{
    if (Data.size() < 8) return false;
    const std::uint32_t directory = Little(Data, 4, 4);
    if (directory > static_cast<std::uint32_t>(Data.size()) - 2) return false;
    const std::uint32_t entries = Little(Data, directory, 2);
    if ((static_cast<std::uint64_t>(Data.size()) - directory - 2) / 12 < entries) return false;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const qsizetype entry = directory + 2 + 12 * qsizetype(i);
        const auto tag = static_cast<std::uint16_t>(Little(Data, entry, 2));
        if (tag == kTransformationTag && Little(Data, entry + 8, 4) >= 8) return false;
        if (std::find(std::begin(kDescriptionTags), std::end(kDescriptionTags), tag) != std::end(kDescriptionTags))
            Data[entry] = Data[entry + 1] = 0;
    }
    return true;
}

// A header that claims far more pixels than its data could hold is a false claim or a bomb:
// every macroblock of 256 pixels takes bits of its own.
constexpr std::uint64_t kMostPixelsPerByte = 4096;
constexpr std::uint64_t kSmallPicture = std::uint64_t{1} << 22;

// jxrlib decodes a band of macroblocks, 16 rows, at a time.
constexpr int kBandRows = 16;

// The largest colour profile taken from a file.
constexpr std::uint32_t kLargestProfile = 16u << 20;

// jxrlib runs in a child process of its own: it crashes or asserts on many damaged codestreams,
// and that ends the child alone. The child sends back a head, then the rows (without jxrlib's
// padding) a band at a time, each band after its number of rows; a failure, in place of the head
// or of a band, is a negative number followed by the reason and what jxrlib printed.
struct THead {
    std::int32_t format;   // an index into kNativeFormats; negative for a failure
    std::uint32_t width, height;
    std::int32_t orientation;
    std::uint32_t profileBytes;
};

bool SendText(int Out, const std::string& Text)
{
    const auto n = static_cast<std::uint32_t>(Text.size());
    return WriteToParent(Out, &n, sizeof n) && WriteToParent(Out, Text.data(), n);
}

int SendFailure(int Out, const char* Why)
{
    const std::int32_t failed = -1;
    WriteToParent(Out, &failed, sizeof failed);
    SendText(Out, Why);
    SendText(Out, PrintedInChild());
    return 0;
}

// The child's side: jxrlib reads Data and its rows go to Out.
int DecodeInChild(const QByteArray& Data, int Out)
{
    WMPStream* rawStream = nullptr;
    // jxrlib only reads the stream: the bytes are not copied for it.
    if (CreateWS_Memory(&rawStream, const_cast<char*>(Data.constData()), static_cast<size_t>(Data.size())) < 0)
        return SendFailure(Out, JpegXrOutOfMemory);
    const std::unique_ptr<WMPStream, StreamCloser> stream(rawStream);
    PKImageDecode* rawDecoder = nullptr;
    if (PKImageDecode_Create_WMP(&rawDecoder) < 0) return SendFailure(Out, JpegXrOutOfMemory);
    const std::unique_ptr<PKImageDecode, DecoderRelease> decoder(rawDecoder);
    PKImageDecode* d = decoder.get();
    if (d->Initialize(d, stream.get()) < 0) return SendFailure(Out, JpegXrDamaged);

    PKPixelFormatGUID format;
    if (d->GetPixelFormat(d, &format) < 0) return SendFailure(Out, JpegXrDamaged);
    const auto native = std::find_if(std::begin(kNativeFormats), std::end(kNativeFormats),
                                     [&](const TNativeFormat& f) { return IsEqualGUID(*f.guid, format); });
    if (native == std::end(kNativeFormats)) return SendFailure(Out, JpegXrUnknownFormat);

    // jxrlib turns the picture itself by the container's transformation, but fails at a quarter
    // turn: the stored picture is decoded, and turned by the program.
    const int orientation = d->WMP.fOrientationFromContainer ? ExifOrientation(d->WMP.oOrientationFromContainer) : 1;
    d->WMP.wmiI.oOrientation = O_NONE;
    // The picture and its alpha (planar or interleaved), which jxrlib leaves out unless asked.
    if (HasAlpha(native->samples)) d->WMP.wmiSCP.uAlphaMode = 2;
    const std::size_t w = d->WMP.wmiI.cWidth, h = d->WMP.wmiI.cHeight;
    // What is decoded: the picture, and at least one band of rows.
    const std::uint64_t pixels = std::uint64_t{w} * std::max<std::size_t>(h, kBandRows);
    if (w == 0 || h == 0) return SendFailure(Out, JpegXrDamaged);
    if (pixels > kSmallPicture && pixels / kMostPixelsPerByte > static_cast<std::uint64_t>(Data.size()))
        return SendFailure(Out, JpegXrImplausible);
    if (w > static_cast<std::size_t>(MaxRowPixels / kBandRows) || h > static_cast<std::size_t>(MaxRowPixels))
        return SendFailure(Out, JpegXrImplausible);
    const int width = static_cast<int>(w), height = static_cast<int>(h);

    std::vector<U8> profile;
    U32 profileSize = 0;
    if (d->GetColorContext(d, nullptr, &profileSize) >= 0 && profileSize > 0 && profileSize <= kLargestProfile) {
        profile.resize(profileSize);
        if (d->GetColorContext(d, profile.data(), &profileSize) < 0 || profileSize > profile.size()) profile.clear();
    }
    const THead head{static_cast<std::int32_t>(native - std::begin(kNativeFormats)), static_cast<std::uint32_t>(w),
                     static_cast<std::uint32_t>(h), orientation, static_cast<std::uint32_t>(profile.size())};
    if (!WriteToParent(Out, &head, sizeof head) || !WriteToParent(Out, profile.data(), profile.size())) return 0;

    // jxrlib's rows are padded to whole macroblocks, in case it writes them whole.
    const std::size_t row = w * static_cast<std::size_t>(native->bytes);
    const std::size_t stride = (w + 15) / 16 * 16 * static_cast<std::size_t>(native->bytes);
    std::vector<uchar> band(stride * kBandRows);
    for (int y = 0; y < height; y += kBandRows) {
        const std::int32_t n = std::min(kBandRows, height - y);
        const PKRect rect{0, y, width, n};
        if (d->Copy(d, &rect, band.data(), static_cast<U32>(stride)) < 0) return SendFailure(Out, JpegXrDamaged);
        if (!WriteToParent(Out, &n, sizeof n)) return 0;
        for (int i = 0; i < n; ++i)
            if (!WriteToParent(Out, band.data() + stride * std::size_t(i), row)) return 0;
    }
    return 0;
}

// The program's side: what the child sends, read into the bitmap.
class TReceiver {
public:
    explicit TReceiver(TForkedWork& Child) : child_(Child) {}

    TDecodeResult Run(QImage& Out, bool& Opaque)
    {
        // The head's first field alone, since a failure may stand in its place.
        THead head;
        if (TDecodeResult r = Read(&head.format, sizeof head.format); !r.IsOk()) return r;
        if (head.format < 0) return Failure();
        if (TDecodeResult r = Read(&head.width, sizeof head - offsetof(THead, width)); !r.IsOk()) return r;
        // The child's word is checked as a file's would be: it may be what a damaged jxrlib said.
        if (head.format >= static_cast<std::int32_t>(std::size(kNativeFormats)) || head.width == 0 ||
            head.height == 0 || head.width > static_cast<std::uint32_t>(MaxRowPixels / kBandRows) ||
            head.height > static_cast<std::uint32_t>(MaxRowPixels) || head.orientation < 1 || head.orientation > 8 ||
            head.profileBytes > kLargestProfile)
            return TDecodeResult::Failed(JpegXrDamaged);
        QByteArray profile(static_cast<qsizetype>(head.profileBytes), Qt::Uninitialized);
        if (TDecodeResult r = Read(profile.data(), head.profileBytes); !r.IsOk()) return r;

        const TNativeFormat& native = kNativeFormats[head.format];
        const int width = static_cast<int>(head.width), height = static_cast<int>(head.height);
        const int orientation = head.orientation;
        const TSrgbRows colourRows(profile, TRowKind::OpaqueBgra);
        const TSrgbRows* colour = colourRows ? &colourRows : nullptr;

        const QSize fit = FittedBitmapSize(QSize(width, height));
        const bool reducing = fit != QSize(width, height);
        QImage img = NewBitmapImage(reducing ? fit.width() : UprightSize(fit, orientation).width(),
                                    reducing ? fit.height() : UprightSize(fit, orientation).height());
        if (img.isNull()) return TDecodeResult::Failed(JpegXrOutOfMemory);
        std::optional<TAreaDownscaler> reduce;
        std::optional<TUprightRows> upright;
        if (reducing) reduce.emplace(width, height, img);
        else upright.emplace(img, QSize(width, height), orientation);

        const std::size_t w = head.width, row = w * static_cast<std::size_t>(native.bytes);
        std::vector<uchar> band(row * kBandRows), bgra(w * 4 * kBandRows);
        std::array<uchar*, kBandRows> rows;
        for (int i = 0; i < kBandRows; ++i) rows[std::size_t(i)] = bgra.data() + w * 4 * std::size_t(i);
        const bool straight = !Premultiplied(native.samples);
        for (int y = 0; y < height; y += kBandRows) {
            std::int32_t n = 0;
            if (TDecodeResult r = Read(&n, sizeof n); !r.IsOk()) return r;
            if (n < 0) return Failure();
            if (n != std::min(kBandRows, height - y)) return TDecodeResult::Failed(JpegXrDamaged);
            if (TDecodeResult r = Read(band.data(), row * std::size_t(n)); !r.IsOk()) return r;
            for (int i = 0; i < n; ++i) {
                ToBgra(native.samples, band.data() + row * std::size_t(i), rows[std::size_t(i)], width);
                Finish(rows[std::size_t(i)], width, colour, straight);
                if (reduce) reduce->AddRow(rows[std::size_t(i)]);
            }
            if (upright) upright->Put(rows.data(), n);
            if (!ReportWorkProgress(y + n, height)) return TDecodeResult::Cancelled();
        }
        if (reduce) {
            reduce->Finish();
            img = Upright(img, orientation);
        }
        Out = img;
        Opaque = !HasAlpha(native.samples);
        return TDecodeResult::Ok();
    }

private:
    TDecodeResult Read(void* Buffer, std::size_t Size)
    {
        switch (child_.Read(Buffer, Size)) {
        case TForkedWork::TRead::Ok: return TDecodeResult::Ok();
        case TForkedWork::TRead::Unwanted: return TDecodeResult::Cancelled();
        case TForkedWork::TRead::Ended: break;
        }
        return TDecodeResult::Failed(std::string(JpegXrStopped) + " (" + child_.Ending() + ")");
    }

    std::string Text()
    {
        std::uint32_t n = 0;
        if (!Read(&n, sizeof n).IsOk() || n > (1u << 16)) return {};
        std::string text(n, '\0');
        return Read(text.data(), n).IsOk() ? text : std::string();
    }

    // The child's reason, with jxrlib's printed words after it.
    TDecodeResult Failure()
    {
        std::string why = Text();
        if (why.empty()) why = JpegXrDamaged;
        if (const std::string said = Text(); !said.empty()) why += " (jxrlib: " + said + ")";
        return TDecodeResult::Failed(why);
    }

    TForkedWork& child_;
};

} // namespace

bool IsJpegXr(const std::uint8_t* Data, std::size_t Size)
{
    return Size >= 4 && Data[0] == 'I' && Data[1] == 'I' && Data[2] == 0xBC && Data[3] == 0x01;
}

TDecodeResult DecodeJpegXr(const QByteArray& Data, QImage& Out)
{
    QByteArray data = Data;
    if (!SafeContainer(data)) return TDecodeResult::Failed(JpegXrBadContainer);
    TForkedWork child([&data](int Output) { return DecodeInChild(data, Output); });
    if (!child.Started()) return TDecodeResult::Failed(JpegXrNoProcess);
    QImage img;
    bool opaque = false;
    const TDecodeResult result = TReceiver(child).Run(img, opaque);
    if (!result.IsOk()) return result;
    Out = img;
    if (opaque) SetKnownOpaque(Out);
    return result;
}
