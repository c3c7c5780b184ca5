// PNG encoding of pictures with transparency, through libspng.
#pragma once

class QImage;
class QIODevice;

// Writes Picture as an 8-bit RGBA PNG (colours unpremultiplied, as the format stores them), a
// row at a time, with libspng's default filters and zlib's default level. False when memory
// runs out or the device fails; libspng's reason goes to the gathered library messages
// (ReportLibraryMessage), nothing to standard error.
bool WriteTranslucentPng(const QImage& Picture, QIODevice& Out);
