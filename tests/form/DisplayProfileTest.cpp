// Drawing through the screen's colour profile: what the window shows of the picture is
// LittleCMS's conversion of its sRGB pixels, while the background around it keeps the window's
// colour; no profile, an sRGB one or a damaged one draw the picture as it is; a profile published
// while the window is open is followed; pans join strips drawn through it without seams; and the
// snapshot of the view stays in sRGB.
#include "FormFixture.h"

#include "fmx/QtString.h"
#include "fmx/codecs/DisplayColours.h"
#include "fmx/qt/DisplayProfile.h"
#include "fmx/qt/ViewerWidget.h"
#include "samples/SampleProfiles.h"

#include <QApplication>
#include <QBackingStore>
#include <QImageReader>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <lcms2.h>

namespace {

TViewerWidget* Viewer() { return static_cast<TViewerWidget*>(Form1->ImageViewer1->Widget()); }

// What the window's backing store, which goes to the screen, holds over the viewer, in device
// pixels.
QImage OnScreen()
{
    QApplication::processEvents();
    QWidget* area = Viewer()->Viewport();
    QBackingStore* store = area->window()->backingStore();
    EXPECT_TRUE(store && store->paintDevice()->devType() == QInternal::Image);
    if (!store || store->paintDevice()->devType() != QInternal::Image) return {};
    const auto* pixels = static_cast<const QImage*>(store->paintDevice());
    const qreal ratio = area->devicePixelRatioF();
    const QPoint at = area->mapTo(area->window(), QPoint(0, 0));
    QImage shot = pixels->copy(QRectF(QPointF(at) * ratio, QSizeF(area->size()) * ratio).toAlignedRect())
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(ratio);
    return shot;
}

// The colour at the middle of logical pixel (x, y).
QRgb At(const QImage& Shot, QPoint P)
{
    const qreal r = Shot.devicePixelRatio();
    return Shot.pixel(static_cast<int>((P.x() + 0.5) * r), static_cast<int>((P.y() + 0.5) * r)) | 0xFF000000u;
}

// LittleCMS's conversion of one sRGB colour for the display Profile.
QRgb Converted(const QByteArray& Profile, QRgb Colour)
{
    QRgb c = Colour | 0xFF000000u;
    EXPECT_TRUE(LittleCmsSrgbToDisplay(Profile, reinterpret_cast<uchar*>(&c), 1));
    return c;
}

int Difference(QRgb A, QRgb B)
{
    return std::max({std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)), std::abs(qBlue(A) - qBlue(B))});
}

// The profile the desktop would publish, as a test sets it.
class PublishedProfile final : public TDisplayProfileSource {
public:
    explicit PublishedProfile(QByteArray* Bytes) : bytes_(Bytes) {}
    QByteArray Profile(const QScreen*) override { return *bytes_; }

private:
    QByteArray* bytes_;
};

// Four flat bands of colour, side by side.
const QRgb kBands[4] = {qRgb(200, 120, 40), qRgb(30, 160, 220), qRgb(250, 250, 250), qRgb(90, 30, 60)};

QImage Bands(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, kBands[x * 4 / w]);
    return img;
}

class DisplayProfileTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        SetDisplayProfileSource(std::make_unique<PublishedProfile>(&published));
    }
    void TearDown() override
    {
        SetDisplayProfileSource(nullptr);
        MainFormTest::TearDown();
    }
    // The desktop publishes another profile (an X property's change).
    void Publish(const QByteArray& Profile)
    {
        published = Profile;
        DisplayProfilesChanged();
    }
    // Opens the four bands (400 x 300 pictures pixels, drawn at the form's zoom).
    void OpenBands()
    {
        OpenFile(dir.Write("bands.png", EncodeWithQt(Bands(400, 300), "png")));
        QApplication::processEvents();
    }
    // The middle of each band on screen, and a place of the background outside the picture.
    static std::vector<QPoint> BandMiddles()
    {
        const TPointF o = Form1->ImageViewer1->Geometry().PictureOrigin();
        const float s = Form1->ImageViewer1->BitmapScale.Get();
        std::vector<QPoint> at;
        for (int b = 0; b < 4; ++b)
            at.emplace_back(static_cast<int>(o.X + (b * 100 + 50) * s), static_cast<int>(o.Y + 150 * s));
        return at;
    }
    static QPoint Background()
    {
        const TPointF o = Form1->ImageViewer1->Geometry().PictureOrigin();
        EXPECT_GT(o.X, 4);
        return {static_cast<int>(o.X) / 2, static_cast<int>(o.Y) + 10};
    }
    // Expects each band in view within a level of Expected's colour for it.
    static void ExpectBands(const QImage& Shot, const std::function<QRgb(QRgb)>& Expected)
    {
        const std::vector<QPoint> at = BandMiddles();
        const QRect visible(QPoint(0, 0), Viewer()->Viewport()->size());
        int seen = 0;
        for (int b = 0; b < 4; ++b) {
            SCOPED_TRACE(b);
            const QPoint p = at[static_cast<std::size_t>(b)];
            if (!visible.contains(p)) continue;
            ++seen;
            const QRgb want = Expected(kBands[b]);
            EXPECT_LE(Difference(At(Shot, p), want), 1) << std::hex << At(Shot, p) << " != " << want;
        }
        EXPECT_GE(seen, 2);
    }
    QByteArray published;
};

