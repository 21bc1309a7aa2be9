// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/calltracker.h"

#include "monitor/ringlines.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace korvanel::monitor {

// Holds a call and the tracker's bookkeeping for it: lastActivityMs drives the end by silence,
// lastReportMs drives the quiet time of caller data.
struct CallTracker::Entry {
    Call call;
    CallStyle style;
    qint64 lastActivityMs = 0;
    qint64 lastReportMs = 0;
    // Caller data has come and waits for its quiet time to be told complete.
    bool quietPending = false;
    // Orders the calls by their latest event, and by their latest part in the alarm.
    quint64 lastEvent = 0;
    // lastEvent and lastAlarm both come from m_events, so they rise and no two are equal.
    quint64 lastAlarm = 0;
};

// The timer is single-shot: it sweeps, then arms itself for the next deadline, so every change
// that moves a deadline must call rearm.
CallTracker::CallTracker(CallTrackerHost& host, platform::Clock& clock)
    : m_host(host), m_clock(clock), m_timer(clock.timer(platform::TimerMode::SingleShot, [this] {
          const qint64 now = nowMs();
          sweep(now);
          rearm(now);
      })) {}

CallTracker::~CallTracker() = default;

// Deadlines use this count of the clock's now(); wall time is read only for began and ended.
qint64 CallTracker::nowMs() const {
    return m_clock.now().count();
}

// The pointer stays valid until remove erases that entry; begin keeps the list at most kMaxCalls
// long.
CallTracker::Entry* CallTracker::entry(const CallId& id) {
    for (const auto& e : m_entries) {
        if (e->call.id == id) {
            return e.get();
        }
    }
    return nullptr;
}

const Call* CallTracker::find(const CallId& id) const {
    for (const auto& e : m_entries) {
        if (e->call.id == id) {
            return &e->call;
        }
    }
    return nullptr;
}

QList<Call> CallTracker::calls() const {
    QList<Call> list;
    for (const auto& e : m_entries) {
        list.append(e->call);
    }
    return list;
}

const Call* CallTracker::current() const {
    // An alarm call always outranks one not in alarm, since the pair compares its first element
    // first: an alarm call with lastAlarm 3 beats a counting one with lastEvent 9. Observed calls
    // are never current.
    const auto rank = [](const Entry& e) {
        // Calls in the alarm first, by their latest part in it; then by their latest event.
        return e.call.state == Call::State::Alarm ? std::pair(1, e.lastAlarm)
                                                  : std::pair(0, e.lastEvent);
    };
    const Entry* best = nullptr;
    for (const auto& e : m_entries) {
        if (e->style.observed) {
            continue;
        }
        // The strict comparison keeps the earlier entry on a tie.
        if (!best || rank(*e) > rank(*best)) {
            best = e.get();
        }
    }
    return best ? &best->call : nullptr;
}

CallTracker::Entry& CallTracker::begin(const CallId& id, const CallStyle& style, qint64 now) {
    // An existing call keeps its first style; the style given is used only for a new one.
    if (Entry* known = entry(id)) {
        return *known;
    }
    if (m_entries.size() >= kMaxCalls) {
        // A source that never reports its calls' ends cannot grow the list without bound:
        // the call heard of least recently goes.
        const auto oldest = std::min_element(
            m_entries.begin(), m_entries.end(),
            [](const auto& a, const auto& b) { return a->lastEvent < b->lastEvent; });
        // Removed with endsAlarm false, so an evicted call in the alarm is parked as unsettled
        // rather than ending the alarm.
        remove((*oldest)->call.id, false);
    }
    auto fresh = std::make_unique<Entry>();
    fresh->call.id = id;
    fresh->call.style = style;
    fresh->call.serial = ++m_serials;
    fresh->call.began = m_clock.wallTime();
    fresh->style = style;
    fresh->lastActivityMs = now;
    m_entries.push_back(std::move(fresh));
    // The host gets a copy, and the entry is looked up again by id after the host returns.
    const Call snapshot = m_entries.back()->call;
    m_host.callBegan(snapshot);
    return *entry(id);
}

bool CallTracker::anotherInAlarm(const CallId& id) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& e) {
        return !(e->call.id == id) && e->call.state == Call::State::Alarm && !e->style.observed;
    });
}

