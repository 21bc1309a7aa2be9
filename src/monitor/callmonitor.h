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

// Reads one line; nothing for a line that is no event: another word, a malformed time or
// id, missing fields or control bytes.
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

// Follows the incoming calls the call monitor reports, kept apart by their connection id,
// and tells what each event means for them. Calls to numbers that are not ours, outgoing
// calls and events of calls it never saw ring mean nothing.
class RouterCalls {
public:
    // More open calls than a house has lines mean a stream gone wrong: the oldest goes.
    static constexpr qsizetype kMaxOpen = 16;

    struct Step {
        // Forgotten: the connection went, and with it all word of the call; whatever the
        // call started runs its course.
        enum class What { Ring, Answered, Ended, Forgotten };
        What what = What::Ring;
        quint32 id = 0;
        CallerInfo caller;      // Ring
        bool answered = false;  // Ended: the call was answered on a telephone before
        QString extension;      // Answered: the telephone of the house that took it
        bool operator==(const Step&) const = default;
    };

    void setOwnNumbers(const QStringList& numbers) { m_ownNumbers = numbers; }
    QList<Step> onEvent(const CallMonitorEvent& event);
    // The connection is gone: the end of no open call will be told.
    QList<Step> forgetAll();
    qsizetype openCalls() const { return m_open.size(); }

private:
    struct Open {
        quint32 id = 0;
        bool answered = false;
    };
    // Ends the open call with that id, if any.
    void end(quint32 id, QList<Step>& steps);

    QStringList m_ownNumbers;
    QList<Open> m_open;  // in the order they rang
};

}  // namespace korvanel::monitor
