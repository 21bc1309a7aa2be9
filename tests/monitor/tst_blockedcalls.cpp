// SPDX-License-Identifier: GPL-3.0-or-later
// Callers the user does not want to hear, on a modem's line through a real pseudo-terminal:
// the decision at each moment caller ID may come, and the modem told to drop the caller.
#include "modemsimulator.h"
#include "monitor/linemonitor.h"
#include "monitorhost.h"
#include "testservices.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace korvanel;
using namespace std::chrono_literals;
using korvanel::monitor::LineMonitor;
using korvanel::test::ModemSimulator;
using korvanel::test::RecordingHost;
using korvanel::test::waitFor;

namespace {

const QByteArray kUnwanted = "84951234567";

struct Rig {
    Rig()
        : clock(fakes.useManualClock()),
          calls(host, clock),
          monitor(host, calls, fakes.services()) {
        clock.setSleepHook(
            [](platform::Milliseconds slept) { ModemSimulator::letTimePass(slept); });
        host.settings.CallerID = true;
        host.blocking = [](const monitor::CallerInfo& caller) {
            return caller.number == QString::fromLatin1(kUnwanted);
        };
    }
    // Listening, with caller ID asked for and taken.
    bool listen(ModemSimulator& modem) {
        host.settings.DetectType = 2;
        host.port = modem.portPath();
        monitor.AcquirePort();
        return waitFor([&] { return monitor.callerIdSetup() == LineMonitor::CallerIdSetup::On; });
    }
    // Sends the bytes and waits until the monitor has handled them.
    bool deliver(ModemSimulator& modem, const QByteArray& bytes) {
        QSignalSpy handled(&monitor.Comm1(), &platform::SerialComm::RxChar);
        modem.send(bytes);
        return handled.count() > 0 || handled.wait(10000);
    }
    // A call's pieces, each at its time on the monitor's clock.
    bool call(ModemSimulator& modem, int rings, std::chrono::milliseconds interval,
              ModemSimulator::CallerIdOrder order, const QByteArray& number) {
        platform::Milliseconds at{0};
        for (const ModemSimulator::Piece& piece : ModemSimulator::callPieces(
                 rings, interval, order,
                 ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted, number))) {
            clock.advance(piece.at - at);
            at = piece.at;
            if (!deliver(modem, piece.bytes)) {
                return false;
            }
        }
        return true;
    }
    test::TestServices fakes;
    test::ManualClock& clock;
    RecordingHost host;
    monitor::CallTracker calls;
    monitor::LineMonitor monitor;
};

}  // namespace

class TestBlockedCalls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachMomentOfCallerId_data();
    void eachMomentOfCallerId();
    void theModemDropsTheCaller();
    void aModemThatRefuses();
    void onlyWhileListening();
};

void TestBlockedCalls::eachMomentOfCallerId_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("respondAfter");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<int>("alarms");   // raised for the call
    QTest::addColumn<int>("blocked");  // -1: not blocked; else whether it ended an alarm
    const auto before = int(ModemSimulator::CallerIdOrder::BeforeFirstRing);
    const auto after = int(ModemSimulator::CallerIdOrder::AfterFirstRing);
    QTest::newRow("before the first ring") << before << 0 << 4000 << kUnwanted << 0 << 0;
    QTest::newRow("between the first and second, quiet before the ring")
        << after << 1 << 4000 << kUnwanted << 0 << 0;
    // The second ring comes before the data's quiet time: the ring itself decides.
    QTest::newRow("between the first and second, the ring completes it")
        << after << 1 << 300 << kUnwanted << 0 << 0;
    QTest::newRow("after the alarm rose") << after << 0 << 4000 << kUnwanted << 1 << 1;
    QTest::newRow("a wanted caller, before")
        << before << 0 << 4000 << QByteArray("84950000000") << 1 << -1;
    QTest::newRow("a wanted caller, after")
        << after << 1 << 300 << QByteArray("84950000000") << 1 << -1;
}

