// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/ubmp2rgn.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <vector>

class QLabel;
class QPainter;
class QWidget;

namespace korvanel::controls {
class TShapedButton;
}

namespace korvanel::alarm {

// One horizontal band of a vertical gradient, relative to the filled rectangle's top.
struct GradientBand {
    int top = 0;
    int height = 0;
    QColor colour;
};

// A vertical gradient cut into N = min(colours, height), but at least 2, bands of equal height;
// band i has start + i * (end - start) / (N - 1) per channel, rounded to the nearest integer,
// and the rows left over at the bottom take the end colour.
std::vector<GradientBand> gradientBands(int height, const QColor& start, const QColor& end,
                                        int colours = 150);
void fillGradient(QPainter& painter, const QRect& rect, const QColor& start, const QColor& end,
                  int colours = 150);

// The alarm window's background: silver to dark grey down to the middle (M = height div 2),
// then back to silver.
void paintAlarmBackground(QPainter& painter, const QSize& clientSize);

// The picture that gives the alarm window its size and shape.
QImage loadBackPicture();

struct AlarmWindowParts {
    QLabel* Label1 = nullptr;
    // Who is calling, under "ЗВОНОК!"; empty while nobody is known.
    QLabel* CallerLabel = nullptr;
    controls::TShapedButton* SpeedButton1 = nullptr;
    RegionBuildStats shapeStats;  // how the shape's region was built
};

// Gives `window` the alarm window's look: the size of `back`, the shape of its non-white pixels
// (as the window's mask), the label "ЗВОНОК!" and the button "Взял!" (ModalResult 1; its
// clicked() is the caller's to connect), and a position at the screen's centre whenever shown.
AlarmWindowParts setUpAlarmWindow(QWidget* window, const QImage& back = loadBackPicture());

// Shows the caller under "ЗВОНОК!": the number and, when one came, the name, cut short with an
// ellipsis where the line is too narrow. Empty text hides the line.
void showCaller(QLabel* callerLabel, const QString& number, const QString& name);

// Places `window` at the centre of its screen.
void centreOnScreen(QWidget* window);

// Shows or hides the alarm window set up by setUpAlarmWindow. With `takeKeyboard` (one of
// the program's windows is active) it is shown as any window is, and Enter answers it at
// once. Without, it leaves the keyboard with the program in use: it is shown without being
// activated, which also asks X11 window managers not to focus it, and Enter answers it
// only once the user has clicked it; a compositor that gives it the keyboard all the same
// does not make an Enter meant for another program answer the call.
void showAlarmWindow(QWidget* window, bool visible, bool takeKeyboard);
// Whether Enter answers the shown alarm window now.
bool alarmKeyboardOpen(const QWidget* window);

}  // namespace korvanel::alarm
