// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one place that knows what a call is. Every source of calls (the modem's line, a
// router's call monitor, any later one) turns what it reads into call events for the tracker:
// a ring, caller data, answered elsewhere, ended. The tracker alone decides when a call begins
// and ends, counts its rings against `Respond after`, raises at most one alarm per call and
// hands the caller on. The alarm cycle, the tray, the log, the event programs and the MQTT bus
// hear of calls only through its host, never from a source.
//
// Rules, for every source:
// - A call begins with its first event (a ring or caller data) and is known by its CallId.
//   Several calls may run at once; each has its own count, caller and state.
// - Calls of the modem's kind (CallStyle::endsBySilence) end kCallEndMs after their last
//   ring or caller data: a modem says nothing when the caller gives up. Other calls end when
//   their source reports ended() or sourceGone().
// - Each ring counts. The ring that finds the rings before it at or above `Respond after`
//   raises the alarm (an at-least test, so a lowered or negative setting never silences the
//   line); a call whose style says so (CallStyle::countsRings false) raises it with its
//   first ring. A call that ends below the threshold leaves nothing counted.
// - A call raises the alarm once. While its alarm is up each further ring of the call keeps
//   it up (the host's Comm1Ring restarts the countdown). Once that alarm has ended, answered
//   or not, the rest of the call's rings raise nothing.
// - A call that is answered elsewhere or ends while its alarm is up ends that alarm, unless
//   another call still keeps it up.
// - Caller data may come before the first ring or after it; it is merged into the call's
//   caller as it comes (callerChanged) and told complete once per call (callerComplete) with
//   a whole raw message, with the next ring, or kQuietMs after the last data, and only when a
//   number (or its absence) is known. Names and numbers that fail isSafeCallerText are
//   dropped, whichever source sent them.
// - Every call has an outcome, settled once when it is over: answered here, answered
//   elsewhere (another desk or a telephone of the house, named when known), missed, or
//   blocked. The first answer decides; a call nobody answered is missed. A call that ends
//   by silence or with its source while its alarm is still up is settled when that alarm
//   ends, since the user may still answer it. The call history listens to callBegan,
//   callerChanged and callSettled.
// - Observed calls (CallStyle::observed) ring at a desk this one follows: they are tracked
//   and settled like the others but raise, keep up and end no alarm, and are never current().
// - When the caller is known (as it is told complete, or with the ring that follows its data)
//   the host is asked whether the user wants to hear it. A blocked call raises nothing from
//   then on and is never told complete; an alarm it alone keeps up ends at once, silently.
//   A call whose caller is not known is never blocked.
//
// Everything runs on the GUI thread. The host's handlers may call back into the tracker; the
// tracker looks its calls up again after every handler.

#include "monitor/callerid.h"
#include "platform/clock.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <ctime>
#include <memory>
#include <vector>

namespace korvanel::monitor {

// Names one call: the source that reports it and the source's own name for it. A source with
// one call at a time (a modem) leaves `call` empty; a router gives its connection id.
struct CallId {
    QString source;
    QString call;
    bool operator==(const CallId&) const = default;
};

// The modem's one implicit call.
inline CallId modemCall() {
    return {QStringLiteral("modem"), QString()};
}

// How the calls of a source behave. Taken from the event that begins a call; later events of
// the same call do not change it.
struct CallStyle {
    // The call ends kCallEndMs after its last ring or caller data. False: it lasts until the
    // source reports ended() (or sourceGone()).
    bool endsBySilence = true;
    // The rings count against `Respond after`. False: the first ring raises the alarm.
    bool countsRings = true;
    // The call rings at a desk this one follows: it is only recorded (no alarm here).
    bool observed = false;
};

// The modem: rings come every few seconds until the caller gives up, silently.
inline constexpr CallStyle kModemStyle{true, true};
// A source that reports a call's ring once and its end itself (a router's call monitor).
inline constexpr CallStyle kReportedStyle{false, false};
// A call of a followed desk, as the bus tells it.
inline constexpr CallStyle kObservedStyle{false, false, true};

// How a call ended. Unknown only while it runs (and for a call whose end was never heard).
enum class CallOutcome { Unknown, Answered, AnsweredElsewhere, Missed, Blocked };

// One call as the tracker knows it; the host's handlers get a copy.
struct Call {
    enum class State {
        Counting,  // its rings are still below the threshold
        Alarm,     // it has raised the alarm, or joined one that was up, and keeps it up
        Done,      // its alarm has ended or it was answered elsewhere: its rings raise nothing
    };

    CallId id;
    CallStyle style;
    // Unique for the run and growing, so that a source can tell a new call under the same id
    // from the one before.
    quint64 serial = 0;
    State state = State::Counting;
    // The rings of this call so far.
    int rings = 0;
    CallerInfo caller;
    // Whether the caller data has been told complete.
    bool callerComplete = false;
    // The user answered the alarm this call kept up (the button, the tray, "stopsignal").
    bool answered = false;
    // Someone answered at another telephone, as the source reported.
    bool answeredElsewhere = false;
    // Calendar times of its first event and of its end (0 while it runs).
    std::time_t began = 0;
    std::time_t ended = 0;
    // Decided by the first answer or the block, else missed when it is settled.
    CallOutcome outcome = CallOutcome::Unknown;
    // The desk or telephone that answered elsewhere, when known.
    QString answeredAt;
};

// What the tracker tells the rest of the program.
class CallTrackerHost {
public:
    virtual ~CallTrackerHost() = default;

