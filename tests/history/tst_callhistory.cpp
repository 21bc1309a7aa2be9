// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder between the call tracker and the database: one row per call from every kind
// of source, written when it begins and settled at its end, the unseen missed calls.
#include "history/callhistory.h"
#include "manualclock.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using namespace korvanel::history;
using namespace std::chrono_literals;
using monitor::CallId;

namespace {

// The tracker's host as the program wires it: the alarm is up from the first counted ring
// until answered or ended; the history hears of every call.
struct Host : monitor::CallTrackerHost {
    int RespondAfter() const override { return 0; }
    void Comm1Ring(const monitor::Call&) override { alarmUp = true; }
    void endAlarm(const monitor::Call&) override { end(false); }
    void callerChanged(const monitor::Call& call) override { history->callerChanged(call); }
    void callerComplete(const monitor::Call&) override {}
    void callEnded(const monitor::Call&) override {}
    void callBegan(const monitor::Call& call) override { history->callBegan(call); }
    void callSettled(const monitor::Call& call) override { history->callSettled(call); }
    // Tells the tracker at most once per raised alarm. std::exchange clears the flag, so a later
    // end, or an endAlarm after the test's own end, does nothing.
    void end(bool answered, const QString& by = QString()) {
        if (std::exchange(alarmUp, false)) {
            tracker->alarmEnded(answered, by);
        }
    }
    CallHistory* history = nullptr;
    monitor::CallTracker* tracker = nullptr;
    bool alarmUp = false;
};

// A finished report with a known number, as a source sends before or with the ring.
monitor::CallerReport number(const QString& n) {
    monitor::CallerReport report;
    report.kind = monitor::CallerInfo::Number::Known;
    report.number = n;
    report.complete = true;
    return report;
}

// Members are built in declaration order. So clock and host exist before the tracker that takes
// them, and logged exists before the history whose logging callback appends to it.
struct Rig {
    explicit Rig(const QString& file)
        : history(file, {[this](const QString& text, int level) {
                             logged.append({text, level});
                         },
                         [](const monitor::CallerInfo& c) {
                             monitor::CallerInfo named = c;
                             // Only this number gets a name, so the modem's answered call is the
                             // only row that carries one.
                             if (c.number == QLatin1String("5551234")) {
                                 named.name = QStringLiteral("Бабушка");
                             }
                             return named;
                         },
                         [](const CallId& id) {
                             // The modem's rows record its device path; every other source is
                             // written as its own id.
                             return id.source == QLatin1String("modem")
                                        ? QStringLiteral("/dev/ttyS0")
                                        : id.source;
                         }}),
          tracker(host, clock) {
        host.history = &history;
        host.tracker = &tracker;
        // A fixed wall time lets the test check that every row started no earlier than
        // 1'700'000'000.
        clock.setWallTime(1'700'000'000);
    }
    // flush first: rows are written later from the event loop, so without it a read could miss
    // them.
    QList<CallRecord> rows() {
        history.flush();
        QList<CallRecord> calls;
        QSqlQuery query = history.store()->select({});
        while (query.next()) {
            calls.append(CallStore::recordOf(query));
        }
        return calls;
    }
    test::ManualClock clock;
    Host host;
    QList<QPair<QString, int>> logged;
    CallHistory history;
    monitor::CallTracker tracker;
};

// One id from each kind of source: the modem, the router, and a followed desk.
const CallId kModem = monitor::modemCall();
const CallId kRouter{QStringLiteral("router"), QStringLiteral("3")};
const CallId kFollowed{QStringLiteral("korvanel/hall"), QStringLiteral("hall-1")};

}  // namespace

class TestCallHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyOutcomeFromEverySource();
    void writtenWhenItBeginsNotOnTheRingPath();
    void unusableDatabaseIsToldAndCallsGoOn();
};

