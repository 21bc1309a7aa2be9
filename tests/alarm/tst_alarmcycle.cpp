// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/alarmcycle.h"
#include "manualclock.h"
#include "platform/sound.h"

#include <QTest>

#include <limits>

using namespace korvanel;
using alarm::AlarmCycle;
using namespace std::chrono_literals;

namespace {

// Records every call in order; the alarm's own state is noted where programs start.
class RecordingHost : public alarm::AlarmHost {
public:
    // Fields in the order raisingFollowsTheSettings fills them: CloseAfter, popup, flash, beep and
    // the sound file. The default is an alarm of three ticks with the window, flashing and sound
    // on and an empty file name.
    alarm::AlarmSettings settings{3, true, true, true, QString()};
    // Tests set mrOk here to stand for a result already handed to the window, by the button or by
    // a close request. setModalResult records each change and keeps the value, so the cycle reads
    // back what it wrote.
    int modalResult = controls::mrNone;
    // What Listening() reports when an alarm ends; false makes the end hint the free-port one
    // instead of the waiting one.
    bool listening = true;
    // Set by init once the cycle exists; RunTasks dereferences it, so it must be set before the
    // first Comm1Ring.
    const AlarmCycle* cycle = nullptr;
    // Every override appends here and the tests compare the whole list, so both which calls happen
    // and their order are checked.
    QStringList calls;

    alarm::AlarmSettings alarmSettings() const override { return settings; }
    // Records the level with the text; a call asking to show the line when no log is kept fails
    // the running test through QVERIFY.
    void WriteLog(const QString& text, int level, bool showIfNoLog) override {
        calls << QStringLiteral("log %1: %2").arg(level).arg(text);
        QVERIFY(!showIfNoLog);
    }
    void setTrayHint(const QString& hint) override { calls << "hint " + hint; }
    bool Listening() const override { return listening; }
    void setTrayFlashing(bool flashing) override { calls << (flashing ? "flash on" : "flash off"); }
    void setAlarmWindowVisible(bool visible) override {
        calls << (visible ? "window shown" : "window hidden");
    }
    int ModalResult() const override { return modalResult; }
    void setModalResult(int result) override {
        calls << QStringLiteral("modal %1").arg(result);
        modalResult = result;
    }
    // Notes the cycle's state at the moment programs start: action 1 is expected while the alarm
    // is active with Timer1 running, action 2 only after both have stopped.
    void RunTasks(quint8 action) override {
        calls << QStringLiteral("run %1 (active %2, timer %3)")
                     .arg(action)
                     .arg(cycle->AlarmActive())
                     .arg(cycle->Timer1().isActive());
    }
    // The flags are recorded as a decimal number, so SND_ASYNC | SND_LOOP appears as 9.
    void PlaySignal(const QString& fileName, quint32 flags) override {
        calls << QStringLiteral("play '%1' %2").arg(fileName).arg(flags);
    }
    void stopSignal() override { calls << "stop sound"; }
};

// The closing calls shared by every end, acknowledged or run out, in this order; the last is the
// waiting hint, given only when Listening() is true.
const QStringList kEndSteps{"stop sound", "flash off", "window hidden", "hint Ждем звонка"};

// An acknowledged end adds a level-2 log line before the closing calls and starts action 2 after
// them, with the alarm inactive and Timer1 stopped.
QStringList acknowledgedEnd() {
    return QStringList{"log 2: Пользователь отреагировал на вызов"} + kEndSteps +
           QStringList{"run 2 (active 0, timer 0)"};
}

}  // namespace

// Each slot gets a new host and cycle from init, so calls start empty and modalResult at mrNone.
class TestAlarmCycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startsIdle();
    void raisingFollowsTheSettings_data();
    void raisingFollowsTheSettings();
    void unansweredAlarmEndsAtTickCloseAfter_data();
    void unansweredAlarmEndsAtTickCloseAfter();
    void secondCallOnlyRestartsTheCountdown();
    void buttonEndsAtOnceAsAcknowledged();
    void trayClickAcknowledges();
    void trayClickOutsideAnAlarmDoesNothing();
    void endTellsThePortsRealState_data();
    void endTellsThePortsRealState();
    void closeRequestEndsAtTheNextTickDespiteAFurtherCall();
    void timerTickRunsTheCountdown();
    void heldAlarmWaitsAndCountsFromItsRelease();
    void realSoundWithoutADevice();

private:
    // One clock for the whole class; cycles are rebuilt on it, and advancing it is what fires
    // Timer1 in the timer tests.
    test::ManualClock m_clock;
    std::unique_ptr<RecordingHost> m_host;
    // Holds a reference to *m_host, which is why cleanup destroys it first.
    std::unique_ptr<AlarmCycle> m_cycle;
};

