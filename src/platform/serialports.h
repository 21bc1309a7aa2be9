#pragma once

#include <QString>
#include <QStringList>

namespace korvanel::platform {

// The device behind a port name: "COMn" (any case) is /dev/ttyS(n-1), a bare name such as
// "ttyACM0" lives in /dev, an absolute path is taken as it is. Symbolic links are resolved,
// so that every name of one device shares one lock.
QString resolvePortPath(const QString& name);

// The folder that stands for /sys/class/tty. The environment variable KORVANEL_TTY_CLASS
// replaces it (tests and demos give their own list there).
QString ttyClassFolder();

// The system's serial ports: the entries of the tty class folder that have a device behind
// them, in natural order (ttyS2 before ttyS10), at most ten. An 8250 slot without a UART
// (its "type" reads 0) is no port.
QStringList systemSerialPorts(const QString& ttyClass = ttyClassFolder());

// Whether the device can be opened now: it exists, it opens for reading, and no program
// (this one included) holds it through the serial lock.
bool serialDeviceFree(const QString& name);

// Whether a live program (this one included) holds the serial lock of a device path.
bool serialLockHeld(const QString& devicePath);

// The lock file that guards a device path; empty when no lock folder can be used.
QString serialLockFilePath(const QString& devicePath);

}  // namespace korvanel::platform
