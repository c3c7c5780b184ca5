#include "fmx/qt/FormWindow.h"

#include <QCloseEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QResizeEvent>
#include <QToolTip>

namespace {

// The innermost visible widget at Pos (in Client's coordinates) that has a tooltip, through
// widgets that take no pointer input as well.
QWidget* WithToolTipAt(QWidget* Client, QPoint Pos)
{
    QWidget* found = nullptr;
    for (QWidget* w = Client; w;) {
        QWidget* under = nullptr;
        const QObjectList& children = w->children();
        for (auto it = children.rbegin(); it != children.rend() && !under; ++it) {
            auto* c = qobject_cast<QWidget*>(*it);
            if (c && !c->isWindow() && c->isVisible() && c->geometry().contains(Pos)) under = c;
        }
        if (under) {
            Pos -= under->pos();
            if (!under->toolTip().isEmpty()) found = under;
        }
        w = under;
    }
    return found;
}

} // namespace

TFormWindow::TFormWindow() : client_(new QWidget(this))
{
    setCentralWidget(client_);
    client_->installEventFilter(this);
}

void TFormWindow::closeEvent(QCloseEvent* e)
{
    e->accept();
    if (onClosed) onClosed();
}

void TFormWindow::keyPressEvent(QKeyEvent* e)
{
    const auto items = menuBar()->actions();
    if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::NoModifier && !items.isEmpty()) {
        menuBar()->setActiveAction(items.constFirst());
        return;
    }
    QMainWindow::keyPressEvent(e);
}

bool TFormWindow::eventFilter(QObject* o, QEvent* e)
{
    if (o == client_ && e->type() == QEvent::Resize && onClientResized) {
        const auto* r = static_cast<QResizeEvent*>(e);
        onClientResized(r->size().width(), r->size().height());
    }
    // Qt's hit test passes over the controls that take no pointer input (labels), and the help
    // event comes to the client area: their tooltips show from here.
    if (o == client_ && e->type() == QEvent::ToolTip) {
        const auto* h = static_cast<QHelpEvent*>(e);
        if (QWidget* w = WithToolTipAt(client_, h->pos())) {
            QToolTip::showText(h->globalPos(), w->toolTip(), w);
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}
