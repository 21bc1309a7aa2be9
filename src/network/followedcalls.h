// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"
#include "network/callmessages.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvanel::network {

// What a follower makes of another Korvanel's alarm and call messages. Only a change from
// not-on to "on" raises, and only once per call and once per kMinRaiseGapMs at most; a change
// from "on" to "off" ends. A caller is attached only to the alarm of its own call: a call
// message that came just before the "on" (as the other Korvanel sends them) or the first one
// after it; messages of other calls, of calls that are over, and without an id are left
// alone. Times are milliseconds of a steady clock.
class FollowedCalls {
public:
    static constexpr qint64 kMinRaiseGapMs = 2000;
    // How long the incoming-call programs wait for the call message of their alarm.
    static constexpr qint64 kProgramsWaitMs = 1000;
    // How recent a call message must be to belong to an "on" that follows it.
    static constexpr qint64 kCallBeforeAlarmMs = 2000;
    // A flood is told again only after this long without one.
    static constexpr qint64 kFloodQuietMs = 60000;

    struct Actions {
        bool raise = false;
        // Who calls, for the alarm raised: on raising when the call's message was there,
        // and whenever a message of that call comes.
        std::optional<monitor::CallerInfo> caller;
        // The incoming-call programs may start now.
        bool startPrograms = false;
        bool end = false;
        // Raises are coming faster than allowed: told once per flood.
        bool tellFlood = false;
    };

    Actions onAlarm(const QByteArray& payload, qint64 nowMs);
    Actions onCall(const CallMessage& call, qint64 nowMs);
    // A deadline has passed (nextDeadline()).
    Actions onTime(qint64 nowMs);
    std::optional<qint64> nextDeadline() const;

    // The followed alarm is on, as last heard.
    bool isOn() const { return m_on; }
    // An alarm of ours stands for it.
    bool isRaised() const { return m_raised; }
    // The id of the call that alarm belongs to; empty while its message has not come.
    const QString& callId() const { return m_callId; }

private:
    void tryRaise(const std::optional<CallMessage>& call, qint64 nowMs, Actions& actions);
    void raise(const std::optional<CallMessage>& call, qint64 nowMs, Actions& actions);
    bool wasRaised(const QString& id) const { return m_raisedIds.contains(id); }
    void remember(QList<QString>& ids, const QString& id);

    bool m_on = false;
    bool m_raised = false;
    QString m_callId;
    std::optional<CallMessage> m_before;  // a call message that came while no alarm was up
    qint64 m_beforeAt = 0;
    std::optional<CallMessage> m_deferredCall;  // the call of a raise that waits its turn
    std::optional<qint64> m_programsDue;
    std::optional<qint64> m_lastRaise;
    std::optional<qint64> m_deferredRaise;
    std::optional<qint64> m_lastFlood;
    QList<QString> m_raisedIds;
    QList<QString> m_endedIds;
};

}  // namespace korvanel::network
