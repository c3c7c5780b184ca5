// The metadata chunks of a WebP file (a RIFF container), which Qt's reader decodes the picture of
// but does not apply: the Exif orientation and the ICC profile.
#pragma once

#include <QByteArray>

// The payload of the first chunk of FourCc ("EXIF", "ICCP") in the WebP file Data; empty when
// there is none or the container is damaged before it.
QByteArray WebpChunk(const QByteArray& Data, const char* FourCc);

// The Exif orientation (1 to 8) of the WebP file Data; 1 without an EXIF chunk or with a
// damaged one.
int WebpOrientation(const QByteArray& Data);
