// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/aboutramp.h"

#include <algorithm>
#include <cmath>

namespace korvanel::dialogs {

namespace {

// Rounds to the nearest integer, halves to the even neighbour.
int roundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

}  // namespace

int rampLength(int width) {
    return std::max(1, roundHalfEven(width * 0.7));
}

QColor rampColour(int column, int width) {
    const int n = rampLength(width);
    if (column < 0 || column > n) {
        return QColor(255, 255, 255);
    }
    const int grey = roundHalfEven(double(column) * 180.0 / n) + 75;
    return QColor(grey, grey, grey);
}

}  // namespace korvanel::dialogs
