// HEIF and AVIF files for tests, made at run time by Debian's encoders (heif-enc, avifenc), the
// pictures their own decoders make of them (heif-convert, avifdec), and files altered box by box.
#pragma once

#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// Picture encoded by Program ("heif-enc", "avifenc") with Options, from a PNG (16 bits a sample
// when Picture has 16-bit channels), into a file named with Extension (".heic", ".avif"). More
// pictures after it become the frames of a sequence (avifenc). Empty when the tool fails.
QByteArray EncodedWithTool(const FixtureDir& Dir, const QString& Program, const QStringList& Options, const QImage& Picture,
                           const QString& Extension, const QList<QImage>& MoreFrames = {});

// The picture Program ("heif-convert", "avifdec") decodes from Bytes, as the PNG it writes;
// a null image when the tool fails.
QImage DecodedWithTool(const FixtureDir& Dir, const QString& Program, const QByteArray& Bytes, const QString& Extension);

// File with every "ispe" property (a picture's width and height) claiming W x H.
QByteArray WithSizeClaimed(QByteArray File, quint32 W, quint32 H);

// The first grid description ("grid" item data of 16-bit sizes) of File, for a grid of
// Columns x Rows tiles of a W x H picture, made to claim ClaimedColumns x ClaimedRows tiles and
// a ClaimedW x ClaimedH picture. File unchanged when it has no such grid.
QByteArray WithGridClaimed(QByteArray File, int Columns, int Rows, int W, int H, int ClaimedColumns, int ClaimedRows,
                           quint16 ClaimedW, quint16 ClaimedH);

// File with the AVIF brands of its file-type box made generic ("mif1"): a HEIF reader's to read.
QByteArray WithGenericBrands(QByteArray File);

// An AVIF picture sequence as some writers make it: its tracks alone, without the still image
// ("meta" box) that libavif's writer adds, and without the "avif" brand that would ask for one.
QByteArray TracksOnly(const QByteArray& Sequence);

// R, G, B and A of every pixel of Image, as straight (unpremultiplied) 8-bit values.
QImage Straight(const QImage& Image);
// The largest difference of any channel, alpha included, of two images of the same size in the
// same colours; 256 when their sizes differ.
int LargestChannelDifference(const QImage& A, const QImage& B);