// The host must exist before the cycle that keeps a reference to it, and the back-pointer comes
// last because it needs the cycle.
void TestAlarmCycle::init() {
    m_host = std::make_unique<RecordingHost>();
    m_cycle = std::make_unique<AlarmCycle>(*m_host, m_clock);
    m_host->cycle = m_cycle.get();
}

// The cycle goes before the host it refers to.
void TestAlarmCycle::cleanup() {
    m_cycle.reset();
    m_host.reset();
}

// A fresh cycle has no alarm, a zero countdown, a stopped Timer1 and no timeout pending on the
// clock.
void TestAlarmCycle::startsIdle() {
    QVERIFY(!m_cycle->AlarmActive());
    QCOMPARE(m_cycle->CloseCountdown(), 0);
    QVERIFY(!m_cycle->Timer1().isActive());
    QVERIFY(!m_clock.nextTimeout());
}

void TestAlarmCycle::raisingFollowsTheSettings_data() {
    QTest::addColumn<bool>("flash");
    QTest::addColumn<bool>("beep");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QStringList>("calls");
    // Ties the 9 of the expected play lines to the two flags, so a change of either constant fails
    // here rather than in the row comparisons.
    static_assert((platform::SND_ASYNC | platform::SND_LOOP) == 9);
    const QString play9 = QStringLiteral("play '' 9");
    const QString run = "run 1 (active 1, timer 1)";
    // Raising in full: level-4 log line, flashing, looping sound with the empty file name, the
    // alarm hint, the window, the modal result reset to 0, and last action 1 with the alarm active
    // and Timer1 running.
    QTest::newRow("all on") << true << true << true << QString()
                            << QStringList{
                                   "log 4: Поступил звонок", "flash on", play9, "hint Звонок!",
                                   "window shown",           "modal 0",  run};
    QTest::newRow("own sound file") << true << true << true << "/home/u/звонок.wav"
                                    << QStringList{"log 4: Поступил звонок",
                                                   "flash on",
                                                   "play '/home/u/звонок.wav' 9",
                                                   "hint Звонок!",
                                                   "window shown",
                                                   "modal 0",
                                                   run};
    // With everything off only the flash and play calls drop out; the window is still told its
    // state, hidden.
    QTest::newRow("all off") << false << false << false << QString()
                             << QStringList{"log 4: Поступил звонок", "hint Звонок!",
                                            "window hidden", "modal 0", run};
}

void TestAlarmCycle::raisingFollowsTheSettings() {
    QFETCH(bool, flash);
    QFETCH(bool, beep);
    QFETCH(bool, popup);
    QFETCH(QString, sound);
    QFETCH(QStringList, calls);
    m_host->settings = {7, popup, flash, beep, sound};
    m_host->modalResult = controls::mrOk;  // left from a close request outside an alarm
    m_cycle->Comm1Ring();
    QCOMPARE(m_host->calls, calls);
    QVERIFY(m_cycle->AlarmActive());
    QVERIFY(m_cycle->Timer1().isActive());
    QCOMPARE(m_cycle->CloseCountdown(), 7);
    // The left-over mrOk was cleared by the raise, so it cannot end this alarm as acknowledged at
    // its first tick.
    QCOMPARE(m_host->modalResult, controls::mrNone);

    // Whatever was switched on, the end switches everything off.
    m_host->calls.clear();
    // Seven ticks end an alarm of CloseAfter 7; the closing calls are the same even when no sound
    // played and nothing flashed.
    for (int tick = 0; tick < 7; ++tick) {
        m_cycle->CloseMsg();
    }
    QCOMPARE(m_host->calls, kEndSteps);
}

// The end tick is CloseAfter but at least one: 0, negative values and INT_MIN all end at the first
// tick, where the loop below runs no ticks and closeAfter - tick is never computed.
void TestAlarmCycle::unansweredAlarmEndsAtTickCloseAfter_data() {
    QTest::addColumn<int>("closeAfter");
    QTest::addColumn<int>("endTick");
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("negative") << -5 << 1;
    QTest::newRow("lowest integer") << std::numeric_limits<int>::min() << 1;
}

