// The pixels the viewer draws from, in a display's colours, kept between paints.
#pragma once

#include <QImage>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class TDisplayColours;

// Copies, in a display's colours, of the images one picture is drawn from (the picture itself
// and its reduced copies). Each copy is converted in tiles of kTile x kTile pixels, the first
// time a paint needs them or ahead of that between events, and kept until the picture or the
// conversion changes, so that a pan, a repaint or a step of the zoom draws converted pixels the
// way it draws the picture's own.
//
// Memory: a copy is allocated at its image's size, as a bitmap (address space of one copy of the
// picture and of each reduced copy drawn from: at most 4/3 of the picture's), but written only
// where a tile is converted. The system gives a large allocation pages on first write, so what
// is resident is the tiles that were shown or set ahead (rounded out to whole pages): up to
// sixteen times the view's pixels around it, or the whole picture when that is smaller. A new
// picture takes over the memory of the former one's copies of its size (the pages already
// given: the first write to a fresh page costs more than converting the pixels on it), the rest
// of which is kept until the picture after it: at most the copies of two pictures.
class TDisplayCopies {
public:
    static constexpr int kTile = 128;

    // Forgets the copies when Picture (a cache key) is not the picture they belong to.
    void Follow(qint64 Picture);
    // Forgets every copy (the conversion changed), keeping their memory for the next ones.
    void Clear();
    // The copy of Source (opaque, 32 bits a pixel) with at least what drawing Shown needs
    // converted by Colours, when Source is drawn smoothly through Placement (from Source's pixels
    // to Shown's coordinates); null when Source is of another depth or the copy's memory cannot
    // be had. The copy stays in place until the picture or the conversion changes.
    // At most Budget pixels are converted for it: when more are missing (a picture reduced on the
    // screen shows many of its pixels in few), nothing is converted and null is returned.
    const QImage* Converted(const QImage& Source, const QRegion& Shown, const QTransform& Placement,
                            const TDisplayColours& Colours, std::int64_t Budget);
    // Sets the tiles of Source's copy under Areas (Source's pixels) that are not converted yet to
    // be converted by Warm, in place of any set before: those of the first area first, nearest
    // its centre first, then those of the next.
    void Ahead(const QImage& Source, const std::vector<QRectF>& Areas);
    // Converts about Pixels pixels of the tiles Ahead set; true while some remain.
    bool Warm(const TDisplayColours& Colours, std::int64_t Pixels);
    // Whether tiles wait for Warm.
    bool Pending() const { return !pending_.empty(); }

private:
    struct TCopy {
        qint64 source = 0;
        QImage pixels;
        int columns = 0;
        std::vector<bool> done;   // per tile, row by row
    };
    // Memory for a copy of Source: a spare one of its size, else a new one.
    QImage Blank(const QImage& Source);
    // Source's copy, made (unconverted) if there is none; null when its memory cannot be had.
    TCopy* CopyOf(const QImage& Source);
    QRect Tile(const TCopy& Copy, std::size_t At) const;
    // The place in Copy.done of the tile at Column, Row.
    static std::size_t Index(const TCopy& Copy, int Column, int Row);
    qint64 picture_ = 0;
    std::deque<TCopy> copies_;   // a deque: a copy stays in place while others are added
    std::vector<QImage> spare_;   // the former picture's copies, to be written over
    QImage pendingSource_;        // what the tiles waiting for Warm are of
    std::vector<std::size_t> pending_;   // the next one last
    std::pair<qint64, std::vector<QRect>> ahead_;   // the source and tiles Ahead set last
};
