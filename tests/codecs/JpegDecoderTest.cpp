// One rule for every JPEG, whatever its colours: data that ends early shows the rows it holds;
// what follows a complete picture is ignored; only a header that claims far more pixels than the
// data could hold, or data that is no JPEG, fails, with libjpeg's reason or ours.
#include "fmx/codecs/jpeg/JpegDecoder.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// A W x H CMYK JPEG (as Photoshop writes it: inverted) with detail everywhere.
QByteArray CmykJpeg(int W, int H) { return LibjpegFile(TestPicture(W, H), TJpegKind::Cmyk); }

QImage Decoded(const QByteArray& Jpeg)
{
    QImage img;
    EXPECT_EQ(DecodeJpeg(Jpeg, img), TDecodeStatus::Ok);
    return img;
}

} // namespace

TEST(JpegDecoderTest, CmykDecodesAsQtsReaderDecodesIt)
{
    const QByteArray cmyk = CmykJpeg(64, 48);
    QImage reference;
    ASSERT_TRUE(reference.loadFromData(cmyk, "jpeg"));
    const QImage img = Decoded(cmyk);
    EXPECT_EQ(img, reference.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(JpegDecoderTest, DataAfterOrMissingAfterAWholePictureChangesNothing)
{
    for (const QByteArray& whole : {EncodeWithQt(TestPicture(120, 80), "jpeg", 90), CmykJpeg(120, 80)}) {
        const QImage intact = Decoded(whole);
        ASSERT_FALSE(intact.isNull());
        const QByteArray withoutEnd = whole.left(whole.size() - 2);
        const struct {
            const char* what;
            QByteArray jpeg;
        } cases[] = {
            {"without its end marker", withoutEnd},
            {"bytes after the end marker", whole + "trailing bytes"},
            {"another segment instead of the end marker", withoutEnd + QByteArray("\xFF\xE1\x00\x06" "Exif", 8)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(Decoded(c.jpeg), intact);
        }
    }
}

TEST(JpegDecoderTest, DataThatEndsEarlyShowsTheRowsItHolds)
{
    for (const QByteArray& whole : {EncodeWithQt(TestPicture(320, 240), "jpeg", 90), CmykJpeg(320, 240)}) {
        const QImage intact = Decoded(whole);
        const QImage cut = Decoded(whole.left(whole.size() / 2));
        ASSERT_EQ(cut.size(), intact.size());
        EXPECT_EQ(cut.copy(0, 0, 320, 64), intact.copy(0, 0, 320, 64));
        EXPECT_NE(cut, intact);
    }
}

TEST(JpegDecoderTest, WhatIsNoPictureFailsWithItsReason)
{
    const QByteArray whole = EncodeWithQt(TestPicture(32, 32), "jpeg", 90);
    // The picture with N zero bytes between its first segment (APP0) and the rest.
    const auto straying = [&whole](qsizetype N) {
        const qsizetype first = 4 + (static_cast<uchar>(whole[4]) << 8 | static_cast<uchar>(whole[5]));
        return whole.left(first) + QByteArray(N, '\0') + whole.mid(first);
    };
    // A few stray bytes are skipped, as libjpeg skips them.
    ASSERT_EQ(Decoded(straying(1000)), Decoded(whole));
    const struct {
        const char* what;
        QByteArray jpeg;
        const char* reason;
    } cases[] = {
        {"no start of picture", QByteArray("\xFF\xD9not a picture", 15), "JPEG: Not a JPEG file: starts with 0xff 0xd9"},
        {"start of picture only", whole.left(2), nullptr},
        {"a small file claiming 60000 x 60000", JpegClaiming(60000, 60000), JpegImplausible},
        {"a small file claiming 8000 x 8000", JpegClaiming(8000, 8000), JpegImplausible},
        {"megabytes of zeros after its first segment", straying(2 << 20), JpegStrayBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img;
        const TDecodeResult r = DecodeJpeg(c.jpeg, img);
        EXPECT_EQ(r, TDecodeStatus::Failed);
        EXPECT_FALSE(r.Reason.empty());
        if (c.reason) {
            EXPECT_EQ(r.Reason, c.reason);
        }
        EXPECT_TRUE(img.isNull());
    }
}
