// Turning a picture upright by its Exif orientation (1 to 8: how its stored rows and columns
// lie against the upright picture's).
#pragma once

#include <QImage>

// Picture turned and mirrored so that it stands as it was shot. Orientation 1, and any value
// outside 1 to 8, leave it as it is.
QImage Upright(const QImage& Picture, int Orientation);
