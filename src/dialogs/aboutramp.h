// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

namespace korvanel::dialogs {

// The about window's grey ramp: columns 0 to n, n being the width × 0.7 rounded (halves to
// even), run from grey 75 to 255; the rest stays white.
int rampLength(int width);
// The colour of column `column` of a ramp `width` pixels wide.
QColor rampColour(int column, int width);

}  // namespace korvanel::dialogs
