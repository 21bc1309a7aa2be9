// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace korvanel::platform {

// Runs `dialog` until it ends and returns its result, the way a modal window of the system
// the program was made for behaves: only the windows that are on screen when it opens take
// no input until it ends. Windows shown later (the alarm window, a log viewer opened from
// the dialog) and the tray icon stay usable; Qt's own modality would block them all.
// After endModalRuns() it shows nothing and returns QDialog::Rejected at once.
int execModal(QDialog& dialog);
// Set on a dialog while execModal runs it: its buttons with a result close it, as they close
// a dialog that Qt shows modally.
inline constexpr char kModalRunProperty[] = "korvanelModalRun";

// A window that no modal run disables and that never owns a dialog: the alarm window.
void keepUsableDuringModalRuns(QWidget* window);
bool keptUsable(const QWidget* window);

// The owner a dialog may be given: `requested`, unless it is hidden or kept usable, when
// a dialog stacked over it would hide it or stay above it.
QWidget* dialogOwner(QWidget* requested);

// Brings an open window to the front and gives it the keyboard.
void bringForward(QWidget* window);

// The program is ending: every modal run in progress ends as cancelled, innermost first,
// and none starts any more.
void endModalRuns();
bool modalRunsEnded();
// Lets modal runs start again (a new main window in the same process: tests).
void allowModalRuns();

// Whether a modal run in progress keeps `window` from taking input.
bool blockedByModalRun(const QWidget* window);

// The dialog of the innermost modal run, or null.
QDialog* currentModalDialog();

}  // namespace korvanel::platform
