// The picture on the system clipboard (X11 and Wayland alike), as the bytes of one image type.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct TClipboardPicture {
    QString MimeType;       // the offered type that was read ("image/png")
    QByteArray Data;        // its bytes
    QByteArray ReaderName;  // the name of Qt's image reader for that type ("png")
};

// Whether the clipboard offers a picture in a type that an image reader decodes.
bool ClipboardHasPicture();

// The offered picture: PNG when offered (lossless, with alpha), otherwise the first offered
// image type that a reader decodes; nothing when there is none.
std::optional<TClipboardPicture> ClipboardPicture();
