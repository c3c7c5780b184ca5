// SVG drawings through librsvg: chosen by their root element, drawn as rsvg-convert draws them at
// their own size on transparent (fitted drawings at the fitted size), with a stated size for a
// drawing that gives none; nothing outside the document is ever read; broken and hostile
// documents fail with a reason.
#include "fmx/codecs/ImageCodecs.h"
#include "fmx/codecs/svg/SvgCost.h"
#include "fmx/codecs/svg/SvgDecoder.h"
#include "fmx/imaging/PixelBuffer.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Gzip.h"
#include "tests/support/HostileSvg.h"
#include "tests/support/ReferenceTool.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A drawing's content: opaque, half-transparent and gradient fills, a thin stroke, all within
// 40 x 30 units, leaving transparent corners.
const QByteArray kShapes = "<defs><linearGradient id='g' x1='0' x2='1'><stop offset='0' stop-color='#f00'/>"
                           "<stop offset='1' stop-color='#00f' stop-opacity='0.4'/></linearGradient></defs>"
                           "<rect x='4' y='3' width='20' height='12' fill='url(#g)'/>"
                           "<circle cx='28' cy='18' r='9' fill='green' fill-opacity='0.5'/>"
                           "<path d='M2 28 L38.3 21.7' stroke='black' stroke-width='0.7'/>";

// Attributes and Body go into the text unescaped, so a caller writes the quotes, keeps the XML
// well-formed and declares any further namespace prefix within Attributes. The xlink prefix is
// declared here because some bodies refer through xlink:href.
QByteArray Svg(const QByteArray& Attributes, const QByteArray& Body = kShapes)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " + Attributes + ">" +
           Body + "</svg>";
}

// The largest difference of any channel, alpha included, between two pictures compared as
// premultiplied BGRA (rsvg-convert's PNG holds straight alpha: half-transparent pixels round
// once more on the way).
int LargestPremultipliedDifference(const QImage& a, const QImage& b)
{
    // Premultiplying turns a fully transparent pixel into four zero bytes, so a colour left behind
    // in one picture's invisible pixels does not count as a difference.
    const QImage p = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage q = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int most = 0;
    for (int y = 0; y < p.height(); ++y) {
        const uchar* r = p.constScanLine(y);
        const uchar* s = q.constScanLine(y);
        // Runs over the width's bytes, four a pixel, and so leaves out padding at the end of a
        // scan line. The bytes are widened to int before the subtraction, so 3 against 5 gives 2
        // whichever comes first.
        for (int i = 0; i < p.width() * 4; ++i) most = std::max(most, std::abs(int(r[i]) - int(s[i])));
    }
    return most;
}

// What rsvg-convert draws of Document, at its own size or, given one, at Size.
QImage RsvgConvert(const FixtureDir& Dir, const QByteArray& Document, QSize Size = {})
{
    const QString in = Dir.Write("in.svg", Document), out = Dir.Path("out.png");
    // The same two file names serve each call on a folder. Without the removal, a run of the tool
    // that wrote nothing could leave the previous case's picture to be compared.
    QFile::remove(out);
    QStringList args{"-o", out};
    // A default QSize is -1 x -1 and so not valid: leaving Size out lets the tool choose the
    // drawing's own size.
    if (Size.isValid()) args += {"-w", QString::number(Size.width()), "-h", QString::number(Size.height())};
    return ReferenceToolOutput("rsvg-convert", args + QStringList{in}, out);
}

// For documents that must decode. The check is an EXPECT because gtest's ASSERT macros return
// without a value and cannot stand in a function that returns a picture; on failure the caller
// goes on with a null one.
QImage Decode(const QByteArray& Document, const char* Name = "drawing.svg")
{
    std::string why;
    QImage img = DecodeImage(Document, Name, &why);
    EXPECT_FALSE(img.isNull()) << why;
    return img;
}

} // namespace

