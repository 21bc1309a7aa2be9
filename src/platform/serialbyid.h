// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace korvanel::platform {

// The stable names of the serial devices plugged in now: the entries of /dev/serial/by-id
// that lead to a character device, as full paths in natural order. They keep naming the
// same adapter whichever ttyUSB or ttyACM number it gets.
QStringList serialPortsById(const QString& folder = QStringLiteral("/dev/serial/by-id"));

}  // namespace korvanel::platform
