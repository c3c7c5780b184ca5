// JPEG XL pictures for tests, made at run time by the Debian encoder (cjxl), and the reference
// decoder's (djxl) pixels of them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>

// Runs Program with Arguments; true when it exits with 0 within a minute. Output, when given,
// gets what it wrote on standard output and standard error.
bool RunTool(const QString& Program, const QStringList& Arguments, QByteArray* Output = nullptr);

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
