// What the desktop sees of the main window: the accessibility tree, the busy pointer, scaling.
#include "FormFixture.h"

#include "fmx/VersionInfo.h"
#include "fmx/QtString.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <functional>

namespace {

// Every accessible object below Root, depth first.
void Walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit)
{
    if (!root) return;
    visit(root);
    for (int i = 0; i < root->childCount(); ++i) Walk(root->child(i), visit);
}

bool HasObject(QObject* top, QAccessible::Role role, const QString& name)
{
    bool found = false;
    Walk(QAccessible::queryAccessibleInterface(top), [&](QAccessibleInterface* a) {
        if (a->role() == role && a->text(QAccessible::Name) == name) found = true;
    });
    return found;
}

} // namespace

TEST_F(MainFormTest, ScreenReadersSeeMenuLabelsAndThePicture)
{
    QMenu* file = Form1->MenuBar()->actions().at(0)->menu();
    EXPECT_TRUE(HasObject(Form1->MenuBar(), QAccessible::MenuItem, "File"));
    for (const char* text : {"開く（フアイル）", "クリップボ－ド（読み込み）", "保存（File）", "保存(Screen)", "終了"})
        EXPECT_TRUE(HasObject(file, QAccessible::MenuItem, QString::fromUtf8(text))) << text;
    EXPECT_TRUE(HasObject(file, QAccessible::Separator, QString()));
    EXPECT_FALSE(HasObject(file, QAccessible::Separator, "-"));

    EXPECT_TRUE(HasObject(Form1->Window(), QAccessible::StaticText, "Label3"));
    EXPECT_TRUE(HasObject(Form1->Window(), QAccessible::StaticText, "Label2"));
    EXPECT_TRUE(HasObject(Form1->Window(), QAccessible::Graphic, QString::fromUtf8("画像ビューア")));

    const QString file1 = dir.Write("seen.png", EncodeWithQt(TestPicture(10, 10), "png"));
    OpenFile(file1);
    EXPECT_TRUE(HasObject(Form1->Window(), QAccessible::StaticText, file1));   // labels follow their text
    EXPECT_FALSE(HasObject(Form1->Window(), QAccessible::StaticText, "Label3"));
}

TEST_F(MainFormTest, TheBusyPointerShowsWhileLoadingAndGoesInEveryOutcome)
{
    const QString good = dir.Write("good.png", EncodeWithQt(TestPicture(10, 10), "png"));
    const QString bad = dir.Write("bad.png", QByteArray("not a picture"));
    Qt::CursorShape during = Qt::ArrowCursor;
    // The bitmap reports its change while the load is still under way.
    auto viewerOnChange = Form1->ImageViewer1->Bitmap->OnChange;
    Form1->ImageViewer1->Bitmap->OnChange = [&](TObject* s) {
        if (QGuiApplication::overrideCursor()) during = QGuiApplication::overrideCursor()->shape();
        viewerOnChange(s);
    };
    OpenFile(good);
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    for (const QString& f : {bad, dir.Path("missing.png")}) {
        OpenFile(f);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << f.toStdString();
    }
    EXPECT_EQ(boxes->boxes.size(), 2u);
    // Saving, successful or not, leaves no busy pointer behind either.
    for (const char* name : {"out.png", "out.txt", "no-folder/out.png"}) {
        dialogs->Confirm(String(dir.Path(name).toStdString()));
        Choose(Form1->MenuItem2);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << name;
    }
    EXPECT_TRUE(QFile::exists(dir.Path("out.png")));
    EXPECT_EQ(boxes->boxes.size(), 4u);
}

TEST_F(MainFormTest, F10OpensTheFileMenuAndAltShowsTheMenuBarsFocus)
{
    QMenuBar* bar = Form1->MenuBar();
    QAction* file = bar->actions().at(0);
    const QRect item = bar->actionGeometry(file);
    const QImage before = bar->grab(item).toImage();

    // Alt alone: the menu bar takes the keyboard and its first item shows it, its menu still shut.
    QTest::keyClick(Form1->ImageViewer1->Widget(), Qt::Key_Alt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->hasFocus());
    EXPECT_EQ(bar->activeAction(), file);
    EXPECT_FALSE(file->menu()->isVisible());
    EXPECT_NE(bar->grab(item).toImage(), before);
    QTest::keyClick(bar, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->grab(item).toImage(), before);

    // F10, from wherever the keyboard is in the window, opens the File menu.
    QTest::keyClick(Form1->ImageViewer1->Widget(), Qt::Key_F10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(file->menu()->isVisible());
    EXPECT_EQ(bar->activeAction(), file);
    file->menu()->close();
    QCoreApplication::processEvents();
}

// Run by its own test entry with QT_SCALE_FACTOR=1.5.
TEST_F(MainFormTest, ScaledDisplayScalesWindowAndLabels)
{
    const qreal scale = Form1->Window()->windowHandle()->devicePixelRatio();
    if (qgetenv("QT_SCALE_FACTOR") != "1.5") GTEST_SKIP() << "needs QT_SCALE_FACTOR=1.5";
    ASSERT_DOUBLE_EQ(scale, 1.5);
    // Logical sizes stay those of the definition; the pixels on screen are 1.5 times as many.
    EXPECT_EQ(Form1->ClientWidget()->size(), QSize(950, 663));
    EXPECT_EQ(Form1->ClientWidget()->grab().size(), QSize(1425, qRound(663 * 1.5)));
    const QPixmap label = Form1->Label2->Widget()->grab();
    EXPECT_EQ(label.size(), QSize(180, qRound(17 * 1.5)));
    EXPECT_DOUBLE_EQ(label.devicePixelRatio(), 1.5);
}

TEST(VersionInfoTest, TheBuildRecordsProductVersionAndDescription)
{
    const TVersionInfo& v = VersionInfo();
    EXPECT_EQ(v.FileVersion, String("1.0.0.0"));
    EXPECT_EQ(v.ProductVersion, String("1.0.0.0"));
    EXPECT_EQ(v.FileDescription, String("Lumenfold"));
    EXPECT_EQ(v.ProductName, String("Lumenfold"));
    EXPECT_EQ(v.DesktopEntry, String("org.lumenfold.Lumenfold"));
}
