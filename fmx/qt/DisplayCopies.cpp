/*
 * Keeps colour-converted copies of images, found by cache key, and converts their tiles on two
 * paths. Converted serves a paint: it converts at once the missing tiles under what is shown.
 * Ahead only queues tiles, and Warm converts them a batch at a time. Both paths share each copy's
 * done flags, so a tile converted by one is skipped by the other. Follow has to be called with the
 * new key when the picture changes, and Clear when the conversion does, since nothing else here
 * resets those flags.
 */
#include "fmx/qt/DisplayCopies.h"

#include "fmx/codecs/DisplayColours.h"
#include "fmx/imaging/PixelBuffer.h"

#include <algorithm>

void TDisplayCopies::Follow(qint64 Picture)
{
    if (Picture == picture_) return;
    Clear();
    picture_ = Picture;
}

void TDisplayCopies::Clear()
{
    // The copies lend their memory to the next ones of the same size.
    spare_.clear();
    // Emptying spare_ first means that a second Clear with no copies made in between frees the
    // spare memory.
    for (TCopy& c : copies_) spare_.push_back(std::move(c.pixels));
    copies_.clear();
    pending_.clear();
    pendingSource_ = QImage();
    // Without this, asking Ahead for the same tiles again would return early and leave the emptied
    // queue empty.
    ahead_ = {};
}

QRect TDisplayCopies::Tile(const TCopy& Copy, std::size_t At) const
{
    // In a copy of 300 x 300 pixels, columns is 3, so tile 5 is column 2, row 1: it starts at 256,
    // 128 and is cut to 44 pixels wide.
    const auto columns = static_cast<std::size_t>(Copy.columns);
    return QRect(static_cast<int>(At % columns) * kTile, static_cast<int>(At / columns) * kTile, kTile, kTile) &
           Copy.pixels.rect();
}

std::size_t TDisplayCopies::Index(const TCopy& Copy, int Column, int Row)
{
    return static_cast<std::size_t>(Row) * static_cast<std::size_t>(Copy.columns) + static_cast<std::size_t>(Column);
}

QImage TDisplayCopies::Blank(const QImage& Source)
{
    const auto fits = [&](const QImage& s) { return s.size() == Source.size() && s.format() == Source.format(); };
    if (const auto spare = std::find_if(spare_.begin(), spare_.end(), fits); spare != spare_.end()) {
        // It still holds the former picture's pixels; the new copy's done flags, all false, mark
        // them as not yet converted.
        QImage reused = std::move(*spare);
        spare_.erase(spare);
        return reused;
    }
    // Left unwritten: a tile's pixels are set when it is converted. A bitmap's copy is a bitmap
    // buffer, which the system backs with huge pages: small pages, each given on its first
    // write, would cost more than converting the pixels on them.
    if (Source.format() == QImage::Format_ARGB32_Premultiplied) return NewBitmapImage(Source.width(), Source.height());
    return QImage(Source.size(), Source.format());
}

TDisplayCopies::TCopy* TDisplayCopies::CopyOf(const QImage& Source)
{
    const auto copy = std::find_if(copies_.begin(), copies_.end(), [&](const TCopy& c) { return c.source == Source.cacheKey(); });
    if (copy != copies_.end()) return &*copy;
    TCopy made;
    made.source = Source.cacheKey();
    made.pixels = Blank(Source);
    if (made.pixels.isNull()) return nullptr;
    made.pixels.setDevicePixelRatio(Source.devicePixelRatio());
    // Rounds up so that a partial tile at the edge counts: 300 pixels make 427 / 128 = 3 columns.
    made.columns = (Source.width() + kTile - 1) / kTile;
    made.done.assign(static_cast<std::size_t>(made.columns) * static_cast<std::size_t>((Source.height() + kTile - 1) / kTile), false);
    copies_.push_back(std::move(made));
    return &copies_.back();
}

