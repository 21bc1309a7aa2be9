// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace korvanel::monitor {

// A router's call monitor reports every call on its line as text, one event a line:
//   DD.MM.YY HH:MM:SS;RING;<id>;<caller>;<called>;<line>;
//   DD.MM.YY HH:MM:SS;CALL;<id>;<extension>;<own number>;<called>;<line>;
//   DD.MM.YY HH:MM:SS;CONNECT;<id>;<extension>;<number>;
//   DD.MM.YY HH:MM:SS;DISCONNECT;<id>;<seconds>;

// Cuts the received text into lines: LF ends a line and a CR before it is dropped. A line
// longer than kMaxLine bytes is dropped whole, its rest up to the next LF included, so a
// stream without line ends cannot grow memory or be read as a line of its tail.
class CallMonitorLines {
public:
    static constexpr qsizetype kMaxLine = 512;

    // Calls onLine for every line the text completes; onLine returns false to stop, and the
    // rest of the text is dropped with the unfinished line.
    void feed(QByteArrayView text, const std::function<bool(QByteArrayView)>& onLine);
    // Forgets the unfinished line (the connection was closed or lost).
    void reset();

private:
    QByteArray m_line;
    bool m_overlong = false;
};

// One event of the call monitor.
struct CallMonitorEvent {
    enum class Kind { Ring, Call, Connect, Disconnect };

    Kind kind = Kind::Ring;
    quint32 id = 0;  // the connection id: the events of one call share it
    // Ring: the caller (Withheld when the field is empty; None when it failed the checks a
    // number from a modem has to pass, so that nothing unchecked reaches the user).
    CallerInfo caller;
    QString called;     // Ring: our number that was called; Call: the number dialled
    QString own;        // Call: our number the call goes out from
    QString extension;  // Call, Connect: the telephone of the house
    int seconds = 0;    // Disconnect: how long the call was connected

    bool operator==(const CallMonitorEvent&) const = default;
};

// Reads one line; nothing for a line that is no event: another word, a time that is no real
// date and time, a malformed id, missing fields or control bytes.
std::optional<CallMonitorEvent> parseCallMonitorLine(QByteArrayView line);

// The numbers of the setting "[Router] Numbers": separated by blanks or commas; entries that
// are no number are left out. Empty: every number is ours.
QStringList parseOwnNumbers(const QString& setting);
// Whether a called number is one of ours. Numbers are compared by their digits (and the signs
// + * #), and a number matches one that ends with it when the shorter has at least
// kMinSuffix of them, so "1234567" matches the "0301234567" a router reports with its area
// code.
bool isOwnNumber(const QStringList& ownNumbers, const QString& called);
inline constexpr qsizetype kMinSuffix = 5;

// The extensions of the setting "[Router] Machines": numbers and ranges ("40-44, 50"),
// separated by blanks or commas. Entries that are neither are kept aside to be told, and the
// rest is used.
struct Extensions {
    QList<std::pair<quint32, quint32>> ranges;
    QStringList rejected;
    bool contains(const QString& extension) const;
    bool operator==(const Extensions&) const = default;
};
Extensions parseExtensions(const QString& setting);

// Follows the incoming calls the call monitor reports, kept apart by their connection id,
// and tells what each event means for them. Calls to numbers that are not ours, outgoing
// calls and events of calls it never saw ring mean nothing. A call id rings once: a RING of
// a call that is still open is the same call (unless that call was answered, so its end went
// unheard). A new call is told at most once per kMinRaiseGapMs; one that comes sooner waits
// for its turn, and one that ends or is pushed out by a newer one before its turn is
// dropped, the drops told once per flood. A CONNECT to an answering machine ends the call
// unanswered. Times are milliseconds of a steady clock.
class RouterCalls {
public:
    // More open calls than a house has lines mean a stream gone wrong: the oldest goes.
    static constexpr qsizetype kMaxOpen = 16;
    static constexpr qint64 kMinRaiseGapMs = 2000;
    // A flood is told again only after this long without a dropped call.
    static constexpr qint64 kFloodQuietMs = 60000;

    struct Step {
        // Forgotten: the connection went, and with it all word of the call; whatever the
        // call started runs its course. Flood: calls come faster than they are told, and
        // some are dropped.
        enum class What { Ring, Answered, Ended, Forgotten, Flood };
        What what = What::Ring;
        quint32 id = 0;
        CallerInfo caller;      // Ring
        bool answered = false;  // Ended: the call was answered on a telephone before
        QString extension;      // Answered: the telephone of the house that took it
        bool operator==(const Step&) const = default;
    };

    void setOwnNumbers(const QStringList& numbers) { m_ownNumbers = numbers; }
    void setMachines(const Extensions& machines) { m_machines = machines; }
    QList<Step> onEvent(const CallMonitorEvent& event, qint64 nowMs);
    // A deadline has passed (nextDeadline()): the call that waits is told now.
    QList<Step> onTime(qint64 nowMs);
    std::optional<qint64> nextDeadline() const;
    // The connection is gone: the end of no open call will be told.
    QList<Step> forgetAll();
    qsizetype openCalls() const { return m_open.size(); }

private:
    struct Open {
        quint32 id = 0;
        bool answered = false;
        // Told with a Ring step; a call that is not waits for its turn.
        bool told = false;
        CallerInfo caller;
    };
    // Ends the open call with that id, if any.
    void end(quint32 id, QList<Step>& steps, qint64 nowMs);
    void tell(Open& open, QList<Step>& steps, qint64 nowMs);
    void dropped(QList<Step>& steps, qint64 nowMs);

    QStringList m_ownNumbers;
    Extensions m_machines;
    QList<Open> m_open;                // in the order they rang
    std::optional<quint32> m_waiting;  // the call whose turn comes at m_turnAt
    qint64 m_turnAt = 0;
    std::optional<qint64> m_lastTold;
    std::optional<qint64> m_lastDrop;
};

}  // namespace korvanel::monitor