void CallTracker::ring(const CallId& id, const CallStyle& style) {
    const qint64 now = nowMs();
    // A ring after the call's time ran out (the timer may not have fired yet) begins a new one.
    sweep(now);
    Entry& e = begin(id, style, now);
    const int before = e.call.rings;
    // Saturates at the int maximum instead of wrapping.
    e.call.rings = before < std::numeric_limits<int>::max() ? before + 1 : before;
    e.lastActivityMs = now;
    e.lastEvent = ++m_events;
    // The caller data that came before this ring tells who calls: an unwanted caller's ring
    // raises nothing.
    if (e.quietPending && blockIfUnwanted(id)) {
        rearm(now);
        return;
    }
    // Looked up again after the host calls made above.
    Entry* current = entry(id);
    if (!current || current->call.outcome == CallOutcome::Blocked) {
        rearm(now);
        return;
    }
    // A source that does not count rings raises on its first ring; otherwise ringRaisesAlarm
    // decides from the rings before this one.
    const bool raises =
        !current->style.countsRings || ringRaisesAlarm(before, m_host.RespondAfter());
    if (current->style.observed) {
        rearm(now);
    } else if (current->call.state == Call::State::Alarm ||
               (current->call.state == Call::State::Counting && raises)) {
        current->call.state = Call::State::Alarm;
        current->lastAlarm = ++m_events;
        const Call snapshot = current->call;
        rearm(now);
        m_host.Comm1Ring(snapshot);
    } else {
        rearm(now);
    }
    // The next ring completes what caller data came before it.
    if (Entry* again = entry(id); again && again->quietPending) {
        completeCaller(id);
    }
}

void CallTracker::callerReport(const CallId& id, const CallerReport& report,
                               const CallStyle& style) {
    const qint64 now = nowMs();
    sweep(now);
    Entry& e = begin(id, style, now);
    e.lastActivityMs = now;
    e.lastReportMs = now;
    e.lastEvent = ++m_events;
    const bool changed = applyCallerReport(e.call.caller, report);
    // Each report restarts the quiet time through lastReportMs until the caller is complete.
    if (!e.call.callerComplete) {
        e.quietPending = true;
    }
    const Call snapshot = e.call;
    rearm(now);
    // A blocked call's data is still merged, but the host hears nothing of it.
    if (snapshot.outcome == CallOutcome::Blocked) {
        // Nobody is shown or told more of a caller the user does not want to hear.
        return;
    }
    if (changed) {
        m_host.callerChanged(snapshot);
    }
    // A report carrying the whole message completes the caller at once instead of after the quiet
    // time.
    if (report.complete) {
        completeCaller(id);
    }
}

void CallTracker::completeCaller(const CallId& id) {
    Entry* e = entry(id);
    if (!e) {
        return;
    }
    // The wait ends even when completion is refused, so a later report must set it again.
    e->quietPending = false;
    // A caller without a number is never told complete, and a blocked one never.
    if (e->call.callerComplete || !e->call.caller.hasNumber() || blockIfUnwanted(id)) {
        return;
    }
    e->call.callerComplete = true;
    const Call snapshot = e->call;
    m_host.callerComplete(snapshot);
}

void CallTracker::answeredElsewhere(const CallId& id, const QString& where) {
    Entry* e = entry(id);
    if (!e) {
        return;
    }
    const bool hadAlarm = e->call.state == Call::State::Alarm;
    e->call.state = Call::State::Done;
    e->call.answeredElsewhere = true;
    // The first outcome stays: an earlier Answered or Blocked keeps its outcome and answeredAt.
    if (e->call.outcome == CallOutcome::Unknown) {
        e->call.outcome = CallOutcome::AnsweredElsewhere;
        e->call.answeredAt = where;
    }
    e->lastEvent = ++m_events;
    const Call snapshot = e->call;
    // A call not in the alarm ends quietly; the host learns of it only when it is removed.
    if (!hadAlarm) {
        return;
    }
    if (!anotherInAlarm(id)) {
        m_host.endAlarm(snapshot);
        return;
    }
    showRemainingCaller(snapshot.caller);
}

void CallTracker::showRemainingCaller(const CallerInfo& left) {
    // The alarm goes on for the calls still ringing: it shows the caller of one of those.
    if (const Call* still = current(); still && still->caller != left) {
        const Call shown = *still;
        m_host.callerChanged(shown);
    }
}

void CallTracker::ringsCounted(const CallId& id, int rings) {
    // The count only ever rises; a lower figure is ignored.
    if (Entry* e = entry(id); e && rings > e->call.rings) {
        e->call.rings = rings;
    }
}

void CallTracker::answeredHere(const CallId& id) {
    if (Entry* e = entry(id); e && e->call.outcome == CallOutcome::Unknown) {
        e->call.answered = true;
        e->call.outcome = CallOutcome::Answered;
    }
}

void CallTracker::markBlocked(const CallId& id) {
    if (Entry* e = entry(id); e && e->call.outcome == CallOutcome::Unknown) {
        e->call.outcome = CallOutcome::Blocked;
    }
}

bool CallTracker::blockIfUnwanted(const CallId& id) {
    Entry* e = entry(id);
    // A followed desk's call is its own to block; an answered one is answered.
    if (!e || e->style.observed || e->call.outcome != CallOutcome::Unknown ||
        !e->call.caller.hasNumber() || !m_host.isBlocked(e->call)) {
        return false;
    }
    const bool hadAlarm = e->call.state == Call::State::Alarm;
    e->call.outcome = CallOutcome::Blocked;
    e->call.state = Call::State::Done;
    // Never told complete: nothing is raised for it.
    e->quietPending = false;
    e->lastEvent = ++m_events;
    const Call snapshot = e->call;
    const bool endsAlarm = hadAlarm && !anotherInAlarm(id);
    // The host learns whether this block ends the alarm, which happens only when no other call
    // remains in it.
    m_host.callBlocked(snapshot, endsAlarm);
    if (hadAlarm && !endsAlarm) {
        showRemainingCaller(snapshot.caller);
    }
    return true;
}

