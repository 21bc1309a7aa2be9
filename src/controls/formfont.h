// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

class QWidget;

namespace korvanel::controls {

// The forms were laid out for a narrow sans of 8 points. A face with Arial's widths (or a
// condensed one) keeps the captions inside the designed sizes; without one the given
// font is kept. Every window of the program uses this one face.
QFont formFont(const QFont& base = QFont());
// The form face at another size in pixels, bold or not.
QFont formFont(int pixelSize, bool bold);
// Arial, or a face with its widths, at a size in pixels: the alarm window's texts.
QFont arialFont(int pixelSize, bool bold);
// Verdana, or its look-alike: the about window's title lines.
QFont verdanaFont(int pixelSize, bool bold);

// Widens a control whose caption would be cut in the designed width; the designed width is
// kept whenever the caption fits.
void fitCaption(QWidget* control);

}  // namespace korvanel::controls
