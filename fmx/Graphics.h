// Bitmaps: 32-bit premultiplied BGRA pixels, loaded and saved through the codecs.
#pragma once

#include "fmx/Classes.h"
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/imaging/PixelBuffer.h"

#include <memory>

class QImage;

// Options for saving a bitmap.
struct TBitmapCodecSaveParams {
    int Quality = DefaultJpegQuality;   // 1 to 100, for JPEG
};

class TBitmap : public TPersistent {
public:
    TBitmap();
    ~TBitmap() override;

    int Width() const;
    int Height() const;
    bool IsEmpty() const;

    // Loads the first picture of the file; throws EFOpenError when the file cannot be opened
    // and EBitmapLoadingFailed when its data cannot be decoded. The bitmap is unchanged after
    // either failure.
    void LoadFromFile(const String& FileName);

    // Copies a TBitmap, or a TBitmapSurface (scaled down to fit MaxBitmapSize, keeping its
    // proportions); null empties the bitmap. The source is left as it is.
    // Writes the bitmap at its own pixel size in the format that the name's extension chooses
    // (EncoderForExtension); no SaveParams means the encoders' defaults. Throws
    // EBitmapSavingFailed, touching no file, when the extension has no encoder; an empty bitmap
    // writes nothing and throws nothing. EFCreateError when the file cannot be created or written, and
    // EBitmapSavingFailed when the encoder fails. An existing file of that name is replaced
    // only by a complete new one: after any failure it is as it was, and no partial file is left.
    void SaveToFile(const String& FileName, const TBitmapCodecSaveParams* SaveParams = nullptr) const;

    void Assign(TPersistent* Source) override;

    // Raised after the size or the pixels changed.
    TNotifyEvent OnChange;

    // The pixels, for the framework's painting and codecs.
    const QImage& Image() const;
    void SetImage(const QImage& image);

private:
    std::unique_ptr<QImage> image_;
};

// A picture's pixels outside any control, in the bitmap's layout (32-bit premultiplied BGRA).
// Owned by whoever asked for it; a bitmap takes its pixels through Assign.
class TBitmapSurface : public TPersistent {
public:
    TBitmapSurface();
    ~TBitmapSurface() override;

    int Width() const;
    int Height() const;

    const QImage& Image() const;
    void SetImage(const QImage& image);

private:
    std::unique_ptr<QImage> image_;
};
