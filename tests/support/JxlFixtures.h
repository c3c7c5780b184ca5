// JPEG XL and JPEG XR pictures for tests, made at run time by the Debian encoders (cjxl,
// JxrEncApp), and the reference decoders' (djxl, JxrDecApp) pixels of them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>

// Runs Program with Arguments; true when it exits with 0 within a minute. Output, when given,
// gets what it wrote on standard output and standard error.
bool RunJxlTool(const QString& Program, const QStringList& Arguments, QByteArray* Output = nullptr);

// Input (a file in the format its extension Extension names: ".png", ".jpg", ".gif") encoded by
// cjxl with Options; empty when cjxl fails.
QByteArray Cjxl(const QByteArray& Input, const char* Extension, const QStringList& Options = {});
// Picture saved as PNG by Qt and encoded by cjxl with Options.
QByteArray CjxlOf(const QImage& Picture, const QStringList& Options = {});

// What djxl decodes Jxl to, with Options, read back from its PNG as Qt reads it (16-bit samples
// kept); a null image when djxl fails.
QImage Djxl(const QByteArray& Jxl, const QStringList& Options = {});

// A bare codestream whose size header claims W x H pixels, followed by Padding zero bytes.
QByteArray JxlClaiming(quint32 W, quint32 H, int Padding = 64);

// Picture, with its alpha channel if it has one, at 8 or 16 bits a sample, encoded by JxrEncApp
// (from an uncompressed TIFF) with Options (its -c pixel format among them); empty when JxrEncApp
// fails.
QByteArray JxrEncApp(const QImage& Picture, bool Sixteen, const QStringList& Options);
// Input, a file in the format its Extension names (".tif", ".bmp"), encoded by JxrEncApp.
QByteArray JxrEncApp(const QByteArray& Input, const char* Extension, const QStringList& Options);
// What JxrDecApp decodes Jxr to, as Qt reads its TIFF; a null image when JxrDecApp fails.
QImage JxrDecApp(const QByteArray& Jxr, const QStringList& Options = {});
// Jxr with the container's transformation tag (0xBC02) set to Transformation (jxrlib's
// ORIENTATION); empty when it has no such tag.
QByteArray JxrWithTransformation(QByteArray Jxr, int Transformation);
// Jxr whose codestream (with a short header) claims W x H pixels, W and H up to 65536.
QByteArray JxrClaiming(QByteArray Jxr, int W, int H);

// A picture whose every pixel differs from its neighbours in colour and in coverage.
QImage Translucent(int w, int h);
// 16-bit samples with alpha that no 8-bit picture holds (v * 257 would): each rounds to its own
// level.
QImage SixteenBit(int w, int h);

// 16-bit straight RGBA to the bitmap: each sample rounded to the nearest of 256 levels, then
// premultiplied.
QImage EightBit(const QImage& Sixteen);
// Picture in the bitmap's format, a straight picture's colours premultiplied with exact rounding
// (Qt's conversion is a level off at times).
QImage Premultiplied(const QImage& Picture);
// The largest difference of any byte (blue, green, red or alpha, premultiplied) between two
// pictures; 256 when their sizes differ.
int MostDifferent(const QImage& A, const QImage& B);
