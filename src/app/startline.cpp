// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startline.h"

namespace korvanel::app {

QString windowsName(int platformId, int major, int minor) {
    int index = 0;
    // Family 1 with major 4 maps minor 0, 10 and 90 to 95, 98 and ME; family 2 gives NT for major
    // 4, 2000 for 5.0, XP for 5.1 and NT for other 5.x; all else stays at index 0.
    if (platformId == 1 && major == 4) {
        index = minor == 0 ? 1 : minor == 10 ? 2 : minor == 90 ? 3 : 0;
    } else if (platformId == 2) {
        if (major == 4) {
            index = 4;
        } else if (major == 5) {
            index = minor == 0 ? 5 : minor == 1 ? 6 : 4;
        }
    }
    return QString::fromLatin1(WindowsNames[index]);
}

}  // namespace korvanel::app
