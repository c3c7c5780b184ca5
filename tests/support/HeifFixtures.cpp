/*
 * Makes HEIF and AVIF test files by running command-line encoders, reads them back through
 * decoders, and edits their boxes byte by byte. Pictures pass to and from the tools as PNG files
 * in the caller's FixtureDir, under fixed names that later calls overwrite. A failed tool run
 * gives an empty array or a null image, not an exception. The editing functions work on copies and
 * find boxes by searching for their four-letter types, so the caller's bytes stay as they were.
 */
#include "tests/support/HeifFixtures.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdlib>

namespace {

bool Run(const QString& Program, const QStringList& Arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Arguments);
    // Also false when the program could not be started; a run is given one minute.
    if (!p.waitForFinished(60000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 Be32(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uchar>(b[at + i]);
    return v;
}

void PutBe32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

void PutBe16(QByteArray& b, qsizetype at, quint32 v)
{
    b[at] = static_cast<char>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(v & 0xFF);
}

bool Wide(const QImage& Image) { return Image.depth() == 64; }

QString WritePicture(const FixtureDir& Dir, const QString& Name, const QImage& Picture)
{
    const QString path = Dir.Path(Name);
    // Pictures of 64 bits a pixel keep their 16-bit channels in the PNG; others become 8 bits a
    // channel, with alpha only if they had it.
    const QImage stored = Wide(Picture) ? Picture : Picture.convertToFormat(Picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                                       : QImage::Format_RGB32);
    stored.save(path, "png");
    return path;
}

} // namespace

QByteArray EncodedWithTool(const FixtureDir& Dir, const QString& Program, const QStringList& Options, const QImage& Picture,
                           const QString& Extension, const QList<QImage>& MoreFrames)
{
    QStringList arguments = Options;
    arguments << WritePicture(Dir, "source-0.png", Picture);
    for (int i = 0; i < MoreFrames.size(); ++i) arguments << WritePicture(Dir, QString("source-%1.png").arg(i + 1), MoreFrames[i]);
    const QString out = Dir.Path("encoded" + Extension);
    // An output left by an earlier call must not pass for the result of this one.
    QFile::remove(out);
    if (Program == "heif-enc") arguments << "-o";
    arguments << out;
    return Run(Program, arguments) ? ReadAll(out) : QByteArray();
}

QImage DecodedWithTool(const FixtureDir& Dir, const QString& Program, const QByteArray& Bytes, const QString& Extension)
{
    const QString in = Dir.Write("to-decode" + Extension, Bytes), out = Dir.Path("decoded.png");
    QFile::remove(out);
    if (!Run(Program, {in, out})) return {};
    return QImage(out);
}

QByteArray WithSizeClaimed(QByteArray File, quint32 W, quint32 H)
{
    // The match is at the box type, after its 4-byte size. Version and flags follow at +4, width
    // at +8 and height at +12. Every match is changed, so tiles claim the new size too.
    for (qsizetype at = File.indexOf("ispe"); at >= 4; at = File.indexOf("ispe", at + 4)) {
        if (at + 16 > File.size()) break;
        PutBe32(File, at + 8, W);
        PutBe32(File, at + 12, H);
    }
    return File;
}

QByteArray WithGridClaimed(QByteArray File, int Columns, int Rows, int W, int H, int ClaimedColumns, int ClaimedRows,
                           quint16 ClaimedW, quint16 ClaimedH)
{
    QByteArray grid(8, '\0');   // version 0, flags 0 (16-bit sizes), rows - 1, columns - 1, width, height
    grid[2] = static_cast<char>(Rows - 1);
    grid[3] = static_cast<char>(Columns - 1);
    PutBe16(grid, 4, static_cast<quint32>(W));
    PutBe16(grid, 6, static_cast<quint32>(H));
    // The grid is found by its content: 2 columns and 3 rows making 128 x 192 are the bytes 00 00
    // 02 01 00 80 00 C0. Only the first match is changed; with none, the file comes back as it
    // was.
    const qsizetype at = File.indexOf(grid);
    if (at < 0) return File;
    File[at + 2] = static_cast<char>(ClaimedRows - 1);
    File[at + 3] = static_cast<char>(ClaimedColumns - 1);
    PutBe16(File, at + 4, ClaimedW);
    PutBe16(File, at + 6, ClaimedH);
    return File;
}

QByteArray WithGenericBrands(QByteArray File)
{
    // The first box lists its brands from byte 8, and its size ends the walk. Replacing four bytes
    // by four moves no later data, so stored offsets stay right.
    for (qsizetype at = 8; at + 4 <= static_cast<qsizetype>(Be32(File, 0)) && at + 4 <= File.size(); at += 4)
        if (File.mid(at, 4) == "avif" || File.mid(at, 4) == "avis") File.replace(at, 4, "mif1");
    return File;
}

QByteArray TracksOnly(const QByteArray& Sequence)
{
    // The top-level boxes, the "meta" box left out; the chunk offsets ("stco") of the tracks
    // then point that much earlier.
    QByteArray out;
    qsizetype metaSize = 0;
    for (qsizetype at = 0; at + 8 <= Sequence.size();) {
        const qsizetype size = Be32(Sequence, at);
        // A size below 8 cannot cover the box's own header, and a size of 0 would never advance
        // the loop.
        if (size < 8) break;
        if (Sequence.mid(at + 4, 4) == "meta") metaSize = size;
        else out += Sequence.mid(at, size);
        at += size;
    }
    // From the type, the entry count is at +8 and the 32-bit offsets start at +12. With a "meta"
    // box of 300 bytes, offset 1000 becomes 700. This holds for chunks that lay after that box.
    for (qsizetype at = out.indexOf("stco"); at >= 0; at = out.indexOf("stco", at + 4)) {
        const quint32 count = Be32(out, at + 8);
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype entry = at + 12 + 4 * static_cast<qsizetype>(i);
            PutBe32(out, entry, Be32(out, entry) - static_cast<quint32>(metaSize));
        }
    }
    // Compatible brands: "avif" becomes "msf1".
    for (qsizetype at = 16; at + 4 <= static_cast<qsizetype>(Be32(out, 0)); at += 4)
        if (out.mid(at, 4) == "avif") out.replace(at, 4, "msf1");
    return out;
}

QImage Straight(const QImage& Image) { return Image.convertToFormat(QImage::Format_ARGB32); }

int LargestChannelDifference(const QImage& A, const QImage& B)
{
    // Above 255, the largest real difference, so pictures of unequal size exceed any tolerance.
    if (A.size() != B.size()) return 256;
    // Both become 8-bit and un-premultiplied, so differing storage formats do not count as
    // differences.
    const QImage a = Straight(A), b = Straight(B);
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The colour of a transparent pixel is none.
            const bool clear = qAlpha(p) == 0 && qAlpha(q) == 0;
            most = std::max({most, std::abs(qAlpha(p) - qAlpha(q)), clear ? 0 : std::abs(qRed(p) - qRed(q)),
                             clear ? 0 : std::abs(qGreen(p) - qGreen(q)), clear ? 0 : std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}
