// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>

#include <deque>
#include <functional>
#include <optional>

namespace korvanel::monitor {

// Cuts the received text into lines: CR or LF ends a line (so CR LF ends one, and a modem
// with changed line endings or a serial-over-network bridge that sends LF alone is read as
// well), empty lines are nothing, and NUL is ignored wherever it stands. A line may arrive
// over several deliveries (a real line hands bytes over a few at a time), so the unfinished
// rest is kept until the next line end or until reset(). A line longer than kMaxLine keeps
// only its first kMaxLine bytes, so noise without line ends cannot grow memory; such a line
// can never be a ring.
// A modem in voice mode reports events out of band, as DLE and one character with no line
// end (DLE R: a ring); they are taken out of the text before it is cut into lines, wherever
// they stand and however the deliveries split them. DLE DLE is one DLE of the text; a DLE
// before a line end is dropped and the line end kept.
class LineSplitter {
public:
    static constexpr qsizetype kMaxLine = 256;
    static constexpr char kDle = 0x10;

    // Calls onLine for every non-empty line the text completes, and onEvent with the
    // character of every DLE event, in order. Either returns false to stop; the rest of the
    // text is then dropped, and so is the unfinished line.
    void feed(QByteArrayView text, const std::function<bool(QByteArrayView)>& onLine,
              const std::function<bool(char)>& onEvent = {});
    // Forgets the unfinished line (the port was closed, lost or taken anew).
    void reset() {
        m_line.clear();
        m_afterDle = false;
    }
    QByteArrayView pending() const { return m_line; }

private:
    QByteArray m_line;
    bool m_afterDle = false;
};

// One ring as a modem reports it.
struct RingReport {
    // The caller's number as the ring line carries it (ISDN adapters); empty when it carries
    // none. Not checked yet: caller ID decides what it is worth.
    QByteArray number;
};

// The ring reports of modems, each a whole line: "RING"; distinctive ring, "RING" with one
// blank and a code of one or two letters or digits ("RING A", "RING 1"); the numeric result
// code "2"; "+CRING: <call type>" (not a packet-data request); and ISDN adapters'
// "RING;<number>;<own number>" and "RING <number>". Nothing else is a ring: not "RINGING",
// not lower case, not RING inside a longer line.
std::optional<RingReport> parseRingLine(QByteArrayView line);
inline bool isRingLine(QByteArrayView line) {
    return parseRingLine(line).has_value();
}

// A modem line that is neither a ring nor caller data nor a reply we wait for, as the log may
// show it: printable ASCII (anything else as '?'), cut at kMaxText characters; each distinct
// text once per call (a new call serial starts afresh) and at most kMaxPerMinute lines in
// any minute, so a chatty modem cannot flood the log.
class UnknownLines {
public:
    static constexpr qsizetype kMaxText = 80;
    static constexpr int kMaxPerMinute = 20;
    static constexpr qsizetype kMaxRemembered = 256;

    // The text to log for the line, or nothing when it is not to be logged now.
    std::optional<QByteArray> admit(QByteArrayView line, quint64 callSerial, qint64 nowMs);
    void reset() { *this = UnknownLines(); }

private:
    quint64 m_serial = 0;
    QSet<QByteArray> m_seen;
    std::deque<qint64> m_times;
};

// The DLE event of a voice modem that reports a ring.
inline constexpr char kDleRing = 'R';

// Whether a counted ring raises the alarm. At least, not equal: a count left above a
// lowered (or negative) threshold must still raise it.
inline bool ringRaisesAlarm(int ringCount, int respondAfter) {
    return ringCount >= respondAfter;
}

}  // namespace korvanel::monitor
