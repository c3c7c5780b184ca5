/*
 * Keeps a picture's pixels in a QImage and moves them between files, surfaces and bitmaps. Loading
 * and saving do their file and codec work inside RunLongWork, while the bitmap's own pixels change
 * through SetImage on the calling thread, which then raises OnChange. File errors and codec errors
 * leave as different exception types, and a cancelled job leaves as EAbort.
 */
#include "fmx/Graphics.h"

#include "fmx/Consts.h"
#include "fmx/Platform.h"
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/os/ReplacingFile.h"
#include "fmx/os/WholeFile.h"
#include "fmx/os/WorkProgress.h"
#include "fmx/qt/BusyCursor.h"

#include <QByteArray>
#include <QImage>

#include <cstring>
#include <system_error>

namespace {

String SystemReason(const std::system_error& e) { return String(std::strerror(e.code().value())); }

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
    const std::string path = FileNameToBytes(FileName);
    // Filled by the work through a reference, which holds because RunLongWork returns only after
    // the work has ended.
    QImage img;
    // Read and decoded away from the windows' thread; the bitmap changes only here, afterwards.
    RunLongWork(Format(SLoadingProgress, {ExtractFileName(FileName)}), [&] {
        TFileBytes file;
        try {
            file = ReadWholeFile(path);
        } catch (const std::system_error& e) {
            throw EFOpenError(Format(SFOpenErrorEx, {FileName, SystemReason(e)}));
        } catch (const TNotAFile&) {
            throw EFOpenError(Format(SFOpenErrorEx, {FileName, SNotAFile}));
        }
        img = DecodeImage(file.Data, path);
        // Tested before the null check below, so a cancelled load ends as EAbort, which the
        // application's handler passes over without a message, and not as a failed decode.
        if (!WorkStillWanted()) throw EAbort(SOperationAborted);
    });
    if (img.isNull())
        throw EBitmapLoadingFailed(Format(SBitmapLoadingFailed, {FileName}));
    // Reached only on success: each throw above leaves the old pixels in place and OnChange
    // unraised.
    SetImage(img);
}

void TBitmap::SaveToFile(const String& FileName, const TBitmapCodecSaveParams* SaveParams) const
{
    // The format is settled before the empty check, so even an empty bitmap throws for an
    // extension without an encoder.
    const TImageFormat format = EncoderForExtension(ExtractFileExt(FileName).ToUtf8());
    if (format == TImageFormat::Unknown)
        throw EBitmapSavingFailed(Format(SBitmapSavingFailed, {FileName}));
    // An empty bitmap has nothing to save: no file, no error.
    if (IsEmpty()) return;
    const TBusyCursor busy;
    // A QImage copy shares its pixels until one side is written to, so this costs little and keeps
    // the picture steady if the bitmap gets another image during the save.
    const QImage picture = *image_;
    const int quality = SaveParams ? SaveParams->Quality : DefaultJpegQuality;
    RunLongWork(Format(SSavingProgress, {ExtractFileName(FileName)}), [&] {
        try {
            TReplacingFile file(FileNameToBytes(FileName));
            const bool encoded = EncodeImage(picture, format, quality, file);
            // Given up: the temporary file goes, the target stays as it was.
            if (!WorkStillWanted()) throw EAbort(SOperationAborted);
            // An encoder can fail just because the device did. With a write error recorded,
            // control goes on to Commit, whose system_error becomes EFCreateError with the
            // system's reason; without one, the encoder itself is to blame.
            if (!encoded && file.WriteError() == 0)
                throw EBitmapSavingFailed(Format(SBitmapSavingFailed, {FileName}));
            file.Commit();   // reports a failed write as well
        } catch (const std::system_error& e) {
            throw EFCreateError(Format(SFCreateErrorEx, {FileName, SystemReason(e)}));
        }
    });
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
        // A surface may exceed MaxBitmapSize, so it is fitted first; pixels from another bitmap
        // are taken at their own size.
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
