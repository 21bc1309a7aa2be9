// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/ubmp2rgn.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace korvanel::alarm {

namespace {

// The transparent range of each channel, as bytes laid out like a pixel in memory: the low
// ends in `low`, the high ends in `high`; the unused top byte spans 0 to 255.
struct TransparentRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    TransparentRange(COLORREF colour, COLORREF tolerance) {
        for (const int channel : {0, 1, 2}) {  // red, green, blue in the colour value
            const int lowValue = static_cast<int>((colour >> (8 * channel)) & 0xFF);
            // The sum is taken in int so that it never wraps before the clamp.
            const int highValue =
                std::min(255, lowValue + static_cast<int>((tolerance >> (8 * channel)) & 0xFF));
            const int shift = 16 - 8 * channel;  // red 16, green 8, blue 0 in a QRgb
            low |= static_cast<std::uint32_t>(lowValue) << shift;
            high |= static_cast<std::uint32_t>(highValue) << shift;
        }
        high |= 0xFF000000u;
    }

    bool transparent(QRgb pixel) const {
        for (const int shift : {0, 8, 16}) {
            const std::uint32_t value = (pixel >> shift) & 0xFF;
            if (value < ((low >> shift) & 0xFF) || value > ((high >> shift) & 0xFF)) {
                return false;
            }
        }
        return true;
    }

    // The first column from `x` on whose transparency is `wanted`, or `width`.
    int next(const QRgb* row, int x, int width, bool wanted) const {
#if defined(__SSE2__)
        if (low == (high & 0x00FFFFFFu)) {
            x = nextBlock(row, x, width, wanted, [this](__m128i pixels) {
                // No tolerance: the colour bytes equal the transparent colour.
                const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
                return _mm_cmpeq_epi32(_mm_and_si128(pixels, colour),
                                       _mm_set1_epi32(static_cast<int>(low)));
            });
        } else {
            x = nextBlock(row, x, width, wanted, [this](__m128i pixels) {
                // No byte lies below its low end or above its high end.
                const __m128i outside =
                    _mm_or_si128(_mm_subs_epu8(_mm_set1_epi32(static_cast<int>(low)), pixels),
                                 _mm_subs_epu8(pixels, _mm_set1_epi32(static_cast<int>(high))));
                return _mm_cmpeq_epi32(outside, _mm_setzero_si128());
            });
        }
#endif
        while (x < width && transparent(row[x]) != wanted) {
            ++x;
        }
        return x;
    }

#if defined(__SSE2__)
    // Sixteen pixels at a time; `inRange` marks the transparent ones of four.
    template <typename InRange>
    static int nextBlock(const QRgb* row, int x, int width, bool wanted, InRange inRange) {
        const auto load = [row](int at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
        };
        const int flip = wanted ? 0 : 0xFFFF;
        while (x + 16 <= width) {
            const __m128i first = _mm_packs_epi32(inRange(load(x)), inRange(load(x + 4)));
            const __m128i second = _mm_packs_epi32(inRange(load(x + 8)), inRange(load(x + 12)));
            const int mask = _mm_movemask_epi8(_mm_packs_epi16(first, second)) ^ flip;
            if (mask != 0) {
                return x + __builtin_ctz(static_cast<unsigned>(mask));
            }
            x += 16;
        }
        return x;
    }
#endif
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
    const TransparentRange range(transparentColor, tolerance);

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
        int x = range.next(row, 0, width, false);
        while (x < width) {
            // One rectangle per run of opaque pixels.
            const int x0 = x;
            x = range.next(row, x, width, true);
            if (count == capacity) {
                capacity += kRectangleStep;
                buffer.resize(static_cast<std::size_t>(capacity));
            }
            buffer[static_cast<std::size_t>(count)] = QRect(x0, y, x - x0, 1);
            ++count;
            if (count == kRegionBatch) {
                createBatch();
            }
            x = range.next(row, x, width, false);
        }
    }
    createBatch();
    if (stats != nullptr) {
        stats->capacity = capacity;
    }
    return region;
}

}  // namespace korvanel::alarm
