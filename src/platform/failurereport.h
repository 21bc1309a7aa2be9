// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace korvanel::platform {

class MessageBoxes;

// Tells the user of a failure that would otherwise pass in silence: a line on standard
// error, and the error box (the application title as caption) where a box can be seen.
void tellFailure(MessageBoxes& boxes, const QString& text, QWidget* owner = nullptr);

// Whether an error box reaches the user: there is a display, or boxes are sent somewhere
// on purpose (KORVANEL_MESSAGE_BOXES). Without either a modal box would wait for a click
// that cannot come.
bool errorBoxesReachTheUser();

}  // namespace korvanel::platform
