#include "Graphics.h"

#include "Consts.h"
#include "ImageCodecs.h"
#include "qt/BusyCursor.h"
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

QByteArray ReadWholeFile(const String& FileName)
{
    const std::string path = FileName.ToUtf8();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0)
        throw EFOpenError(Format(SFOpenErrorEx, {FileName, SystemReason(errno)}));
    if (::fstat(fd.get(), &st) != 0)
        throw EFOpenError(Format(SFOpenErrorEx, {FileName, SystemReason(errno)}));
    if (S_ISDIR(st.st_mode))
        throw EFOpenError(Format(SFOpenErrorEx, {FileName, SystemReason(EISDIR)}));
    QByteArray data;
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<qsizetype>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EFOpenError(Format(SFOpenErrorEx, {FileName, SystemReason(errno)}));
        }
        data.append(buf, static_cast<qsizetype>(n));
    }
    return data;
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
    *image_ = image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied
                  ? image
                  : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (OnChange) OnChange(this);
}

void TBitmap::LoadFromFile(const String& FileName)
{
    const TBusyCursor busy;
    const QByteArray data = ReadWholeFile(FileName);
    QImage img = DecodeImage(data, FileName);
    if (img.isNull())
        throw EBitmapLoadingFailed(Format(SBitmapLoadingFailed, {FileName}));
    SetImage(img);
}

void TBitmap::SaveToFile(const String& FileName, const TBitmapCodecSaveParams* SaveParams) const
{
    const TImageFormat format = EncoderForFileName(FileName);
    if (format == TImageFormat::Unknown || IsEmpty())
        throw EBitmapSavingFailed(Format(SBitmapSavingFailed, {FileName}));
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
    *image_ = image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied
                  ? image
                  : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
