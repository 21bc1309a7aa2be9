// SPDX-License-Identifier: GPL-3.0-or-later
// A follower's judgement of the followed alarm and its calls, on simulated time.
#include "network/followedcalls.h"

#include <QTest>

using namespace korvanel::network;
using korvanel::monitor::CallerInfo;
using Actions = FollowedCalls::Actions;

namespace {

CallMessage callOf(const QString& id, const QString& number = {}, bool ended = false) {
    CallMessage call;
    call.id = id;
    call.time = QDateTime::currentDateTime();
    if (!number.isEmpty()) {
        call.caller.kind = CallerInfo::Number::Known;
        call.caller.number = number;
    }
    call.ended = ended;
    return call;
}

// What a host would see over a run of messages.
struct Host {
    int raised = 0;
    int ended = 0;
    int programs = 0;
    int floods = 0;
    QList<CallerInfo> callers;
    // Who calls when the programs start.
    QStringList programNumbers;
    CallerInfo shown;

    void take(const Actions& actions) {
        raised += actions.raise;
        if (actions.raise) {
            shown = CallerInfo();
        }
        if (actions.caller) {
            callers.append(*actions.caller);
            shown = *actions.caller;
        }
        if (actions.startPrograms) {
            ++programs;
            programNumbers.append(shown.numberText());
        }
        ended += actions.end;
        floods += actions.tellFlood;
    }
};

}  // namespace

class TestFollowedCalls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callBeforeItsAlarmRunsTheProgramsAtOnce();
    void alarmBeforeItsCallWaitsBriefly();
    void onlyTheAlarmsOwnCallIsShown();
    void aCallWithoutNumberAfterOneWithIt();
    void floodsRaiseRarelyAndAreToldOnce();
    void onceForEachCall();
    void whatIsHeardAfterAMissedWord_data();
    void whatIsHeardAfterAMissedWord();
};

void TestFollowedCalls::callBeforeItsAlarmRunsTheProgramsAtOnce() {
    FollowedCalls followed;
    Host host;
    host.take(followed.onCall(callOf(QStringLiteral("hall 1"), QStringLiteral("5551234")), 0));
    QCOMPARE(host.raised, 0);
    QVERIFY(host.callers.isEmpty());
    host.take(followed.onAlarm("on", 5));
    QCOMPARE(host.raised, 1);
    QCOMPARE(host.programNumbers, QStringList{QStringLiteral("5551234")});
    QCOMPARE(followed.callId(), QStringLiteral("hall 1"));
    QVERIFY(!followed.nextDeadline());
    // The number completes later: shown, the programs do not start again.
    host.take(
        followed.onCall(callOf(QStringLiteral("hall 1"), QStringLiteral("84955551234")), 700));
    QCOMPARE(host.shown.number, QStringLiteral("84955551234"));
    QCOMPARE(host.programs, 1);
    host.take(followed.onAlarm("off", 9000));
    QCOMPARE(host.ended, 1);
    QVERIFY(!followed.isRaised());
}

void TestFollowedCalls::alarmBeforeItsCallWaitsBriefly() {
    FollowedCalls followed;
    Host host;
    host.take(followed.onAlarm("on", 0));
    QCOMPARE(host.raised, 1);
    QCOMPARE(host.programs, 0);
    QCOMPARE(followed.nextDeadline(), std::optional<qint64>(FollowedCalls::kProgramsWaitMs));
    host.take(followed.onCall(callOf(QStringLiteral("hall 2"), QStringLiteral("5550000")), 300));
    QCOMPARE(host.programNumbers, QStringList{QStringLiteral("5550000")});
    QVERIFY(!followed.nextDeadline());
    host.take(followed.onAlarm("off", 5000));

    // No message at all: the programs run with what is known when the wait is over.
    host.take(followed.onAlarm("on", 10000));
    host.take(followed.onTime(10000 + FollowedCalls::kProgramsWaitMs - 1));
    QCOMPARE(host.programs, 1);
    host.take(followed.onTime(10000 + FollowedCalls::kProgramsWaitMs));
    QCOMPARE(host.programNumbers, QStringList({QStringLiteral("5550000"), QString()}));
    // A message that comes after that still shows who it was.
    host.take(followed.onCall(callOf(QStringLiteral("hall 3"), QStringLiteral("5553333")), 12000));
    QCOMPARE(host.shown.number, QStringLiteral("5553333"));
    QCOMPARE(host.programs, 2);
}

