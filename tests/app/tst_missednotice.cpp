// SPDX-License-Identifier: GPL-3.0-or-later
// A missed call's desktop notification, from the modem's line to a notification server of the
// test's own on a private session bus: what the server receives, and what its default action
// does (the call list opens, the missed calls are seen, the tray's mark goes).
#include "app/determiner.h"
#include "app/missednotices.h"
#include "dialogs/callswindow.h"
#include "modemsimulator.h"
#include "platform/notifications.h"
#include "testservices.h"
#include "testsupport.h"
#include "windowparts.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace korvanel;
using namespace std::chrono_literals;
using korvanel::test::ModemSimulator;
using korvanel::test::waitFor;

namespace {

// The server's side of org.freedesktop.Notifications, recording what reaches it.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = -2;
    };
    QList<Notice> received;
    QStringList capabilities;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        const uint id = replacesId != 0 ? replacesId : ++m_last;
        received.append({id, appName, replacesId, summary, body, actions, hints, expireTimeout});
        return id;
    }
    void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("korvanel tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("tst_missednotice");
    }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    uint m_last = 0;
};

// A throw-away place for the program's files and settings.
class Place {
public:
    Place() {
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    }
    void setValue(const QString& key, const QString& value) const {
        QSettings ini(settingsFile(), QSettings::IniFormat);
        ini.setValue(key, value);
    }
    app::StartContext context(const platform::Services& services) const {
        return {services,
                platform::Locations(m_dir.filePath(QStringLiteral("bin/korvanel")),
                                    m_dir.filePath(QStringLiteral("data"))),
                settingsFile(),
                {}};
    }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Korvanel.conf")); }

private:
    QTemporaryDir m_dir;
};

// The date and time as the C library's locale writes them, the way a reader of the
// notification sees them.
QString localDateAndTime(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[128] = {};
    // The locale's own forms, two-digit years included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
    std::strftime(text, sizeof text, "%x %X", &parts);
#pragma GCC diagnostic pop
    return QString::fromLocal8Bit(text);
}

constexpr std::time_t kStart = 1'760'000'000;

}  // namespace

class TestMissedNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void missedCallsAreNotifiedSafelyAndOpenTheList();
    void storedNamesOfAnyKindStayOnTheirLine_data();
    void storedNamesOfAnyKindStayOnTheirLine();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    NotificationServer m_server;
};

void TestMissedNotice::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QStringList busArguments = test::sessionBusArguments(m_dir.path());
    QVERIFY(!busArguments.isEmpty());
    m_bus.start(QStringLiteral("dbus-daemon"), busArguments);
    QVERIFY(m_bus.waitForStarted(10000));
    QVERIFY(waitFor([&] { return m_bus.canReadLine(); }, 30000));
    const QByteArray address = m_bus.readLine().trimmed();
    // Before anything here connects to a session bus: this one is the session's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // The server has a connection of its own, as a server in another process would.
    QDBusConnection server =
        QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("server"));
    QVERIFY(server.isConnected());
    QVERIFY(
        server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_server,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void TestMissedNotice::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    m_bus.terminate();
    m_bus.waitForFinished(10000);
}

