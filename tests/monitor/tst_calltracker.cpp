// SPDX-License-Identifier: GPL-3.0-or-later
// The call tracker: when calls begin and end, their counts, one alarm per call, the caller.
#include "manualclock.h"
#include "monitor/calltracker.h"

#include <QTest>

#include <chrono>
#include <functional>

using namespace korvanel::monitor;
using namespace std::chrono_literals;
using korvanel::test::ManualClock;

namespace {

// Stands in for the alarm cycle as far as the tracker is concerned: Comm1Ring raises an alarm
// or, while one is up, restarts its countdown; the countdown ends it after closeAfter.
struct AlarmHost : CallTrackerHost {
    int RespondAfter() const override { return respondAfter; }
    void Comm1Ring(const Call& call) override {
        rings.append(call);
        if (!alarmUp) {
            alarmUp = true;
            ++alarms;
        }
        countdownEndsAt = clock->now() + closeAfter;
        if (onRing) {
            onRing(call);
        }
    }
    void endAlarm(const Call& call) override {
        endedAlarms.append(call);
        end(false);
    }
    void callerChanged(const Call& call) override { changed.append(call.caller); }
    void callerComplete(const Call& call) override { completed.append(call.caller); }
    void callEnded(const Call& call) override { ended.append(call); }
    void callBegan(const Call& call) override { began.append(call); }
    void callSettled(const Call& call) override { settled.append(call); }

    // Moves time on in whole seconds, ending the alarm when its countdown runs out.
    void pass(std::chrono::milliseconds duration) {
        for (auto left = duration; left > 0ms; left -= 1s) {
            clock->advance(std::min<std::chrono::milliseconds>(left, 1s));
            if (alarmUp && clock->now() >= countdownEndsAt) {
                end(false);
            }
        }
    }
    void answer() { end(true); }
    void end(bool answered) {
        if (alarmUp) {
            alarmUp = false;
            tracker->alarmEnded(answered);
        }
    }

    ManualClock* clock = nullptr;
    CallTracker* tracker = nullptr;
    int respondAfter = 0;
    std::chrono::milliseconds closeAfter = 10s;
    bool alarmUp = false;
    int alarms = 0;
    ManualClock::Milliseconds countdownEndsAt{0};
    QList<Call> rings;
    QList<Call> endedAlarms;
    QList<CallerInfo> changed;
    QList<CallerInfo> completed;
    QList<Call> ended;
    QList<Call> began;
    QList<Call> settled;
    std::function<void(const Call&)> onRing;
};

struct Rig {
    Rig() : tracker(host, clock) {
        host.clock = &clock;
        host.tracker = &tracker;
    }
    // Rings of the modem's call, `interval` apart.
    void modemRings(int count, std::chrono::milliseconds interval) {
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                host.pass(interval);
            }
            tracker.ring(modemCall());
        }
    }
    ManualClock clock;
    AlarmHost host;
    CallTracker tracker;
};

CallerReport numberReport(const QString& number) {
    CallerReport report;
    report.kind = CallerInfo::Number::Known;
    report.number = number;
    return report;
}

const CallId kRouterA{QStringLiteral("router"), QStringLiteral("0")};
const CallId kRouterB{QStringLiteral("router"), QStringLiteral("1")};

}  // namespace

class TestCallTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneAlarmPerCall_data();
    void oneAlarmPerCall();
    void callEndsEightSecondsAfterItsLastRing();
    void thresholdIsAtLeast();
    void nothingAfterTheAnswer();
    void reportedCallsRaiseAtOnceAndEndWhenTold();
    void callsAtOnceKeepTheirOwnCounts();
    void callerDataIsCompleteOncePerCall();
    void unsafeCallerTextIsDropped();
    void handlersMayCallBack();
    void callsAreBounded();
    void outcomes_data();
    void outcomes();
    void outcomeWaitsForTheAlarmOfAnEndedCall();
    void observedCallsRaiseNothing();
};

