// The real executable as instance and as messenger, in a throw-away user's folders. The
// instance never opens a machine's serial port: it is given an absent port or the modem
// simulator's pseudo-terminal, and its port discovery looks at an empty folder.
#include "modemsimulator.h"
#include "platform/serialports.h"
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
    void listensOnSimulatorAndTakesARing();
    void vanishedModemIsTakenAgainWhenItReturns();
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
    box.useAbsentPort();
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
    // A clean account chooses from the system's ports, of which this one has none.
    QVERIFY(lines.at(1).startsWith(QStringLiteral("5[")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("] Нет доступных модемов")));
    QVERIFY(!log.contains(QStringLiteral("Открытие порта")));
    QVERIFY(lines.at(lines.size() - 4).endsWith(QStringLiteral("] Порт освобожден")));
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
    box.useAbsentPort();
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
    box.useAbsentPort();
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
    box.useAbsentPort();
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
    box.useAbsentPort();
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
    box.useAbsentPort();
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

void TestInstanceEndToEnd::listensOnSimulatorAndTakesARing() {
    ModemSimulator modem;
    QVERIFY(modem.isValid());
    Sandbox box;
    box.usePort(modem.portPath());
    auto instance = box.startInstance();
    QVERIFY(instance);
    const QByteArray opening = "] Открытие порта: " + modem.portPath().toUtf8() + "\r\n3[";
    QVERIFY2(waitFor([&] { return box.readLog().contains(opening); }), box.readLog().constData());
    QVERIFY(box.readLog().contains("] Ждем звонка\r\n"));
    QCOMPARE(modem.commands(), QList<QByteArray>{"AT &F E0"});

    modem.send("\r\nRING\r\n");
    QVERIFY(waitFor([&] { return box.readLog().contains("4["); }));
    QVERIFY(box.readLog().contains("] Поступил звонок\r\n"));

    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(instance->exitCode(), 0);
    const QString log = QString::fromUtf8(box.readLog());
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    QVERIFY2(lines.at(lines.size() - 4).startsWith(QStringLiteral("2[")), qPrintable(log));
    QVERIFY(lines.at(lines.size() - 4).endsWith(QStringLiteral("] Порт освобожден")));
    QVERIFY(lines.at(lines.size() - 3).endsWith(QStringLiteral("] Программа выгружена")));
    // The port is free again for anyone.
    QVERIFY(korvanel::platform::serialDeviceFree(modem.portPath()));
}

void TestInstanceEndToEnd::vanishedModemIsTakenAgainWhenItReturns() {
    Sandbox box;
    // The modem's stable name, as /dev/serial/by-id gives a USB modem.
    const QString link = box.root() + QStringLiteral("/modem-by-id");
    auto modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    box.usePort(link);
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ждем звонка\r\n"); }));
    modem->hangUp();
    QVERIFY(waitFor([&] { return box.readLog().contains("5["); }));
    QVERIFY(box.readLog().contains("] Связь с модемом потеряна, порт освобожден: " + link.toUtf8() +
                                   "\r\n"));

    // Still running, and waiting without spinning: a second costs next to no processor time.
    auto cpuTicks = [&] {
        const QList<QByteArray> fields =
            readFile(QStringLiteral("/proc/%1/stat").arg(instance->processId())).split(' ');
        return fields.size() > 15 ? fields[13].toLongLong() + fields[14].toLongLong() : -1;
    };
    const long long before = cpuTicks();
    QTest::qWait(1000);
    const long long spent = cpuTicks() - before;
    QVERIFY2(before >= 0 && spent < 20, qPrintable(QString::number(spent)));
    QCOMPARE(instance->state(), QProcess::Running);
    QCOMPARE(box.runMessenger({QStringLiteral("bogus")}), 0);

    // The modem comes back under its name: taken again with no command.
    const qsizetype lostAt = box.readLog().size();
    modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    QVERIFY2(waitFor([&] { return box.readLog().mid(lostAt).contains("] Ждем звонка\r\n"); }, 3000),
             box.readLog().mid(lostAt).constData());
    QVERIFY(box.readLog().mid(lostAt).contains("] Открытие порта: " + link.toUtf8() + "\r\n"));
    QCOMPARE(modem->commands(), QList<QByteArray>{"AT &F E0"});
    modem->send("\r\nRING\r\n");
    QVERIFY(waitFor([&] { return box.readLog().contains("] Поступил звонок\r\n"); }));

    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(box.readLog().count("Связь с модемом потеряна"), 1);
}

QTEST_GUILESS_MAIN(TestInstanceEndToEnd)
#include "tst_instance_e2e.moc"
