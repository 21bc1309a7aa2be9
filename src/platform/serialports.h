// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace korvanel::platform {

// The path a port name stands for, as named: "COMn" (any case) is /dev/ttyS(n-1), a bare
// name such as "ttyACM0" lives in /dev, an absolute path is taken as it is. Empty for an empty
// name. Links are not followed: this is the path that disappears and comes back with a modem.
QString portPathAsNamed(const QString& name);

// The device behind a port name: portPathAsNamed with symbolic links resolved, so that every
// name of one device (a /dev/serial/by-id link, say) shares one lock.
QString resolvePortPath(const QString& name);

// The folder that stands for /sys/class/tty. The environment variable KORVANEL_TTY_CLASS
// replaces it (tests and demos give their own list there).
QString ttyClassFolder();

// The system's serial ports: the entries of the tty class folder that have a device behind
// them, in natural order (ttyS2 before ttyS10), at most ten. An 8250 slot without a UART
// (its "type" reads 0) is no port.
QStringList systemSerialPorts(const QString& ttyClass = ttyClassFolder());

// Whether the device can be opened now: the name is not empty and names no folder, the
// device opens for reading, and no program (this one included) holds it through a serial lock
// file or an flock() on the device.
bool serialDeviceFree(const QString& name);

// What a serial lock file says about its device.
enum class SerialLock {
    None,   // no such file
    Stale,  // it names a process that is gone
    Held,   // it names a live process, or it cannot be read or understood
};

// Reads a lock file in the formats serial programs write: the owner's PID as ASCII (ten
// characters and a newline, or a first line holding just the number) or as a 4-byte binary
// integer. What cannot be read or parsed counts as held: never delete what we do not
// understand.
SerialLock readSerialLock(const QString& lockPath);

// The lock files that mark a device path as in use: the one the serial port class writes
// (named after the path below /dev, with '/' as '_') and, where it differs, the one named after
// the device's own file name, as terminal programs write it. Empty when no lock folder can be
// used.
QStringList serialLockFilePaths(const QString& devicePath);

// Whether a live program (this one included) holds a serial lock of a device path.
bool serialLockHeld(const QString& devicePath);
// Removes the device's lock files whose owner has died.
void removeStaleSerialLocks(const QString& devicePath);

// The content of a lock file owned by pid: ten characters, right-aligned, and a newline.
QByteArray serialLockText(qint64 pid);

}  // namespace korvanel::platform