void TestFollowedCalls::onlyTheAlarmsOwnCallIsShown() {
    FollowedCalls followed;
    Host host;
    // Messages while no alarm is up show nothing; an old one does not belong to a later alarm.
    host.take(followed.onCall(callOf(QStringLiteral("old"), QStringLiteral("1111")), 0));
    host.take(followed.onCall(callOf(QString(), QStringLiteral("2222")), 10));
    QVERIFY(host.callers.isEmpty());
    host.take(followed.onAlarm("on", 10 + FollowedCalls::kCallBeforeAlarmMs + 1));
    QVERIFY(followed.callId().isEmpty());
    // Messages of other calls, of ended calls and without an id while the alarm waits.
    host.take(followed.onCall(callOf(QStringLiteral("old"), QStringLiteral("1111"), true), 3000));
    host.take(followed.onCall(callOf(QStringLiteral("old"), QStringLiteral("1111")), 3001));
    host.take(followed.onCall(callOf(QString(), QStringLiteral("3333")), 3002));
    QVERIFY(host.callers.isEmpty());
    host.take(followed.onCall(callOf(QStringLiteral("new"), QStringLiteral("4444")), 3003));
    host.take(followed.onCall(callOf(QStringLiteral("intruder"), QStringLiteral("6666")), 3004));
    QCOMPARE(host.callers.size(), 1);
    QCOMPARE(host.shown.number, QStringLiteral("4444"));
    host.take(followed.onAlarm("off", 4000));
    // A late message of the call that is over changes nothing either.
    host.take(followed.onCall(callOf(QStringLiteral("new"), QStringLiteral("4444")), 4100));
    host.take(followed.onAlarm("on", 9000));
    QVERIFY(followed.callId().isEmpty());
    QCOMPARE(host.callers.size(), 1);
}

void TestFollowedCalls::aCallWithoutNumberAfterOneWithIt() {
    // A call with a number, a flood of injected callers, then a call whose number never comes:
    // its programs see no number.
    FollowedCalls followed;
    Host host;
    qint64 now = 0;
    host.take(followed.onCall(callOf(QStringLiteral("hall a"), QStringLiteral("5551234")), now));
    host.take(followed.onAlarm("on", now));
    host.take(followed.onAlarm("off", now += 5000));
    host.take(
        followed.onCall(callOf(QStringLiteral("hall a"), QStringLiteral("5551234"), true), now));
    for (int i = 0; i < 500; ++i) {
        host.take(followed.onCall(
            callOf(QStringLiteral("fake %1").arg(i), QStringLiteral("666%1").arg(i)), ++now));
    }
    now += 5000;
    host.take(followed.onCall(callOf(QStringLiteral("hall b")), now));
    host.take(followed.onAlarm("on", now));
    QCOMPARE(host.raised, 2);
    QCOMPARE(host.programNumbers, QStringList({QStringLiteral("5551234"), QString()}));
}

void TestFollowedCalls::floodsRaiseRarelyAndAreToldOnce() {
    FollowedCalls followed;
    Host host;
    qint64 now = 0;
    for (int i = 0; i < 200; ++i) {
        host.take(followed.onAlarm("on", now += 2));
        host.take(followed.onAlarm("off", now += 2));
    }
    QCOMPARE(host.raised, 1);
    QCOMPARE(host.floods, 1);
    // The last word was "off": nothing is raised late.
    host.take(followed.onTime(now += FollowedCalls::kMinRaiseGapMs));
    QCOMPARE(host.raised, 1);
    // A real alarm right after a flood is raised when its turn comes, with its call.
    host.take(followed.onAlarm("on", now += 10));
    host.take(followed.onAlarm("off", now += 10));
    host.take(followed.onCall(callOf(QStringLiteral("real"), QStringLiteral("5557777")), now));
    host.take(followed.onAlarm("on", now += 10));
    QCOMPARE(host.raised, 2);
    QVERIFY(followed.nextDeadline());
    host.take(followed.onTime(*followed.nextDeadline()));
    QCOMPARE(host.raised, 3);
    QCOMPARE(host.programNumbers.last(), QStringLiteral("5557777"));
    // Still one line for the whole flood; a flood after a quiet minute is told again.
    QCOMPARE(host.floods, 1);
    host.take(followed.onAlarm("off", now += 10));
    now += FollowedCalls::kFloodQuietMs;
    for (int i = 0; i < 3; ++i) {
        host.take(followed.onAlarm("on", now += 2));
        host.take(followed.onAlarm("off", now += 2));
    }
    QCOMPARE(host.floods, 2);
}