void TestAlarmCycle::unansweredAlarmEndsAtTickCloseAfter() {
    QFETCH(int, closeAfter);
    QFETCH(int, endTick);
    m_host->settings.CloseAfter = closeAfter;
    m_cycle->Comm1Ring();
    m_host->calls.clear();
    // Every tick before the last only counts down, silently: for CloseAfter 3 the countdown reads
    // 2 after tick 1 and 1 after tick 2, and tick 3 ends.
    for (int tick = 1; tick < endTick; ++tick) {
        m_cycle->CloseMsg();
        QVERIFY(m_cycle->AlarmActive());
        QVERIFY(m_cycle->Timer1().isActive());
        QCOMPARE(m_cycle->CloseCountdown(), closeAfter - tick);
    }
    QVERIFY(m_host->calls.isEmpty());
    // The last tick ends the alarm without acknowledgement.
    m_cycle->CloseMsg();
    // No acknowledgement line, no programs of action 2.
    QCOMPARE(m_host->calls, kEndSteps);
    QVERIFY(!m_cycle->AlarmActive());
    QVERIFY(!m_cycle->Timer1().isActive());
}

// After two of three ticks the countdown is 1; a second ring resets it to 3 without a single call,
// so three more ticks are needed.
void TestAlarmCycle::secondCallOnlyRestartsTheCountdown() {
    m_cycle->Comm1Ring();
    m_cycle->CloseMsg();
    m_cycle->CloseMsg();
    QCOMPARE(m_cycle->CloseCountdown(), 1);
    m_host->calls.clear();
    m_cycle->Comm1Ring();
    QVERIFY(m_host->calls.isEmpty());  // no log line, no sound, no programs, no window
    QCOMPARE(m_cycle->CloseCountdown(), 3);
    QVERIFY(m_cycle->AlarmActive());
    QVERIFY(m_cycle->Timer1().isActive());
    m_cycle->CloseMsg();
    m_cycle->CloseMsg();
    QVERIFY(m_cycle->AlarmActive());
    m_cycle->CloseMsg();
    QVERIFY(!m_cycle->AlarmActive());
}

// A result already set when the tick comes ends the alarm as acknowledged although 30 ticks were
// left; the countdown still drops to 29, so the tick counts down before it looks at the result.
void TestAlarmCycle::buttonEndsAtOnceAsAcknowledged() {
    m_host->settings.CloseAfter = 30;
    m_cycle->Comm1Ring();
    m_host->calls.clear();
    // The button hands its own result to the window, then runs CloseMsg.
    m_host->modalResult = controls::mrOk;
    m_cycle->CloseMsg();
    QCOMPARE(m_host->calls, acknowledgedEnd());
    QCOMPARE(m_cycle->CloseCountdown(), 29);
}

// The tray click itself hands result 1 to the window, then ends the alarm as the button would.
void TestAlarmCycle::trayClickAcknowledges() {
    m_cycle->Comm1Ring();
    m_host->calls.clear();
    m_cycle->RxTrayIcon1Click();
    const QStringList expected =
        QStringList{"modal 1", "log 2: Пользователь отреагировал на вызов"} + kEndSteps +
        QStringList{"run 2 (active 0, timer 0)"};
    QCOMPARE(m_host->calls, expected);
    QVERIFY(!m_cycle->AlarmActive());
    QVERIFY(!m_cycle->Timer1().isActive());
}

// Idle, or after an alarm already ended by a click, the tray click makes no call at all.
void TestAlarmCycle::trayClickOutsideAnAlarmDoesNothing() {
    m_cycle->RxTrayIcon1Click();
    QVERIFY(m_host->calls.isEmpty());
    // Nor after an alarm that has ended.
    m_cycle->Comm1Ring();
    m_cycle->RxTrayIcon1Click();
    m_host->calls.clear();
    m_cycle->RxTrayIcon1Click();
    QVERIFY(m_host->calls.isEmpty());
}

void TestAlarmCycle::endTellsThePortsRealState_data() {
    QTest::addColumn<bool>("acknowledged");
    QTest::newRow("acknowledged") << true;
    QTest::newRow("run out") << false;
}

// The end hint follows Listening() at the end, not at the raise, on both the acknowledged and the
// run-out path.
void TestAlarmCycle::endTellsThePortsRealState() {
    QFETCH(bool, acknowledged);
    m_host->settings.CloseAfter = 1;
    m_cycle->Comm1Ring();
    // The programs of the call released the port, or the line was lost, during the alarm.
    m_host->listening = false;
    m_host->calls.clear();
    if (acknowledged) {
        m_cycle->RxTrayIcon1Click();
    } else {
        m_cycle->CloseMsg();
    }
    QVERIFY(!m_cycle->AlarmActive());
    QVERIFY(m_host->calls.contains(QStringLiteral("hint Порт свободен")));
    QVERIFY(!m_host->calls.contains(QStringLiteral("hint Ждем звонка")));
}

