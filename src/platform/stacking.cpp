// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stacking.h"

#include <QGuiApplication>

namespace korvanel::platform {

bool windowsStayOnTop() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace korvanel::platform
