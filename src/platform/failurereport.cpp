// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/failurereport.h"

#include "platform/messageboxes.h"

#include <QGuiApplication>

#include <cstdio>

namespace korvanel::platform {

bool errorBoxesReachTheUser() {
    // Any non-empty value of the variable forces boxes, even without a display.
    if (!qEnvironmentVariableIsEmpty("KORVANEL_MESSAGE_BOXES")) {
        return true;
    }
    const QString platform = QGuiApplication::platformName();
    // A bare QCoreApplication, or the offscreen and minimal platforms, has no screen to show a box
    // on.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void tellFailure(MessageBoxes& boxes, const QString& text, QWidget* owner) {
    // The line is written and flushed before any box, so it appears even while a modal box blocks.
    std::fprintf(stderr, "korvanel: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!errorBoxesReachTheUser()) {
        return;
    }
    showErrorBox(boxes, text, owner);
}

}  // namespace korvanel::platform