// The further ring resets the countdown to 10 but leaves the mark in place, as only a ring that
// raises an alarm writes modal 0; the next tick still ends as acknowledged.
void TestAlarmCycle::closeRequestEndsAtTheNextTickDespiteAFurtherCall() {
    m_host->settings.CloseAfter = 10;
    m_cycle->Comm1Ring();
    // The window's close query: the mark set, the window hidden, the close refused.
    m_host->modalResult = controls::mrOk;
    m_cycle->Comm1Ring();  // a further call before the tick
    QCOMPARE(m_cycle->CloseCountdown(), 10);
    m_host->calls.clear();
    m_cycle->CloseMsg();
    QCOMPARE(m_host->calls, acknowledgedEnd());
}

// Timer1, started by the ring, fires each full second of the manual clock: nothing at 999 ms, the
// first tick at 1000 ms, the end at 3000 ms.
void TestAlarmCycle::timerTickRunsTheCountdown() {
    // Timer1 ticks once a second: an unanswered alarm of CloseAfter 3 ends at the third.
    m_cycle->Comm1Ring();
    QCOMPARE(m_cycle->Timer1().interval(), 1s);
    m_clock.advance(999ms);
    QCOMPARE(m_cycle->CloseCountdown(), 3);
    m_clock.advance(1ms);
    QCOMPARE(m_cycle->CloseCountdown(), 2);
    m_clock.advance(1999ms);
    QVERIFY(m_cycle->AlarmActive());
    m_clock.advance(1ms);
    QVERIFY(!m_cycle->AlarmActive());
    QVERIFY(!m_cycle->Timer1().isActive());
    // A new call counts from its own start, not on the last alarm's beat.
    m_clock.advance(500ms);
    m_cycle->Comm1Ring();
    m_clock.advance(2999ms);
    QVERIFY(m_cycle->AlarmActive());
    m_clock.advance(1ms);
    QVERIFY(!m_cycle->AlarmActive());
}

// Hold(true) with no alarm raises none. The alarm held two seconds in, with one tick left, is
// still active 60 s later, and release resets its countdown to the full 3.
void TestAlarmCycle::heldAlarmWaitsAndCountsFromItsRelease() {
    // Held, it outlasts its CloseAfter of 3 s many times; let go, it gets all 3 s again.
    m_cycle->Hold(true);
    QVERIFY(!m_cycle->AlarmActive());
    m_cycle->Comm1Ring();
    m_clock.advance(2s);
    m_cycle->Hold(true);
    m_clock.advance(60s);
    QVERIFY(m_cycle->AlarmActive());
    m_cycle->Hold(false);
    QCOMPARE(m_cycle->CloseCountdown(), 3);
    m_clock.advance(2999ms);
    QVERIFY(m_cycle->AlarmActive());
    m_clock.advance(1ms);
    QVERIFY(!m_cycle->AlarmActive());
    // Held, it still ends at once when answered, or ended from outside; the next alarm is
    // raised not held.
    for (const bool answer : {true, false}) {
        m_cycle->Comm1Ring();
        m_cycle->Hold(true);
        m_clock.advance(10s);
        m_host->calls.clear();
        if (answer) {
            m_cycle->RxTrayIcon1Click();
            // mid(1) skips the "modal 1" the click writes before the acknowledged end.
            QCOMPARE(m_host->calls.mid(1), acknowledgedEnd());
        } else {
            m_cycle->EndWithoutAnswer();
            // An end from outside writes modal 0 and closes without the acknowledgement line or
            // action 2, even while held.
            QCOMPARE(m_host->calls, QStringList{"modal 0"} + kEndSteps);
        }
        QVERIFY(!m_cycle->AlarmActive());
    }
    m_cycle->Comm1Ring();
    m_clock.advance(3s);
    QVERIFY(!m_cycle->AlarmActive());
}

// Swaps the recorded sound calls for a real SignalSound; host is declared before cycle, so the
// cycle, which refers to it, is destroyed first.
void TestAlarmCycle::realSoundWithoutADevice() {
    // The test machine has no sound device: the alarm rings silently and still ends.
    class SoundHost : public RecordingHost {
    public:
        platform::SignalSound sound;
        void PlaySignal(const QString& fileName, quint32 flags) override {
            sound.PlaySignal(fileName, flags);
        }
        void stopSignal() override { sound.Stop(); }
    } host;
    host.settings.CloseAfter = 2;
    AlarmCycle cycle(host, m_clock);
    host.cycle = &cycle;
    cycle.Comm1Ring();
    // The sound reports playing and looping after the ring, and stops with the second of the two
    // ticks that CloseAfter 2 allows.
    QVERIFY(host.sound.isPlaying());
    QVERIFY(host.sound.isLooping());
    cycle.CloseMsg();
    cycle.CloseMsg();
    QVERIFY(!cycle.AlarmActive());
    QVERIFY(!host.sound.isPlaying());
}

// No widgets are built, so a core application is enough.
QTEST_GUILESS_MAIN(TestAlarmCycle)
#include "tst_alarmcycle.moc"
