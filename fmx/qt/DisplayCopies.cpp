#include "fmx/qt/DisplayCopies.h"

#include "fmx/codecs/DisplayColours.h"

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
    for (TCopy& c : copies_) spare_.push_back(std::move(c.pixels));
    copies_.clear();
    pending_.clear();
    pendingSource_ = QImage();
}

QRect TDisplayCopies::Tile(const TCopy& Copy, std::size_t At) const
{
    const auto columns = static_cast<std::size_t>(Copy.columns);
    return QRect(static_cast<int>(At % columns) * kTile, static_cast<int>(At / columns) * kTile, kTile, kTile) &
           Copy.pixels.rect();
}

QImage TDisplayCopies::Blank(const QImage& Source)
{
    const auto fits = [&](const QImage& s) { return s.size() == Source.size() && s.format() == Source.format(); };
    if (const auto spare = std::find_if(spare_.begin(), spare_.end(), fits); spare != spare_.end()) {
        QImage reused = std::move(*spare);
        spare_.erase(spare);
        return reused;
    }
    // Left unwritten: a tile's pixels are set when it is converted.
    return QImage(Source.size(), Source.format());
}

const QImage* TDisplayCopies::Converted(const QImage& Source, const QRegion& Shown, const QTransform& Placement,
                                        const TDisplayColours& Colours, std::int64_t Budget)
{
    if (Source.isNull() || Source.depth() != 32) return nullptr;
    const QTransform toSource = Placement.inverted();
    QRegion areas;
    // Smooth sampling reaches a pixel beyond those under what is shown (enlarged, the pixel
    // after the last one a shown pixel touches).
    for (const QRect& r : Shown) areas += toSource.mapRect(QRectF(r)).toAlignedRect().adjusted(-2, -2, 2, 2);
    auto copy = std::find_if(copies_.begin(), copies_.end(), [&](const TCopy& c) { return c.source == Source.cacheKey(); });
    if (copy == copies_.end()) {
        TCopy made;
        made.source = Source.cacheKey();
        made.pixels = Blank(Source);
        if (made.pixels.isNull()) return nullptr;
        made.pixels.setDevicePixelRatio(Source.devicePixelRatio());
        made.columns = (Source.width() + kTile - 1) / kTile;
        made.done.assign(static_cast<std::size_t>(made.columns) * static_cast<std::size_t>((Source.height() + kTile - 1) / kTile), false);
        copies_.push_back(std::move(made));
        copy = copies_.end() - 1;
    }
    std::vector<std::size_t> missing;
    std::int64_t pixels = 0;
    for (const QRect& area : areas) {
        const QRect r = area & Source.rect();
        if (r.isEmpty()) continue;
        for (int ty = r.top() / kTile; ty <= r.bottom() / kTile; ++ty)
            for (int tx = r.left() / kTile; tx <= r.right() / kTile; ++tx) {
                const auto at = static_cast<std::size_t>(ty) * static_cast<std::size_t>(copy->columns) + static_cast<std::size_t>(tx);
                if (copy->done[at] || std::find(missing.begin(), missing.end(), at) != missing.end()) continue;
                missing.push_back(at);
                const QRect tile = Tile(*copy, at);
                pixels += std::int64_t{tile.width()} * tile.height();
            }
    }
    if (pixels > Budget) {
        pendingSource_ = Source;
        pending_ = std::move(missing);
        return nullptr;
    }
    std::vector<QRect> tiles;
    for (const std::size_t at : missing) {
        copy->done[at] = true;
        tiles.push_back(Tile(*copy, at));
    }
    if (!tiles.empty()) Colours.ConvertAreas(Source, copy->pixels, tiles);
    return &copy->pixels;
}

bool TDisplayCopies::Warm(const TDisplayColours& Colours, std::int64_t Pixels)
{
    const auto copy = std::find_if(copies_.begin(), copies_.end(),
                                   [&](const TCopy& c) { return !pendingSource_.isNull() && c.source == pendingSource_.cacheKey(); });
    if (copy == copies_.end()) pending_.clear();
    std::vector<QRect> tiles;
    std::int64_t pixels = 0;
    while (!pending_.empty() && pixels < Pixels) {
        const std::size_t at = pending_.back();
        pending_.pop_back();
        if (copy->done[at]) continue;
        copy->done[at] = true;
        tiles.push_back(Tile(*copy, at));
        pixels += std::int64_t{tiles.back().width()} * tiles.back().height();
    }
    if (!tiles.empty()) Colours.ConvertAreas(pendingSource_, copy->pixels, tiles);
    if (pending_.empty()) pendingSource_ = QImage();
    return !pending_.empty();
}
