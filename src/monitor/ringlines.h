#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace korvanel::monitor {

// Cuts one delivery of received text into lines: CR ends a line, NUL and LF are ignored
// wherever they stand, and whatever follows the last CR is dropped. A line longer than
// kMaxLine keeps only its first kMaxLine bytes, so noise without CR cannot grow memory;
// such a line can never read "RING".
class LineSplitter {
public:
    static constexpr qsizetype kMaxLine = 256;

    // Calls onLine for every completed line, in order. onLine returns false to stop.
    static void split(QByteArrayView text, const std::function<bool(QByteArrayView)>& onLine);
};

// The modem's report of one ring: the line "RING", byte for byte.
bool isRingLine(QByteArrayView line);

// Whether a counted ring raises the alarm. At least, not equal: a count left above a
// lowered (or negative) threshold must still raise it.
inline bool ringRaisesAlarm(int ringCount, int respondAfter) {
    return ringCount >= respondAfter;
}

}  // namespace korvanel::monitor