void TestCallTracker::oneAlarmPerCall_data() {
    QTest::addColumn<int>("respondAfter");
    QTest::addColumn<int>("closeAfter");
    QTest::addColumn<int>("rings");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("ringsKeepingItUp");
    // North American cadence: a ring every 6 s; the alarm stays up through the call.
    QTest::newRow("6 rings, every 6 s, respond after 1, close after 10")
        << 1 << 10 << 6 << 6000 << 4;
    QTest::newRow("respond after 0") << 0 << 10 << 6 << 6000 << 5;
    // European cadence, a ring every 5 s.
    QTest::newRow("5 rings, every 5 s, respond after 2") << 2 << 30 << 5 << 5000 << 2;
    // The countdown ends the alarm between rings: the rest of the call raises nothing.
    QTest::newRow("close after 3, rings every 6 s") << 0 << 3 << 6 << 6000 << 0;
}

void TestCallTracker::oneAlarmPerCall() {
    QFETCH(int, respondAfter);
    QFETCH(int, closeAfter);
    QFETCH(int, rings);
    QFETCH(int, intervalMs);
    QFETCH(int, ringsKeepingItUp);
    Rig rig;
    rig.host.respondAfter = respondAfter;
    rig.host.closeAfter = std::chrono::seconds(closeAfter);
    rig.modemRings(rings, std::chrono::milliseconds(intervalMs));
    QCOMPARE(rig.host.alarms, 1);
    // The ring that raised it, then those that kept it up.
    QCOMPARE(rig.host.rings.size(), 1 + ringsKeepingItUp);
    QCOMPARE(rig.host.rings.first().rings, respondAfter + 1);
    QCOMPARE(rig.tracker.find(modemCall())->rings, rings);
    // The call ends 8 s after its last ring; so does the next call's count start afresh.
    rig.host.pass(8s);
    QVERIFY(!rig.tracker.find(modemCall()));
    QCOMPARE(rig.host.ended.size(), 1);
    QCOMPARE(rig.host.ended.first().rings, rings);
    rig.host.pass(30s);
    rig.modemRings(rings, std::chrono::milliseconds(intervalMs));
    QCOMPARE(rig.host.alarms, 2);
}

void TestCallTracker::callEndsEightSecondsAfterItsLastRing() {
    Rig rig;
    rig.host.respondAfter = 1;
    // Twenty-two one-ring calls, each past the end of the last: none reaches the threshold.
    for (int call = 0; call < 22; ++call) {
        rig.tracker.ring(modemCall());
        QCOMPARE(rig.tracker.find(modemCall())->rings, 1);
        rig.host.pass(20s);
    }
    QCOMPARE(rig.host.alarms, 0);
    QCOMPARE(rig.host.ended.size(), 22);
    // A pause just under the end keeps the call; one at it ends it, even when the ring comes
    // before the timer has had its turn.
    rig.tracker.ring(modemCall());
    rig.host.pass(7s);
    rig.clock.advance(999ms);
    rig.tracker.ring(modemCall());
    QCOMPARE(rig.host.alarms, 1);
    rig.host.answer();
    const quint64 serial = rig.tracker.find(modemCall())->serial;
    rig.clock.sleep(std::chrono::milliseconds(CallTracker::kCallEndMs));
    rig.tracker.ring(modemCall());
    QCOMPARE(rig.tracker.find(modemCall())->rings, 1);
    QVERIFY(rig.tracker.find(modemCall())->serial > serial);
    QCOMPARE(rig.host.ended.size(), 23);
}

void TestCallTracker::thresholdIsAtLeast() {
    Rig rig;
    rig.host.respondAfter = 6;
    rig.modemRings(4, 1s);
    QCOMPARE(rig.host.alarms, 0);
    // Lowered below the call's count: the next ring raises the alarm.
    rig.host.respondAfter = 2;
    rig.tracker.ring(modemCall());
    QCOMPARE(rig.host.alarms, 1);
    rig.host.answer();
    rig.host.pass(10s);
    // Negative: the first ring.
    rig.host.respondAfter = -3;
    rig.tracker.ring(modemCall());
    QCOMPARE(rig.host.alarms, 2);
}

void TestCallTracker::nothingAfterTheAnswer() {
    Rig rig;
    rig.host.respondAfter = 1;
    rig.modemRings(2, 6s);
    QCOMPARE(rig.host.alarms, 1);
    rig.host.answer();
    QVERIFY(rig.tracker.find(modemCall())->answered);
    QCOMPARE(rig.tracker.find(modemCall())->state, Call::State::Done);
    const qsizetype ringsSoFar = rig.host.rings.size();
    rig.modemRings(4, 6s);
    QCOMPARE(rig.host.alarms, 1);
    QCOMPARE(rig.host.rings.size(), ringsSoFar);
    // An alarm up for something else (a pretend call) is not kept up by the answered call.
    rig.host.Comm1Ring(Call());
    rig.host.rings.clear();
    rig.tracker.ring(modemCall());
    QVERIFY(rig.host.rings.isEmpty());
}