void CallTracker::ended(const CallId& id) {
    remove(id, true);
    rearm(nowMs());
}

void CallTracker::endedUnheard(const CallId& id) {
    // Not heard: an Unknown outcome stays Unknown instead of becoming Missed.
    remove(id, true, false);
    rearm(nowMs());
}

void CallTracker::sourceGone(const QString& source) {
    QList<CallId> gone;
    // The ids are gathered first because remove erases from m_entries.
    for (const auto& e : m_entries) {
        if (e->call.id.source == source) {
            gone.append(e->call.id);
        }
    }
    for (const CallId& id : gone) {
        // endsAlarm false: the source's calls in the alarm are parked until the alarm ends.
        remove(id, false);
    }
    rearm(nowMs());
}

void CallTracker::remove(const CallId& id, bool endsAlarm, bool heard) {
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const auto& e) { return e->call.id == id; });
    if (at == m_entries.end()) {
        return;
    }
    Call snapshot = (*at)->call;
    snapshot.ended = m_clock.wallTime();
    // Erased before the host is told, so anotherInAlarm no longer counts this call.
    m_entries.erase(at);
    const bool inAlarm = snapshot.state == Call::State::Alarm && !snapshot.style.observed;
    if (endsAlarm && inAlarm && !anotherInAlarm(id)) {
        m_host.endAlarm(snapshot);
    }
    m_host.callEnded(snapshot);
    // Only a call still in the alarm, without an outcome and not ending it, is parked; an ended
    // alarm or another still in it settles the call at once.
    if (inAlarm && !endsAlarm && snapshot.outcome == CallOutcome::Unknown) {
        // Its alarm goes on: the user may still answer it.
        m_unsettled.append(snapshot);
        if (m_unsettled.size() > qsizetype(kMaxCalls)) {
            // At most kMaxCalls calls wait; the oldest is settled as heard, so an Unknown outcome
            // becomes Missed.
            settle(m_unsettled.takeFirst());
        }
        return;
    }
    settle(snapshot, heard);
}

void CallTracker::settle(Call call, bool heard) {
    if (heard && call.outcome == CallOutcome::Unknown) {
        call.outcome = CallOutcome::Missed;
    }
    m_host.callSettled(call);
}

void CallTracker::alarmEnded(bool answered, const QString& answeredBy) {
    // Only an answered alarm sets an outcome: Answered when nobody is named, AnsweredElsewhere
    // otherwise; one not answered keeps its outcome.
    const auto answer = [&](Call& call) {
        call.answered = answered;
        if (answered && call.outcome == CallOutcome::Unknown) {
            call.outcome =
                answeredBy.isEmpty() ? CallOutcome::Answered : CallOutcome::AnsweredElsewhere;
            call.answeredAt = answeredBy;
        }
    };
    // Live calls only turn Done here; being out of the alarm, they settle at once when removed.
    for (const auto& e : m_entries) {
        if (e->call.state == Call::State::Alarm && !e->style.observed) {
            e->call.state = Call::State::Done;
            answer(e->call);
        }
    }
    const QList<Call> over = std::exchange(m_unsettled, {});
    // Parked calls settle now; those left Unknown become Missed.
    for (Call call : over) {
        answer(call);
        settle(call);
    }
}

void CallTracker::sweep(qint64 now) {
    QList<CallId> quiet;
    QList<CallId> over;
    // Ids are gathered first because completing and removing call the host and change m_entries.
    for (const auto& e : m_entries) {
        if (e->quietPending && now - e->lastReportMs >= kQuietMs) {
            quiet.append(e->call.id);
        }
        if (e->style.endsBySilence && now - e->lastActivityMs >= kCallEndMs) {
            over.append(e->call.id);
        }
    }
    for (const CallId& id : quiet) {
        completeCaller(id);
    }
    for (const CallId& id : over) {
        // Whoever is still there after the handlers above; its time may have been renewed.
        const Entry* e = entry(id);
        // Checked again: the handlers above may have removed the call or renewed its activity.
        if (e && now - e->lastActivityMs >= kCallEndMs) {
            remove(id, false);
        }
    }
}

void CallTracker::rearm(qint64 now) {
    // The earliest of all quiet and silence deadlines; with none, the timer stops.
    qint64 next = std::numeric_limits<qint64>::max();
    for (const auto& e : m_entries) {
        if (e->quietPending) {
            next = std::min(next, e->lastReportMs + kQuietMs);
        }
        if (e->style.endsBySilence) {
            next = std::min(next, e->lastActivityMs + kCallEndMs);
        }
    }
    if (next == std::numeric_limits<qint64>::max()) {
        m_timer->stop();
        return;
    }
    // A deadline already past gives zero, so the timer fires at once.
    m_timer->start(platform::Milliseconds(std::max<qint64>(next - now, 0)));
}

}  // namespace korvanel::monitor
