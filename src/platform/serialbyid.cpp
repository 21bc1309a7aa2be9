// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serialbyid.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace korvanel::platform {

// stat() follows links, so an entry counts when its target is a character device. A dangling link
// or a missing folder yields nothing.
QStringList serialPortsById(const QString& folder) {
    const QDir dir(folder);
    QStringList names;
    for (const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(entry);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
            names << path;
        }
    }
    // A named locale: the C locale's collation ignores the numeric mode.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    // Numeric mode compares digit runs by value, so "port2" sorts before "port10".
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

}  // namespace korvanel::platform
