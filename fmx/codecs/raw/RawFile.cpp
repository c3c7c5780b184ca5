#include "fmx/codecs/raw/RawFile.h"

#include "fmx/os/WorkProgress.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <mutex>
#include <thread>

namespace {

// The most memory LibRaw may take for a file's sensor data: a 200-megapixel sensor at 16 bits
// a sample. A header that claims more fails before anything is read.
constexpr unsigned kLargestSensorDataMiB = 400;

// Each of LibRaw's stages (by the bit that names it) as a share of the developing, as they
// weigh in a 12-megapixel file: reading the data and demosaicing dominate.
constexpr std::array<int, 20> kStageShare = {
    1,  1, 1, 150, 100, 1, 1, 1, 1, 50,   // open .. scale colours
    10, 560, 1, 1, 1, 1, 1, 1, 70, 1,     // pre-interpolate .. stretch
};
constexpr int StagesBefore(std::size_t Stage)
{
    int sum = 0;
    for (std::size_t i = 0; i < Stage && i < kStageShare.size(); ++i) sum += kStageShare[i];
    return sum;
}
constexpr int kAllStages = StagesBefore(kStageShare.size());

// TIFF's photometric interpretations of an ordinary greyscale picture.
constexpr int kMinIsWhite = 0, kMinIsBlack = 1;
constexpr int kUncompressed = 1;

bool StartsWithTiffHeader(const std::uint8_t* d, std::size_t n)
{
    return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                      (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

} // namespace

// LibRaw with what it keeps to itself: the TIFF directory its sensor data comes from, and the
// callbacks through which it speaks and reports.
class TRawFile::TLibRaw final : public LibRaw {
public:
    explicit TLibRaw(bool TiffHeader)
        : LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK),
          tiffHeader_(TiffHeader), progress_(CurrentWorkProgress()), thread_(std::this_thread::get_id())
    {
        set_memerror_handler(&TLibRaw::OutOfMemory, this);
        set_dataerror_handler(&TLibRaw::DamagedData, this);
        imgdata.params.max_raw_memory_mb = kLargestSensorDataMiB;
    }

    // An ordinary greyscale picture that LibRaw would read as a mosaic: a TIFF, not a DNG,
    // whose sensor data is the uncompressed picture of a greyscale directory.
    bool OrdinaryTiff()
    {
        if (!tiffHeader_ || imgdata.idata.dng_version) return false;
        const INT64 at = libraw_internal_data.unpacker_data.data_offset;
        const unsigned count = std::min<unsigned>(libraw_internal_data.identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
        for (unsigned i = 0; i < count; ++i) {
            const tiff_ifd_t& ifd = tiff_ifd[i];
            if (ifd.offset == at)
                return (ifd.phint == kMinIsWhite || ifd.phint == kMinIsBlack) && ifd.comp == kUncompressed;
        }
        return false;
    }

    // From here on LibRaw reports its stages (identifying a file is no work to report).
    void ReportProgress() { set_progress_handler(&TLibRaw::Progress, this); }

    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    std::string Messages() const
    {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    void Say(const std::string& Message)
    {
        const std::lock_guard lock(mutex_);
        if (!messages_.empty()) messages_ += "; ";
        messages_ += Message;
    }

    static void OutOfMemory(void* self, const char*, const char* where)
    {
        static_cast<TLibRaw*>(self)->Say(std::string("LibRaw: cannot allocate memory in ") + (where ? where : "?"));
    }

    static void DamagedData(void* self, const char*, const int offset)
    {
        static_cast<TLibRaw*>(self)->Say(offset < 0 ? std::string("LibRaw: unexpected end of the data")
                                                    : "LibRaw: damaged data at byte " + std::to_string(offset));
    }

    // Stages are reported on the thread that develops; should one come from a thread of
    // LibRaw's own, it only learns whether the work is still wanted. Non-zero stops LibRaw.
    static int Progress(void* self, LibRaw_progress stage, int iteration, int expected)
    {
        auto* raw = static_cast<TLibRaw*>(self);
        if (std::this_thread::get_id() != raw->thread_ || !raw->progress_) return raw->Cancelled() ? 1 : 0;
        const std::size_t index = std::size_t(std::countr_zero(unsigned(stage)));
        int done = StagesBefore(index);
        if (index < kStageShare.size() && expected > 0)
            done += kStageShare[index] * std::clamp(iteration, 0, expected) / expected;
        const std::int64_t developed = std::int64_t(done) * TRawFile::DevelopedProgress / kAllStages;
        if (!raw->progress_->Advance(developed, TRawFile::ProgressTotal))
            raw->cancelled_.store(true, std::memory_order_relaxed);
        return raw->Cancelled() ? 1 : 0;
    }

    bool tiffHeader_;
    TWorkProgress* progress_;
    std::thread::id thread_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::string messages_;
};

TRawFile::TRawFile(const std::uint8_t* Data, std::size_t Size)
    : raw_(std::make_unique<TLibRaw>(StartsWithTiffHeader(Data, Size)))
{
    // LibRaw takes the buffer as writable but only reads it.
    status_ = raw_->open_buffer(const_cast<std::uint8_t*>(Data), Size);
}

TRawFile::~TRawFile() = default;

bool TRawFile::IsCameraRaw() const { return status_ == LIBRAW_SUCCESS && !raw_->OrdinaryTiff(); }

QSize TRawFile::StoredSize() const { return QSize(raw_->imgdata.sizes.width, raw_->imgdata.sizes.height); }

bool TRawFile::Develop(bool Half)
{
    libraw_output_params_t& p = raw_->imgdata.params;
    p.use_camera_wb = 1;    // -w
    p.output_color = 1;     // sRGB
    p.output_bps = 8;
    p.half_size = Half ? 1 : 0;
    raw_->ReportProgress();
    status_ = raw_->unpack();
    if (status_ == LIBRAW_SUCCESS) status_ = raw_->dcraw_process();
    return status_ == LIBRAW_SUCCESS;
}

bool TRawFile::Cancelled() const { return raw_->Cancelled() || status_ == LIBRAW_CANCELLED_BY_CALLBACK; }

QSize TRawFile::DevelopedSize() const
{
    int w = 0, h = 0, colours = 0, bits = 0;
    raw_->get_mem_image_format(&w, &h, &colours, &bits);
    return QSize(w, h);
}

int TRawFile::Channels() const
{
    int w = 0, h = 0, colours = 0, bits = 0;
    raw_->get_mem_image_format(&w, &h, &colours, &bits);
    return colours;
}

bool TRawFile::CopyPixels(std::vector<std::uint8_t>& Out)
{
    const QSize size = DevelopedSize();
    const int stride = size.width() * Channels();
    Out.resize(std::size_t(stride) * std::size_t(size.height()));
    status_ = raw_->copy_mem_image(Out.data(), stride, 1);
    return status_ == LIBRAW_SUCCESS;
}

int TRawFile::DataErrors() const { return raw_->error_count(); }

std::string TRawFile::Messages() const { return raw_->Messages(); }
