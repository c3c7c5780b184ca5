// The Qt-backed message boxes themselves, shown on the offscreen screen and answered
// from inside their own modal loops.
#include "FormFixture.h"

#include "fmx/qt/QtServices.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

class QtServicesTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        TPlatformServices::Current()->RemovePlatformService(IFMXFileDialogService::IID());
        TPlatformServices::Current()->RemovePlatformService(IFMXMessageBoxService::IID());
        RegisterQtServices();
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