// Each case passes through the sniffer, the decoder, rsvg-convert and the decoder again as gzip. A
// new case has to leave its top-left pixel undrawn, since that is checked for every row of the
// table.
TEST(SvgTest, DrawsAsRsvgConvertAtItsOwnSizeOnTransparent)
{
    struct Case {
        const char* name;
        QByteArray document;
        // The size worked out by hand, so that the decoder and the tool cannot agree on a wrong
        // one. A missing side follows the viewBox: width 100 with 40 x 30 gives 100 * 30 / 40 =
        // 75. Fractions round up: 10mm at 96 pixels an inch is 37.8, hence 38, and 0.5in is 48.
        // With font-size 10, 4em is 40.
        QSize size;
    } cases[] = {
        {"width and height", Svg("width='40' height='30'"), {40, 30}},
        {"viewBox alone", Svg("viewBox='0 0 20 15'"), {20, 15}},
        {"width and viewBox", Svg("width='100' viewBox='0 0 40 30'"), {100, 75}},
        {"height and viewBox", Svg("height='60' viewBox='0 0 40 30'"), {80, 60}},
        {"percentages and viewBox", Svg("width='50%' height='100%' viewBox='0 0 40 30'"), {40, 30}},
        {"fractional size, rounded up", Svg("width='40.3' height='29.5'"), {41, 30}},
        {"physical units", Svg("width='10mm' height='0.5in' viewBox='0 0 40 30'"), {38, 48}},
        {"font-size units", Svg("width='4em' height='3em' font-size='10' viewBox='0 0 40 30'"), {40, 30}},
        {"prolog before the root",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n<!-- made by hand -->\n"
         "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd' "
         "[ <!ENTITY fill 'green'> ]>\n<?xml-stylesheet type='text/css' href='data:text/css,rect%7Bfill:red%7D'?>\n" +
             Svg("width='40' height='30'"),
         {40, 30}},
        {"embedded pictures", Svg("width='40' height='30'",
                                  "<image x='2' y='2' width='16' height='12' href='data:image/png;base64," +
                                      EncodeWithQt(TestPicture(16, 12), "png").toBase64() +
                                      "'/><image x='20' y='2' width='16' height='12' href=\"data:image/svg+xml;utf8,"
                                      "&lt;svg xmlns='http://www.w3.org/2000/svg' width='8' height='6'&gt;&lt;circle "
                                      "cx='4' cy='3' r='3' fill='purple'/&gt;&lt;/svg&gt;\"/>"),
         {40, 30}},
        {"prefixed root", "<s:svg xmlns:s='http://www.w3.org/2000/svg' width='40' height='30'><s:rect x='5' width='9' "
                          "height='9' fill='blue'/></s:svg>",
         {40, 30}},
    };
    FixtureDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.document.constData());
        EXPECT_EQ(SniffImageFormat(bytes, std::size_t(c.document.size())), TImageFormat::Svg);
        // The name has no extension here, so it gives no hint of the format and the root element
        // has to decide.
        const QImage got = Decode(c.document, "drawing");
        // Fatal, because the comparison below walks both pictures by one picture's bounds; the
        // same holds for the size of the tool's picture.
        ASSERT_EQ(got.size(), c.size);
        EXPECT_EQ(got.format(), QImage::Format_ARGB32_Premultiplied);
        const QImage expected = RsvgConvert(dir, c.document);
        ASSERT_EQ(expected.size(), c.size);
        EXPECT_LE(LargestPremultipliedDifference(got, expected), 1);
        // Nothing is drawn in the top-left corner: it stays transparent.
        EXPECT_EQ(got.pixel(0, 0), 0u);
        // Compressed, it is the same drawing.
        EXPECT_EQ(Decode(Gzip(c.document), "drawing.svgz"), got);
    }
}

TEST(SvgTest, ALargeDrawingIsDrawnAtTheFittedSizeAndAnUnsizedOneAtTheStatedDefault)
{
    FixtureDir dir;
    // Thin lines 0.3 units apart: drawn large and then reduced, they would be a flat grey.
    QByteArray lines;
    // The lines start at x = 5, 5.3 and so on up to 94.7, which spreads them across nearly the
    // whole viewBox of 100 units.
    for (int i = 0; i < 300; ++i) lines += "<path d='M" + QByteArray::number(i * 0.3 + 5) + " 0 l 7 30' stroke='navy' stroke-width='0.1'/>";
    const QByteArray large = Svg("width='20000' height='1500' viewBox='0 0 100 7.5'", lines + kShapes);
    const QImage got = Decode(large);
    // The width is brought from 20000 to 8192, a factor of 0.4096, and the height follows: 1500 *
    // 0.4096 = 614.4, hence 614.
    ASSERT_EQ(got.size(), QSize(8192, 614));
    // The tool is told the fitted size; left to itself it would draw at the document's own 20000 x
    // 1500.
    EXPECT_LE(LargestPremultipliedDifference(got, RsvgConvert(dir, large, got.size())), 1);

    // Covers x from 10 to 50 and y from 5 to 35, so it fits within even the smallest picture below
    // and leaves both tested corners free.
    const QByteArray square = "<rect x='10' y='5' width='40' height='30' fill='red'/>";
    struct Case {
        const char* name;
        QByteArray document;
        // Each side that is not stated, or is stated as a percentage with no viewBox to refer to,
        // takes its own default, 300 across or 150 down. The stated side does not scale the other:
        // width 100 gives 100 x 150, not 100 x 50.
        QSize size;
    } unsized[] = {
        {"no size at all", Svg("", square), {300, 150}},
        {"percentages alone", Svg("width='100%' height='100%'", square), {300, 150}},
        {"width alone", Svg("width='100'", square), {100, 150}},
        {"height alone", Svg("height='40'", square), {300, 40}},
    };
    for (const Case& c : unsized) {
        SCOPED_TRACE(c.name);
        const QImage img = Decode(c.document);
        ASSERT_EQ(img.size(), c.size);
        // Drawn at the place its coordinates give, on transparent.
        EXPECT_EQ(PixelAt(img, 12, 7), QColor(Qt::red));
        EXPECT_EQ(img.pixel(0, 0), 0u);
        EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1), 0u);
    }
}

