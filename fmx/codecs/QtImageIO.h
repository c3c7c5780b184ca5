// Qt's image readers and writers, for the formats and the cases our own codecs leave to them.
#pragma once

#include "fmx/codecs/DecodeResult.h"

#include <QByteArray>
#include <QImage>

class QIODevice;

// Qt's name for the format of Data as its readers see it from the content; empty when none.
QByteArray QtFormatOfContent(const QByteArray& Data);

// Decodes the first picture of Data with Qt's reader for Format (from the content when Format is
// empty), fitted to the largest bitmap. A header that claims far more pixels than the data could
// hold fails before anything is decoded.
TDecodeResult ReadWithQt(const QByteArray& Data, const QByteArray& Format, QImage& Out);

// Writes Picture with Qt's writer for Format; Quality and Compression as Qt's writer takes them
// (-1: its default).
bool WriteWithQt(const QImage& Picture, const char* Format, QIODevice& Out, int Quality = -1, int Compression = -1);
