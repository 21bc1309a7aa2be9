// The real executable as instance and as messenger, in a throw-away user's folders.
#include "testsupport.h"

#include <QSettings>
#include <QTest>

#include <csignal>

using namespace korvanel::test;

class TestInstanceEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownWordWithoutInstanceExits2();
    void messengerExitCodes();
    void cleanExitWritesSettingsAndLastLines();
    void everyEndOfSessionSignalExitsCleanly_data();
    void everyEndOfSessionSignalExitsCleanly();
    void loggingOffLeavesLogUntouched();
    void logRewriteStartsAfresh();
    void twoSimultaneousStartsGiveOneInstance();
    void killedInstanceLeavesNoObstacle();
};

void TestInstanceEndToEnd::knownWordWithoutInstanceExits2() {
    Sandbox box;
    for (const char* word : {"off", "on", "toggle", "about", "simulate", "stopsignal", "help"}) {
        QCOMPARE(box.runMessenger({QString::fromLatin1(word)}), 2);
    }
    QVERIFY(!QFile::exists(box.logFile()));
    QVERIFY(!QFile::exists(box.settingsFile()));
    QVERIFY(!box.instanceListening());
}

void TestInstanceEndToEnd::messengerExitCodes() {
    Sandbox box;
    auto instance = box.startInstance();
    QVERIFY(instance);
    QCOMPARE(box.runMessenger({QStringLiteral("ON")}), 1);
    QCOMPARE(box.runMessenger({QStringLiteral("Toggle")}), 1);
    QCOMPARE(box.runMessenger({QStringLiteral("help"), QStringLiteral("on")}), 0);
    QCOMPARE(box.runMessenger({QStringLiteral("bogus")}), 0);
    QCOMPARE(box.runMessenger({}), 0);
    QCOMPARE(instance->state(), QProcess::Running);
    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(instance->exitCode(), 0);
}

void TestInstanceEndToEnd::cleanExitWritesSettingsAndLastLines() {
    Sandbox box;
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(instance->exitCode(), 0);

    QSettings ini(box.settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.allKeys().size(), 13);
    ini.beginGroup(QStringLiteral("Signal"));
    QCOMPARE(ini.childKeys().size(), 9);
    ini.endGroup();
    QVERIFY(!ini.contains(QStringLiteral("Log rewrite")));
    QVERIFY(!ini.contains(QStringLiteral("Port")));
    QCOMPARE(ini.value(QStringLiteral("Signal/Detect Type")).toString(), QStringLiteral("0"));
    QCOMPARE(ini.value(QStringLiteral("Init String")).toString(), QStringLiteral("AT &F E0"));

    const QString log = QString::fromUtf8(box.readLog());
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    QVERIFY2(lines.first().startsWith(QStringLiteral("1[")), qPrintable(log));
    QVERIFY(lines.first().endsWith(QStringLiteral("] Программа запущена (Windows Unknown)")));
    QVERIFY(log.endsWith(QStringLiteral("] Программа выгружена\r\n\r\n")));
}

void TestInstanceEndToEnd::everyEndOfSessionSignalExitsCleanly_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestInstanceEndToEnd::everyEndOfSessionSignalExitsCleanly() {
    QFETCH(int, signo);
    Sandbox box;
    auto instance = box.startInstance();
    QVERIFY(instance);
    ::kill(static_cast<pid_t>(instance->processId()), signo);
    QVERIFY(instance->waitForFinished(30000));
    QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance->exitCode(), 0);
    QVERIFY(box.readLog().endsWith("] Программа выгружена\r\n\r\n"));
    QVERIFY(QFile::exists(box.settingsFile()));
}

void TestInstanceEndToEnd::loggingOffLeavesLogUntouched() {
    Sandbox box;
    box.writeSettings("[General]\nLogging=0\nLog%20rewrite=1\n");
    QFile old(box.logFile());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("2[old] kept\r\n");
    old.close();
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(box.readLog(), QByteArray("2[old] kept\r\n"));
    QSettings ini(box.settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Logging")).toString(), QStringLiteral("0"));
}

void TestInstanceEndToEnd::logRewriteStartsAfresh() {
    Sandbox box;
    box.writeSettings("[General]\nLog%20rewrite=1\n");
    QFile old(box.logFile());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("2[old] gone\r\n");
    old.close();
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(Sandbox::terminate(*instance));
    const QByteArray log = box.readLog();
    QVERIFY(!log.contains("gone"));
    QVERIFY(log.startsWith("1["));
    QSettings ini(box.settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Log rewrite")).toString(), QStringLiteral("1"));
}

void TestInstanceEndToEnd::twoSimultaneousStartsGiveOneInstance() {
    Sandbox box;
    QProcess a;
    QProcess b;
    for (QProcess* p : {&a, &b}) {
        p->setProcessEnvironment(box.environment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    a.start(box.executable(), {});
    b.start(box.executable(), {});
    QVERIFY(a.waitForStarted() && b.waitForStarted());
    // Exactly one of them ends at once with 0; the other stays as the instance.
    QVERIFY(waitFor(
        [&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
        20000));
    QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
    QProcess& instance = a.state() == QProcess::NotRunning ? b : a;
    QCOMPARE(ended.exitCode(), 0);
    QVERIFY(waitFor([&] { return box.instanceListening(); }));
    QTest::qWait(300);
    QCOMPARE(instance.state(), QProcess::Running);
    QVERIFY(Sandbox::terminate(instance));
    // Only the instance wrote a start line.
    QCOMPARE(box.readLog().count("Программа запущена"), 1);
}

void TestInstanceEndToEnd::killedInstanceLeavesNoObstacle() {
    Sandbox box;
    auto first = box.startInstance();
    QVERIFY(first);
    first->kill();
    QVERIFY(first->waitForFinished(5000));
    QVERIFY(!box.instanceListening());
    QCOMPARE(box.runMessenger({QStringLiteral("off")}), 2);
    auto second = box.startInstance();
    QVERIFY(second);
    QCOMPARE(box.runMessenger({QStringLiteral("off")}), 1);
    QVERIFY(Sandbox::terminate(*second));
}

QTEST_GUILESS_MAIN(TestInstanceEndToEnd)
#include "tst_instance_e2e.moc"