namespace {

// Watches a folder for any file in it being opened or read.
class FileWatch {
public:
    // Non-blocking, so that Touched comes back when no event is waiting; a blocking read would
    // hang the test in just the case it hopes for.
    explicit FileWatch(const QString& Folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // A watch on a folder reports events of the files directly in it and of the folder itself,
        // not of files in subfolders.
        if (fd_ >= 0) inotify_add_watch(fd_, Folder.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileWatch()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns its descriptor; a copy would close the same one a second time.
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    // Tells that inotify gave a descriptor. That reads are really noticed is shown at the end of
    // the test, by reading a file on purpose.
    bool Working() const { return fd_ >= 0; }
    // The names of the files opened or read since the last call.
    std::string Touched()
    {
        std::string names;
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment. An event with the longest file name takes 272 bytes, so several fit in one
        // read.
        alignas(inotify_event) char buf[4096];
        // One read can bring several events. The loop ends when the queue is empty, as the
        // non-blocking read then returns -1, so each call also clears the record for the next.
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // An event about the folder itself carries no name and has len 0. A file opened
                // and then read can be listed twice.
                names += std::string(e->len ? e->name : "(the folder)") + " ";
                // Events vary in length: len counts the name with its padding, and the next event
                // starts right after it.
                p += sizeof(inotify_event) + e->len;
            }
        return names;
    }

private:
    int fd_;
};

// A TCP port on this machine that no one connects to unless the decoder does.
class Listener {
public:
    // Non-blocking for the same reason as the watch: Connected has to answer at once when no one
    // has come.
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname then
        // tells which. Test runs side by side do not compete for a fixed port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The calls depend on each other in this order, and the first failure skips the rest.
        // port_ then stays 0, which the test takes as a failed set-up, and the destructor still
        // closes a socket that was opened.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Port() const { return port_; }
    // The system completes connections to a listening socket by itself and queues them, so one
    // made during a decode is still found afterwards. Each call takes one connection off the
    // queue.
    bool Connected()
    {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

private:
    int fd_;
    int port_ = 0;
};

} // namespace

TEST(SvgTest, NothingOutsideTheDocumentIsRead)
{
    FixtureDir dir;
    // The files exist and are readable, so a reference that was followed would succeed and leave a
    // trace. With missing files, an attempt could pass unnoticed in the picture.
    const QString png = dir.Write("blue.png", EncodeWithQt(TestPicture(20, 20), "png"));
    dir.Write("red.css", "rect { fill: red }");
    dir.Write("secret.txt", "a secret");
    dir.Write("other.svg", Svg("width='40' height='30'", "<rect id='r' width='40' height='30' fill='red'/>"));
    const QByteArray folder = "file://" + dir.Path("").toUtf8();
    Listener server;
    // Without a working listener, accept would fail each time and the check for connections would
    // pass without testing anything.
    ASSERT_NE(server.Port(), 0);
    const QByteArray http = "http://127.0.0.1:" + QByteArray::number(server.Port()) + "/";
    // Svg does not declare the xi prefix, and using it undeclared would break the document before
    // any inclusion was considered.
    const QByteArray xi = "xmlns:xi='http://www.w3.org/2001/XInclude' width='40' height='30'";

    struct Case {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"an image by absolute file URL", Svg("width='40' height='30'", "<image width='40' height='30' href='" + folder + "blue.png'/>")},
        {"an image by absolute path", Svg("width='40' height='30'", "<image width='40' height='30' xlink:href='" + png.toUtf8() + "'/>")},
        {"an image by relative name", Svg("width='40' height='30'", "<image width='40' height='30' xlink:href='blue.png'/>")},
        {"an image over the network", Svg("width='40' height='30'", "<image width='40' height='30' href='" + http + "blue.png'/>")},
        {"a style sheet", "<?xml-stylesheet type='text/css' href='" + folder + "red.css'?>" +
                              Svg("width='40' height='30'", "<rect width='40' height='30'/>")},
        {"a style sheet imported", Svg("width='40' height='30'", "<style>@import url(" + folder + "red.css);</style>"
                                                              "<rect width='40' height='30'/>")},
        {"text included", Svg(xi, "<text y='20'><xi:include href='" + folder + "secret.txt' parse='text'/></text>")},
        {"a document included", Svg(xi, "<xi:include href='" + folder + "other.svg' parse='xml'/>")},
        {"an element of another document", Svg("width='40' height='30'", "<use href='" + folder + "other.svg#r'/>")},
        {"a filter's image", Svg("width='40' height='30'", "<filter id='f'><feImage href='" + folder + "blue.png'/></filter>"
                                                          "<rect width='40' height='30' filter='url(#f)'/>")},
    };
    // Set up after the fixtures are written, so that writing them is not recorded as reading.
    FileWatch watch(dir.Path(""));
    ASSERT_TRUE(watch.Working());
    watch.Touched();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // Decode is not used here because refusing the document is as good an outcome as drawing
        // it without the reference. A null picture has no rows, so the pixel loops below pass over
        // it.
        const QImage img = DecodeImage(c.document, "drawing.svg", &why);
        // Emptying the record on each turn ties a failure to the case that caused it.
        EXPECT_EQ(watch.Touched(), "");
        EXPECT_FALSE(server.Connected());
        // Whatever the reference would have given is missing: no blue, no red.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = PixelAt(img, x, y);
                // The plain rectangles of the style sheet cases are black by default and pass; had
                // red.css been applied, their red would be 255.
                ASSERT_FALSE(p.alpha() > 0 && (p.red() > 128 || p.blue() > 128)) << "at " << x << ", " << y;
            }
    }
    // The watch sees a file read.
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    f.readAll();
    // Shows that the empty answers above mean that nothing was read, not that the watch was deaf.
    EXPECT_NE(watch.Touched(), "");
}

