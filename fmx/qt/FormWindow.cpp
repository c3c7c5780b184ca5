#include "fmx/qt/FormWindow.h"

#include <QCloseEvent>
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

bool TFormWindow::eventFilter(QObject* o, QEvent* e)
{
    if (o == client_ && e->type() == QEvent::Resize && onClientResized) {
        const auto* r = static_cast<QResizeEvent*>(e);
        onClientResized(r->size().width(), r->size().height());
    }
    return QMainWindow::eventFilter(o, e);
}
