// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/rowlook.h"

namespace korvanel::log {

LogRowLook logRowLook(const QString& line) {
    LogRowLook look;
    if (!line.isEmpty()) {
        const QChar first = line.at(0);
        // A non-digit first character gives level 0 and is still cut from the text. Example: "3[…]
        // text" gives level 3 and text "[…] text".
        look.level =
            first >= QLatin1Char('0') && first <= QLatin1Char('9') ? first.unicode() - u'0' : 0;
        look.text = line.mid(1);
    }
    // Levels 6 to 9 keep no background and so keep the list's own colour.
    switch (look.level) {
        case 0:
            look.background = QColor(255, 255, 255);
            break;
        case 1:
            look.background = QColor(140, 197, 221);
            break;
        case 2:
            look.background = QColor(191, 234, 234);
            break;
        case 3:
            look.background = QColor(255, 255, 180);
            break;
        case 4:
            look.background = QColor(170, 255, 170);
            break;
        case 5:
            look.background = QColor(255, 180, 160);
            break;
        default:
            break;
    }
    // Level 0 gives -1, no image; level 1 gives the first image.
    look.image = look.level - 1;
    return look;
}

}  // namespace korvanel::log
