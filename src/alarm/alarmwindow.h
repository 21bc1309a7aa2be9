// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/ubmp2rgn.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QStringList>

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
// Paints a window set up by setUpAlarmWindow: the background above over the picture's area,
// and the caller's band under it while one is shown.
void paintAlarmWindow(QPainter& painter, const QWidget& window);

// The picture that gives the alarm window its size and shape.
QImage loadBackPicture();

struct AlarmWindowParts {
    QLabel* Label1 = nullptr;
    // Who is calling, in a band the window grows by under its picture; hidden while nobody
    // is known.
    QLabel* CallerLabel = nullptr;
    controls::TShapedButton* SpeedButton1 = nullptr;
    RegionBuildStats shapeStats;  // how the shape's region was built
};

// Gives `window` the alarm window's look: the size of `back`, the shape of its non-white pixels
// (as the window's mask), the label "ЗВОНОК!" and the button "Взял!" (ModalResult 1; its
// clicked() is the caller's to connect), and a position at the screen's centre whenever shown.
AlarmWindowParts setUpAlarmWindow(QWidget* window, const QImage& back = loadBackPicture());

// Who is calling, laid out for the caller's band: the number on the first line and the name,
// when one came, on the second, each made one line (blanks and line breaks in it as single
// blanks, direction overrides and embeddings dropped). All lines take the largest size from
// kCallerLargest down to kCallerSmallest pixels at which they fit `width`. A name that fits at no
// size goes over two lines, broken near its middle; one too long for that too is left on one line
// at the smallest size and elided in its middle, as is a number too long for the width.
struct CallerLayout {
    static constexpr int kCallerLargest = 15;
    static constexpr int kCallerSmallest = 11;

    QStringList lines;  // as shown; empty when neither number nor name is known
    int pixelSize = 0;
    QString whole;  // number and name in full on one line: the tool tip and accessible name
};
CallerLayout layOutCaller(const QString& number, const QString& name, int width);

// The band's shape under the picture: the rectangle with its four corners rounded.
QRegion callerBandRegion(const QRect& band);

// Shows the caller in a band that grows the alarm window downwards from its picture, and
// makes the whole text the window's tool tip (shown while the window is not active too) and
// accessible name. Empty number and name take the band away: the window has the picture's
// size and shape again.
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
