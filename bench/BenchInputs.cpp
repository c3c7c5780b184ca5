/*
 * Builds a set of large test pictures once, keeps them on disk, and turns timed calls into lines
 * of a comparison table. PrepareInputs takes its photograph from an unpacked package or falls back
 * to a picture computed from hashed noise, then saves it as JPEG, as PNG and as a mirrored mosaic.
 * BenchPhoto reads the PNG back, so PrepareInputs has to come first. On the timing side,
 * MeasurePaired collects TimeMs results, StatsOf condenses them, and PrintPaired formats them
 * through Range.
 */
#include "BenchInputs.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kW = 6000, kH = 4000;

bool Save(const QImage& Img, const QString& Path, const char* Format, int Quality)
{
    QImageWriter w(Path + ".part", Format);
    w.setQuality(Quality);
    return w.write(Img) && QFile::rename(Path + ".part", Path);
}

// The largest camera photograph the package ships, if it can be had.
QString PackagePhoto(const QString& Folder)
{
    const QString root = Folder + "/lomiri-wallpapers";
    if (!QDir(root).exists()) {
        std::printf("Fetching lomiri-wallpapers-20.04 into %s\n", qPrintable(Folder));
        const QString cmd = QString("cd '%1' && apt-get download lomiri-wallpapers-20.04 >/dev/null 2>&1 && "
                                    "dpkg -x lomiri-wallpapers-20.04_*.deb '%2' && rm -f lomiri-wallpapers-20.04_*.deb")
                                .arg(Folder, root);
        // The folder's existence is what marks the package as unpacked, so a failed step removes
        // it and the next run tries again.
        if (std::system(cmd.toLocal8Bit().constData()) != 0) QDir(root).removeRecursively();
    }
    // Kleiber by Lukas Baubkus: a 6028 x 3391 camera photograph.
    const QString kleiber = root + "/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg";
    return QFileInfo::exists(kleiber) ? kleiber : QString();
}

// Unsigned arithmetic wraps modulo 2^32, so equal arguments give equal values and the generated
// picture is the same on every run.
quint32 Hash(quint32 x, quint32 y, quint32 seed)
{
    quint32 h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15; h *= 0x2C1B3C6Du; h ^= h >> 12; h *= 0x297A2D39u; h ^= h >> 15;
    return h;
}

// Smooth value noise in [0, 1) with cells of Cell pixels.
float Noise(int x, int y, int Cell, quint32 Seed)
{
    const int cx = x / Cell, cy = y / Cell;
    const float fx = static_cast<float>(x % Cell) / Cell, fy = static_cast<float>(y % Cell) / Cell;
    auto v = [&](int i, int j) { return (Hash(cx + i, cy + j, Seed) & 0xFFFF) / 65536.0f; };
    // Smoothstep flattens the blend at cell borders, so the grid doesn't show as creases. With
    // Cell 700, x = 175 gives fx = 0.25 and sx = 0.15625.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    return (v(0, 0) * (1 - sx) + v(1, 0) * sx) * (1 - sy) + (v(0, 1) * (1 - sx) + v(1, 1) * sx) * sy;
}

// A picture with the kind of detail a photograph has at every scale: smooth areas, texture,
// edges and sensor noise (a plain gradient compresses and decodes unlike a photograph).
QImage GeneratedPhoto()
{
    QImage img(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kW; ++x) {
            float c[3];
            for (int ch = 0; ch < 3; ++ch) {
                // The weights add up to 1, keeping v within the noise's own range. Each channel
                // and scale has its own seed, while the shapes below use seed 99 for all channels
                // so that their edges coincide.
                float v = 0.5f * Noise(x, y, 700, ch) + 0.25f * Noise(x, y, 90, ch + 3) +
                          0.15f * Noise(x, y, 12, ch + 6) + 0.1f * Noise(x, y, 3, ch + 9);
                if (Noise(x, y, 400, 99) > 0.55f) v = 0.8f * v + 0.2f;   // hard-edged shapes
                // Adds at most 0.03 either way, which can leave the range 0 to 1; hence the clamp
                // before scaling to a byte.
                v += ((Hash(x, y, ch + 20) & 0xFF) / 255.0f - 0.5f) * 0.06f;
                c[ch] = std::clamp(v, 0.0f, 1.0f) * 255.0f;
            }
            line[x] = qRgb(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]));
        }
    }
    return img;
}

// A 6028 x 3391 source becomes 7110 x 4000, and the crop then starts at x = 555. An unreadable
// file gives a null image, which makes the caller generate one.
QImage FromPackage(const QString& Path)
{
    QImage src(Path);
    if (src.isNull()) return {};
    // Scale to cover 6000 x 4000, then crop the middle.
    const QImage scaled = src.scaled(kW, kH, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - kW) / 2, (scaled.height() - kH) / 2, kW, kH)
        .convertToFormat(QImage::Format_RGB32);
}

