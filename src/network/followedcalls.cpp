// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/followedcalls.h"

#include <algorithm>

namespace korvanel::network {

namespace {

// Enough to tell the last calls apart; a longer memory would only cost.
constexpr qsizetype kRememberedCalls = 16;

}  // namespace

void FollowedCalls::remember(QList<QString>& ids, const QString& id) {
    if (ids.contains(id)) {
        return;
    }
    ids.append(id);
    if (ids.size() > kRememberedCalls) {
        ids.removeFirst();
    }
}

FollowedCalls::Actions FollowedCalls::onAlarm(const QByteArray& payload, qint64 nowMs) {
    const auto on = parseAlarm(payload);
    Actions actions;
    if (!on) {
        return actions;
    }
    const bool heard = std::exchange(m_heard, true);
    if (!*on) {
        if (heard && !m_on) {
            return actions;
        }
        m_on = false;
        endRaised(actions);
        // A message of a call not raised yet belongs to the "on" that may follow: on joining,
        // the broker's retained "off" can come between a new call's message and its "on".
        if (m_before && isKnown(m_before->id)) {
            m_before.reset();
        }
        return actions;
    }
    std::optional<CallMessage> call;
    if (m_before && nowMs - m_beforeAt <= kCallBeforeAlarmMs) {
        call = m_before;
    }
    const bool newCall = call && !isKnown(call->id);
    if (heard && m_on && !newCall) {
        return actions;
    }
    m_on = true;
    m_before.reset();
    if (m_raised && m_callId.isEmpty() && newCall) {
        // Ours waits for its call's message: this is it.
        m_callId = call->id;
        remember(m_raisedIds, call->id);
        actions.caller = call->caller;
        actions.startPrograms = m_programsDue.has_value();
        m_programsDue.reset();
        return actions;
    }
    if (m_raised) {
        if (!newCall) {
            return actions;
        }
        endRaised(actions);
    }
    tryRaise(call, nowMs, actions);
    return actions;
}

void FollowedCalls::endRaised(Actions& actions) {
    actions.end = m_raised;
    if (m_raised && !m_callId.isEmpty()) {
        remember(m_endedIds, m_callId);
    }
    m_raised = false;
    m_callId.clear();
    m_programsDue.reset();
    m_deferredRaise.reset();
    m_deferredCall.reset();
}

void FollowedCalls::resync() {
    m_heard = false;
    m_before.reset();
}

void FollowedCalls::tryRaise(const std::optional<CallMessage>& call, qint64 nowMs,
                             Actions& actions) {
    if (call && isKnown(call->id)) {
        // This call's alarm came once already.
        return;
    }
    if (m_lastRaise && nowMs - *m_lastRaise < kMinRaiseGapMs) {
        // Its turn comes when the gap is over, if the alarm is still on then.
        m_deferredRaise = *m_lastRaise + kMinRaiseGapMs;
        m_deferredCall = call;
        actions.tellFlood = !m_lastFlood || nowMs - *m_lastFlood >= kFloodQuietMs;
        m_lastFlood = nowMs;
        return;
    }
    raise(call, nowMs, actions);
}

void FollowedCalls::raise(const std::optional<CallMessage>& call, qint64 nowMs, Actions& actions) {
    actions.raise = true;
    m_raised = true;
    m_lastRaise = nowMs;
    if (call) {
        m_callId = call->id;
        remember(m_raisedIds, call->id);
        actions.caller = call->caller;
        actions.startPrograms = true;
    } else {
        m_callId.clear();
        m_programsDue = nowMs + kProgramsWaitMs;
    }
}

FollowedCalls::Actions FollowedCalls::onCall(const CallMessage& call, qint64 nowMs) {
    Actions actions;
    if (call.id.isEmpty()) {
        return actions;
    }
    if (call.ended) {
        remember(m_endedIds, call.id);
        if (m_before && m_before->id == call.id) {
            m_before.reset();
        }
        if (m_deferredCall && m_deferredCall->id == call.id) {
            m_deferredCall.reset();
        }
        return actions;
    }
    if (m_raised) {
        if (m_callId.isEmpty() && !isKnown(call.id)) {
            // The first message of a new call after its "on": the alarm's own.
            m_callId = call.id;
            remember(m_raisedIds, call.id);
            actions.caller = call.caller;
            actions.startPrograms = m_programsDue.has_value();
            m_programsDue.reset();
        } else if (m_callId == call.id) {
            actions.caller = call.caller;
        } else if (!isKnown(call.id)) {
            // Another call while ours is up: the "on" that may follow belongs to it.
            m_before = call;
            m_beforeAt = nowMs;
        }
        return actions;
    }
    if (m_deferredRaise && !m_deferredCall) {
        m_deferredCall = call;
        return actions;
    }
    m_before = call;
    m_beforeAt = nowMs;
    return actions;
}

FollowedCalls::Actions FollowedCalls::onTime(qint64 nowMs) {
    Actions actions;
    if (m_programsDue && nowMs >= *m_programsDue) {
        // No message of this call came: its programs run with what is known.
        m_programsDue.reset();
        actions.startPrograms = m_raised;
    }
    if (m_deferredRaise && nowMs >= *m_deferredRaise) {
        m_deferredRaise.reset();
        const std::optional<CallMessage> call = std::exchange(m_deferredCall, std::nullopt);
        if (m_on && !m_raised) {
            tryRaise(call, nowMs, actions);
        }
    }
    return actions;
}

std::optional<qint64> FollowedCalls::nextDeadline() const {
    if (m_programsDue && m_deferredRaise) {
        return std::min(*m_programsDue, *m_deferredRaise);
    }
    return m_programsDue ? m_programsDue : m_deferredRaise;
}

}  // namespace korvanel::network