namespace {

// Some pixel is not transparent.
bool AnythingDrawn(const QImage& Img)
{
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            if (qAlpha(Img.pixel(x, y)) != 0) return true;
    return false;
}

// A blue square embedded as an SVG picture in SVG pictures, Depth deep.
QByteArray Nested(int Depth)
{
    QByteArray picture = Svg("width='40' height='30'", "<rect width='40' height='30' fill='blue'/>");
    // Each turn wraps the whole document so far, so Depth 0 is the plain square and Depth 5 makes
    // six documents, one inside the other.
    for (int i = 0; i < Depth; ++i) picture = SvgEmbedding(picture, "image/svg+xml");
    return picture;
}

// A group of a thousand circles, and Count uses of it.
QByteArray Uses(int Count)
{
    // The group stands outside any defs, so it is drawn once itself: Uses(5) draws 6000 circles
    // and Uses(100) draws 101000, from a text that grows by a few bytes for each use.
    return Svg("width='40' height='30'", "<g id='g'>" + QByteArray("<circle r='1'/>").repeated(1000) + "</g>" +
                                             QByteArray("<use href='#g'/>").repeated(Count));
}

} // namespace

TEST(SvgTest, BrokenAndHostileDocumentsFailWithAReason)
{
    // Within the bound on references, a drawing that uses its parts again draws; one whose
    // references name each other draws what they are without them.
    Decode(Uses(5));
    // The deepest nesting allowed has to show its square, not merely decode, since an inner
    // picture could be dropped without an error. Nested(5) in the table below has to fail.
    EXPECT_TRUE(AnythingDrawn(Decode(Nested(SvgDeepestEmbedding))));
    // Decode itself checks that a picture comes back; a and b refer to each other, and the
    // rectangle is what is left without them.
    Decode(Svg("width='40' height='30'", "<use id='a' href='#b'/><use id='b' href='#a'/><rect width='5' height='5'/>"));
    // Filters of ordinary cost draw, a few times over the whole of a drawing of a million pixels.
    for (const QByteArray& ordinary :
         {SvgFiltering("<feGaussianBlur stdDeviation='4'/><feOffset dx='3' dy='3'/>", 10),
          SvgFiltering("<feTurbulence baseFrequency='0.05' numOctaves='4'/>"),
          SvgFiltering("<feMorphology radius='3'/>"), SvgFiltering("<feConvolveMatrix order='5' kernelMatrix='" +
                                                                 QByteArray("1 ").repeated(25) + "'/>")})
        EXPECT_TRUE(AnythingDrawn(Decode(ordinary)));

    // (How fast and within how much memory: BombTest.)
    struct Case {
        const char* name;
        // Some cases sit close to a bound on purpose: 401 numbers is one more than a 20 x 20
        // kernel holds. Others are modest singly and costly together: 400 kernel numbers for each
        // of a million pixels, drawn 200 times, come to 80 thousand million products.
        QByteArray document;
    } cases[] = {
        {"cut short", Svg("width='40' height='30'").left(80)},
        {"not well-formed", Svg("width='40' height='30'", "<rect></g>")},
        {"an empty size", Svg("width='0' height='30'")},
        {"a damaged compression", Gzip(Svg("width='40' height='30'")).left(60)},
        {"exponential entities", SvgEntityExpansion()},
        {"exponential references", SvgReferenceExpansion()},
        {"nesting a hundred thousand deep", SvgDeepNesting()},
        {"a compressed comment of 16 MiB", SvgzInflatingTo(16 << 20)},
        {"a root of another kind", "<html><svg width='40' height='30'/></html>"},
        {"references drawing a group of 1000 circles 100 times", Uses(100)},
        {"an embedded PNG claiming 65535 x 65535 pixels", SvgEmbedding(PngClaiming(65535, 65535), "image/png")},
        {"embedded PNGs of 6000 x 6000 pixels each, twice", SvgEmbedding(PngClaiming(6000, 6000), "image/png", 2)},
        {"an embedded SVG picture whose references multiply", SvgEmbedding(SvgReferenceExpansion(), "image/svg+xml")},
        {"an embedded SVG picture embedding a PNG bomb",
         SvgEmbedding(SvgEmbedding(PngClaiming(65535, 65535), "image/png"), "image/svg+xml")},
        {"SVG pictures embedded five deep", Nested(5)},
        {"an embedded SVG picture compressed into a bomb", SvgEmbedding(SvgzInflatingTo(16 << 20), "image/svg+xml")},
        // Filters that would take hours over a million pixels.
        {"a turbulence of a billion octaves", SvgFiltering("<feTurbulence baseFrequency='0.05' numOctaves='1000000000'/>")},
        {"an erosion by a radius of a million", SvgFiltering("<feMorphology radius='1000000'/>")},
        {"a dilation by radii of 400 and 300", SvgFiltering("<feMorphology operator='dilate' radius='400 300'/>")},
        {"a convolution by a kernel of 20 x 20, drawn 200 times",
         SvgFiltering("<feConvolveMatrix order='20' kernelMatrix='" + QByteArray("1 ").repeated(400) + "'/>", 200)},
        // librsvg 2.54 panics while it reads a kernel of more numbers, and a panic ends the program.
        {"a kernel of 401 numbers", SvgFiltering("<feConvolveMatrix order='3' kernelMatrix='" +
                                                 QByteArray("1 ").repeated(401) + "'/>")},
        {"a kernel of 21 x 21 in an embedded picture",
         SvgEmbedding(SvgFiltering("<feConvolveMatrix order='21' kernelMatrix='" + QByteArray("1 ").repeated(441) + "'/>"),
                      "image/svg+xml")},
        {"a blur drawn 5000 times through references", SvgFiltering("<feGaussianBlur stdDeviation='4'/>", 5000)},
        {"a filtered drawing embedded", SvgEmbedding(SvgFiltering("<feMorphology radius='100000'/>"), "image/svg+xml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img;
        const auto start = std::chrono::steady_clock::now();
        // Called directly for its status and reason, which also takes the document with the html
        // root past the choice of format; DecodeImage then has to refuse the same bytes on the
        // usual way in.
        const TDecodeResult r = DecodeSvg(c.document, img);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.Status, TDecodeStatus::Failed);
        // A search from the back that may start no later than position 0 finds the prefix just
        // when the reason begins with it.
        EXPECT_EQ(r.Reason.rfind("SVG: ", 0), 0u) << r.Reason;
        EXPECT_TRUE(DecodeImage(c.document, "drawing.svg").isNull());
        // The time is printed for a reader to compare and is not checked here.
        std::printf("%s (%.3f s): %s\n", c.name, seconds, r.Reason.c_str());
    }
}