// Mirroring makes neighbouring copies meet at identical pixels, so the seams add no artificial
// edges.
QImage Mosaic(const QImage& Photo)
{
    QImage big(2 * kW, 2 * kH, QImage::Format_RGB32);
    QPainter p(&big);
    p.drawImage(0, 0, Photo);
    p.drawImage(kW, 0, Photo.mirrored(true, false));
    p.drawImage(0, kH, Photo.mirrored(false, true));
    p.drawImage(kW, kH, Photo.mirrored(true, true));
    return big;
}

} // namespace

QString CacheFolder(int argc, char** argv)
{
    // Stopping one short of the end guarantees a value after the option; a trailing "--cache"
    // falls through to the default folder.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString(argv[i]) == "--cache") return QString::fromLocal8Bit(argv[i + 1]);
    return QDir::homePath() + "/.cache/lumenfold-bench";
}

BenchInputs PrepareInputs(const QString& Folder)
{
    QDir().mkpath(Folder);
    BenchInputs in;
    in.jpeg24 = Folder + "/photo-6000x4000.jpg";
    in.png24 = Folder + "/photo-6000x4000.png";
    in.jpeg96 = Folder + "/mosaic-12000x8000.jpg";
    const QString sourceNote = Folder + "/source.txt";
    if (!QFileInfo::exists(in.jpeg24) || !QFileInfo::exists(in.png24) || !QFileInfo::exists(in.jpeg96)) {
        QImage photo;
        QString source = "generated";
        if (const QString pkg = PackagePhoto(Folder); !pkg.isEmpty()) {
            photo = FromPackage(pkg);
            source = "lomiri-wallpapers-20.04: Kleiber_by_Lukas_Baubkus.jpg (6028x3391), scaled to cover and cropped";
        }
        if (photo.isNull()) {
            std::printf("The package is unavailable: generating a picture instead\n");
            photo = GeneratedPhoto();
        }
        std::printf("Writing the inputs into %s\n", qPrintable(Folder));
        if (!Save(photo, in.jpeg24, "jpeg", 90) || !Save(photo, in.png24, "png", -1) ||
            !Save(Mosaic(photo), in.jpeg96, "jpeg", 90)) {
            std::fprintf(stderr, "Cannot write the inputs into %s\n", qPrintable(Folder));
            std::exit(1);
        }
        // The note lets later runs, which skip this block, still report the origin. This f closes
        // with the block, before the file is reopened for reading.
        QFile f(sourceNote);
        if (f.open(QIODevice::WriteOnly)) f.write(source.toUtf8());
    }
    QFile f(sourceNote);
    in.source = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : "unknown";
    return in;
}

QImage BenchPhoto(const BenchInputs& In)
{
    QImageReader r(In.png24);
    // This limit is static: lifting it affects every later image read in the process.
    QImageReader::setAllocationLimit(0);
    return r.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

double TimeMs(const std::function<void()>& Work)
{
    const auto t0 = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Taking v by value leaves the caller's order intact through the sort. An even count averages the
// middle two: 1, 2, 4, 9 gives 3. An empty set gives zeros.
Stats StatsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

Paired MeasurePaired(int Rounds, const std::function<void()>& Ours, const std::function<void()>& Reference)
{
    Ours();
    Reference();
    std::vector<double> a, b, r;
    for (int i = 0; i < Rounds; ++i) {
        // Alternate which side goes first, so neither always runs on a warmer cache.
        double ta, tb;
        if (i % 2) {
            tb = TimeMs(Reference);
            ta = TimeMs(Ours);
        } else {
            ta = TimeMs(Ours);
            tb = TimeMs(Reference);
        }
        a.push_back(ta);
        b.push_back(tb);
        // The median of these ratios is not the ratio of the medians: 10, 12, 30 against 5, 12, 10
        // gives 2 here, but 1.2 from the medians.
        r.push_back(ta / tb);
    }
    return {StatsOf(a), StatsOf(b), StatsOf(r)};
}

// With one decimal, a median of 12.34 between 11 and 15.06 becomes "12.3 [11.0-15.1]".
std::string Range(const Stats& S, int Decimals)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*f [%.*f-%.*f]", Decimals, S.median, Decimals, S.min, Decimals, S.max);
    return buf;
}

// Column widths must match PrintPaired, where "<=" and six characters fill the eight of "target".
void PrintHeader()
{
    std::printf("%-44s %-24s %-24s %-20s %-8s %s\n", "work", "ours ms: median [range]", "reference ms", "ratio",
                "target", "met");
}

void PrintPaired(const char* Name, const Paired& P, double Target)
{
    // The unrounded median decides: 1.104 against a target of 1.1 prints as 1.10 and still says
    // NO.
    std::printf("%-44s %-24s %-24s %-20s <=%-6.2f %s\n", Name, Range(P.ours).c_str(), Range(P.reference).c_str(),
                Range(P.ratio, 2).c_str(), Target, P.ratio.median <= Target ? "yes" : "NO");
    std::fflush(stdout);
}
