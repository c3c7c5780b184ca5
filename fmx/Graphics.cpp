#include "Graphics.h"

#include "Consts.h"
#include "ImageCodecs.h"
#include "qt/BusyCursor.h"
#include "qt/PixelBuffer.h"
#include "qt/QtString.h"
#include "qt/ReplacingFile.h"

#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// RAII file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

String SystemReason(int err) { return String(std::strerror(err)); }

// A file's bytes. A large regular file is read into memory that huge pages can back: on these
// machines the first touch of ordinary pages costs several times more than reading the file.
struct TFileBytes {
    std::unique_ptr<char, TFreeLargeBuffer> memory;
    QByteArray data;
};

[[noreturn]] void CannotOpen(const String& FileName, int err)
{
    throw EFOpenError(Format(SFOpenErrorEx, {FileName, SystemReason(err)}));
}

TFileBytes ReadWholeFile(const String& FileName)
{
    const std::string path = FileNameToBytes(FileName);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0) CannotOpen(FileName, errno);
    if (::fstat(fd.get(), &st) != 0) CannotOpen(FileName, errno);
    if (S_ISDIR(st.st_mode)) CannotOpen(FileName, EISDIR);
    auto readSome = [&](char* into, std::size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd.get(), into, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) CannotOpen(FileName, errno);
        }
    };
    TFileBytes file;
    std::size_t have = 0;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        file.memory = NewLargeBuffer(size);
        if (file.memory) {
            while (have < size) {
                const std::size_t n = readSome(file.memory.get() + have, size - have);
                if (n == 0) break;
                have += n;
            }
            file.data = QByteArray::fromRawData(file.memory.get(), static_cast<qsizetype>(have));
            if (have < size) return file;
        }
    }
    // Anything that is not a plain file of known size, or a file that grew while it was read.
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = readSome(buf, sizeof buf);
        if (n == 0) break;
        file.data.append(buf, static_cast<qsizetype>(n));   // detaches from the buffer above, if any
    }
    return file;
}

// Image as 32-bit premultiplied BGRA, the pixels of every bitmap and surface.
QImage InBitmapFormat(const QImage& image)
{
    return image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {}
TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_->width(); }
int TBitmap::Height() const { return image_->height(); }
bool TBitmap::IsEmpty() const { return image_->isNull(); }
const QImage& TBitmap::Image() const { return *image_; }

void TBitmap::SetImage(const QImage& image)
{
    *image_ = InBitmapFormat(image);
    if (OnChange) OnChange(this);
}

void TBitmap::LoadFromFile(const String& FileName)
{
    const TBusyCursor busy;
    const TFileBytes file = ReadWholeFile(FileName);
    QImage img = DecodeImage(file.data, FileName);
    if (img.isNull())
        throw EBitmapLoadingFailed(Format(SBitmapLoadingFailed, {FileName}));
    SetImage(img);
}

void TBitmap::SaveToFile(const String& FileName, const TBitmapCodecSaveParams* SaveParams) const
{
    const TImageFormat format = EncoderForFileName(FileName);
    if (format == TImageFormat::Unknown)
        throw EBitmapSavingFailed(Format(SBitmapSavingFailed, {FileName}));
    // An empty bitmap has nothing to save: no file, no error.
    if (IsEmpty()) return;
    const TBusyCursor busy;
    TReplacingFile file(FileName);
    const int quality = SaveParams ? SaveParams->Quality : DefaultJpegQuality;
    if (!EncodeImage(*image_, format, quality, file) && file.WriteError() == 0)
        throw EBitmapSavingFailed(Format(SBitmapSavingFailed, {FileName}));
    file.Commit();   // reports a failed write as well
}

void TBitmap::Assign(TPersistent* Source)
{
    if (!Source) {
        SetImage(QImage());
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        SetImage(b->Image());
        return;
    }
    if (auto* surface = dynamic_cast<TBitmapSurface*>(Source)) {
        SetImage(FitBitmapSize(surface->Image()));
        return;
    }
    TPersistent::Assign(Source);
}

TBitmapSurface::TBitmapSurface() : image_(std::make_unique<QImage>()) {}
TBitmapSurface::~TBitmapSurface() = default;

int TBitmapSurface::Width() const { return image_->width(); }
int TBitmapSurface::Height() const { return image_->height(); }
const QImage& TBitmapSurface::Image() const { return *image_; }

void TBitmapSurface::SetImage(const QImage& image)
{
    *image_ = InBitmapFormat(image);
}
