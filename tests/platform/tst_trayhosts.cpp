// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the StatusNotifier watcher lists this program's tray item, asked on a private
// session bus of the test's own with the test's stand-in for a watcher.
#include "platform/trayhosts.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <optional>

using namespace korvanel::platform;
using korvanel::test::waitFor;

// The bus and the watcher are started once for every test and stopped once at the end.
class TestTrayHosts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ownItemIsFoundInTheWatchersList();

private:
    // A program whose first line of output is awaited.
    bool start(QProcess& process, const QString& program, const QStringList& args,
               QByteArray* firstLine);
    // Its path goes to sessionBusArguments, and as a member it outlives the bus process that uses
    // it.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_watcher;
};

// Waits up to 10 s for the process to start and up to 30 s for a whole line of output; on failure
// it returns false and leaves firstLine untouched.
bool TestTrayHosts::start(QProcess& process, const QString& program, const QStringList& args,
                          QByteArray* firstLine) {
    process.start(program, args);
    if (!process.waitForStarted(10000) || !waitFor([&] { return process.canReadLine(); }, 30000)) {
        return false;
    }
    *firstLine = process.readLine().trimmed();
    return true;
}

void TestTrayHosts::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QStringList busArguments = korvanel::test::sessionBusArguments(m_dir.path());
    // An empty list means no arguments for a bus could be made.
    QVERIFY(!busArguments.isEmpty());
    QByteArray address;
    // The daemon's first line is taken as the address of the new bus.
    QVERIFY(start(m_bus, QStringLiteral("dbus-daemon"), busArguments, &address));
    // Before anything here connects to a session bus: this one is the session's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
    m_watcher.setProcessEnvironment(env);
    QByteArray ready;
    QVERIFY(start(m_watcher, QStringLiteral(KORVANEL_DESKTOP_SIM), {QStringLiteral("--watcher")},
                  &ready));
    QCOMPARE(ready, QByteArray("ready"));
}

void TestTrayHosts::cleanupTestCase() {
    // The watcher is ended before the bus it is connected to.
    for (QProcess* process : {&m_watcher, &m_bus}) {
        process->terminate();
        process->waitForFinished(10000);
    }
}

void TestTrayHosts::ownItemIsFoundInTheWatchersList() {
    TrayHosts hosts;
    QObject context;
    // Asks once and runs the event loop until the answer comes; nullopt means no answer within 30
    // s, telling a hang apart from a false.
    const auto listed = [&] {
        std::optional<bool> answer;
        hosts.askItemListed(&context, [&](bool value) { answer = value; });
        return waitFor([&] { return answer.has_value(); }, 30000) ? answer : std::nullopt;
    };
    // Calls RegisterStatusNotifierItem on the watcher from the given connection; true only for a
    // normal reply, false for an error reply.
    const auto registerItem = [](QDBusConnection bus, const QString& item) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                           QStringLiteral("/StatusNotifierWatcher"),
                                           QStringLiteral("org.kde.StatusNotifierWatcher"),
                                           QStringLiteral("RegisterStatusNotifierItem"));
        call.setArguments({item});
        return bus.call(call).type() == QDBusMessage::ReplyMessage;
    };
    // Nothing has been registered yet, so the list cannot hold our item.
    QCOMPARE(listed(), std::optional<bool>(false));

    // Another program's item, by the toolkit's kind of name, is not ours.
    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromLatin1(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("other"));
    // Has the toolkit's form of name, but with 1 where this process's PID would be, so it is not
    // ours.
    QVERIFY(other.registerService(QStringLiteral("org.kde.StatusNotifierItem-1-1")));
    QVERIFY(registerItem(other, QStringLiteral("org.kde.StatusNotifierItem-1-1")));
    // The same path as ours, sent from the other connection, must not count as ours.
    QVERIFY(registerItem(other, QStringLiteral("/StatusNotifierItem")));
    QCOMPARE(listed(), std::optional<bool>(false));

    // Ours, by the object's path on this connection, and by the toolkit's name for it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(registerItem(bus, QStringLiteral("/StatusNotifierItem")));
    QCOMPARE(listed(), std::optional<bool>(true));
    // The toolkit's form of name carrying this process's PID, registered on our own connection.
    const QString named =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    QVERIFY(bus.registerService(named));
    QVERIFY(registerItem(bus, named));
    QCOMPARE(listed(), std::optional<bool>(true));
    // Drops the named connection so it does not outlast the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

QTEST_MAIN(TestTrayHosts)
#include "tst_trayhosts.moc"