void TestCallTracker::reportedCallsRaiseAtOnceAndEndWhenTold() {
    Rig rig;
    rig.host.respondAfter = 4;
    rig.host.closeAfter = 60s;
    // The number comes with the ring, complete.
    CallerReport report = numberReport(QStringLiteral("5551234"));
    report.complete = true;
    rig.tracker.callerReport(kRouterA, report, kReportedStyle);
    rig.tracker.ring(kRouterA, kReportedStyle);
    QCOMPARE(rig.host.completed.size(), 1);
    QCOMPARE(rig.host.alarms, 1);
    QCOMPARE(rig.host.rings.first().caller.number, QStringLiteral("5551234"));
    // Silence does not end it: the source tells.
    rig.host.pass(40s);
    QVERIFY(rig.tracker.find(kRouterA));
    // Answered at another telephone: the alarm ends, the call goes on until it is over.
    rig.tracker.answeredElsewhere(kRouterA);
    QVERIFY(!rig.host.alarmUp);
    QCOMPARE(rig.host.endedAlarms.size(), 1);
    QVERIFY(rig.tracker.find(kRouterA)->answeredElsewhere);
    rig.tracker.ended(kRouterA);
    QVERIFY(!rig.tracker.find(kRouterA));
    QCOMPARE(rig.host.endedAlarms.size(), 1);
    QCOMPARE(rig.host.ended.size(), 1);
    // A caller who gives up ends the alarm too; events for calls not known change nothing.
    rig.tracker.ring(kRouterB, kReportedStyle);
    QVERIFY(rig.host.alarmUp);
    rig.tracker.answeredElsewhere(kRouterA);
    rig.tracker.ended(kRouterA);
    QVERIFY(rig.host.alarmUp);
    rig.tracker.ended(kRouterB);
    QVERIFY(!rig.host.alarmUp);
    // Of two calls ringing at once, the one answered elsewhere no longer names the alarm.
    rig.tracker.callerReport(kRouterA, numberReport(QStringLiteral("0301111111")), kReportedStyle);
    rig.tracker.ring(kRouterA, kReportedStyle);
    rig.tracker.callerReport(kRouterB, numberReport(QStringLiteral("0302222222")), kReportedStyle);
    rig.tracker.ring(kRouterB, kReportedStyle);
    QCOMPARE(rig.tracker.current()->caller.number, QStringLiteral("0302222222"));
    rig.tracker.answeredElsewhere(kRouterB);
    QVERIFY(rig.host.alarmUp);
    QCOMPARE(rig.host.changed.last().number, QStringLiteral("0301111111"));
    rig.tracker.ended(kRouterA);
    rig.tracker.ended(kRouterB);
    QVERIFY(!rig.host.alarmUp);
    // A source that goes away ends its calls and leaves the alarm to its countdown.
    rig.tracker.ring(kRouterA, kReportedStyle);
    rig.tracker.ring(modemCall());
    rig.tracker.sourceGone(QStringLiteral("router"));
    QVERIFY(rig.host.alarmUp);
    QCOMPARE(rig.tracker.calls().size(), 1);
    QCOMPARE(rig.tracker.calls().first().id, modemCall());
}

void TestCallTracker::callsAtOnceKeepTheirOwnCounts() {
    Rig rig;
    rig.host.respondAfter = 2;
    rig.tracker.ring(modemCall());
    rig.tracker.ring(kRouterA);
    rig.tracker.ring(modemCall());
    rig.tracker.ring(kRouterA);
    QCOMPARE(rig.host.alarms, 0);
    rig.tracker.ring(kRouterA);
    QCOMPARE(rig.host.alarms, 1);
    QCOMPARE(rig.tracker.current()->id, kRouterA);
    // The modem's call joins the alarm that is up and keeps it up; one alarm for both.
    rig.tracker.ring(modemCall());
    QCOMPARE(rig.host.alarms, 1);
    QCOMPARE(rig.host.rings.size(), 2);
    QCOMPARE(rig.tracker.current()->id, modemCall());
    // One of them answered elsewhere: the other still keeps the alarm up.
    rig.tracker.answeredElsewhere(kRouterA);
    QVERIFY(rig.host.alarmUp);
    rig.host.answer();
    QCOMPARE(rig.tracker.find(modemCall())->state, Call::State::Done);
    QCOMPARE(rig.tracker.calls().size(), 2);
}

