// The area-averaging reductions: the streaming one used while big pictures decode, the halving
// one behind the viewer's zoomed-out copies.
#include "fmx/imaging/PixelBuffer.h"
#include "fmx/imaging/AreaDownscaler.h"
#include "fmx/imaging/ReducedCopies.h"
#include "tests/support/Fixtures.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

namespace {

// Premultiplied pixels may not have a colour above their alpha, so the colours are drawn from 0 to
// a; with a = 0 they are all 0. The fixed seed repeats the same picture in every run.
QImage Noise(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = static_cast<int>(rng() % 256);
            line[x] = qRgba(static_cast<int>(rng() % (a + 1)), static_cast<int>(rng() % (a + 1)),
                            static_cast<int>(rng() % (a + 1)), a);
        }
    }
    return img;
}

// The exact area average of Src over the output pixel (x, y), channel c.
double AreaAverage(const QImage& Src, int W, int H, int x, int y, int c)
{
    // fx and fy are the source pixels per output pixel and need not be whole. From 37 to 25
    // columns fx is 1.48, so output column 1 covers 1.48 to 2.96: source column 1 weighs 0.52 and
    // column 2 weighs 0.96.
    const double fx = static_cast<double>(Src.width()) / W, fy = static_cast<double>(Src.height()) / H;
    double sum = 0;
    // Starts at the first row the output pixel touches, even partly. The cap at the source height
    // keeps a rounding error in (y + 1) * fy from reading past the last row.
    for (int sy = static_cast<int>(y * fy); sy < std::min<double>(Src.height(), (y + 1) * fy); ++sy)
        for (int sx = static_cast<int>(x * fx); sx < std::min<double>(Src.width(), (x + 1) * fx); ++sx) {
            const double ox = std::min<double>(sx + 1, (x + 1) * fx) - std::max<double>(sx, x * fx);
            const double oy = std::min<double>(sy + 1, (y + 1) * fy) - std::max<double>(sy, y * fy);
            sum += ox * oy * Src.constScanLine(sy)[sx * 4 + c];
        }
    return sum / (fx * fy);
}


} // namespace

TEST(ReductionTest, TheStreamingReductionIsTheAreaAverageWithinOneLevel)
{
    // Ratios near one, odd and even tap counts, a single column, and reductions by hundreds.
    const QImage small = Noise(37, 29, 7), wide = Noise(700, 4, 8), tall = Noise(3, 900, 9);
    for (auto [src, w, h] : {std::tuple{small, 37, 29}, {small, 25, 20}, {small, 18, 14}, {small, 5, 3},
                             {small, 1, 1}, {small, 36, 7}, {wide, 3, 2}, {wide, 2, 1}, {tall, 2, 3}, {tall, 1, 2}}) {
        SCOPED_TRACE(std::to_string(src.width()) + "x" + std::to_string(src.height()) + " to " +
                     std::to_string(w) + "x" + std::to_string(h));
        QImage dst(w, h, QImage::Format_ARGB32_Premultiplied);
        TAreaDownscaler reduce(src.width(), src.height(), dst);
        // The reducer gets exactly the source's rows, from top to bottom, and dst is read only
        // after Finish().
        for (int y = 0; y < src.height(); ++y) reduce.AddRow(src.constScanLine(y));
        reduce.Finish();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(dst.constScanLine(y)[x * 4 + c], AreaAverage(src, w, h, x, y, c), 1.0)
                        << x << "," << y << " channel " << c;
    }
}

