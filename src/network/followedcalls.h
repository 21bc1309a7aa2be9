// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"
#include "network/callmessages.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvanel::network {

// What a follower makes of another Korvanel's alarm and call messages. A change from not-on to
// "on" raises, once per call and once per kMinRaiseGapMs at most; a change from "on" to "off"
// ends. An "on" that comes with a call not raised yet, while an alarm of ours stands for
// another, means the "off" between them was missed: ours ends and the new call's is raised.
// After the connection has been lost or has come back, the first word heard counts even if it
// repeats the last one believed (resync()), so what the broker holds is taken afresh. A caller
// is attached only to the alarm of its own call: a call message that came just before the "on"
// (as the other Korvanel sends them) or the first one after it; messages of other calls, of
// calls that are over, and without an id are left alone. Times are milliseconds of a steady
// clock.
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
    // The connection was lost or is back: nothing heard before counts as what is now.
    void resync();

    // The followed alarm is on, as heard since the last resync().
    bool isOn() const { return m_heard && m_on; }
    // An alarm of ours stands for it.
    bool isRaised() const { return m_raised; }
    // The id of the call that alarm belongs to; empty while its message has not come.
    const QString& callId() const { return m_callId; }

private:
    void tryRaise(const std::optional<CallMessage>& call, qint64 nowMs, Actions& actions);
    void raise(const std::optional<CallMessage>& call, qint64 nowMs, Actions& actions);
    void endRaised(Actions& actions);
    bool wasRaised(const QString& id) const { return m_raisedIds.contains(id); }
    bool isKnown(const QString& id) const { return wasRaised(id) || m_endedIds.contains(id); }
    void remember(QList<QString>& ids, const QString& id);

    bool m_on = false;
    bool m_heard = false;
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
