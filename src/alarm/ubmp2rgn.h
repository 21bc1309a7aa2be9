// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRegion>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvanel::alarm {

// A colour with red in the lowest byte, then green, then blue: the layout of the forms'
// colours, so controls::rgbToTColor makes one.
using COLORREF = std::uint32_t;

// No single region creation takes more rectangles than this; the parts are united.
constexpr int kRegionBatch = 2000;
// The rectangle buffer starts with room for this many and grows by as many at a time.
constexpr int kRectangleStep = 100;

// What one build did: the rectangles handed to each region creation, the final one included,
// and the rectangle buffer's capacity at the end.
struct RegionBuildStats {
    std::vector<int> batches;
    int capacity = 0;

    int rectangles() const;
};

// The region covering every pixel of `bitmap` that is not transparent, in the bitmap's pixel
// coordinates. A pixel is transparent when each of its channels lies between that channel of
// `transparentColor` and the same plus that channel of `tolerance` (at most 255). Each run of
// opaque pixels in a row is one rectangle. No region for a null bitmap.
std::optional<QRegion> BitmapToRegion(const QImage& bitmap, COLORREF transparentColor,
                                      COLORREF tolerance, RegionBuildStats* stats = nullptr);

}  // namespace korvanel::alarm
