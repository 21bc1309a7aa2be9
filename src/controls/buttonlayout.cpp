// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/buttonlayout.h"

#include <algorithm>
#include <cmath>

namespace korvanel::controls {

ButtonLook lookFor(TButtonState state) {
    if (state == (sbUp | sbMouseIn)) {
        return ButtonLook::Over;
    }
    if (state == (sbDown | sbMouseIn)) {
        return ButtonLook::Pressed;
    }
    return ButtonLook::Off;
}

ButtonLayout layoutButton(const ButtonLayoutInput& in) {
    ButtonLayout out;
    // The press moves the face by d at its top-left; unpressed, it gives up e at its bottom-right,
    // so the face keeps one size. For a 70 by 25 button with DownLevel 2, unpressed gives
    // (0,0)-(67,22) and pressed gives (2,2)-(69,24).
    const int d = in.pressed ? in.downLevel : 0;
    const int e = in.pressed ? 0 : in.downLevel;
    // The outline's pixels: the far edges of the rectangle are exclusive.
    out.face = QRect(QPoint(d, d), QPoint(in.size.width() - e - 1, in.size.height() - e - 1));

    int textOffset = 0;
    if (in.hasGlyph) {
        out.contentWidth = in.frameSize.width();
        out.contentHeight = in.frameSize.height();
    }
    if (in.hasCaption) {
        // With both a glyph and a caption, the text starts after the frame and the spacing. A
        // 16-wide frame, spacing 2 and a 40-wide caption give textOffset 18 and contentWidth 58.
        if (in.hasGlyph) {
            textOffset = in.frameSize.width() + in.spacing;
        }
        out.contentWidth = in.captionWidth + textOffset;
        out.contentHeight = std::max(in.glyphHeight, in.textHeight);
    }
    // Integer halves centre the content box: a 70-wide button with 58 of content gives x = 35 - 29
    // = 6.
    const int x = in.size.width() / 2 - out.contentWidth / 2;
    const int y = in.size.height() / 2 - out.contentHeight / 2;
    out.origin = QPoint(x, y);
    if (in.hasGlyph) {
        if (in.glyphPos == gpLeft) {
            out.glyphAt = QPoint(x + d, y + d);
        } else {
            // Here contentWidth minus textOffset is the caption's width, so the glyph follows the
            // caption and the spacing, and the text then starts at x.
            out.glyphAt = QPoint(x + out.contentWidth - textOffset + in.spacing + d, y + d);
            textOffset = 0;
        }
    }
    if (in.hasCaption) {
        out.textAt = QPoint(x + textOffset + d, y + (out.contentHeight - in.textHeight) / 2 + d);
    }
    return out;
}

std::vector<RowSpan> roundedRows(const QRect& face, int ellipseWidth, int ellipseHeight) {
    std::vector<RowSpan> rows;
    if (face.isEmpty()) {
        return rows;
    }
    // The corner ellipse never exceeds the rectangle.
    const double a = std::min(ellipseWidth, face.width()) / 2.0;
    const double b = std::min(ellipseHeight, face.height()) / 2.0;
    rows.reserve(face.height());
    for (int y = 0; y < face.height(); ++y) {
        // Each row is measured at its pixel centre, and only rows within b of the top or bottom
        // fall in a corner band. With a = b = 5, row 0 has dy 4.5, t 0.9 and inset 3, while row 4
        // has dy 0.5 and inset 0.
        const double centre = y + 0.5;
        double dy = 0.0;
        if (centre < b) {
            dy = b - centre;
        } else if (centre > face.height() - b) {
            dy = centre - (face.height() - b);
        }
        int inset = 0;
        if (dy > 0.0 && a > 0.0) {
            const double t = std::min(dy / b, 1.0);
            inset = static_cast<int>(std::lround(a - a * std::sqrt(1.0 - t * t)));
        }
        rows.push_back({face.left() + inset, face.right() - inset});
    }
    return rows;
}

QImage extractFrame(const QImage& strip, int glyphNum, int index) {
    if (glyphNum <= 1) {
        return strip;
    }
    const int frameWidth = strip.width() / glyphNum;
    return strip.copy(index * frameWidth, 0, frameWidth, strip.height());
}

}  // namespace korvanel::controls
