// The Qt-backed dialogs and message boxes themselves, shown on the offscreen screen and answered
// from inside their own modal loops.
#include "FormFixture.h"

#include "fmx/DesktopServices.h"
#include "fmx/QtString.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

class QtServicesTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        TPlatformServices::Current()->RemovePlatformService(IFMXFileDialogService::IID());
        TPlatformServices::Current()->RemovePlatformService(IFMXMessageBoxService::IID());
        RegisterDesktopServices();
    }
    void TearDown() override
    {
        TPlatformServices::Current()->AddPlatformService(IFMXFileDialogService::IID(), dialogs);
        TPlatformServices::Current()->AddPlatformService(IFMXMessageBoxService::IID(), boxes);
        MainFormTest::TearDown();
    }
    // Runs Answer on the modal dialog of type T once it is up, from its own event loop.
    template <class T>
    static void WhenShown(std::function<void(T*)> Answer, int Tries = 500)
    {
        QTimer::singleShot(Tries == 500 ? 0 : 10, [Answer, Tries] {
            if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()))
                Answer(w);
            else if (Tries > 0)
                WhenShown(Answer, Tries - 1);
            else
                ADD_FAILURE() << "no modal " << T::staticMetaObject.className();
        });
    }
};

} // namespace

TEST_F(QtServicesTest, AMessageBoxShowsItsTextAsPlainText)
{
    QString shown;
    Qt::TextFormat format = Qt::RichText;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        shown = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    ShowMessage(u"<b>bold.png</b> &amp;");
    EXPECT_EQ(shown, QStringLiteral("<b>bold.png</b> &amp;"));
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(QtServicesTest, AMessageAboutALongPathShowsItExactlyOnTheScreen)
{
    // A path of 300 characters, one of its names longer than a line; and one of 200 folders.
    const QString longName = QStringLiteral("/tmp/pictures/") + QString(274, u'x') + QStringLiteral("/picture.png");
    ASSERT_EQ(longName.size(), 300);
    QString deep;
    for (int i = 0; i < 200; ++i) deep += QStringLiteral("/a-rather-long-folder-name-%1").arg(i);
    deep += QStringLiteral("/picture.png");

    for (const QString& path : {longName, deep}) {
        SCOPED_TRACE(path.size());
        const QString message = QStringLiteral("ファイル %1 は開けません。\n%2").arg(path, QStringLiteral("No such file"));
        QRect box, screen;
        QStringList shown, read, outside;
        QString copied;
        WhenShown<QMessageBox>([&](QMessageBox* b) {
            box = b->frameGeometry();
            screen = b->screen()->availableGeometry();
            for (QLabel* label : b->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(b) || label->text().isEmpty()) continue;
                shown << label->text();
                read << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
                // All its lines have room in the label, and its width in the box.
                const int left = label->mapTo(b, QPoint()).x();
                if (label->heightForWidth(label->width()) > label->height() || left < 0
                    || left + label->width() > b->width())
                    outside << label->text();
            }
            QTest::keySequence(b, QKeySequence::Copy);
            copied = QGuiApplication::clipboard()->text();
            b->button(QMessageBox::Ok)->click();
        });
        ShowMessage(FromQString(message));
        EXPECT_LE(box.height(), screen.height());
        EXPECT_LE(box.width(), screen.width());
        EXPECT_EQ(shown, QStringList{message});
        EXPECT_EQ(read, QStringList{message});
        EXPECT_TRUE(outside.isEmpty());
        EXPECT_EQ(copied, message);
    }
}

TEST_F(QtServicesTest, AFileWhoseNameIsNotUtf8OpensThroughTheDialog)
{
    // "café" in Latin-1: the é is a byte that is no UTF-8.
    const std::string folder = dir.PathUtf8("");
    const std::string bytes = folder + "/caf\xE9 <1>.png";
    QFile out(QString::fromStdString(folder) + "/plain.png");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(EncodeWithQt(TestPicture(40, 30), "png"));
    out.close();
    ASSERT_EQ(::rename((folder + "/plain.png").c_str(), bytes.c_str()), 0);

    // The dialog lists the file under the name Qt makes of its bytes; choosing it answers that.
    const QString listed = QFile::decodeName(QByteArray::fromStdString(bytes));
    ASSERT_TRUE(listed.contains(QChar::ReplacementCharacter));
    QString title;
    WhenShown<QFileDialog>([&](QFileDialog* dlg) {
        title = dlg->windowTitle();
        dlg->selectFile(listed);
        static_cast<QDialog*>(dlg)->accept();   // as its Open button does
    });
    Choose(Form1->Open);
    ASSERT_EQ(Form1->ImageViewer1->Bitmap->Width(), 40);
    EXPECT_EQ(FileNameToBytes(Form1->OpenDialog1->FileName), bytes);
    EXPECT_EQ(FileNameToBytes(Form1->Label3->Text.Get()), bytes);
    // Shown with the stray byte replaced.
    EXPECT_EQ(static_cast<QLabel*>(Form1->Label3->Widget())->text(), listed);

    // The dialog's own texts are in the desktop's language.
    if (QLocale().language() == QLocale::Japanese) {
        EXPECT_NE(title, QStringLiteral("Open"));
        EXPECT_EQ(QFileDialog::tr("Open"), title);
    } else if (QLocale().language() == QLocale::C || QLocale().language() == QLocale::English) {
        EXPECT_EQ(title, QStringLiteral("Open"));
    }
}
