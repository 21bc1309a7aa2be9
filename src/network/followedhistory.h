// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"
#include "network/callmessages.h"
#include "network/followedcalls.h"

#include <QList>
#include <QString>

#include <ctime>
#include <optional>

namespace korvanel::network {

// What a followed Korvanel tells of its calls, for the call history.
struct FollowedCallNews {
    enum class Kind {
        Call,               // the call as its messages tell it: who calls, how many rings
        AnsweredHere,       // this desk answered it
        AnsweredElsewhere,  // another desk (answeredAt, when known) or a telephone answered it
        Missed,
        Blocked,
        // It ended out of this desk's hearing (away from the bus then, or the desk went away
        // or went on to another call): over, how is not known.
        Unheard,
    };
    Kind kind = Kind::Call;
    QString id;
    // Kind::Call: the first news of this call.
    bool isNew = false;
    monitor::CallerInfo caller;
    int rings = 0;
    QString answeredAt;
};

// What a follower makes of the followed desk's call, answer and event messages for its own
// history: each call begun once (from its call message or its "incoming" event, whichever
// comes first), its caller and rings as they grow, and how it ended. Strangers on the bus may
// flood it: new calls are taken on credit, kBurst at once and one per
// FollowedCalls::kMinRaiseGapMs after that. Times are milliseconds of a steady clock, and the
// wall clock's seconds for the calls' own times.
class FollowedHistory {
public:
    // A followed call older than this when first heard of is over: a stale retained message.
    static constexpr qint64 kMaxCallAgeSeconds = 600;
    static constexpr qint64 kBurst = 3;
    // The desk tells who answered just before the event.
    static constexpr qint64 kAnswerBeforeEventMs = 10000;

    struct Result {
        QList<FollowedCallNews> news;
        // New calls come faster than a desk raises alarms: told once per flood.
        bool tellFlood = false;
    };

    // `hostName`: the name this desk answers under.
    explicit FollowedHistory(const QString& hostName) : m_hostName(hostName) {}

    // `retained`: the broker's copy, sent as we subscribed (after a start or a reconnection).
    Result onCall(const CallMessage& call, bool retained, qint64 nowMs, std::time_t wallTime);
    Result onEvent(const EventMessage& event, qint64 nowMs, std::time_t wallTime);
    // The desk named who answered its alarm.
    void onAnswered(const QString& host, qint64 nowMs);
    // The user here answered the followed alarm of that call.
    void answeredHere(const QString& callId) { m_answeredCall = callId; }
    // The desk has gone without a word on its calls: none will be told to have ended.
    QList<FollowedCallNews> deskGone() { return endAllUnheard(); }
    // Another desk is followed from now on (or none): the calls of this one are over unheard
    // and everything heard of it is forgotten.
    QList<FollowedCallNews> forgetDesk();
    // Settings applied anew (a new connection): who answered what is heard afresh.
    void forgetAnswers();

private:
    QList<FollowedCallNews> endAllUnheard();
    FollowedCallNews unheard(const QString& id) const;

    QString m_hostName;
    // The ids of the calls told of, newest last, kept as long as a call may run.
    QList<QString> m_ids;
    // Those whose end has not been heard yet.
    QList<QString> m_open;
    qint64 m_credit = kBurst * FollowedCalls::kMinRaiseGapMs;
    std::optional<qint64> m_lastNew;
    std::optional<qint64> m_floodTold;
    // Who answered the desk's alarm last, and when (its event comes after it).
    QString m_answerer;
    std::optional<qint64> m_answerAt;
    // The followed call the user here answered last.
    QString m_answeredCall;
};

}  // namespace korvanel::network
