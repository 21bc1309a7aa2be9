// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/followedhistory.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace korvanel::network {

FollowedHistory::Result FollowedHistory::onCall(const CallMessage& call, bool retained,
                                                qint64 nowMs, std::time_t wallTime) {
    Result result;
    if (call.id.isEmpty()) {
        return result;
    }
    FollowedCallNews news;
    news.id = call.id;
    news.caller = call.caller;
    news.rings = std::max(0, call.rings);
    if (m_ids.contains(call.id)) {
        // How it ended comes with its event, right after this message. The broker's copy of an
        // ended call comes when we were away as it ended: its event is lost.
        if (!call.ended) {
            result.news.append(news);
        } else if (retained && m_open.removeOne(call.id)) {
            result.news.append(unheard(call.id));
        }
        return result;
    }
    // A call over before it was heard of, or left behind by a desk that went away, was not
    // followed from here.
    const qint64 age = call.time.secsTo(QDateTime::fromSecsSinceEpoch(wallTime));
    if (call.ended || age > kMaxCallAgeSeconds || age < -kMaxCallAgeSeconds) {
        return result;
    }
    // A desk raises an alarm every kMinRaiseGapMs at most: new calls much faster than that
    // are a flood, and each would be a row of the history. A few close together pass, as the
    // messages of calls in a row may come close together.
    if (m_lastNew) {
        m_credit =
            std::min<qint64>(kBurst * FollowedCalls::kMinRaiseGapMs, m_credit + nowMs - *m_lastNew);
    }
    m_lastNew = nowMs;
    if (m_credit < FollowedCalls::kMinRaiseGapMs) {
        if (!m_floodTold || nowMs - *m_floodTold >= FollowedCalls::kFloodQuietMs) {
            m_floodTold = nowMs;
            result.tellFlood = true;
        }
        return result;
    }
    m_credit -= FollowedCalls::kMinRaiseGapMs;
    // The desk tells one call at a time: one before this whose end did not come is over.
    result.news = endAllUnheard();
    m_ids.append(call.id);
    m_open.append(call.id);
    if (m_ids.size() > 64) {
        m_ids.removeFirst();
    }
    news.isNew = true;
    result.news.append(news);
    return result;
}

FollowedHistory::Result FollowedHistory::onEvent(const EventMessage& event, qint64 nowMs,
                                                 std::time_t wallTime) {
    using Kind = FollowedCallNews::Kind;
    if (event.event == CallEvent::Incoming) {
        // Its call message came first and tells more (the rings): only a call whose message
        // was missed begins here.
        return m_ids.contains(event.call.id) ? Result()
                                             : onCall(event.call, false, nowMs, wallTime);
    }
    Result result;
    if (!m_ids.contains(event.call.id)) {
        return result;
    }
    m_open.removeOne(event.call.id);
    FollowedCallNews news;
    news.id = event.call.id;
    switch (event.event) {
        case CallEvent::Answered: {
            // Without the desk's word on who answered, it was answered at a telephone.
            const bool told = m_answerAt && nowMs - *m_answerAt <= kAnswerBeforeEventMs;
            const QString answerer = told ? m_answerer : QString();
            m_answerAt.reset();
            // Another Korvanel of this host answers under the same name: ours is the answer
            // to the call we answered.
            const bool here = answerer == m_hostName && m_answeredCall == event.call.id;
            news.kind = here ? Kind::AnsweredHere : Kind::AnsweredElsewhere;
            news.answeredAt = here ? QString() : answerer;
            break;
        }
        case CallEvent::Missed:
            news.kind = Kind::Missed;
            break;
        default:
            news.kind = Kind::Blocked;
            break;
    }
    result.news.append(news);
    return result;
}

void FollowedHistory::onAnswered(const QString& host, qint64 nowMs) {
    m_answerer = host;
    m_answerAt = nowMs;
}

QList<FollowedCallNews> FollowedHistory::forgetDesk() {
    const QList<FollowedCallNews> over = endAllUnheard();
    m_ids.clear();
    m_lastNew.reset();
    m_credit = kBurst * FollowedCalls::kMinRaiseGapMs;
    m_floodTold.reset();
    forgetAnswers();
    return over;
}

void FollowedHistory::forgetAnswers() {
    m_answerer.clear();
    m_answerAt.reset();
    m_answeredCall.clear();
}

QList<FollowedCallNews> FollowedHistory::endAllUnheard() {
    QList<FollowedCallNews> over;
    for (const QString& id : std::exchange(m_open, {})) {
        over.append(unheard(id));
    }
    return over;
}

FollowedCallNews FollowedHistory::unheard(const QString& id) const {
    FollowedCallNews news;
    news.kind = FollowedCallNews::Kind::Unheard;
    news.id = id;
    return news;
}

}  // namespace korvanel::network