    // The setting `Respond after`, read at every ring.
    virtual int RespondAfter() const = 0;
    // A ring that raises the alarm, or keeps up the alarm its call raised: the alarm cycle's
    // Comm1Ring (raising, or restarting the countdown while an alarm is up).
    virtual void Comm1Ring(const Call& call) = 0;
    // The alarm's last call was answered elsewhere or has ended: end the alarm as its
    // countdown would (no acknowledgement, no programs of the handset lifted).
    virtual void endAlarm(const Call& call) = 0;
    // The call's caller as known so far has changed; or the alarm, still up, now stands for
    // this call, whose caller differs from the one answered elsewhere.
    virtual void callerChanged(const Call& call) = 0;
    // The call's caller data is complete; once per call.
    virtual void callerComplete(const Call& call) = 0;
    // The call is over and forgotten.
    virtual void callEnded(const Call& call) = 0;
    // A call has begun (its first ring or caller data); the handler must not end calls.
    virtual void callBegan(const Call& call) { (void)call; }
    // The call's outcome is settled, once per call: at its end, or when the alarm it still
    // kept up at its end is over.
    virtual void callSettled(const Call& call) { (void)call; }
    // Whether the call's caller, now known, is one the user does not want to hear.
    virtual bool isBlocked(const Call& call) const {
        Q_UNUSED(call);
        return false;
    }
    // The call is blocked: nothing of it is raised any more. `endsAlarm`: the alarm it kept
    // up alone must end at once and silently (no acknowledgement, no programs of the handset
    // lifted).
    virtual void callBlocked(const Call& call, bool endsAlarm) {
        Q_UNUSED(call);
        Q_UNUSED(endsAlarm);
    }
};

class CallTracker {
public:
    // A call of the modem's kind is over this long after its last ring or caller data: longer
    // than the pause of every common ring cadence.
    static constexpr int kCallEndMs = 8000;
    // Caller data is complete this long after its last line.
    static constexpr int kQuietMs = 300;
    // At most this many calls run at once; a new one beyond makes the one heard of least
    // recently end (without touching the alarm).
    static constexpr std::size_t kMaxCalls = 32;

    // Times calls on `clock`.
    CallTracker(CallTrackerHost& host, platform::Clock& clock);
    ~CallTracker();
    CallTracker(const CallTracker&) = delete;
    CallTracker& operator=(const CallTracker&) = delete;

    // --- Events from the sources. `style` applies when the event begins a call.

    // One ring of the call.
    void ring(const CallId& id, const CallStyle& style = kModemStyle);
    // Caller data of the call: what the report carries is merged into the caller.
    void callerReport(const CallId& id, const CallerReport& report,
                      const CallStyle& style = kModemStyle);
    // Someone answered the call at another telephone (`where`: its name, when known): its
    // alarm ends, its rings raise nothing. Nothing for a call the tracker does not know.
    void answeredElsewhere(const CallId& id, const QString& where = QString());
    // A source that counts a call's rings itself tells how many there were so far: the count
    // only grows, and no alarm is raised by it. Nothing for a call the tracker does not know.
    void ringsCounted(const CallId& id, int rings);
    // The user here answered the call otherwise than through its alarm (an observed call
    // whose followed alarm was answered here).
    void answeredHere(const CallId& id);
    // The call was blocked: its outcome, unless it was answered already.
    void markBlocked(const CallId& id);
    // The call is over (the caller hung up, or the talk ended). Ends its alarm as above.
    void ended(const CallId& id);
    // The call is over, but how it ended was never heard (its source was away then): its
    // outcome stays unknown instead of missed.
    void endedUnheard(const CallId& id);
    // The source can no longer tell about its calls (its port or connection is gone): they
    // end, the alarm is left to its countdown.
    void sourceGone(const QString& source);

    // --- From the alarm cycle.

    // The alarm has ended, answered by the user or not: the calls that kept it up are done.
    // `answeredBy`: the desk that answered it from afar (a follower), empty for this one.
    void alarmEnded(bool answered, const QString& answeredBy = QString());

    // --- What is known.

    // The call, or nothing when it is not running.
    const Call* find(const CallId& id) const;
    // Every running call, oldest first.
    QList<Call> calls() const;
    // The call the alarm is up for (the last to raise or keep it up), or else the call with
    // the latest event; nothing when no call runs.
    const Call* current() const;

private:
    struct Entry;

    Entry* entry(const CallId& id);
    Entry& begin(const CallId& id, const CallStyle& style, qint64 now);
    // Ends the calls whose time has run out, and completes the data that has been quiet.
    void sweep(qint64 now);
    void completeCaller(const CallId& id);
    // Blocks the call when the host says its caller is unwanted; true when it did.
    bool blockIfUnwanted(const CallId& id);
    // The alarm goes on for other calls: it shows the caller of one of those when it differs.
    void showRemainingCaller(const CallerInfo& left);
    void remove(const CallId& id, bool endsAlarm, bool heard = true);
    void settle(Call call, bool heard = true);
    void rearm(qint64 now);
    bool anotherInAlarm(const CallId& id) const;
    qint64 nowMs() const;

    CallTrackerHost& m_host;
    platform::Clock& m_clock;
    std::vector<std::unique_ptr<Entry>> m_entries;
    // Calls over whose alarm is still up: their outcome waits for its end.
    QList<Call> m_unsettled;
    std::unique_ptr<platform::Timer> m_timer;
    quint64 m_serials = 0;
    quint64 m_events = 0;
};

}  // namespace korvanel::monitor
