// Area-averaged reduced copies of a picture, for drawing it zoomed out without aliasing.
#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Half the size on each side ((w + 1) / 2 by (h + 1) / 2), each pixel the average of the 2 x 2
// pixels it covers (premultiplied, so transparency averages correctly). Stop asks, between
// rows, whether to give up; a null image then.
QImage HalveImage(const QImage& Source, const std::function<bool()>& Stop = {});

// A chain of copies of one picture at 1/2, 1/4, 1/8 ... of its size, built in a background
// thread so that no frame waits for it. Ready is called on the thread that owns Context, once
// the copies of the current picture, and what Finish makes of them, are there.
class TReducedCopies {
public:
    // What is made of each copy on the building thread once it is there (a copy of it in a
    // display's colours), to be kept beside it; it must be safe to call from that thread.
    using TFinish = std::function<QImage(const QImage& Copy)>;

    TReducedCopies(QObject* Context, std::function<void()> Ready);
    ~TReducedCopies();
    TReducedCopies(const TReducedCopies&) = delete;
    TReducedCopies& operator=(const TReducedCopies&) = delete;

    // The copy to draw Picture from at Scale (at or below 0.5): the smallest whose own scale
    // stays above Scale, so drawing it shrinks by less than half. Null while the copies are
    // being built (the first call for a picture starts that, with Finish, which may be empty)
    // and above 0.5.
    const QImage* For(const QImage& Picture, double Scale, const TFinish& Finish = {});
    // Whether the copies For gives are of Picture (made, or being made).
    bool Of(const QImage& Picture) const { return !Picture.isNull() && Picture.cacheKey() == key_; }
    // What Finish made of Copy (a copy For returned); null when the build had no Finish, or
    // what it made was dropped.
    const QImage* Finished(const QImage& Copy) const;
    // Forgets what Finish made (it no longer holds, as when the display's colours change).
    void DropFinished()
    {
        finished_.clear();
        ++finishes_;
    }

private:
    void Start(const QImage& Picture, const TFinish& Finish);
    void Cancel();
    QObject* context_;
    std::function<void()> ready_;
    qint64 key_ = 0;                // the picture the copies belong to
    std::vector<QImage> levels_;    // 1/2, 1/4, ...
    std::vector<QImage> finished_;  // what Finish made of each level, or nothing
    int finishes_ = 0;              // counts the builds' Finish and what dropped them
    std::shared_ptr<QObject> guard_;  // lives while results are wanted
    std::jthread builder_;
};
