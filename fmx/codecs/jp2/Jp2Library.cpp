/*
 * Runs one OpenJPEG decoding over bytes in memory: the library pulls its input through three
 * static callbacks that share one read position, and its messages gather in one string. ReadHeader
 * sets up codec and stream and creates the picture, so it must succeed before LeastResolutions,
 * SetReduce or Decode, which use them unchecked. The caller picks its resolution between
 * ReadHeader and Decode.
 */
#include "fmx/codecs/jp2/Jp2Library.h"

#include <algorithm>
#include <cstring>

namespace {

// The decoding's own threads: the machines the viewer runs on have two cores at least.
constexpr int kThreads = 2;

// The stream's buffer: the library reads through it in pieces of this size.
constexpr OPJ_SIZE_T kStreamBuffer = OPJ_SIZE_T{1} << 20;

} // namespace

// The stream over the bytes: reads past the end give nothing, skips and seeks stop at the end.
OPJ_SIZE_T TJ2kLibraryDecoding::Read(void* Buffer, OPJ_SIZE_T Count, void* User)
{
    auto& b = *static_cast<TBytes*>(User);
    const std::size_t n = std::min<std::size_t>(Count, b.Size - b.At);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (n == 0) return static_cast<OPJ_SIZE_T>(-1);
    std::memcpy(Buffer, b.Data + b.At, n);
    b.At += n;
    return n;
}

OPJ_OFF_T TJ2kLibraryDecoding::Skip(OPJ_OFF_T Count, void* User)
{
    auto& b = *static_cast<TBytes*>(User);
    if (Count < 0) {
        if (static_cast<std::uint64_t>(-Count) > b.At) return -1;
        b.At -= static_cast<std::size_t>(-Count);
        return Count;
    }
    // With 10 bytes left, a skip of 25 moves 10 and returns 10; the next one returns -1.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(Count), b.Size - b.At));
    if (n == 0 && Count > 0) return -1;
    b.At += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL TJ2kLibraryDecoding::Seek(OPJ_OFF_T To, void* User)
{
    auto& b = *static_cast<TBytes*>(User);
    // To may equal Size: the position is then at the end, and the next Read returns -1.
    if (To < 0 || static_cast<std::uint64_t>(To) > b.Size) return OPJ_FALSE;
    b.At = static_cast<std::size_t>(To);
    return OPJ_TRUE;
}

void TJ2kLibraryDecoding::OnMessage(const char* Message, void* Messages)
{
    // The trailing newline goes so that messages join on one line: "a\n" and then "b\n" give "a;
    // b".
    std::string text(Message ? Message : "");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    auto& all = *static_cast<std::string*>(Messages);
    if (text.empty()) return;
    if (!all.empty()) all += "; ";
    all += text;
}

TJ2kLibraryDecoding::TJ2kLibraryDecoding(const QByteArray& Data, bool Container)
    : bytes_{reinterpret_cast<const std::uint8_t*>(Data.constData()), static_cast<std::size_t>(Data.size())},
      codec_(opj_create_decompress(Container ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K))
{
}

TJ2kLibraryDecoding::~TJ2kLibraryDecoding()
{
    // Runs before the members are destroyed; of those the stream goes before the codec, the
    // reverse of their declaration.
    if (image_) opj_image_destroy(image_);
}

bool TJ2kLibraryDecoding::ReadHeader()
{
    if (!codec_) return false;
    // Errors and warnings become the reason; the library's progress notes are dropped.
    opj_set_info_handler(codec_.get(), [](const char*, void*) {}, nullptr);
    // Set before the decoder's setup, so that a failure there already leaves its reason in
    // messages_.
    opj_set_warning_handler(codec_.get(), OnMessage, &messages_);
    opj_set_error_handler(codec_.get(), OnMessage, &messages_);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec_.get(), &parameters)) return false;
    if (opj_has_thread_support()) opj_codec_set_threads(codec_.get(), kThreads);

    // A file under 1 MiB gets a buffer of its own size, an empty one a single byte.
    stream_.reset(opj_stream_create(std::min<OPJ_SIZE_T>(kStreamBuffer, std::max<std::size_t>(bytes_.Size, 1)), OPJ_TRUE));
    if (!stream_) return false;
    opj_stream_set_user_data(stream_.get(), &bytes_, nullptr);
    opj_stream_set_user_data_length(stream_.get(), bytes_.Size);
    opj_stream_set_read_function(stream_.get(), Read);
    opj_stream_set_skip_function(stream_.get(), Skip);
    opj_stream_set_seek_function(stream_.get(), Seek);
    return opj_read_header(stream_.get(), codec_.get(), &image_) && image_;
}

int TJ2kLibraryDecoding::LeastResolutions() const
{
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_.get());
    if (!info) return 1;
    int least = 33;   // the standard's most
    const opj_tile_info_v2_t& tile = info->m_default_tile_info;
    // The component with the fewest levels limits all: 6, 6 and 4 give 4, so the caller reduces by
    // 3 at most.
    for (OPJ_UINT32 c = 0; tile.tccp_info && c < info->nbcomps; ++c)
        least = std::min(least, static_cast<int>(tile.tccp_info[c].numresolutions));
    opj_destroy_cstr_info(&info);
    return std::max(least, 1);
}

bool TJ2kLibraryDecoding::SetReduce(int Reduce)
{
    return Reduce == 0 || opj_set_decoded_resolution_factor(codec_.get(), static_cast<OPJ_UINT32>(Reduce));
}

bool TJ2kLibraryDecoding::Decode(std::uint32_t Y0, std::uint32_t Y1, bool Whole)
{
    // The area stays in full-size coordinates even after SetReduce; without this call the library
    // decodes the whole picture.
    if (!Whole && !opj_set_decode_area(codec_.get(), image_, static_cast<OPJ_INT32>(image_->x0), static_cast<OPJ_INT32>(Y0),
                                       static_cast<OPJ_INT32>(image_->x1), static_cast<OPJ_INT32>(Y1)))
        return false;
    // Data that decodes but fails in the closing step counts as a failure too.
    return opj_decode(codec_.get(), stream_.get(), image_) && opj_end_decompress(codec_.get(), stream_.get());
}

