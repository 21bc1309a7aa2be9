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

// The caller data one line of the modem carries: a formatted line ("NMBR = 5551234") or a raw
// message as hex digits. Fields the line does not carry are left unset.
struct CallerReport {
    std::optional<CallerInfo::Number> kind;
    QString number;
    bool directoryNumber = false;  // DDN_NMBR: used only when no NMBR came
    std::optional<QString> name;
    std::optional<QString> date;
    std::optional<QString> time;
    // A whole raw message: the call's data is complete with it.
    bool complete = false;
};

// Reads one line as caller-ID data. Lines that are no caller ID, or look like it but are
// malformed, too long or hold control bytes, give nothing.
std::optional<CallerReport> parseCallerIdLine(QByteArrayView line);

// Decodes a raw single- or multiple-data message (type, length, parameters, checksum); nothing
// when the type, the length or the checksum do not check out.
std::optional<CallerReport> decodeCallerIdMessage(QByteArrayView message);

// A caller's number as every source must send it: digits and the few signs a dialled number
// may hold, not too long; nothing otherwise.
std::optional<QString> checkedNumber(QByteArrayView bytes);

// Follows the caller data of one call. Data that comes before the first RING (as in the United
// Kingdom) or after it (as in North America) belongs to the call whose rings surround it; a
// call is over when neither a RING nor data came for kCallEndMs. The data is complete with a
// whole raw message, with the next RING, or after kQuietMs without further data.
class CallTracker {
public:
    static constexpr int kCallEndMs = 8000;
    static constexpr int kQuietMs = 300;

    struct Outcome {
        bool changed = false;    // the caller as known has changed
        bool completed = false;  // the data of this call has just become complete
        bool ended = false;      // the previous call was over; its data is gone
    };

    Outcome ring(qint64 nowMs);
    Outcome report(const CallerReport& report, qint64 nowMs);
    // The quiet time after the last data has passed.
    Outcome quiet(qint64 nowMs);
    // The call-end time has passed.
    Outcome expire(qint64 nowMs);
    void reset() { *this = CallTracker(); }

    const CallerInfo& caller() const { return m_caller; }
    bool inCall() const { return m_inCall; }
    // The rings of the current call so far.
    int rings() const { return m_rings; }

private:
    Outcome complete(Outcome outcome);

    CallerInfo m_caller;
    bool m_inCall = false;
    bool m_completed = false;
    int m_rings = 0;
    qint64 m_lastActivityMs = 0;
    qint64 m_lastReportMs = 0;
};

}  // namespace korvanel::monitor
