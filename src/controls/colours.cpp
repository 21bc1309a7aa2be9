// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/colours.h"

#include <QGuiApplication>
#include <QPalette>

namespace korvanel::controls {

namespace {

// The system colour indexes the program's forms may use, mapped to today's palette.
QPalette::ColorRole roleForSystemColour(int index) {
    switch (index) {
        case 5:  // window background
            return QPalette::Base;
        case 7:  // menu text
        case 9:  // caption text
            return QPalette::WindowText;
        case 8:  // window text
            return QPalette::Text;
        case 13:
            return QPalette::Highlight;
        case 14:
            return QPalette::HighlightedText;
        case 15:  // button face
            return QPalette::Button;
        case 16:  // button shadow
            return QPalette::Dark;
        case 18:
            return QPalette::ButtonText;
        case 20:  // button highlight
            return QPalette::Light;
        case 21:
            return QPalette::Shadow;
        case 22:
            return QPalette::Midlight;
        case 23:
            return QPalette::ToolTipText;
        case 24:
            return QPalette::ToolTipBase;
        default:
            return QPalette::Window;
    }
}

}  // namespace

QColor toQColor(TColor color) {
    if (color < 0) {
        return QGuiApplication::palette().color(roleForSystemColour(color & 0xFF));
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor fromQColor(const QColor& color) {
    return rgbToTColor(color.red(), color.green(), color.blue());
}

}  // namespace korvanel::controls
