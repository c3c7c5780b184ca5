// The reference for start-up: a bare Qt window of the main window's size, nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(950, 663);
    w.show();
    return app.exec();
}
