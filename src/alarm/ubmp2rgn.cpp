#include "alarm/ubmp2rgn.h"

#include <algorithm>
#include <numeric>

namespace korvanel::alarm {

namespace {

struct ChannelRange {
    unsigned low;
    unsigned span;  // high - low

    ChannelRange(COLORREF colour, COLORREF tolerance, int shift) {
        const int lowValue = static_cast<int>((colour >> shift) & 0xFF);
        // The sum is taken in int so that it never wraps before the clamp.
        const int highValue =
            std::min(255, lowValue + static_cast<int>((tolerance >> shift) & 0xFF));
        low = static_cast<unsigned>(lowValue);
        span = static_cast<unsigned>(highValue - lowValue);
    }
    bool contains(unsigned value) const { return value - low <= span; }
};

// One region from rows of one-pixel-high rectangles in row order. Rows with the same runs as
// the row above are merged into one band first, which is the form a region keeps anyway.
QRegion regionFromRows(const std::vector<QRect>& rects, int count) {
    if (count == 0) {
        return {};
    }
    std::vector<QRect> bands;
    bands.reserve(count);
    std::size_t previousStart = 0;
    std::size_t previousCount = 0;
    int i = 0;
    while (i < count) {
        const int y = rects[i].top();
        int end = i;
        while (end < count && rects[end].top() == y) {
            ++end;
        }
        const auto rowCount = static_cast<std::size_t>(end - i);
        bool same = previousCount == rowCount && previousCount > 0 &&
                    bands[previousStart].bottom() + 1 == y;
        for (std::size_t k = 0; same && k < rowCount; ++k) {
            const QRect& above = bands[previousStart + k];
            const QRect& here = rects[i + static_cast<int>(k)];
            same = above.left() == here.left() && above.right() == here.right();
        }
        if (same) {
            for (std::size_t k = 0; k < rowCount; ++k) {
                bands[previousStart + k].setBottom(y);
            }
        } else {
            previousStart = bands.size();
            previousCount = rowCount;
            bands.insert(bands.end(), rects.begin() + i, rects.begin() + end);
        }
        i = end;
    }
    QRegion region;
    region.setRects(bands.data(), static_cast<int>(bands.size()));
    return region;
}

}  // namespace

int RegionBuildStats::rectangles() const {
    return std::accumulate(batches.begin(), batches.end(), 0);
}

std::optional<QRegion> BitmapToRegion(const QImage& bitmap, COLORREF transparentColor,
                                      COLORREF tolerance, RegionBuildStats* stats) {
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    // 32-bit pixels read straight from memory; an alpha channel is kept apart from the colour.
    QImage pixels = bitmap;
    if (pixels.format() != QImage::Format_RGB32 && pixels.format() != QImage::Format_ARGB32) {
        pixels = pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                 : QImage::Format_RGB32);
    }
    const ChannelRange red(transparentColor, tolerance, 0);
    const ChannelRange green(transparentColor, tolerance, 8);
    const ChannelRange blue(transparentColor, tolerance, 16);
    const auto transparent = [&](QRgb pixel) {
        return red.contains(static_cast<unsigned>(qRed(pixel))) &&
               green.contains(static_cast<unsigned>(qGreen(pixel))) &&
               blue.contains(static_cast<unsigned>(qBlue(pixel)));
    };

    const int width = pixels.width();
    const int height = pixels.height();
    int capacity = kRectangleStep;
    std::vector<QRect> buffer(static_cast<std::size_t>(capacity));
    int count = 0;
    QRegion region;
    const auto createBatch = [&] {
        QRegion part = regionFromRows(buffer, count);
        region += part;
        if (stats != nullptr) {
            stats->batches.push_back(count);
        }
        count = 0;
    };

    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int x = 0;
        while (x < width) {
            const int x0 = x;
            while (x < width && !transparent(row[x])) {
                ++x;
            }
            if (x > x0) {
                if (count == capacity) {
                    capacity += kRectangleStep;
                    buffer.resize(static_cast<std::size_t>(capacity));
                }
                buffer[static_cast<std::size_t>(count)] = QRect(x0, y, x - x0, 1);
                ++count;
                if (count == kRegionBatch) {
                    createBatch();
                }
            }
            ++x;  // past the transparent pixel that ended the run
        }
    }
    createBatch();
    if (stats != nullptr) {
        stats->capacity = capacity;
    }
    return region;
}

}  // namespace korvanel::alarm
