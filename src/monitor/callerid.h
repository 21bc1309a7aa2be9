// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace korvanel::monitor {

// What the modem told of the caller of one call.
struct CallerInfo {
    enum class Number { None, Known, Withheld, OutOfArea };

    Number kind = Number::None;
    QString number;  // as sent, when Known
    QString name;    // empty when none came or it was withheld
    QString date;    // MMDD, as sent
    QString time;    // HHMM, as sent

    bool hasNumber() const { return kind != Number::None; }
    // The number as the user reads it: the digits, "скрыт" or "недоступен"; empty when none.
    QString numberText() const;
    // "Определен номер: <number>", with " (<name>)" when a name came.
    QString logText() const;
    bool operator==(const CallerInfo&) const = default;
};

// The caller data one report carries (a line of the modem, a router's ring). Fields it does
// not carry are left unset.
struct CallerReport {
    std::optional<CallerInfo::Number> kind;
    QString number;
    bool directoryNumber = false;  // DDN_NMBR: used only when no NMBR came
    std::optional<QString> name;
    std::optional<QString> date;
    std::optional<QString> time;
    // The whole of the call's data (a raw message, a +CLIP line): complete with it.
    bool complete = false;
};

// A caller's number as a field carries it: digits and the few signs a dialled number may hold,
// or a word or letter for one withheld ("P", "Private", "Restricted", "Anonymous") or not
// available ("O", "Unavailable", "Out of area"); nothing when it is neither.
std::optional<CallerReport> parseCallerNumber(QByteArrayView value);

// Reads one line as caller-ID data: formatted fields, one or several on a line (DATE, TIME,
// NMBR or NBR, NAME, DDN_NMBR, MESG with a raw message or its parameters as hex), a raw
// message as hex digits, "+CLIP: ...", and the older "CALLER NUMBER:", "CALLER NAME:",
// "FM:<n> TO:<n>" and "CallerID:". Lines that are no caller ID, or look like it but are
// malformed, too long or hold control bytes, give nothing.
std::optional<CallerReport> parseCallerIdLine(QByteArrayView line);

// Reads the modem's lines as caller ID (parseCallerIdLine), joining a raw message that the
// modem wraps over lines: a line of hex digits, or "MESG = " with them, that stops before the
// end its length byte gives is held, and the hex lines after it are added until the message is
// whole. Any other line (a RING, a formatted field), a part too many or too late ends the
// wait: what was held is dropped and the line is read on its own. What is held never exceeds
// one message (258 bytes as hex digits).
class CallerIdLines {
public:
    static constexpr qint64 kMaxWaitMs = 10000;
    static constexpr int kMaxParts = 8;
    // Longer lines are no part of a message; the line splitter hands on no more anyway.
    static constexpr qsizetype kMaxPart = 256;

    // The caller data the line gives or completes, if any; nowMs is the time it came.
    std::optional<CallerReport> read(QByteArrayView line, qint64 nowMs);
    // Whether the start of a message is held, waiting for its rest.
    bool holding() const { return !m_digits.isEmpty(); }
    // Drops what is held (the port was closed or changed).
    void reset();

private:
    QByteArray m_digits;
    qint64 m_since = 0;
    int m_parts = 0;
};

// Decodes a raw single- or multiple-data message (type, length, parameters, checksum); nothing
// when the type, the length or the checksum do not check out.
std::optional<CallerReport> decodeCallerIdMessage(QByteArrayView message);

// A caller's number as every source must send it: digits and the few signs a dialled number
// may hold, not too long; nothing otherwise.
std::optional<QString> checkedNumber(QByteArrayView bytes);

// Merges what a report carries into the caller; true when the caller changed. A directory
// number never replaces a calling number already known. A name or number that fails
// isSafeCallerText is left out.
bool applyCallerReport(CallerInfo& caller, const CallerReport& report);

// The rule for every text a stranger hands us as a caller's name or number (the line, a
// router, another Korvanel over MQTT): no control characters (C0, DEL, C1), no format
// characters (bidirectional overrides, zero-width marks) and no line or paragraph separators.
// Such text would reach the log, the window, the arguments and the environment of programs.
bool isSafeCallerText(const QString& text);

// The one rule for the caller's data, which a stranger controls, whichever way it comes (the
// line, a router or the bus). A number: digits and the few signs a dialled number may hold, at
// most 32.
bool isCallerNumber(const QString& number);
// A name: at most kMaxCallerName characters, none of them a control, format or line-separating one,
// so it can neither steer a terminal nor turn the text around it or break it into lines.
bool isCallerName(const QString& name);

// No caller's name is longer, whoever tells it; a longer one is cut, not refused.
inline constexpr qsizetype kMaxCallerName = 64;
// The name cut to kMaxCallerName characters, never between the halves of a surrogate pair.
QString cutCallerName(const QString& name);

}  // namespace korvanel::monitor
