// The size that a HEIF file's primary image claims when it is derived from other images: a grid
// of tiles ("grid") or an overlay ("iovl") describes its own canvas in its item data, which
// libheif reads only when it decodes (and then allocates, however few tiles there are).
#pragma once

#include <cstddef>
#include <cstdint>

struct TCanvasSize {
    std::uint32_t Width = 0, Height = 0;   // 0 x 0 when the primary image is no grid or overlay
};

// The canvas the primary item describes, found through the file's top-level "meta" box: its
// primary item ("pitm"), that item's type ("iinf") and the place of its data ("iloc", in the
// file or in "idat"). Nothing (0 x 0) for any other file, or one whose boxes do not hold together.
TCanvasSize DerivedCanvasSize(const std::uint8_t* Data, std::size_t Size);