void TestBlockedCalls::eachMomentOfCallerId() {
    QFETCH(int, order);
    QFETCH(int, respondAfter);
    QFETCH(int, intervalMs);
    QFETCH(QByteArray, number);
    QFETCH(int, alarms);
    QFETCH(int, blocked);
    ModemSimulator modem;
    Rig rig;
    rig.host.respondAfter = respondAfter;
    QVERIFY(rig.listen(modem));
    QVERIFY(rig.call(modem, 4, std::chrono::milliseconds(intervalMs),
                     ModemSimulator::CallerIdOrder(order), number));
    rig.clock.advance(300ms);
    QCOMPARE(rig.host.raised(), alarms);
    if (blocked < 0) {
        QVERIFY(rig.host.blockedCalls.isEmpty());
        QCOMPARE(rig.host.completed.size(), 1);
        return;
    }
    QCOMPARE(rig.host.blockedCalls.size(), 1);
    QCOMPARE(rig.host.blockedCalls.first().second, blocked == 1);
    QCOMPARE(rig.host.blockedCalls.first().first.caller.number, QString::fromLatin1(number));
    // Never told complete (no "Определен номер", no programs), and its later rings keep
    // nothing up: the alarm raised by the first ring is all there is.
    QVERIFY(rig.host.completed.isEmpty());
    QCOMPARE(rig.host.rings, alarms);
    QVERIFY(rig.calls.find(monitor::modemCall())->outcome == monitor::CallOutcome::Blocked);
    // The call still ends as a modem's call does, blocked.
    rig.clock.advance(platform::Milliseconds(monitor::CallTracker::kCallEndMs));
    QCOMPARE(rig.host.endedCalls.size(), 1);
    QVERIFY(rig.host.endedCalls.first().outcome == monitor::CallOutcome::Blocked);
    QCOMPARE(rig.host.endedCalls.first().rings, 4);
}

void TestBlockedCalls::theModemDropsTheCaller() {
    ModemSimulator modem;
    Rig rig;
    rig.host.onBlocked = [&] { QVERIFY(rig.monitor.hangUp()); };
    rig.host.respondAfter = 1;
    QVERIFY(rig.listen(modem));
    const qsizetype setUp = modem.commands().size();
    QVERIFY(rig.call(modem, 1, 4000ms, ModemSimulator::CallerIdOrder::AfterFirstRing, kUnwanted));
    // Told complete after its quiet time: the line goes off hook at once...
    rig.clock.advance(300ms);
    QVERIFY(modem.waitForCommands(int(setUp) + 1));
    QCOMPARE(modem.commands().mid(setUp), QList<QByteArray>{"ATH1"});
    QVERIFY(rig.monitor.hangingUp());
    // ...and stays there for the pause.
    rig.clock.advance(platform::Milliseconds(LineMonitor::kHangUpMs - 1));
    QVERIFY(modem.sync());
    QCOMPARE(modem.commands().size(), setUp + 1);
    QVERIFY(rig.calls.find(monitor::modemCall()));
    rig.clock.advance(1ms);
    QVERIFY(modem.waitForCommands(int(setUp) + 2));
    QCOMPARE(modem.commands().mid(setUp), (QList<QByteArray>{"ATH1", "ATH0"}));
    // The caller is gone: the call is over, and the modem's answer ends the hang-up.
    QVERIFY(!rig.calls.find(monitor::modemCall()));
    QCOMPARE(rig.host.endedCalls.size(), 1);
    QVERIFY(rig.host.endedCalls.first().outcome == monitor::CallOutcome::Blocked);
    QVERIFY(waitFor([&] {
        QCoreApplication::processEvents();
        return !rig.monitor.hangingUp();
    }));
    QVERIFY(rig.monitor.Listening);

    // The next rings, a moment later, are a new call, and it rings.
    QVERIFY(rig.deliver(modem, "\r\nRING\r\n"));
    rig.clock.advance(4s);
    QVERIFY(rig.deliver(modem, "\r\nRING\r\n"));
    QCOMPARE(rig.host.raised(), 1);
    QVERIFY(rig.host.alarmCalls.first().outcome != monitor::CallOutcome::Blocked);
    QCOMPARE(rig.host.alarmCalls.first().rings, 2);
    QCOMPARE(rig.host.blockedCalls.size(), 1);
    // Nothing said about it: the modem did what it was told.
    for (const QString& line : rig.host.log) {
        QVERIFY2(!line.startsWith(QLatin1Char('5')), qPrintable(line));
    }
}

