// Turning a picture upright by its Exif orientation (1 to 8: how its stored rows and columns
// lie against the upright picture's).
#pragma once

#include <QImage>

// Picture turned and mirrored so that it stands as it was shot. Orientation 1, and any value
// outside 1 to 8, leave it as it is.
QImage Upright(const QImage& Picture, int Orientation);

// The size of the upright picture whose stored picture is Stored: its sides swapped for the
// orientations 5 to 8, which turn it a quarter.
QSize UprightSize(QSize Stored, int Orientation);

// Puts a picture's stored rows, as they are decoded, where the upright picture has them: the
// turn is made while the rows pass instead of as a second copy of the whole picture.
class TUprightRows {
public:
    // Target is the upright picture, of UprightSize(StoredSize, Orientation), in a 32-bit format.
    TUprightRows(QImage& Target, QSize StoredSize, int Orientation);
    // The next Count stored rows (4 bytes a pixel), top to bottom.
    void Put(const uchar* const* Rows, int Count);

private:
    quint32* origin_;          // where the stored picture's first pixel goes
    qptrdiff stepX_, stepY_;   // how far apart the targets of neighbouring stored pixels are
    int width_;                // of the stored picture
    int y_ = 0;                // the stored row that comes next
};
