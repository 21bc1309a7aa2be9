// SPDX-License-Identifier: GPL-3.0-or-later
#include "version/versioninfo.h"

namespace korvanel::version {

QString versionText(const VersionInfo& info) {
    const QString text = info.value(QStringLiteral("FileVersion"));
    // A non-empty FileVersion wins. Without it and without fixed numbers, the empty text is
    // returned.
    if (!text.isEmpty() || !info.fixed) {
        return text;
    }
    const FixedVersion& v = *info.fixed;
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}

QString makerLine(const VersionInfo& info) {
    const QString maker = info.value(QStringLiteral("CompanyName"));
    const QString years = info.value(QStringLiteral("ProductYears"));
    if (maker.isEmpty() || years.isEmpty()) {
        // With either part empty, this gives the other part alone (or nothing), with no stray "©".
        return maker + years;
    }
    return maker + QStringLiteral(" © ") + years;
}

}  // namespace korvanel::version