void TestBlockedCalls::aModemThatRefuses() {
    ModemSimulator modem;
    modem.setReplyFor("ATH1", "\r\nERROR\r\n");
    Rig rig;
    rig.host.onBlocked = [&] { rig.monitor.hangUp(); };
    rig.host.respondAfter = 1;
    QVERIFY(rig.listen(modem));
    rig.host.log.clear();
    for (int call = 0; call < 2; ++call) {
        const qsizetype sent = modem.commands().size();
        QVERIFY(
            rig.call(modem, 1, 4000ms, ModemSimulator::CallerIdOrder::AfterFirstRing, kUnwanted));
        rig.clock.advance(300ms);
        QVERIFY(modem.waitForCommands(int(sent) + 1));
        QVERIFY(waitFor([&] {
            QCoreApplication::processEvents();
            return !rig.monitor.hangingUp();
        }));
        // No ATH0 after the pause; the call stays, blocked: its rings raise nothing.
        rig.clock.advance(platform::Milliseconds(LineMonitor::kHangUpMs));
        QVERIFY(modem.sync());
        QCOMPARE(modem.commands().mid(sent), QList<QByteArray>{"ATH1"});
        QVERIFY(rig.deliver(modem, "\r\nRING\r\n"));
        QVERIFY(rig.calls.find(monitor::modemCall())->outcome == monitor::CallOutcome::Blocked);
        QCOMPARE(rig.host.raised(), 0);
        rig.clock.advance(platform::Milliseconds(monitor::CallTracker::kCallEndMs));
    }
    // Told once.
    QCOMPARE(rig.host.log,
             QStringList{QStringLiteral("5 Модем не снимает трубку (ATH1): заблокированный звонок "
                                        "не сброшен, но сигнала о нем не будет")});
    QCOMPARE(rig.host.blockedCalls.size(), 2);
}

void TestBlockedCalls::onlyWhileListening() {
    ModemSimulator modem;
    Rig rig;
    // No port yet.
    QVERIFY(!rig.monitor.hangUp());
    QVERIFY(rig.listen(modem));
    const qsizetype sent = modem.commands().size();
    // Released: nothing goes to the modem.
    rig.monitor.SwitchPort(false, false);
    QVERIFY(!rig.monitor.hangUp());
    QVERIFY(modem.sync());
    QCOMPARE(modem.commands().size(), sent);
    // A second request while the line is off hook is not another ATH1.
    QVERIFY(rig.listen(modem));
    const qsizetype listening = modem.commands().size();
    QVERIFY(rig.monitor.hangUp());
    QVERIFY(!rig.monitor.hangUp());
    QVERIFY(modem.waitForCommands(int(listening) + 1));
    // Released during the pause: no ATH0 to a port that is not ours any more.
    rig.monitor.SwitchPort(false, false);
    rig.clock.advance(platform::Milliseconds(LineMonitor::kHangUpMs));
    QVERIFY(modem.sync());
    QCOMPARE(modem.commands().count("ATH1"), 1);
    QCOMPARE(modem.commands().count("ATH0"), 0);
}

QTEST_GUILESS_MAIN(TestBlockedCalls)
#include "tst_blockedcalls.moc"
