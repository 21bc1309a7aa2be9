// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <ctime>
#include <optional>

namespace korvanel::platform {

// The operating system's platform family and version as the start line reads them.
// This system belongs to neither of the two known families.
struct PlatformVersion {
    int platformId = 0;
    int major = 0;
    int minor = 0;
};
PlatformVersion currentPlatformVersion();

// This computer's name on the network.
QString hostName();

// The region of the user's telephone conventions, as two letters ("RU"): the territory of the
// locale named for telephone matters (LC_ALL, else LC_TELEPHONE, else LANG); empty when that
// names none (C, POSIX, unset).
QString localeTelephoneRegion();

// The user's regional short date and long time formats, from the C library's locale
// (LC_TIME as set by setlocale at start-up), in the locale's character set.
QString localeShortDate(std::time_t when);
QString localeLongTime(std::time_t when);
// The local time as ISO 8601 with the offset from UTC, always written ("+00:00" too):
// "2025-10-09T11:53:20+03:00". Cheap enough for every line of a long listing: the zone is
// read once, not at every call.
QString isoLocalTime(std::time_t when);

// Encodes and decodes text files in the locale's character set.
QByteArray toLocaleText(const QString& text);
QString fromLocaleText(const QByteArray& bytes);
// Whether the bytes are valid text in the locale's character set.
bool isLocaleText(const QByteArray& bytes);
// The bytes as windows-1251 text (the original platform's Russian code page); nullopt when
// they are not valid in it.
std::optional<QString> fromWindows1251(const QByteArray& bytes);

// Gives the heap's free memory back to the system: after a large file was read, the C
// library would otherwise keep it for the process's lifetime.
void releaseFreeMemory();

}  // namespace korvanel::platform
