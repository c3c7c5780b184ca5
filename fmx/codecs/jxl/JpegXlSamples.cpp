#include "fmx/codecs/jxl/JpegXlSamples.h"

#include "fmx/codecs/ColourProfile.h"
#include "fmx/imaging/HdrTone.h"

#include <jxl/encode.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

bool IsHdr(JxlTransferFunction Transfer)
{
    return Transfer == JXL_TRANSFER_FUNCTION_PQ || Transfer == JXL_TRANSFER_FUNCTION_HLG;
}

bool IsSrgb(const JxlColorEncoding& E)
{
    return (E.color_space == JXL_COLOR_SPACE_GRAY || (E.color_space == JXL_COLOR_SPACE_RGB && E.primaries == JXL_PRIMARIES_SRGB)) &&
           E.white_point == JXL_WHITE_POINT_D65 && E.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The x, y of red, green, blue and white that an encoding names.
std::array<double, 8> Chromaticities(const JxlColorEncoding& E)
{
    std::array<double, 8> c = Bt2020Primaries;
    switch (E.primaries) {
    case JXL_PRIMARIES_SRGB: c = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0, 0}; break;
    case JXL_PRIMARIES_P3: c = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0, 0}; break;
    case JXL_PRIMARIES_CUSTOM:
        c = {E.primaries_red_xy[0], E.primaries_red_xy[1], E.primaries_green_xy[0], E.primaries_green_xy[1],
             E.primaries_blue_xy[0], E.primaries_blue_xy[1], 0, 0};
        break;
    default: break;   // BT.2100's, which are BT.2020's
    }
    switch (E.white_point) {
    case JXL_WHITE_POINT_DCI: c[6] = 0.314, c[7] = 0.351; break;
    case JXL_WHITE_POINT_E: c[6] = c[7] = 1.0 / 3; break;
    case JXL_WHITE_POINT_CUSTOM: c[6] = E.white_point_xy[0], c[7] = E.white_point_xy[1]; break;
    default: c[6] = 0.3127, c[7] = 0.3290; break;
    }
    return c;
}

// The intensity targets encoders record when they are told none: libjxl 0.7's for every picture,
// and PQ's ceiling (newer encoders' for PQ). Neither says anything of the content's peak, which
// is then left to the tone mapping's own assumption; a target between them is the content's.
constexpr float kDefaultTargetNits = 255;
constexpr float kPqCeilingNits = 10000;

// Pixels converted at a time, with their alpha kept aside while the colours convert.
constexpr int kBlock = 256;

} // namespace

TJpegXlSamples::TJpegXlSamples() = default;
TJpegXlSamples::~TJpegXlSamples() = default;

bool TJpegXlSamples::Choose(JxlDecoder* Decoder, const JxlBasicInfo& Info)
{
    alpha_ = Info.alpha_bits != 0;
    JxlColorEncoding original{};
    const bool encoded =
        JxlDecoderGetColorAsEncodedProfile(Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) == JXL_DEC_SUCCESS;
    if (!Info.uses_original_profile && !(encoded && IsHdr(original.transfer_function))) {
        // XYB samples: libjxl converts them to any encoding itself, exactly; sRGB is wanted.
        JxlColorEncoding srgb{};
        JxlColorEncodingSetToSRGB(&srgb, Info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
        JxlDecoderSetPreferredColorProfile(Decoder, &srgb);
    }
    JxlColorEncoding data{};
    if (JxlDecoderGetColorAsEncodedProfile(Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) == JXL_DEC_SUCCESS) {
        if (IsHdr(data.transfer_function)) {
            THdrSource source;
            source.Transfer = data.transfer_function == JXL_TRANSFER_FUNCTION_PQ ? THdrTransfer::Pq : THdrTransfer::Hlg;
            source.Primaries = Chromaticities(data);
            if (Info.intensity_target > kDefaultTargetNits && Info.intensity_target < kPqCeilingNits)
                source.PeakNits = Info.intensity_target;
            hdr_ = std::make_unique<THdrToSdr>(source);
            format_.data_type = JXL_TYPE_UINT16;
            return true;
        }
        if (IsSrgb(data)) return true;
    }
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
        return true;   // no profile to be had: the samples are taken as sRGB
    QByteArray profile(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (JxlDecoderGetColorAsICCProfile(Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<std::uint8_t*>(profile.data()), size) != JXL_DEC_SUCCESS)
        return false;
    auto colour = std::make_unique<TSrgbRows>(profile, TRowKind::OpaqueBgra);
    if (*colour) colour_ = std::move(colour);
    return true;
}

void TJpegXlSamples::ToBitmap(uchar* Samples, uchar* Bgra, int W) const
{
    if (hdr_) {
        hdr_->Convert(reinterpret_cast<const std::uint16_t*>(Samples), 65535, Bgra, W);
        return;
    }
    std::array<uchar, kBlock> alpha;
    for (int from = 0; from < W; from += kBlock) {
        const int n = std::min(kBlock, W - from);
        const uchar* in = Samples + std::size_t(from) * 4;
        uchar* out = Bgra + std::size_t(from) * 4;
        // RGBA to BGRA.
        for (int x = 0; x < n; ++x) {
            std::uint32_t p;
            std::memcpy(&p, in + x * 4, 4);
            p = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
            std::memcpy(out + x * 4, &p, 4);
        }
        if (!alpha_) {
            if (colour_) colour_->Convert(out, out, n);
            continue;
        }
        for (int x = 0; x < n; ++x) alpha[std::size_t(x)] = out[x * 4 + 3];
        if (colour_) colour_->Convert(out, out, n);
        for (int x = 0; x < n; ++x) {
            const int a = alpha[std::size_t(x)];
            uchar* p = out + x * 4;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>((p[c] * a + 127) / 255);
            p[3] = static_cast<uchar>(a);
        }
    }
}
