// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remotecommands.h"

namespace korvanel::app {

QString switchRequestLine(qint32 wParam) {
    // WParam 1..3 picks a prefix by index wParam - 1: 2 gives "вы" before "ключение". Any other
    // code, 0 included, gets the unknown-code line.
    if (wParam >= 1 && wParam <= 3) {
        return QStringLiteral("Поступил запрос на ") +
               QString::fromUtf8(SwitchPrefixes[wParam - 1]) + QStringLiteral("ключение");
    }
    return QStringLiteral("Поступил запрос на переключение с неизвестным кодом %1").arg(wParam);
}

bool switchOccupies(qint32 wParam, bool listening) {
    switch (wParam) {
        // 1 always occupies; 3 occupies only from the free state; 2 and any other code never do.
        case 1:
            return true;
        case 3:
            return !listening;
        default:
            return false;
    }
}

}  // namespace korvanel::app
