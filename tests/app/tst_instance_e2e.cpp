// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable as instance and as messenger, in a throw-away user's folders. The
// instance never opens a machine's serial port: it is given an absent port or the modem
// simulator's pseudo-terminal, and its port discovery looks at an empty folder.
#include "modemsimulator.h"
#include "platform/serialports.h"
#include "testsupport.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace korvanel::test;

class TestInstanceEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownWordWithoutInstanceExits2();
    void messengerExitCodes();
    void cleanExitWritesSettingsAndLastLines();
    void everyEndOfSessionSignalExitsCleanly_data();
    void everyEndOfSessionSignalExitsCleanly();
    void endRequestedWhileItStartsIsCarriedOutCleanly();
    void loggingOffLeavesLogUntouched();
    void logRewriteStartsAfresh();
    void twoSimultaneousStartsGiveOneInstance();
    void killedInstanceLeavesNoObstacle();
    void listensOnSimulatorAndTakesARing();
    void vanishedModemIsTakenAgainWhenItReturns();
    void endOfSessionDuringTheStartUpBox();
    void commandDuringTheStartUpBoxIsNotAnsweredUnhandled();
    void foreignFallbackFolderDoesNotStopTheStart();
    void commandWithoutADisplayReachesTheInstance();
};

namespace {

// Starts the instance with real message boxes (offscreen) and waits until it listens.
std::unique_ptr<QProcess> startWithRealBoxes(Sandbox& box) {
    box.setEnv(QStringLiteral("KORVANEL_MESSAGE_BOXES"), QStringLiteral("real"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(box.environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(box.executable(), {});
    if (!process->waitForStarted(10000) ||
        !waitFor(
            [&] { return box.instanceListening() && box.readLog().contains("Программа запущена"); },
            20000)) {
        process->kill();
        process->waitForFinished(5000);
        return nullptr;
    }
    // The start-up goes on to the box about the missing serial ports (the sandbox's machine
    // shows none) and waits there for the user. Whether the box is up yet or about to come,
    // the start-up is not over, so what a test sends from here on meets it.
    return process;
}

}  // namespace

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

void TestInstanceEndToEnd::endRequestedWhileItStartsIsCarriedOutCleanly() {
    Sandbox box;
    box.useAbsentPort();
    QProcess instance;
    instance.setProcessEnvironment(box.environment());
    instance.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    instance.start(box.executable(), {});
    QVERIFY(instance.waitForStarted(10000));
    // As soon as it can be reached, long before it has loaded its toolkit.
    QVERIFY(waitFor([&] { return box.instanceListening(); }, 30000));
    ::kill(static_cast<pid_t>(instance.processId()), SIGTERM);
    QVERIFY(instance.waitForFinished(30000));
    QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance.exitCode(), 0);
    QVERIFY(box.readLog().endsWith("] Программа выгружена\r\n\r\n"));
    QVERIFY(QFile::exists(box.settingsFile()));
    QVERIFY(!box.instanceListening());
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
    // Its start-up is over once it answers a word it does not know; only then is the end
    // of the session heard (a signal in the first moments of a start ends it at once).
    QCOMPARE(box.runMessenger({QStringLiteral("bogus")}), 0);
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
    QVERIFY(first->waitForFinished(30000));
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
    QVERIFY2(waitFor([&] { return box.readLog().mid(lostAt).contains("] Ждем звонка\r\n"); }),
             box.readLog().mid(lostAt).constData());
    QVERIFY(box.readLog().mid(lostAt).contains("] Открытие порта: " + link.toUtf8() + "\r\n"));
    QCOMPARE(modem->commands(), QList<QByteArray>{"AT &F E0"});
    modem->send("\r\nRING\r\n");
    QVERIFY(waitFor([&] { return box.readLog().contains("] Поступил звонок\r\n"); }));

    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(box.readLog().count("Связь с модемом потеряна"), 1);
}

void TestInstanceEndToEnd::endOfSessionDuringTheStartUpBox() {
    Sandbox box;  // default settings: ports chosen from the system's, which has none
    auto instance = startWithRealBoxes(box);
    QVERIFY(instance);
    QCOMPARE(instance->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(instance->processId()), SIGTERM);
    QVERIFY(instance->waitForFinished(30000));
    QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance->exitCode(), 0);
    QVERIFY2(box.readLog().endsWith("] Программа выгружена\r\n\r\n"), box.readLog().constData());
    QSettings ini(box.settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.allKeys().size(), 13);
}

void TestInstanceEndToEnd::commandDuringTheStartUpBoxIsNotAnsweredUnhandled() {
    Sandbox box;
    auto instance = startWithRealBoxes(box);
    QVERIFY(instance);
    QProcess messenger;
    messenger.setProcessEnvironment(box.environment());
    messenger.start(box.executable(), {QStringLiteral("simulate")});
    QVERIFY(messenger.waitForStarted());
    // Nobody can handle it while the box is up, so nobody says it was done.
    QVERIFY(!messenger.waitForFinished(1000));
    QVERIFY(!box.readLog().contains("Симуляция звонка"));
    ::kill(static_cast<pid_t>(instance->processId()), SIGTERM);
    QVERIFY(instance->waitForFinished(30000));
    QVERIFY(messenger.waitForFinished(30000));
    // The instance ended before it could handle the word: as if none had run.
    QCOMPARE(messenger.exitCode(), 2);
    QVERIFY(!box.readLog().contains("Симуляция звонка"));
}

void TestInstanceEndToEnd::foreignFallbackFolderDoesNotStopTheStart() {
    if (getuid() != 0) {
        QSKIP("needs root to make a folder of another user");
    }
    Sandbox box;
    box.useAbsentPort();
    QProcessEnvironment env = box.environment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString tmp = box.root() + QStringLiteral("/tmp");
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // Another local user made the usual fallback first.
    const QString usual = tmp + QStringLiteral("/korvanel-%1").arg(getuid());
    QVERIFY(QDir().mkpath(usual));
    QCOMPARE(::chown(QFile::encodeName(usual).constData(), 65534, 65534), 0);

    QProcess instance;
    instance.setProcessEnvironment(env);
    instance.start(box.executable(), {});
    QVERIFY(instance.waitForStarted());
    auto messenger = [&](const QString& word) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(box.executable(), {word});
        return process.waitForFinished(30000) ? process.exitCode() : -1;
    };
    // It starts all the same and takes the switch word.
    QVERIFY(waitFor([&] { return box.readLog().contains("Программа запущена"); }));
    QVERIFY(waitFor([&] { return messenger(QStringLiteral("toggle")) == 1; }));
    ::kill(static_cast<pid_t>(instance.processId()), SIGTERM);
    QVERIFY(instance.waitForFinished(30000));
    const QString said = QString::fromLocal8Bit(instance.readAllStandardError());
    QVERIFY2(said.contains(usual + QStringLiteral(" belongs to another user")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("the instance channel is in ") + box.root() +
                           QStringLiteral("/home/.cache/korvanel")),
             qPrintable(said));
}

void TestInstanceEndToEnd::commandWithoutADisplayReachesTheInstance() {
    Sandbox box;
    box.useAbsentPort();
    // The instance of a desktop on display :91 (drawn offscreen all the same).
    QProcessEnvironment desktop = box.environment();
    desktop.insert(QStringLiteral("DISPLAY"), QStringLiteral(":91"));
    QProcess instance;
    instance.setProcessEnvironment(desktop);
    instance.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    instance.start(box.executable(), {});
    QVERIFY(instance.waitForStarted());
    QVERIFY(waitFor([&] { return box.instanceListening(); }));
    // From a terminal without a display (ssh, cron): the user's one instance takes it.
    QCOMPARE(box.runMessenger({QStringLiteral("toggle")}), 1);
    QVERIFY(waitFor([&] { return box.readLog().contains("Поступил запрос на переключение"); }));
    QVERIFY(Sandbox::terminate(instance));
}

QTEST_GUILESS_MAIN(TestInstanceEndToEnd)
#include "tst_instance_e2e.moc"
