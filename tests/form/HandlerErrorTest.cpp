// What a handler throws never crosses Qt's event loop: it is shown in the error box and the
// application goes on.
#include "FormFixture.h"

#include "fmx/qt/ViewerWidget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

#include <new>
#include <stdexcept>

TEST_F(MainFormTest, WhateverAHandlerThrowsIsShownAndTheApplicationGoesOn)
{
    struct Case {
        const char* what;
        std::function<void()> raise;
        String shown;
    } cases[] = {
        {"Exception", [] { throw EBitmapLoadingFailed(u"ビットマップの読み込みに失敗しました (x)。"); },
         u"ビットマップの読み込みに失敗しました (x)。."},
        {"std::exception", [] { throw std::runtime_error("not shown"); }, u""},
        {"int", [] { throw 42; }, u""},
        {"out of memory", [] { throw std::bad_alloc(); }, u"メモリが不足しています."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes->boxes.clear();
        Form1->MenuItem4->OnClick = [&](TObject*) { c.raise(); };
        Choose(Form1->MenuItem4);
        ASSERT_EQ(boxes->boxes.size(), 1u);
        EXPECT_EQ(boxes->boxes[0].text, c.shown);
        EXPECT_EQ(boxes->boxes[0].caption, String(u"エラー"));

        // The same from a mouse handler, with the event coming through Qt.
        boxes->boxes.clear();
        Form1->ImageViewer1->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, float, float) { c.raise(); };
        QWidget* viewport = static_cast<TViewerWidget*>(Form1->ImageViewer1->Widget())->Viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        ASSERT_EQ(boxes->boxes.size(), 1u);
        EXPECT_EQ(boxes->boxes[0].text, c.shown);

        // Events still flow afterwards.
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
    }
    Form1->MenuItem4->OnClick = nullptr;
    Form1->ImageViewer1->OnMouseDown = nullptr;
}
