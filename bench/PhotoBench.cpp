// Opening and saving big photographs: TBitmap::LoadFromFile beside libjpeg-turbo's and libpng's
// own whole-file decodes of the same files, and TBitmap::SaveToFile as PNG beside Qt's PNG writer
// with its defaults; each printed as a ratio against its target.
// Run: bench/photo_bench [--cache DIR]
#include "BenchInputs.h"
#include "fmx/Graphics.h"
#include "fmx/os/SpareBuffers.h"
#include "samples/SampleProfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <jpeglib.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray ReadFile(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(Path));
        std::exit(1);
    }
    return f.readAll();
}

// A buffer that has been written once, so the reference pays no page faults.
struct Touched {
    std::vector<unsigned char> bytes;
    explicit Touched(std::size_t n) : bytes(n, 1) {}
};

// The reference for JPEG: the whole file read, then tjDecompress2 into a caller's buffer.
void TurboDecode(const QString& Path, Touched& Out)
{
    const QByteArray data = ReadFile(Path);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(data.constData());
    if (tjDecompressHeader3(tj, src, static_cast<unsigned long>(data.size()), &w, &h, &sub, &cs) != 0 ||
        static_cast<std::size_t>(w) * h * 4 > Out.bytes.size() ||
        tjDecompress2(tj, src, static_cast<unsigned long>(data.size()), Out.bytes.data(), w, w * 4, h, TJPF_BGRA, 0) != 0) {
        std::fprintf(stderr, "tjDecompress2: %s\n", tjGetErrorStr2(tj));
        std::exit(1);
    }
    tjDestroy(tj);
}

struct MemoryReader {
    const QByteArray& data;
    qsizetype at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->at + static_cast<qsizetype>(n) > r->data.size()) png_error(png, "short file");
    std::memcpy(out, r->data.constData() + r->at, n);
    r->at += static_cast<qsizetype>(n);
}

// The reference for PNG: the whole file read, then libpng's rows one by one, as stored.
void LibpngDecode(const QString& Path)
{
    const QByteArray data = ReadFile(Path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{data};
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "libpng failed on %s\n", qPrintable(Path));
        std::exit(1);
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    const png_uint_32 h = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// A copy of the JPEG at Path with Segment (marker, then payload) put right after its start
// marker, written to the temporary folder as Name.
QString JpegWithSegment(const QString& Path, int Marker, const QByteArray& Payload, const char* Name)
{
    const QByteArray jpeg = ReadFile(Path);
    const int length = static_cast<int>(Payload.size()) + 2;
    const QByteArray segment = QByteArray(1, '\xFF') + char(Marker) + char(length >> 8) + char(length & 0xFF) + Payload;
    const QString out = QDir::tempPath() + "/" + Name;
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg.left(2) + segment + jpeg.mid(2)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        std::exit(1);
    }
    return out;
}