void TestFollowedCalls::onceForEachCall() {
    // The followed alarm going on and off again for one call raises once.
    FollowedCalls followed;
    Host host;
    const CallMessage call = callOf(QStringLiteral("hall x"), QStringLiteral("5551234"));
    host.take(followed.onCall(call, 0));
    host.take(followed.onAlarm("on", 0));
    host.take(followed.onAlarm("off", 3000));
    host.take(followed.onCall(call, 6000));
    host.take(followed.onAlarm("on", 6000));
    QCOMPARE(host.raised, 1);
    QCOMPARE(host.programs, 1);
    // A repeated "on" (a retained message after a reconnection) is no new alarm either.
    host.take(followed.onAlarm("on", 9000));
    QCOMPARE(host.raised, 1);
}

void TestFollowedCalls::whatIsHeardAfterAMissedWord_data() {
    // Steps: "call <id> <number>", "ended <id>", "on", "off", "resync" (the connection was
    // lost or is back), "wait" (five seconds); 100 ms pass between steps.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("raised");
    QTest::addColumn<int>("ended");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("up");
    const auto steps = [](const char* text) { return QString::fromLatin1(text).split('|'); };
    QTest::newRow("the off missed, a new call comes on")
        << steps("call a 1111|on|wait|call b 2222|on") << 2 << 1 << "2222" << true;
    QTest::newRow("a repeated on of the same call")
        << steps("call a 1111|on|wait|call a 1111|on") << 1 << 0 << "1111" << true;
    QTest::newRow("resync: the same call still on")
        << steps("call a 1111|on|resync|call a 1111|on") << 1 << 0 << "1111" << true;
    QTest::newRow("resync: on, its call not told again")
        << steps("call a 1111|on|resync|on") << 1 << 0 << "1111" << true;
    QTest::newRow("resync: it ended meanwhile")
        << steps("call a 1111|on|resync|ended a 1111|off") << 1 << 1 << "1111" << false;
    QTest::newRow("resync: another call while ours is up")
        << steps("call a 1111|on|wait|resync|call b 2222|on") << 2 << 1 << "2222" << true;
    QTest::newRow("resync: another call after ours ended")
        << steps("call a 1111|on|off|wait|resync|call b 2222|on") << 2 << 1 << "2222" << true;
    QTest::newRow("resync: an old call is not raised again")
        << steps("call a 1111|on|off|wait|resync|call a 1111|on") << 1 << 1 << "1111" << false;
    QTest::newRow("resync: off when nothing is up")
        << steps("call a 1111|on|off|resync|off") << 1 << 1 << "1111" << false;
    QTest::newRow("joining as a call begins: its message, the last off, its on")
        << steps("resync|call a 1111|off|on") << 1 << 0 << "1111" << true;
    QTest::newRow("resync: ours waits for its call, which comes with the on")
        << steps("on|resync|call a 1111|on") << 1 << 0 << "1111" << true;
}

void TestFollowedCalls::whatIsHeardAfterAMissedWord() {
    QFETCH(QStringList, steps);
    FollowedCalls followed;
    Host host;
    qint64 now = 0;
    for (const QString& step : std::as_const(steps)) {
        const QStringList words = step.split(' ');
        now += words[0] == QStringLiteral("wait") ? 5000 : 100;
        if (words[0] == QStringLiteral("call") || words[0] == QStringLiteral("ended")) {
            host.take(followed.onCall(callOf(words[1], words[2], words[0] == "ended"), now));
        } else if (words[0] == QStringLiteral("resync")) {
            followed.resync();
        } else if (words[0] != QStringLiteral("wait")) {
            host.take(followed.onAlarm(words[0].toLatin1(), now));
        }
    }
    QTEST(host.raised, "raised");
    QTEST(host.ended, "ended");
    QTEST(host.shown.number, "shown");
    QTEST(followed.isRaised(), "up");
}

QTEST_GUILESS_MAIN(TestFollowedCalls)
#include "tst_followedcalls.moc"
