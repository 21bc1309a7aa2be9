// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace korvanel::platform {

bool openWithDesktop(const QString& target) {
    if (target.isEmpty()) {
        return false;
    }
    // An absolute path is a file even when it contains a colon; anything else that names
    // a scheme is an address.
    const QUrl address(target, QUrl::StrictMode);
    if (!target.startsWith(QLatin1Char('/')) && address.isValid() && address.scheme().size() > 1) {
        return QDesktopServices::openUrl(address);
    }
    const QFileInfo file(target);
    if (!file.exists()) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

}  // namespace korvanel::platform
