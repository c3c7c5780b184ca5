// A camera's raw file as LibRaw reads and develops it, from the bytes in memory. What LibRaw says
// while it works is gathered instead of printed; while it develops, it reports its stages to the
// thread's TWorkProgress and stops when the work is no longer wanted.
#pragma once

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TRawFile {
public:
    // Opens and identifies Data, which must stay in place while the file lives.
    TRawFile(const std::uint8_t* Data, std::size_t Size);
    ~TRawFile();
    TRawFile(const TRawFile&) = delete;
    TRawFile& operator=(const TRawFile&) = delete;

    // Developing reports to the thread's progress up to DevelopedProgress of ProgressTotal;
    // taking the pixels out is the rest.
    static constexpr std::int64_t ProgressTotal = 1000, DevelopedProgress = 900;

    // LibRaw's status of the last step (0 when it succeeded; LIBRAW_* codes otherwise).
    int Status() const { return status_; }

    // LibRaw knows the data as a camera's sensor data: DNG, a raw format of its own, or a TIFF
    // structure whose sensor data is not simply an ordinary greyscale picture. LibRaw takes any
    // uncompressed greyscale TIFF with a maker's name for a camera's mosaic; such a file is an
    // ordinary picture (a scan, a black-and-white export) and stays with the TIFF reader.
    bool IsCameraRaw() const;

    // The size of the sensor's picture as stored, before it is turned upright.
    QSize StoredSize() const;

    // Develops the sensor data as LibRaw's dcraw emulation does with the camera's white balance
    // (dcraw_emu -w): demosaiced, in sRGB, 8 bits a channel, turned upright by the camera's
    // orientation. Half develops at half the size without demosaicing (dcraw_emu -h). False
    // when LibRaw fails (Status says why) or the work was given up (Cancelled).
    bool Develop(bool Half);
    bool Cancelled() const;
    // The developed picture's size and channels (3, or 1 for a monochrome sensor).
    QSize DevelopedSize() const;
    int Channels() const;
    // The developed picture's rows, top to bottom, channels in B, G, R order (or grey), each
    // row Width * Channels bytes. False when LibRaw fails (Status says why).
    bool CopyPixels(std::vector<std::uint8_t>& Out);

    // LibRaw's warnings of damaged data so far.
    int DataErrors() const;
    // What LibRaw said (damaged data, allocations that failed), "; " between messages.
    std::string Messages() const;

private:
    class TLibRaw;
    std::unique_ptr<TLibRaw> raw_;
    int status_ = 0;
};
