// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/programfilter.h"

namespace korvanel::dialogs {

// Example: ".wav;.mid" gives "Программы|*.wav;*.mid|Все документы|*.*", each caption followed by
// its patterns, all joined by "|".
QString programFilter(const QString& extensions) {
    QString list = extensions.isEmpty() ? QStringLiteral(".exe;.com;.bat;.cmd") : extensions;
    list.replace(QLatin1Char('.'), QStringLiteral("*."));
    return QStringLiteral("Программы|") + list + QStringLiteral("|Все документы|*.*");
}

}  // namespace korvanel::dialogs