// An Exif block holding only the orientation.
QByteArray ExifWithOrientation(int Orientation)
{
    QByteArray b("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
    b += char(0), b += char(Orientation), b += QByteArray(6, '\0');
    return b;
}

// A 20000 x 20000 JPEG (quality 90) of Photo tiled with its mirror images, written a row at a
// time into Folder once and kept there.
QString HugeJpeg(const QString& Folder, const QImage& Photo)
{
    constexpr JDIMENSION kSide = 20000;
    const QString path = Folder + "/tiles-20000x20000.jpg";
    if (QFileInfo::exists(path)) return path;
    std::printf("Writing %s\n", qPrintable(path));
    const QString part = path + ".part";
    FILE* out = std::fopen(QFile::encodeName(part).constData(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(part));
        std::exit(1);
    }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    const int w = Photo.width(), h = Photo.height();
    const auto mirrored = [](JDIMENSION at, int size) {
        const int t = static_cast<int>(at % static_cast<JDIMENSION>(2 * size));
        return t < size ? t : 2 * size - 1 - t;
    };
    std::vector<JSAMPLE> row(std::size_t{kSide} * 3);
    while (c.next_scanline < kSide) {
        const auto* line = reinterpret_cast<const QRgb*>(Photo.constScanLine(mirrored(c.next_scanline, h)));
        for (JDIMENSION x = 0; x < kSide; ++x) {
            const QRgb p = line[mirrored(x, w)];
            row[x * 3] = static_cast<JSAMPLE>(qRed(p)), row[x * 3 + 1] = static_cast<JSAMPLE>(qGreen(p));
            row[x * 3 + 2] = static_cast<JSAMPLE>(qBlue(p));
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
    QFile::rename(part, path);
    return path;
}

void Load(const QString& Path, int W, int H)
{
    TBitmap b;
    b.LoadFromFile(String(Path.toStdString()));
    if (b.Width() != W || b.Height() != H) {
        std::fprintf(stderr, "%s loaded as %d x %d\n", qPrintable(Path), b.Width(), b.Height());
        std::exit(1);
    }
}

long StatusKiB(const char* Key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(Key)) return line.mid(static_cast<qsizetype>(std::strlen(Key))).trimmed().split(' ')[0].toLong();
    return -1;
}

// Peak memory a load adds to the process, in KiB, measured in a child process: the peak is
// reset just before the load and read just after.
long PeakOfLoad(const QString& Path, int W, int H)
{
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Buffers the parent kept from its own loads would serve this one with pages already
        // counted: the load starts from none, as a fresh process does.
        TSpareBuffers::Shared().Clear();
        QFile clear("/proc/self/clear_refs");
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        clear.close();
        const long before = StatusKiB("VmRSS:");
        Load(Path, W, H);
        const long added = StatusKiB("VmHWM:") - before;
        (void)!write(pipeFd[1], &added, sizeof added);
        _exit(0);
    }
    close(pipeFd[1]);
    long added = -1;
    if (read(pipeFd[0], &added, sizeof added) != sizeof added) added = -1;
    close(pipeFd[0]);
    waitpid(pid, nullptr, 0);
    return added;
}

// The first write to every page of a fresh buffer, in milliseconds, with and without huge pages.
double FirstTouchMs(std::size_t Bytes, bool Huge)
{
    constexpr std::size_t kHuge = 2u << 20;
    void* p = std::aligned_alloc(kHuge, (Bytes + kHuge - 1) / kHuge * kHuge);
    madvise(p, Bytes, Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    const double ms = TimeMs([&] { std::memset(p, 0, Bytes); });
    std::free(p);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchInputs in = PrepareInputs(CacheFolder(argc, argv));
    std::printf("inputs: %s\n        %s, %s, %s\n\n", qPrintable(in.source), qPrintable(in.jpeg24), qPrintable(in.png24),
                qPrintable(in.jpeg96));

    PrintHeader();
    {
        Touched out(6000u * 4000u * 4u);
        PrintPaired("open 6000x4000 JPEG, untagged / tjDecompress2",
                    MeasurePaired(9, [&] { Load(in.jpeg24, 6000, 4000); }, [&] { TurboDecode(in.jpeg24, out); }), 1.2);
        const QString profiled = JpegWithSegment(in.jpeg24, 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + WideGamutProfile(),
                                                 "lumenfold-bench-profiled.jpg");
        PrintPaired("open 6000x4000 JPEG, wide-gamut profile / tjDecompress2",
                    MeasurePaired(9, [&] { Load(profiled, 6000, 4000); }, [&] { TurboDecode(profiled, out); }), 1.5);
        const QString turned = JpegWithSegment(in.jpeg24, 0xE1, ExifWithOrientation(6), "lumenfold-bench-turned.jpg");
        PrintPaired("open 6000x4000 JPEG, Exif orientation 6 / tjDecompress2",
                    MeasurePaired(9, [&] { Load(turned, 4000, 6000); }, [&] { TurboDecode(turned, out); }), 1.2);
        QFile::remove(profiled);
        QFile::remove(turned);
    }
    {
        Touched out(12000u * 8000u * 4u);
        PrintPaired("open 12000x8000 JPEG to fit / tjDecompress2", MeasurePaired(5, [&] { Load(in.jpeg96, 8192, 5461); },
                                                                                   [&] { TurboDecode(in.jpeg96, out); }),
                    1.5);
    }
    {
        // Reduced anyway, the picture decodes at half its size (libjpeg's DCT scaling): the
        // reference decodes every pixel. Decoded whole instead, and reduced beside the decoding,
        // ours takes about 0.85 of the reference: the target lies between.
        const QString huge = HugeJpeg(CacheFolder(argc, argv), BenchPhoto(in));
        Touched out(20000u * 20000u * 4u);
        PrintPaired("open 20000x20000 JPEG to fit / tjDecompress2 of it whole",
                    MeasurePaired(3, [&] { Load(huge, 8192, 8192); }, [&] { TurboDecode(huge, out); }), 0.72);
    }
    PrintPaired("open 6000x4000 PNG / libpng rows", MeasurePaired(9, [&] { Load(in.png24, 6000, 4000); },
                                                                   [&] { LibpngDecode(in.png24); }),
                1.0);

    {
        TBitmap bitmap;
        bitmap.SetImage(BenchPhoto(in));
        const QString ours = QDir::tempPath() + "/lumenfold-bench-ours.png";
        const QString qt = QDir::tempPath() + "/lumenfold-bench-qt.png";
        PrintPaired("save 6000x4000 opaque PNG / Qt's PNG writer",
                    MeasurePaired(3, [&] { bitmap.SaveToFile(String(ours.toStdString())); },
                                  [&] { QImageWriter(qt, "png").write(bitmap.Image()); }),
                    0.2);
        const qint64 oursBytes = QFileInfo(ours).size(), qtBytes = QFileInfo(qt).size();
        std::printf("  saved sizes: ours %lld bytes, Qt's %lld bytes; not larger: %s\n", oursBytes, qtBytes,
                    oursBytes <= qtBytes ? "yes" : "NO");
        QFile::remove(ours);
        QFile::remove(qt);
    }

    std::printf("\n");
    std::vector<double> peaks;
    for (int i = 0; i < 3; ++i) peaks.push_back(static_cast<double>(PeakOfLoad(in.jpeg96, 8192, 5461)) / 1024);
    const double picture = 8192.0 * 5461 * 4 / (1 << 20);
    const Stats peak = StatsOf(peaks);
    std::printf("peak memory of the 12000x8000 open: %s MiB over the baseline; picture %.1f MiB; ratio %.2f "
                "(target < 1.30) %s\n",
                Range(peak).c_str(), picture, peak.max / picture, peak.max / picture < 1.3 ? "yes" : "NO");

    std::vector<double> huge, plain;
    for (int i = 0; i < 5; ++i) {
        huge.push_back(FirstTouchMs(96u << 20, true));
        plain.push_back(FirstTouchMs(96u << 20, false));
    }
    std::printf("first touch of a fresh 96 MiB buffer: %s ms with huge pages, %s ms without\n",
                Range(StatsOf(huge)).c_str(), Range(StatsOf(plain)).c_str());
    return 0;
}