const QImage* TDisplayCopies::Converted(const QImage& Source, const QRegion& Shown, const QTransform& Placement,
                                        const TDisplayColours& Colours, std::int64_t Budget)
{
    if (Source.isNull() || Source.depth() != 32) return nullptr;
    TCopy* const copy = CopyOf(Source);
    if (!copy) return nullptr;
    const QTransform toSource = Placement.inverted();
    // The tiles under the areas, each once.
    std::vector<bool> listed(copy->done.size(), false);
    std::vector<std::size_t> missing;
    std::int64_t pixels = 0;
    for (const QRect& r : Shown) {
        // Smooth sampling reaches a pixel beyond those under what is shown (enlarged, the pixel
        // after the last one a shown pixel touches).
        const QRect area = toSource.mapRect(QRectF(r)).toAlignedRect().adjusted(-2, -2, 2, 2) & Source.rect();
        if (area.isEmpty()) continue;
        for (int ty = area.top() / kTile; ty <= area.bottom() / kTile; ++ty)
            for (int tx = area.left() / kTile; tx <= area.right() / kTile; ++tx) {
                const std::size_t at = Index(*copy, tx, ty);
                // Areas of the region may share a tile; listing it twice would count its pixels
                // twice against Budget.
                if (copy->done[at] || listed[at]) continue;
                listed[at] = true;
                missing.push_back(at);
                const QRect tile = Tile(*copy, at);
                pixels += std::int64_t{tile.width()} * tile.height();
            }
    }
    // This comes before any done flag is set, so a refused call leaves its tiles to be converted
    // later.
    if (pixels > Budget) return nullptr;
    std::vector<QRect> tiles;
    for (const std::size_t at : missing) {
        copy->done[at] = true;
        tiles.push_back(Tile(*copy, at));
    }
    if (!tiles.empty()) Colours.ConvertAreas(Source, copy->pixels, tiles);
    return &copy->pixels;
}

void TDisplayCopies::Ahead(const QImage& Source, const std::vector<QRectF>& Areas)
{
    // The tiles each area reaches.
    std::vector<QRect> tiled;
    for (const QRectF& around : Areas) {
        const QRect area = around.toAlignedRect() & Source.rect();
        // An area outside the picture keeps an empty entry, so that tiled and Areas stay in step
        // by index.
        tiled.push_back(area.isEmpty() ? QRect()
                                       : QRect(QPoint(area.left() / kTile, area.top() / kTile),
                                               QPoint(area.right() / kTile, area.bottom() / kTile)));
    }
    // The same tiles as last time (a pan within a tile): what waits stays as it is.
    if (Source.cacheKey() == ahead_.first && tiled == ahead_.second) return;
    ahead_ = {Source.cacheKey(), tiled};
    pending_.clear();
    pendingSource_ = QImage();
    if (Source.isNull() || Source.depth() != 32) return;
    const TCopy* const copy = CopyOf(Source);
    if (!copy) return;
    std::vector<bool> listed(copy->done.size(), false);
    std::vector<std::size_t> order;   // the next one first
    for (std::size_t a = 0; a < Areas.size(); ++a) {
        if (tiled[a].isEmpty()) continue;
        const QPointF centre = Areas[a].center();
        std::vector<std::pair<double, std::size_t>> tiles;   // by the square of the distance
        for (int ty = tiled[a].top(); ty <= tiled[a].bottom(); ++ty)
            for (int tx = tiled[a].left(); tx <= tiled[a].right(); ++tx) {
                const std::size_t at = Index(*copy, tx, ty);
                // A tile under two areas keeps its place with the earlier one.
                if (copy->done[at] || listed[at]) continue;
                listed[at] = true;
                // For an area centred at 200, 64, tile 1 (centre 192, 64) scores 64 and tile 0
                // (centre 64, 64) scores 18496, so tile 1 goes first; the square orders them as
                // the distance would.
                const QPointF d = QRectF(Tile(*copy, at)).center() - centre;
                tiles.emplace_back(QPointF::dotProduct(d, d), at);
            }
        std::sort(tiles.begin(), tiles.end());
        for (const auto& t : tiles) order.push_back(t.second);
    }
    // Warm takes them from the back.
    pending_.assign(order.rbegin(), order.rend());
    if (!pending_.empty()) pendingSource_ = Source;
}

bool TDisplayCopies::Warm(const TDisplayColours& Colours, std::int64_t Pixels)
{
    const auto copy = std::find_if(copies_.begin(), copies_.end(),
                                   [&](const TCopy& c) { return !pendingSource_.isNull() && c.source == pendingSource_.cacheKey(); });
    // Emptying the queue here keeps the loop below from using copy when it is the end iterator.
    if (copy == copies_.end()) pending_.clear();
    std::vector<QRect> tiles;
    std::int64_t pixels = 0;
    // Tiles are taken whole, so the last may overshoot: with Pixels 20000, two full tiles of 16384
    // are converted.
    while (!pending_.empty() && pixels < Pixels) {
        const std::size_t at = pending_.back();
        pending_.pop_back();
        // Converted may have done this tile since Ahead queued it.
        if (copy->done[at]) continue;
        copy->done[at] = true;
        tiles.push_back(Tile(*copy, at));
        pixels += std::int64_t{tiles.back().width()} * tiles.back().height();
    }
    if (!tiles.empty()) Colours.ConvertAreas(pendingSource_, copy->pixels, tiles);
    if (pending_.empty()) pendingSource_ = QImage();
    return !pending_.empty();
}
