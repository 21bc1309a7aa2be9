// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace korvanel::controls {

enum TGlyphPos { gpLeft, gpRight };

// FState bits.
enum TButtonStateBit : std::uint8_t {
    sbUp = 1 << 0,
    sbDown = 1 << 1,
    sbMouseIn = 1 << 2,
    sbMouseOut = 1 << 3,
};
using TButtonState = std::uint8_t;

enum class ButtonLook { Off, Over, Pressed };
ButtonLook lookFor(TButtonState state);

// Where a paint puts the face and its content; pure, so that it can be checked without a window.
struct ButtonLayoutInput {
    QSize size;
    bool pressed = false;
    int downLevel = 2;
    bool hasGlyph = false;
    QSize frameSize;       // the glyph frame
    int glyphHeight = 0;   // height of the whole strip
    int captionWidth = 0;  // 0 without a caption
    int textHeight = 0;
    bool hasCaption = false;
    TGlyphPos glyphPos = gpLeft;
    int spacing = 2;
};

struct ButtonLayout {
    QRect face;      // the rounded rectangle's outline pixels, both edges included
    QPoint glyphAt;  // top-left of the frame image (valid only with a glyph)
    QPoint textAt;   // top-left of the caption's text box (valid only with a caption)
    int contentWidth = 0;
    int contentHeight = 0;
    QPoint origin;  // X, Y of the content box, before the press shift
};

ButtonLayout layoutButton(const ButtonLayoutInput& in);

// The rows of a rounded rectangle whose outline pixels fill `face` (both edges included), with
// corner ellipses of the given width and height: for each row from face.top() down, its first
// and last pixel. Drawn by hand because the platform's aliased rounded rectangles do not keep
// small radii.
struct RowSpan {
    int left = 0;
    int right = 0;
};
std::vector<RowSpan> roundedRows(const QRect& face, int ellipseWidth, int ellipseHeight);

// Cuts frame `index` out of a strip of `glyphNum` images side by side (integer division; the
// rest of the strip's columns is never shown). A glyphNum of 1 or less gives the whole strip.
QImage extractFrame(const QImage& strip, int glyphNum, int index);

}  // namespace korvanel::controls
