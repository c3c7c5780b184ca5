// Bitmaps: 32-bit premultiplied BGRA pixels, loaded and saved through the codecs.
#pragma once

#include "Classes.h"

#include <memory>

class QImage;

// The largest side of a bitmap; larger pictures are scaled down to fit at load.
inline constexpr int MaxBitmapSize = 8192;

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

    void Assign(TPersistent* Source) override;

    // Raised after the size or the pixels changed.
    TNotifyEvent OnChange;

    // The pixels, for the framework's painting and codecs.
    const QImage& Image() const;
    void SetImage(const QImage& image);

private:
    std::unique_ptr<QImage> image_;
};