void TestCallTracker::callerDataIsCompleteOncePerCall() {
    Rig rig;
    rig.host.respondAfter = 5;
    // Before the first ring (as in the United Kingdom): complete after the quiet time.
    rig.tracker.callerReport(modemCall(), numberReport(QStringLiteral("5551234")));
    QCOMPARE(rig.host.changed.size(), 1);
    rig.clock.advance(std::chrono::milliseconds(CallTracker::kQuietMs - 1));
    QVERIFY(rig.host.completed.isEmpty());
    rig.clock.advance(1ms);
    QCOMPARE(rig.host.completed.size(), 1);
    rig.tracker.ring(modemCall());
    // A name arriving later changes what is shown, but completes nothing again.
    CallerReport name;
    name.name = QStringLiteral("A B");
    rig.tracker.callerReport(modemCall(), name);
    rig.host.pass(2s);
    QCOMPARE(rig.host.changed.size(), 2);
    QCOMPARE(rig.host.completed.size(), 1);
    QCOMPARE(rig.tracker.find(modemCall())->caller.name, QStringLiteral("A B"));
    // After the first ring (as in North America): the next ring completes it at once.
    rig.host.pass(10s);
    QVERIFY(!rig.tracker.find(modemCall()));
    rig.tracker.ring(modemCall());
    rig.tracker.callerReport(modemCall(), numberReport(QStringLiteral("111")));
    rig.clock.advance(100ms);
    rig.tracker.ring(modemCall());
    QCOMPARE(rig.host.completed.size(), 2);
    QCOMPARE(rig.host.completed.last().number, QStringLiteral("111"));
    // A name alone completes nothing: there is no number to tell.
    rig.host.pass(10s);
    rig.tracker.callerReport(modemCall(), name);
    rig.tracker.ring(modemCall());
    rig.host.pass(1s);
    QCOMPARE(rig.host.completed.size(), 2);
    // Data after the call's end belongs to a new call.
    rig.host.pass(10s);
    rig.tracker.callerReport(modemCall(), numberReport(QStringLiteral("222")));
    QCOMPARE(rig.tracker.find(modemCall())->caller.name, QString());
}

void TestCallTracker::unsafeCallerTextIsDropped() {
    Rig rig;
    // Whatever the source, a name or number with control, format or separator characters
    // never reaches the caller; the rest of the report does.
    for (const QString& bad :
         {QStringLiteral("A\u009b2J"), QStringLiteral("A\u0085B"), QStringLiteral("\u202eEVIL"),
          QStringLiteral("A\u2028B"), QStringLiteral("A\u200bB"), QStringLiteral("A\u001bB")}) {
        CallerReport report = numberReport(bad);
        report.name = bad;
        report.date = QStringLiteral("1015");
        rig.tracker.callerReport(kRouterA, report, kReportedStyle);
        const Call* call = rig.tracker.find(kRouterA);
        QVERIFY(call);
        QVERIFY(!call->caller.hasNumber());
        QVERIFY(call->caller.name.isEmpty());
        QCOMPARE(call->caller.date, QStringLiteral("1015"));
        QVERIFY(!isSafeCallerText(bad));
    }
    QVERIFY(isSafeCallerText(QStringLiteral("Иванов И. (дом)")));
}

void TestCallTracker::handlersMayCallBack() {
    Rig rig;
    // The user answers at once, from within the raising (the programs run inside it).
    rig.host.onRing = [&](const Call&) { rig.host.answer(); };
    rig.modemRings(3, 6s);
    QCOMPARE(rig.host.alarms, 1);
    QCOMPARE(rig.host.rings.size(), 1);
    // A handler that ends the very call it is told about.
    rig.host.onRing = [&](const Call& call) { rig.tracker.ended(call.id); };
    rig.tracker.ring(kRouterA, kReportedStyle);
    QVERIFY(!rig.tracker.find(kRouterA));
    rig.host.pass(20s);
    QVERIFY(rig.tracker.calls().isEmpty());
}

