// A label that shows a text too long for it on one line with an ellipsis in its middle, so that
// both ends show (a path's folder and its file's name). Its text stays whole: what it is set to
// and reads back, what a screen reader reads, and its tooltip while shortened.
#pragma once

#include <QLabel>

class TElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Sets the text; the tooltip follows.
    void SetText(const QString& Text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QRect TextRect() const;
    // Whether the text fits as the label lays it out (wrapped when the label wraps).
    bool Fits() const;
    void UpdateToolTip();
};