void TestMissedNotice::missedCallsAreNotifiedSafelyAndOpenTheList() {
    test::TestServices fakes;
    ModemSimulator modem;
    test::ManualClock& clock = fakes.useManualClock();
    clock.setSleepHook([](platform::Milliseconds slept) { ModemSimulator::letTimePass(slept); });
    clock.setWallTime(kStart);
    Place place;
    place.setValue(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    place.setValue(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    // One ring is below the alarm: nobody answers it, it is missed when the line goes quiet.
    place.setValue(QStringLiteral("Signal/Respond after"), QStringLiteral("3"));
    place.setValue(QStringLiteral("Port"), modem.portPath());
    app::TDeterminer window(place.context(fakes.services()));
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }, 30000));

    // Names as a caller's line gives them: markup a notification server would read, quotes,
    // an entity, and one as long as a line lets through.
    const QByteArray longName(100, 'W');
    struct Case {
        QByteArray number;
        QByteArray name;
        // What the server must show, markup written as entities.
        QString shownFirstLine;
    };
    const QList<Case> cases{
        {"5551234", "IVANOV I", QStringLiteral("5551234 IVANOV I")},
        {"5550001", "<b>Boss</b> & <a href=\"x\">Co</a>",
         QStringLiteral("5550001 &lt;b&gt;Boss&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;Co"
                        "&lt;/a&gt;")},
        {"5550002", "&amp; <i>", QStringLiteral("5550002 &amp;amp; &lt;i&gt;")},
    };
    m_server.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup"),
                             QStringLiteral("actions"), QStringLiteral("persistence")};
    m_server.received.clear();
    std::time_t rang = kStart;
    const auto missCall = [&](const QByteArray& number, const QByteArray& name) {
        rang = clock.wallTime();
        const qsizetype before = m_server.received.size();
        modem.send("\r\nRING\r\n" + ModemSimulator::callerIdLines(
                                        ModemSimulator::CallerIdStyle::Formatted, number, name));
        const auto known = [&] {
            const monitor::Call* call = window.callTracker().find(monitor::modemCall());
            return call != nullptr && call->caller.number == QString::fromLatin1(number);
        };
        if (!waitFor(known, 30000)) {
            return false;
        }
        // The modem's call ends when its rings stop.
        clock.advance(std::chrono::milliseconds(monitor::CallTracker::kCallEndMs) + 1s);
        return waitFor([&] { return m_server.received.size() == before + 1; }, 30000);
    };
    for (const Case& c : cases) {
        QVERIFY2(missCall(c.number, c.name), c.number.constData());
        const NotificationServer::Notice& notice = m_server.received.last();
        QCOMPARE(notice.summary, QStringLiteral("Пропущенный звонок"));
        const QStringList lines = notice.body.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), c.shownFirstLine);
        // The date and time of the ring, as the locale writes them.
        QCOMPARE(lines.at(1), localDateAndTime(rang));
        // It stays until dismissed, and a click on it is the default action.
        QCOMPARE(notice.expireTimeout, 0);
        QCOMPARE(notice.replacesId, 0u);
        QCOMPARE(notice.actions.size(), 2);
        QCOMPARE(notice.actions.at(0), QStringLiteral("default"));
        QCOMPARE(notice.appName, QStringLiteral("Korvanel"));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral(KORVANEL_APP_ID));
        clock.advance(60s);
    }
    // A long name arrives cut, on its line, never spilling into the time's.
    QVERIFY(missCall("5550003", longName));
    {
        const QStringList lines = m_server.received.last().body.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("5550003 WWWW")), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(0).size() <= 110, qPrintable(lines.at(0)));
    }
    clock.advance(60s);
    // A server that shows text as it stands gets it as it stands.
    m_server.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    QVERIFY(missCall("5550004", "Tom & <Jerry>"));
    QCOMPARE(m_server.received.last().body.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("5550004 Tom & <Jerry>"));

    const int missed = int(m_server.received.size());
    QCOMPARE(missed, 5);
    QVERIFY(waitFor(
        [&] {
            return test::trayIcon(window)->hint().contains(
                QStringLiteral("Пропущено звонков: %1").arg(missed));
        },
        30000));
    QVERIFY(window.callsWindow() == nullptr);

    // The user clicks the second one: the list opens, and what was missed is seen.
    Q_EMIT m_server.ActionInvoked(m_server.received.at(1).id, QStringLiteral("default"));
    QVERIFY(waitFor([&] { return window.callsWindow() != nullptr; }, 30000));
    QVERIFY(waitFor([&] { return window.callsWindow()->isVisible(); }, 30000));
    QVERIFY(waitFor(
        [&] {
            return !test::trayIcon(window)->hint().contains(QStringLiteral("Пропущено звонков"));
        },
        30000));
    QCOMPARE(window.callsWindow()->windowTitle(), QStringLiteral("Звонки"));
    QCOMPARE(window.callsWindow()->objectName(), QStringLiteral("CallsWindow"));
}

// The sources keep control characters out of names, but a stored call (a hand-edited or older
// history) may hold anything: the notification still shows one line for the caller, then the
// time, and nothing a server would take for markup or a control.
void TestMissedNotice::storedNamesOfAnyKindStayOnTheirLine_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("line breaks") << QStringLiteral("Ann\nFake line\r\x2028x")
                                 << QStringLiteral("555 Ann Fake line  x");
    QTest::newRow("controls") << QStringLiteral("a\x07\x1b[31mb\tc\x7f")
                              << QStringLiteral("555 a  [31mb c");
    QTest::newRow("turned around")
        << QStringLiteral("evil\x202Etxt.exe") << QStringLiteral("555 eviltxt.exe");
    QTest::newRow("markup") << QStringLiteral("<img src=\"file:///etc/passwd\"/>&lt;")
                            << QStringLiteral(
                                   "555 &lt;img src=&quot;file:///etc/passwd&quot;/&gt;"
                                   "&amp;lt;");
    QTest::newRow("very long") << QString(5000, QLatin1Char('x'))
                               << QStringLiteral("555 ") + QString(99, QLatin1Char('x')) +
                                      QChar(0x2026);
}

void TestMissedNotice::storedNamesOfAnyKindStayOnTheirLine() {
    QFETCH(QString, name);
    QFETCH(QString, firstLine);
    history::CallRecord call;
    call.started = kStart;
    call.number = QStringLiteral("555");
    call.name = name;
    const QStringList lines =
        platform::notificationBody(app::MissedCallNotices::body(call), true).split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), firstLine);
    QCOMPARE(lines.at(1), localDateAndTime(kStart));
}

QTEST_MAIN(TestMissedNotice)
#include "tst_missednotice.moc"
