// A label for a message's text: shows its plain text exactly as given, broken into lines at
// spaces, and anywhere inside a run too long for a line (a long path), so that it always fits
// the width it is given.
#pragma once

#include <QLabel>

class QTextLayout;

class TWrappingLabel : public QLabel {
public:
    explicit TWrappingLabel(const QString& Text, QWidget* Parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int Width) const override;
    // As wide as its longest line, up to about seventy letters and half the screen, and as high as
    // that needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Lays the text out in lines of Width: the height it takes.
    int LayOut(QTextLayout& Layout, int Width) const;
};