void TestCallTracker::callsAreBounded() {
    Rig rig;
    rig.host.respondAfter = 1000;
    for (int i = 0; i < 1000; ++i) {
        rig.tracker.ring({QStringLiteral("router"), QString::number(i)}, kReportedStyle);
    }
    QCOMPARE(rig.tracker.calls().size(), qsizetype(CallTracker::kMaxCalls));
    QCOMPARE(rig.tracker.calls().last().id.call, QStringLiteral("999"));
    QCOMPARE(rig.host.ended.size(), 1000 - qsizetype(CallTracker::kMaxCalls));
}

// Each way a call can end, from the sources' events to the one settled outcome.
enum class Story {
    ModemAnswered,
    ModemAlarmRunsOut,
    ModemBelowThreshold,
    RouterAnsweredOnTelephone,
    RouterHungUpDuringAlarm,
    AnsweredByFollower,
    Blocked,
    AnsweredHereThenOnTelephone,
};

void TestCallTracker::outcomes_data() {
    QTest::addColumn<Story>("story");
    QTest::addColumn<CallOutcome>("outcome");
    QTest::addColumn<QString>("answeredAt");
    QTest::newRow("modem, answered here") << Story::ModemAnswered << CallOutcome::Answered << "";
    QTest::newRow("modem, alarm runs out") << Story::ModemAlarmRunsOut << CallOutcome::Missed << "";
    QTest::newRow("modem, below threshold")
        << Story::ModemBelowThreshold << CallOutcome::Missed << "";
    QTest::newRow("router, answered on a telephone")
        << Story::RouterAnsweredOnTelephone << CallOutcome::AnsweredElsewhere << "телефон 2";
    QTest::newRow("router, caller hangs up")
        << Story::RouterHungUpDuringAlarm << CallOutcome::Missed << "";
    QTest::newRow("answered by a follower")
        << Story::AnsweredByFollower << CallOutcome::AnsweredElsewhere << "kitchen";
    QTest::newRow("blocked") << Story::Blocked << CallOutcome::Blocked << "";
    QTest::newRow("the first answer decides")
        << Story::AnsweredHereThenOnTelephone << CallOutcome::Answered << "";
}

