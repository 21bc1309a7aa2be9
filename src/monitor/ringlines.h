// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace korvanel::monitor {

// Cuts the received text into lines: CR ends a line, NUL and LF are ignored wherever they
// stand. A line may arrive over several deliveries (a real line hands bytes over a few at a
// time), so the unfinished rest is kept until the next CR or until reset(). A line longer
// than kMaxLine keeps only its first kMaxLine bytes, so noise without CR cannot grow memory;
// such a line can never read "RING".
class LineSplitter {
public:
    static constexpr qsizetype kMaxLine = 256;

    // Calls onLine for every line the text completes, in order. onLine returns false to
    // stop; the rest of the text is then dropped, and so is the unfinished line.
    void feed(QByteArrayView text, const std::function<bool(QByteArrayView)>& onLine);
    // Forgets the unfinished line (the port was closed, lost or taken anew).
    void reset() { m_line.clear(); }
    QByteArrayView pending() const { return m_line; }

private:
    QByteArray m_line;
};

// The modem's report of one ring: the line "RING", byte for byte.
bool isRingLine(QByteArrayView line);

// Whether a counted ring raises the alarm. At least, not equal: a count left above a
// lowered (or negative) threshold must still raise it.
inline bool ringRaisesAlarm(int ringCount, int respondAfter) {
    return ringCount >= respondAfter;
}

}  // namespace korvanel::monitor
