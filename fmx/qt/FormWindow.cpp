#include "fmx/qt/FormWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QResizeEvent>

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
    return QMainWindow::eventFilter(o, e);
}