void TestCallTracker::outcomes() {
    QFETCH(Story, story);
    QFETCH(CallOutcome, outcome);
    QFETCH(QString, answeredAt);
    Rig rig;
    rig.clock.setWallTime(1'700'000'000);
    switch (story) {
        case Story::ModemAnswered:
            rig.modemRings(2, 5s);
            rig.host.answer();
            rig.host.pass(10s);
            break;
        case Story::ModemAlarmRunsOut:
            rig.host.closeAfter = 3s;
            rig.modemRings(1, 5s);
            rig.host.pass(20s);
            break;
        case Story::ModemBelowThreshold:
            rig.host.respondAfter = 5;
            rig.modemRings(2, 5s);
            rig.host.pass(10s);
            break;
        case Story::RouterAnsweredOnTelephone:
            rig.tracker.ring(kRouterA, kReportedStyle);
            rig.tracker.answeredElsewhere(kRouterA, QStringLiteral("телефон 2"));
            rig.host.pass(5s);
            rig.tracker.ended(kRouterA);
            break;
        case Story::RouterHungUpDuringAlarm:
            rig.tracker.ring(kRouterA, kReportedStyle);
            rig.host.pass(2s);
            rig.tracker.ended(kRouterA);
            break;
        case Story::AnsweredByFollower:
            rig.tracker.ring(kRouterA, kReportedStyle);
            rig.host.alarmUp = false;
            rig.tracker.alarmEnded(true, QStringLiteral("kitchen"));
            rig.host.pass(3s);
            rig.tracker.ended(kRouterA);
            break;
        case Story::Blocked:
            rig.tracker.callerReport(kRouterA, numberReport(QStringLiteral("5551234")),
                                     kReportedStyle);
            rig.tracker.markBlocked(kRouterA);
            rig.tracker.ring(kRouterA, kReportedStyle);
            rig.host.answer();
            rig.host.pass(3s);
            rig.tracker.ended(kRouterA);
            break;
        case Story::AnsweredHereThenOnTelephone:
            rig.tracker.ring(kRouterA, kReportedStyle);
            rig.host.answer();
            rig.tracker.answeredElsewhere(kRouterA, QStringLiteral("телефон 1"));
            rig.host.pass(3s);
            rig.tracker.ended(kRouterA);
            break;
    }
    QCOMPARE(rig.tracker.calls().size(), 0);
    QCOMPARE(rig.host.began.size(), 1);
    QCOMPARE(rig.host.began.first().began, std::time_t(1'700'000'000));
    QCOMPARE(rig.host.began.first().outcome, CallOutcome::Unknown);
    QCOMPARE(rig.host.settled.size(), 1);
    const Call& settled = rig.host.settled.first();
    QCOMPARE(settled.serial, rig.host.began.first().serial);
    QCOMPARE(settled.outcome, outcome);
    QCOMPARE(settled.answeredAt, answeredAt);
    QVERIFY(settled.ended > settled.began);
}

void TestCallTracker::outcomeWaitsForTheAlarmOfAnEndedCall() {
    // The modem's call is over 8 s after its last ring, but its alarm is still up: the user
    // who answers it then has answered the call, and that is its outcome.
    for (const bool answer : {true, false}) {
        Rig rig;
        rig.host.closeAfter = 30s;
        rig.modemRings(2, 5s);
        rig.host.pass(10s);
        QCOMPARE(rig.host.ended.size(), 1);
        QVERIFY(rig.host.settled.isEmpty());
        answer ? rig.host.answer() : rig.host.pass(30s);
        QCOMPARE(rig.host.settled.size(), 1);
        QCOMPARE(rig.host.settled.first().outcome,
                 answer ? CallOutcome::Answered : CallOutcome::Missed);
    }
}

void TestCallTracker::observedCallsRaiseNothing() {
    Rig rig;
    const CallId followed{QStringLiteral("korvanel/hall"), QStringLiteral("c1")};
    rig.tracker.ring(kRouterA, kReportedStyle);
    rig.tracker.callerReport(followed, numberReport(QStringLiteral("5551234")), kObservedStyle);
    rig.tracker.ring(followed, kObservedStyle);
    QCOMPARE(rig.host.alarms, 1);
    QCOMPARE(rig.host.rings.size(), 1);
    QCOMPARE(rig.tracker.current()->id, kRouterA);
    // The router's call ends with the alarm; the followed one raises nothing, ends nothing.
    rig.tracker.ended(kRouterA);
    QCOMPARE(rig.host.endedAlarms.size(), 1);
    rig.tracker.ring(followed, kObservedStyle);
    QVERIFY(!rig.tracker.current());
    QCOMPARE(rig.host.alarms, 1);
    rig.tracker.answeredHere(followed);
    rig.tracker.ended(followed);
    QCOMPARE(rig.host.endedAlarms.size(), 1);
    QCOMPARE(rig.host.settled.size(), 2);
    QCOMPARE(rig.host.settled.last().outcome, CallOutcome::Answered);
    QCOMPARE(rig.host.settled.last().rings, 2);
    QCOMPARE(rig.host.settled.last().caller.number, QStringLiteral("5551234"));

    // One whose end was not heard is over with its outcome unknown, not missed; an outcome
    // already known stays.
    const CallId unheard{QStringLiteral("korvanel/hall"), QStringLiteral("c2")};
    rig.tracker.ring(unheard, kObservedStyle);
    rig.tracker.endedUnheard(unheard);
    QVERIFY(!rig.tracker.find(unheard));
    QCOMPARE(rig.host.settled.last().outcome, CallOutcome::Unknown);
    QVERIFY(rig.host.settled.last().ended != 0);
    const CallId blocked{QStringLiteral("korvanel/hall"), QStringLiteral("c3")};
    rig.tracker.ring(blocked, kObservedStyle);
    rig.tracker.markBlocked(blocked);
    rig.tracker.endedUnheard(blocked);
    QCOMPARE(rig.host.settled.last().outcome, CallOutcome::Blocked);
    QCOMPARE(rig.host.endedAlarms.size(), 1);
}

QTEST_GUILESS_MAIN(TestCallTracker)
#include "tst_calltracker.moc"