TEST(ReductionTest, HalvingAveragesEachTwoByTwoBlockAndKeepsAnOddEdge)
{
    // Odd and even sizes, narrower and wider than the pixels taken at a time.
    for (const QSize size : {QSize(7, 5), QSize(2, 2), QSize(37, 9), QSize(40, 6)}) {
        // Rounding up keeps an odd last column or row: 7 x 5 halves to 4 x 3.
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const int w = size.width(), h = size.height();
        const QImage src = Noise(w, h, 3);
        const QImage half = HalveImage(src);
        ASSERT_EQ(half.size(), QSize((w + 1) / 2, (h + 1) / 2));
        for (int y = 0; y < half.height(); ++y)
            for (int x = 0; x < half.width(); ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0, n = 0;
                    // n counts the source pixels that exist: 4 inside, 2 along an odd edge and 1
                    // in an odd corner. With n = 4, a sum of 6 gives (6 + 2) / 4 = 2, so 1.5 goes
                    // up.
                    for (int sy = 2 * y; sy < std::min(2 * y + 2, h); ++sy)
                        for (int sx = 2 * x; sx < std::min(2 * x + 2, w); ++sx, ++n) sum += src.constScanLine(sy)[sx * 4 + c];
                    // Rounded half up.
                    ASSERT_EQ(half.constScanLine(y)[x * 4 + c], (sum + n / 2) / n) << x << "," << y << " channel " << c;
                }
    }
    // A fine checkerboard becomes even grey.
    QImage checker(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    // Any block holds two white and two black pixels: (510 + 2) / 4 = 128, which is 0x80, while
    // alpha stays (1020 + 2) / 4 = 255.
    const QImage grey = HalveImage(checker);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(grey.pixel(x, y), 0xFF808080u);
    // A callback that returns true makes the halving give up with a null image, so callers that
    // pass one must check for null.
    EXPECT_TRUE(HalveImage(checker, [] { return true; }).isNull());
}

TEST(ReductionTest, WhatFinishMakesOfTheCopiesComesWithThemUnlessDroppedMeanwhile)
{
    QObject context;
    int ready = 0;
    TReducedCopies copies(&context, [&] { ++ready; });
    const QImage picture = Noise(64, 48, 5);
    // Runs the event loop while it waits, for 5000 rounds of at least 1 ms before giving up. ready
    // is never reset, so the second build waits for a count of 2.
    const auto waitReady = [&](int Count) {
        for (int i = 0; i < 5000 && ready < Count; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ready >= Count;
    };
    // Finish inverts each copy: what is kept beside a copy is what Finish made of that one.
    const TReducedCopies::TFinish invert = [](const QImage& Copy) {
        QImage out = Copy.copy();
        out.invertPixels(QImage::InvertRgb);
        return out;
    };
    EXPECT_EQ(copies.For(picture, 0.3, invert), nullptr) << "the first call starts the build";
    ASSERT_TRUE(waitReady(1));
    // The build was asked for at 0.3, yet its copies must also serve larger and smaller scales.
    for (const double scale : {0.5, 0.2, 0.05}) {
        SCOPED_TRACE(scale);
        const QImage* copy = copies.For(picture, scale);
        ASSERT_TRUE(copy);
        const QImage* finished = copies.Finished(*copy);
        ASSERT_TRUE(finished);
        // Worked out from the copy itself, so a result filed beside the wrong copy fails.
        QImage expected = copy->copy();
        expected.invertPixels(QImage::InvertRgb);
        EXPECT_EQ(*finished, expected);
    }
    EXPECT_EQ(copies.Finished(picture), nullptr) << "only the copies have what Finish made";
    copies.DropFinished();
    // Dropping takes away only what Finish made; For must still return a copy here, since its
    // result is dereferenced.
    EXPECT_EQ(copies.Finished(*copies.For(picture, 0.3)), nullptr);

    // Dropped while Finish runs: the copies come, what it made does not.
    std::atomic<bool> started = false, release = false;
    const TReducedCopies::TFinish slow = [&](const QImage& Copy) {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Copy.copy();
    };
    // Another picture, so that For has to start a new build instead of serving the copies it has.
    const QImage another = Noise(64, 48, 6);
    EXPECT_EQ(copies.For(another, 0.3, slow), nullptr);
    // No events are processed here, so started can only come from a thread other than the test's.
    for (int i = 0; i < 5000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(started);
    // This order is the point of the test: the drop has to fall after Finish has begun and before
    // it may return.
    copies.DropFinished();
    release = true;
    ASSERT_TRUE(waitReady(2));
    const QImage* copy = copies.For(another, 0.3);
    ASSERT_TRUE(copy);
    // slow returned a real image, so only the drop explains the null.
    EXPECT_EQ(copies.Finished(*copy), nullptr);
}
