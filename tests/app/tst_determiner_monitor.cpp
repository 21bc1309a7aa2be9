// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with its line monitor, tray icon and menu item, on the modem simulator.
#include "app/determiner.h"
#include "modemsimulator.h"
#include "platform/messageboxes.h"
#include "platform/trayicon.h"
#include "testservices.h"
#include "testsupport.h"
#include "windowparts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using korvanel::monitor::CallTracker;
using korvanel::test::ModemSimulator;
using korvanel::test::waitFor;
using namespace korvanel::test;

namespace {

// A throw-away place for the window's files and settings.
class Place {
public:
    // Unlike Fixture, the settings file sits at the root of the temporary directory, and no
    // settings are written until setValue is called.
    Place() {
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    }
    // The QSettings object is destroyed at the end of each call, which writes the file, so values
    // set before the window is built are on disk when it reads them. A key with a slash, such as
    // "Signal/Detect Type", goes into that INI group.
    void setValue(const QString& key, const QString& value) const {
        QSettings ini(settingsFile(), QSettings::IniFormat);
        ini.setValue(key, value);
    }
    // The first argument reaches the window as its start argument; "off" keeps the port closed at
    // start.
    app::StartContext context(const platform::Services& services,
                              const QByteArray& firstArgument = {}) const {
        return {services,
                platform::Locations(m_dir.filePath(QStringLiteral("bin/korvanel")),
                                    m_dir.filePath(QStringLiteral("data"))),
                settingsFile(), firstArgument};
    }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Korvanel.conf")); }
    // QVERIFY inside this helper returns only from the helper. The failure is recorded, but the
    // calling test goes on.
    void writeTasks(const QByteArray& content) const {
        QFile file(m_dir.filePath(QStringLiteral("bin/exec.lst")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The log's lines as "level text", without the date and time.
    QStringList log() const {
        const QString text =
            QString::fromUtf8(test::readFile(m_dir.filePath(QStringLiteral("bin/korvanel.log"))));
        static const QRegularExpression stamp(QStringLiteral("^(\\d)\\[[^\\]]*\\] "));
        QStringList lines;
        for (QString line : text.split(QStringLiteral("\r\n"))) {
            lines.append(line.replace(stamp, QStringLiteral("\\1 ")));
        }
        return lines;
    }

private:
    QTemporaryDir m_dir;
};

}  // namespace

class TestDeterminerMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startsListeningOnTheNamedPort();
    void n4SwitchesLooks();
    void ringReachesComm1Ring();
    void oneCallOneAlarmAtTheNorthAmericanCadence();
    void offStartKeepsThePortFree();
    void vanishedModemShowsThePortFreeLook();
    void callerIsShownLoggedAndHandedOn_data();
    void callerIsShownLoggedAndHandedOn();

private:
    // Rebuilt in init for every test, so recorded message boxes and a manual clock never carry
    // over between tests. m_boxes points into these services and is cleared before they are
    // destroyed.
    std::unique_ptr<test::TestServices> m_fakes;
    test::RecordingMessageBoxes* m_boxes = nullptr;
};

void TestDeterminerMonitor::init() {
    m_fakes = std::make_unique<test::TestServices>();
    m_boxes = &m_fakes->boxes;
}

void TestDeterminerMonitor::cleanup() {
    m_boxes = nullptr;
    m_fakes.reset();
}

// The window lives in an inner block so that its shutdown lines are in the log when it is read
// afterwards. The port setting is read back to show that it stays unchanged.
void TestDeterminerMonitor::startsListeningOnTheNamedPort() {
    ModemSimulator modem;
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    {
        app::TDeterminer window(place.context(m_fakes->services()));
        const QStringList log = place.log();
        QCOMPARE(log.at(1), QStringLiteral("2 Открытие порта: ") + modem.portPath());
        QCOMPARE(log.at(2), QStringLiteral("3 Ждем звонка"));
        QCOMPARE(trayIcon(window)->hint(), QStringLiteral("Ждем звонка"));
        QCOMPARE(trayIcon(window)->iconName(), QStringLiteral("EAR"));
        QCOMPARE(menuItem(window, "N4")->text(), QStringLiteral("Освободить ресурс"));
        // The item's data holds its image index: 6 while the port is held, 5 while it is free.
        QCOMPARE(menuItem(window, "N4")->data().toInt(), 6);
        QVERIFY(window.lineMonitor().Listening);
        QCOMPARE(trayMenu(window)->imageList().size(), 7);
        // No system ports here: the warning, and mode 2 goes ahead all the same.
        QCOMPARE(m_boxes->shown.size(), size_t(1));
        QCOMPARE(m_boxes->shown[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_boxes->shown[0].owner, &window);
    }
    // Shutdown releases the port before the last line.
    const QStringList log = place.log();
    QCOMPARE(log.mid(log.size() - 4),
             QStringList({"2 Порт освобожден", "1 Программа выгружена", "", ""}));
    QSettings ini(place.settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Port")).toString(), modem.portPath());
}

// Triggering N4 twice releases the port and takes it again. Each switch changes the hint, icon,
// caption and image index together and logs a line.
void TestDeterminerMonitor::n4SwitchesLooks() {
    ModemSimulator modem;
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    app::TDeterminer window(place.context(m_fakes->services()));
    menuItem(window, "N4")->trigger();
    QCOMPARE(place.log().at(3), QStringLiteral("2 Порт освобожден"));
    QVERIFY(!window.lineMonitor().Listening);
    QVERIFY(!window.lineMonitor().Comm1().IsOpen());
    QCOMPARE(trayIcon(window)->hint(), QStringLiteral("Порт свободен"));
    QCOMPARE(trayIcon(window)->iconName(), QStringLiteral("STOP"));
    QCOMPARE(menuItem(window, "N4")->text(), QStringLiteral("Занять ресурс"));
    QCOMPARE(menuItem(window, "N4")->data().toInt(), 5);
    menuItem(window, "N4")->trigger();
    QVERIFY(window.lineMonitor().Listening);
    QCOMPARE(menuItem(window, "N4")->data().toInt(), 6);
    QCOMPARE(place.log().at(5), QStringLiteral("3 Ждем звонка"));
}

// With Respond after set to 1, the first ring is counted but logs nothing, and the second ring
// logs the incoming-call line. The number of rings has to pass the setting.
void TestDeterminerMonitor::ringReachesComm1Ring() {
    ModemSimulator modem;
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Signal/Respond after"), QStringLiteral("1"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    app::TDeterminer window(place.context(m_fakes->services()));
    // Returns 0 while the tracker holds no call for the modem.
    const auto callRings = [&] {
        const monitor::Call* call = window.callTracker().find(monitor::modemCall());
        return call ? call->rings : 0;
    };
    modem.send("\r\nRING\r\n");
    QVERIFY(waitFor([&] { return callRings() == 1; }));
    QVERIFY(!place.log().contains(QStringLiteral("4 Поступил звонок")));
    modem.send("\r\nRING\r\n");
    QVERIFY(waitFor([&] { return place.log().contains(QStringLiteral("4 Поступил звонок")); }));
    QCOMPARE(callRings(), 2);
}

void TestDeterminerMonitor::oneCallOneAlarmAtTheNorthAmericanCadence() {
    // A ring every 6 s, six of them, Respond after 1 and Close after 10: the alarm comes with
    // the second ring and each later ring keeps it up; one line, one start of the programs.
    ModemSimulator modem;
    // Time moves only through advance(). The sleep hook moves the simulator forward by the same
    // amount whenever the code under test sleeps on this clock.
    ManualClock& clock = m_fakes->useManualClock();
    clock.setSleepHook([](platform::Milliseconds slept) { ModemSimulator::letTimePass(slept); });
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Signal/Respond after"), QStringLiteral("1"));
    place.setValue(QStringLiteral("Signal/Close after"), QStringLiteral("10"));
    place.setValue(QStringLiteral("VerbousLog"), QStringLiteral("1"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    place.writeTasks("/bin/true\r\n\r\n1\r\n");
    app::TDeterminer window(place.context(m_fakes->services()));
    QVERIFY(window.lineMonitor().Listening);
    const auto callRings = [&] {
        const monitor::Call* call = window.callTracker().find(monitor::modemCall());
        return call ? call->rings : 0;
    };
    // Each pass waits until the tracker has counted this ring, checks that the alarm is up from
    // ring 2 onwards, then moves 6 s on. A 6 s gap stays under Close after 10, so all six rings
    // belong to one call.
    for (int ring = 1; ring <= 6; ++ring) {
        modem.send("\r\nRING\r\n");
        QVERIFY(waitFor([&] { return callRings() == ring; }));
        QCOMPARE(window.alarmCycle().AlarmActive(), ring >= 2);
        clock.advance(std::chrono::seconds(6));
    }
    QVERIFY(window.alarmCycle().AlarmActive());
    // After the sixth ring the clock has already moved 6 s; 10 more make 16 s without a ring, past
    // Close after 10, so the alarm ends. Across the whole call there is one call line and one
    // program start.
    clock.advance(std::chrono::seconds(10));
    QVERIFY(!window.alarmCycle().AlarmActive());
    const QStringList log = place.log();
    QCOMPARE(log.count(QStringLiteral("4 Поступил звонок")), 1);
    QCOMPARE(log.count(QStringLiteral("2 Успешный запуск: /bin/true")), 1);
    // A ring after the call is over is a new call, counted from nothing.
    modem.send("\r\nRING\r\n");
    // A single ring of the new call is below the Respond after threshold, so no alarm is raised.
    QVERIFY(waitFor([&] { return callRings() == 1; }));
    QVERIFY(!window.alarmCycle().AlarmActive());
}

void TestDeterminerMonitor::offStartKeepsThePortFree() {
    ModemSimulator modem;
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    // The "off" argument keeps the port closed and sends no command to the modem, yet the
    // free-port look is still set.
    app::TDeterminer window(place.context(m_fakes->services(), "off"));
    QVERIFY(!window.lineMonitor().Comm1().IsOpen());
    QVERIFY(modem.commands().isEmpty());
    QCOMPARE(trayIcon(window)->hint(), QStringLiteral("Порт свободен"));
    QCOMPARE(trayIcon(window)->iconName(), QStringLiteral("STOP"));
    QCOMPARE(menuItem(window, "N4")->text(), QStringLiteral("Занять ресурс"));
    QCOMPARE(menuItem(window, "N4")->data().toInt(), 5);
    // The start-up look comes without a log line: the start line is all there is.
    QCOMPARE(place.log().size(), 2);
    QVERIFY(place.log().first().startsWith(QStringLiteral("1 Программа запущена")));
}

void TestDeterminerMonitor::vanishedModemShowsThePortFreeLook() {
    ModemSimulator modem;
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    app::TDeterminer window(place.context(m_fakes->services()));
    QVERIFY(window.lineMonitor().Listening);
    // The start-up port warning is cleared so that only the box caused by the lost modem is
    // counted.
    m_boxes->shown.clear();
    modem.hangUp();
    QVERIFY(waitFor([&] { return !window.lineMonitor().Listening; }));
    QCOMPARE(trayIcon(window)->hint(), QStringLiteral("Порт свободен"));
    QCOMPARE(trayIcon(window)->iconName(), QStringLiteral("STOP"));
    QCOMPARE(menuItem(window, "N4")->text(), QStringLiteral("Занять ресурс"));
    QCOMPARE(place.log().at(3),
             QStringLiteral("5 Связь с модемом потеряна, порт освобожден: ") + modem.portPath());
    QCOMPARE(m_boxes->shown.size(), size_t(1));
    QCOMPARE(m_boxes->shown[0].owner, &window);
}

// Caller ID arrives either after or before the first ring. A withheld number "P" is shown as the
// word "скрыт" rather than as the raw letter.
void TestDeterminerMonitor::callerIsShownLoggedAndHandedOn_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("shown");
    QTest::newRow("North America") << int(ModemSimulator::CallerIdOrder::AfterFirstRing)
                                   << QByteArray("84955551234") << QStringLiteral("84955551234");
    QTest::newRow("United Kingdom") << int(ModemSimulator::CallerIdOrder::BeforeFirstRing)
                                    << QByteArray("84955551234") << QStringLiteral("84955551234");
    QTest::newRow("withheld") << int(ModemSimulator::CallerIdOrder::BeforeFirstRing)
                              << QByteArray("P") << QStringLiteral("скрыт");
}

void TestDeterminerMonitor::callerIsShownLoggedAndHandedOn() {
    QFETCH(int, order);
    QFETCH(QByteArray, number);
    QFETCH(QString, shown);
    ModemSimulator modem;
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    place.setValue(QStringLiteral("Signal/Close after"), QStringLiteral("30"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    app::TDeterminer window(place.context(m_fakes->services()));
    // Waits until the window has sent the caller-ID enable command, so that the simulated call
    // carries a number the monitor will read.
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));
    modem.call(3, std::chrono::milliseconds(400), ModemSimulator::CallerIdOrder(order),
               ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted, number,
                                             "IVANOV I"));
    const QString logLine =
        QStringLiteral("4 Определен номер: ") + shown + QStringLiteral(" (IVANOV I)");
    QVERIFY(waitFor([&] { return place.log().contains(logLine); }));
    // After the simulator goes idle, waiting past CallTracker::kQuietMs gives any repeated number
    // line time to appear before the counts below.
    QVERIFY(waitFor([&] { return modem.idle(); }));
    QTest::qWait(CallTracker::kQuietMs + 100);
    // Once per call; the seed's line of the alarm is there as ever.
    QCOMPARE(place.log().count(logLine), 1);
    QCOMPARE(place.log().count(QStringLiteral("4 Поступил звонок")), 1);
    QVERIFY(window.alarmCycle().AlarmActive());
    // The hint is built from a prefix, the number and the name in parentheses, matching the log
    // line.
    QCOMPARE(trayIcon(window)->hint(),
             QStringLiteral("Звонок! ") + shown + QStringLiteral(" (IVANOV I)"));
    QVERIFY(callerLabel(window)->isVisibleTo(&window));
    // The number and the name, each whole on its line, and whole in the window's tip.
    QCOMPARE(callerLabel(window)->text(), shown + QStringLiteral("\nIVANOV I"));
    QCOMPARE(window.toolTip(), shown + QStringLiteral(" IVANOV I"));
    // The alarm window grows downwards by a band that holds them.
    QCOMPARE(window.width(), 270);
    QVERIFY(window.height() > 100);
    QVERIFY(window.mask().contains(callerLabel(window)->geometry()));

    // A tray click ends the alarm, hides the caller band, restores the size and returns the hint
    // to waiting.
    Q_EMIT trayIcon(window)->clicked();
    QVERIFY(!window.alarmCycle().AlarmActive());
    QVERIFY(!callerLabel(window)->isVisibleTo(&window));
    QCOMPARE(window.size(), QSize(270, 100));
    QCOMPARE(trayIcon(window)->hint(), QStringLiteral("Ждем звонка"));
}

QTEST_MAIN(TestDeterminerMonitor)
#include "tst_determiner_monitor.moc"
