// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

#include <cstdint>

namespace korvanel::controls {

// A colour as the program's forms store it: 0x00BBGGRR for an RGB colour (red in the lowest
// byte, the layout the region builder takes as well), negative values for system colours
// (0x80000000 | the system colour index).
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);

constexpr TColor rgbToTColor(int red, int green, int blue) {
    return static_cast<TColor>((blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF));
}
// System colours come from the application palette.
QColor toQColor(TColor color);
TColor fromQColor(const QColor& color);

}  // namespace korvanel::controls