void TestCallHistory::everyOutcomeFromEverySource() {
    QTemporaryDir dir;
    Rig rig(dir.filePath(QStringLiteral("calls.sqlite")));
    rig.history.start(365, 1'700'000'000);
    QSignalSpy missed(&rig.history, &CallHistory::missed);
    QSignalSpy unseen(&rig.history, &CallHistory::unseenChanged);

    // The modem: answered with "Взял!", then one nobody answered.
    rig.tracker.callerReport(kModem, number(QStringLiteral("5551234")));
    // The ring raises the alarm and end(true) answers it. The caller report before it gives this
    // call its number.
    rig.tracker.ring(kModem);
    rig.host.end(true);
    rig.clock.advance(10s);
    // Two rings for the call nobody answers; its row must say 2.
    rig.tracker.ring(kModem);
    rig.tracker.ring(kModem);
    rig.clock.advance(5s);
    rig.host.end(false);
    rig.clock.advance(10s);
    // The router: answered on a telephone, then missed.
    rig.tracker.callerReport(kRouter, number(QStringLiteral("030777")), monitor::kReportedStyle);
    // The router reports in its own style. Here the call is answered on a telephone before it
    // ends, so no end() is needed.
    rig.tracker.ring(kRouter, monitor::kReportedStyle);
    rig.tracker.answeredElsewhere(kRouter, QStringLiteral("телефон 11"));
    rig.tracker.ended(kRouter);
    rig.clock.advance(1s);
    rig.tracker.ring(kRouter, monitor::kReportedStyle);
    rig.tracker.ended(kRouter);
    rig.clock.advance(1s);
    // A followed desk: answered here, answered at another desk, missed.
    for (const QString& by : {QStringLiteral("here"), QStringLiteral("kitchen"), QString()}) {
        rig.tracker.ring(kFollowed, monitor::kObservedStyle);
        // The followed desk counts the rings; a count that went back changes nothing.
        rig.tracker.ringsCounted(kFollowed, 4);
        // A count lower than 4 is ignored; the missed row at index 0 keeps 4 rings.
        rig.tracker.ringsCounted(kFollowed, 2);
        if (by == QLatin1String("here")) {
            rig.tracker.answeredHere(kFollowed);
        } else if (!by.isEmpty()) {
            rig.tracker.answeredElsewhere(kFollowed, by);
        }
        rig.tracker.ended(kFollowed);
        rig.clock.advance(1s);
    }

    // Seven rows: two from the modem, two from the router and three from the desk. They are listed
    // newest first, so the expected list runs opposite to the order the calls were made.
    const QList<CallRecord> rows = rig.rows();
    QCOMPARE(rows.size(), 7);
    struct Expected {
        QString source;
        QString outcome;
        QString number;
        QString name;
        QString answeredAt;
    };
    // Only the first call of the modem and of the router had a caller report, so only those rows
    // carry a number. The desk never sent one.
    const QList<Expected> expected = {
        {kFollowed.source, kMissed, {}, {}, {}},
        {kFollowed.source, kAnsweredElsewhere, {}, {}, QStringLiteral("kitchen")},
        {kFollowed.source, kAnswered, {}, {}, {}},
        {QStringLiteral("router"), kMissed, {}, {}, {}},
        {QStringLiteral("router"),
         kAnsweredElsewhere,
         QStringLiteral("030777"),
         {},
         QStringLiteral("телефон 11")},
        {QStringLiteral("/dev/ttyS0"), kMissed, {}, {}, {}},
        {QStringLiteral("/dev/ttyS0"),
         kAnswered,
         QStringLiteral("5551234"),
         QStringLiteral("Бабушка"),
         {}},
    };
    for (int i = 0; i < rows.size(); ++i) {
        const CallRecord& row = rows.at(i);
        const Expected& want = expected.at(i);
        QCOMPARE(row.source, want.source);
        QCOMPARE(row.outcome, want.outcome);
        QCOMPARE(row.number, want.number);
        QCOMPARE(row.name, want.name);
        QCOMPARE(row.answeredAt, want.answeredAt);
        // Each row was settled no earlier than it began.
        QVERIFY(row.ended >= row.started && row.started >= 1'700'000'000);
    }
    QCOMPARE(rows.at(5).rings, 2);
    QCOMPARE(rows.at(0).rings, 4);
    // Three missed calls: the modem's second, the router's second and the desk's third.
    QCOMPARE(missed.size(), 3);
    // Each had an alarm, the followed one the follower's own: a desktop without a tray keeps
    // that alarm's notice, and the history adds none.
    for (const QList<QVariant>& call : missed) {
        QVERIFY(call.first().value<CallRecord>().alarmRaised);
    }
    // unseenMissed counts those three, and the last unseenChanged carried the same 3; markSeen
    // brings the count to 0.
    QCOMPARE(rig.history.unseenMissed(), 3);
    QCOMPARE(unseen.last().first().toInt(), 3);
    rig.history.markSeen();
    QCOMPARE(rig.history.unseenMissed(), 0);
}

void TestCallHistory::writtenWhenItBeginsNotOnTheRingPath() {
    QTemporaryDir dir;
    Rig rig(dir.filePath(QStringLiteral("calls.sqlite")));
    rig.history.start(365, 1'700'000'000);
    rig.tracker.ring(kRouter, monitor::kReportedStyle);
    // Nothing is written while the ring is handled; the event loop writes it.
    QSqlQuery query = rig.history.store()->select({});
    // Right after the ring nothing is in the store yet.
    QVERIFY(!query.next());
    // QTRY_VERIFY_WITH_TIMEOUT runs the event loop until the row appears, for up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(rig.history.store()->select({}).next(), 20000);
    QSqlQuery running = rig.history.store()->select({});
    QVERIFY(running.next());
    // While the call runs, its outcome reads kUnknown and the row's value at index 2 is null.
    QCOMPARE(CallStore::recordOf(running).outcome, kUnknown);
    QCOMPARE(running.value(2).isNull(), true);
}

void TestCallHistory::unusableDatabaseIsToldAndCallsGoOn() {
    QTemporaryDir dir;
    // A folder where the file's folder should be: nothing can be created there.
    const QString file = dir.filePath(QStringLiteral("missing/deeper/calls.sqlite"));
    Rig rig(file);
    QSignalSpy shown(&rig.history, &CallHistory::problemToShow);
    rig.history.start(365, 1'700'000'000);
    // With no usable file the history has no store.
    QVERIFY(!rig.history.store());
    // The problem is shown once and logged once, at level 5.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(rig.logged.size(), 1);
    QCOMPARE(rig.logged.first().second, 5);
    rig.tracker.ring(kRouter, monitor::kReportedStyle);
    // Without a database the alarm still comes up.
    QVERIFY(rig.host.alarmUp);
    rig.tracker.ended(kRouter);
    rig.history.flush();
    // The call that ended with no database shows no second problem.
    QCOMPARE(shown.size(), 1);
}

QTEST_GUILESS_MAIN(TestCallHistory)
#include "tst_callhistory.moc"
