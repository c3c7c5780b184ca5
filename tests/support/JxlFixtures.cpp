#include "tests/support/JxlFixtures.h"

#include "tests/support/Fixtures.h"

#include <QFile>
#include <QProcess>

#include <cstdint>
#include <vector>

bool RunTool(const QString& Program, const QStringList& Arguments, QByteArray* Output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Arguments);
    const bool done = p.waitForFinished(60000);
    if (Output) *Output = p.readAll();
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QByteArray Cjxl(const QByteArray& Input, const char* Extension, const QStringList& Options)
{
    FixtureDir dir;
    const QString in = dir.Write(QStringLiteral("in") + QLatin1String(Extension), Input), out = dir.Path("out.jxl");
    if (!RunTool("cjxl", QStringList{in, out} + Options)) return {};
    return ReadAll(out);
}

QByteArray CjxlOf(const QImage& Picture, const QStringList& Options)
{
    return Cjxl(EncodeWithQt(Picture, "png"), ".png", Options);
}

QImage Djxl(const QByteArray& Jxl, const QStringList& Options)
{
    FixtureDir dir;
    const QString in = dir.Write("in.jxl", Jxl), out = dir.Path("out.png");
    if (!RunTool("djxl", QStringList{in, out} + Options)) return {};
    QImage img;
    img.load(out, "png");
    return img;
}

namespace {

// Bits as a JPEG XL codestream packs them: each field's lowest bit first.
class BitWriter {
public:
    void Put(std::uint32_t Value, int Bits)
    {
        for (int i = 0; i < Bits; ++i, ++n_) {
            if (n_ % 8 == 0) bytes_.push_back(char(0));
            if (Value >> i & 1) bytes_.back() = static_cast<char>(bytes_.back() | 1 << (n_ % 8));
        }
    }
    QByteArray Bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int n_ = 0;
};

} // namespace

QByteArray JxlClaiming(quint32 W, quint32 H, int Padding)
{
    BitWriter b;
    b.Put(0, 1);       // not a multiple of 8 that fits five bits
    b.Put(3, 2);       // the height less one, in 30 bits
    b.Put(H - 1, 30);
    b.Put(0, 3);       // no aspect ratio: the width follows
    b.Put(3, 2);
    b.Put(W - 1, 30);
    b.Put(1, 1);       // image metadata all default
    return QByteArray("\xFF\x0A", 2) + b.Bytes() + QByteArray(Padding, '\0');
}