QRgb Unchanged(QRgb c) { return c; }

} // namespace

TEST_F(DisplayProfileTest, ThePictureIsDrawnThroughThePublishedProfile)
{
    const QRgb window = Viewer()->Viewport()->palette().color(QPalette::Window).rgb();
    for (const QByteArray& profile : {DisplayP3Profile(), WideGamutProfile()}) {
        Publish(profile);
        OpenBands();
        const QImage shot = OnScreen();
        ExpectBands(shot, [&](QRgb c) { return Converted(profile, c); });
        // The colours did change: the test tells drawing through the profile from drawing as it is.
        EXPECT_GT(Difference(Converted(profile, kBands[0]), kBands[0]), 5);
        // Around the picture the window's own colour, as the rest of the window has it.
        EXPECT_EQ(At(shot, Background()), window);
    }
}

TEST_F(DisplayProfileTest, NoProfileAnSrgbOneOrADamagedOneDrawThePictureAsItIs)
{
    QByteArray damaged = DisplayP3Profile();
    damaged.truncate(damaged.size() / 2);
    const struct {
        const char* name;
        QByteArray profile;
    } cases[] = {{"none", {}}, {"sRGB", SavedProfile(cmsCreate_sRGBProfile())}, {"damaged", damaged},
                 {"not a profile", QByteArray(3000, '\x7f')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(c.profile);
        OpenBands();
        ExpectBands(OnScreen(), Unchanged);
    }
}

TEST_F(DisplayProfileTest, AProfilePublishedWhileThePictureIsShownIsFollowed)
{
    OpenBands();
    ExpectBands(OnScreen(), Unchanged);
    const QByteArray p3 = DisplayP3Profile(), wide = WideGamutProfile();
    Publish(p3);
    ExpectBands(OnScreen(), [&](QRgb c) { return Converted(p3, c); });
    Publish(wide);
    ExpectBands(OnScreen(), [&](QRgb c) { return Converted(wide, c); });
    // A pan after the change moves pixels drawn through the new profile only.
    Form1->ImageViewer1->BitmapScale = 3.0f;
    QApplication::processEvents();
    Form1->ImageViewer1->ScrollBy(-7, -3);
    ExpectBands(OnScreen(), [&](QRgb c) { return Converted(wide, c); });
    Publish({});
    ExpectBands(OnScreen(), Unchanged);
}

TEST_F(DisplayProfileTest, ZoomedOutThePictureIsDrawnFromItsReducedCopiesInTheDisplaysColours)
{
    const QByteArray p3 = DisplayP3Profile(), wide = WideGamutProfile();
    Publish(wide);
    OpenBands();
    // Drawn from the reduced copy at half the picture's size, once the background thread has
    // made it (and its copy in the display's colours).
    Form1->ImageViewer1->BitmapScale = 0.3f;
    QTRY_VERIFY_WITH_TIMEOUT(&Viewer()->Source() != &Form1->ImageViewer1->Bitmap->Image(), 5000);
    ExpectBands(OnScreen(), [&](QRgb c) { return Converted(wide, c); });
    // Another profile: the copies made for the former one are not drawn from.
    Publish(p3);
    ExpectBands(OnScreen(), [&](QRgb c) { return Converted(p3, c); });
    // A step of the zoom to another reduced copy.
    Form1->ImageViewer1->BitmapScale = 0.2f;
    ExpectBands(OnScreen(), [&](QRgb c) { return Converted(p3, c); });
    Publish({});
    ExpectBands(OnScreen(), Unchanged);
}

// Also run at a display scale of 150 % (the test's name has "Scaled"), where a logical pixel is
// not a whole number of device pixels.
TEST_F(DisplayProfileTest, PannedAndScaledFramesThroughTheProfileMatchAFullRepaint)
{
    const QByteArray profile = WideGamutProfile();
    const TDisplayColours colours(profile);
    ASSERT_TRUE(colours);
    Publish(profile);
    OpenFile(dir.Write("large.png", EncodeWithQt(TestPicture(2000, 1500), "png")));
    const QImage picture = Form1->ImageViewer1->Bitmap->Image();
    // The picture's pixels as the display takes them: the viewer scales those, so that a pan
    // draws as fast as without a profile.
    QImage converted = picture.copy();
    colours.ConvertFrame(converted);
    for (auto [dx, dy] : {std::pair{-3.0f, -1.5f}, {-17.25f, 0.0f}, {0.0f, -40.0f}, {5.5f, 2.75f}, {-300.0f, -200.0f}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        Form1->ImageViewer1->ScrollBy(dx, dy);
        const QImage shown = OnScreen();
        const TPointF at = Form1->ImageViewer1->ViewportPosition();
        // The same view drawn afresh without the profile, of the converted pixels: the profile
        // changes the colours only, wherever a pan put the pixels.
        Publish({});
        Form1->ImageViewer1->Bitmap->SetImage(converted);
        ASSERT_EQ(Form1->ImageViewer1->ViewportPosition().X, at.X);
        ASSERT_EQ(Form1->ImageViewer1->ViewportPosition().Y, at.Y);
        const QImage plain = OnScreen();
        Form1->ImageViewer1->Bitmap->SetImage(picture);
        Publish(profile);
        ASSERT_EQ(shown.size(), plain.size());
        // The strips and the full repaint may sample a level apart, as without a profile.
        EXPECT_LE(LargestDifference(shown, plain), 1);
    }
}

TEST_F(DisplayProfileTest, UnderTheTransparentPartOfAPictureTheBackgroundIsInTheDisplaysColours)
{
    const QByteArray profile = WideGamutProfile();
    Publish(profile);
    // A window of a colour the profile changes (its own grey hardly changes).
    QPalette palette = Viewer()->Viewport()->palette();
    palette.setColor(QPalette::Window, QColor(40, 160, 90));
    Viewer()->Viewport()->setPalette(palette);
    // The bands, the third transparent and the fourth half so.
    QImage picture = Bands(400, 300).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width() / 2; x < picture.width(); ++x)
            picture.setPixel(x, y, x < picture.width() * 3 / 4 ? 0u : (kBands[3] & 0xFFFFFFu) | 0x80000000u);
    OpenFile(dir.Write("transparent.png", EncodeWithQt(picture, "png")));
    const QImage shot = OnScreen();
    const std::vector<QPoint> at = BandMiddles();
    const QRgb window = qRgb(40, 160, 90);
    const auto half = [](int a, int b) { return (a * 128 + b * 127 + 127) / 255; };
    const QRgb mixed = qRgb(half(qRed(kBands[3]), qRed(window)), half(qGreen(kBands[3]), qGreen(window)),
                            half(qBlue(kBands[3]), qBlue(window)));
    // The colours on screen: the picture's, the window's under the transparent band, and
    // the two mixed under the half transparent one, as the display takes them.
    const QRgb want[4] = {Converted(profile, kBands[0]), Converted(profile, kBands[1]), Converted(profile, window),
                          Converted(profile, mixed)};
    ASSERT_GT(Difference(want[2], window), 5);
    for (std::size_t b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        EXPECT_LE(Difference(At(shot, at[b]), want[b]), 2) << std::hex << At(shot, at[b]) << " != " << want[b];
    }
    // Around the picture the window's own colour.
    EXPECT_EQ(At(shot, Background()), window);
}

TEST_F(DisplayProfileTest, TheSnapshotOfTheViewStaysInSrgb)
{
    Publish(DisplayP3Profile());
    OpenBands();
    ExpectBands(OnScreen(), [&](QRgb c) { return Converted(published, c); });
    dialogs->Confirm(FromQString(dir.Path("view.png")));
    Choose(Form1->Screen保存);
    QImageReader reader(dir.Path("view.png"));
    QImage saved = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(saved.isNull());
    saved.setDevicePixelRatio(Viewer()->devicePixelRatioF());
    ExpectBands(saved, Unchanged);
}
