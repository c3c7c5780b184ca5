// The Qt window behind a form: a main window whose central widget is the client area.
#pragma once

#include <QMainWindow>

#include <functional>

class TFormWindow : public QMainWindow {
public:
    TFormWindow();
    std::function<void(int, int)> onClientResized;
    std::function<void()> onClosed;
    QWidget* Client() const { return client_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    // F10 opens the first menu of the menu bar, as on the usual Linux desktops.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* client_;
};
