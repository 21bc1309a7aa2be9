#pragma once

#include <QFont>

class QWidget;

namespace korvanel::dialogs {

// The dialogs were laid out for a narrow sans of 8 points. A face with Arial's widths (or a
// condensed one) keeps the captions inside the designed sizes; without one the given
// font is kept.
QFont formFont(const QFont& base);

// Widens a control whose caption would be cut in the designed width; the designed width is
// kept whenever the caption fits.
void fitCaption(QWidget* control);

}  // namespace korvanel::dialogs
