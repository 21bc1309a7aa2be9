// SPDX-License-Identifier: GPL-3.0-or-later
// Every command word sent by a real second start to a real instance on the modem simulator.
#include "modemsimulator.h"
#include "testsupport.h"

#include <QTest>

#include <csignal>

using namespace korvanel::test;

namespace {

// The entries added since `before` entries were there.
QStringList eventsAfter(const Sandbox& box, qsizetype before) {
    // logEvents splits the log into entries, and mid drops the first `before` of them, so only
    // entries written after the mark was taken are compared.
    return logEvents(box.readLog()).mid(before);
}

void writeScript(const QString& path, const QString& marker) {
    // The script appends its arguments, joined by spaces, as one line to the marker file; the
    // marker path sits in single quotes so that a path with spaces reaches the shell whole.
    QVERIFY(writeExecutable(path, "#!/bin/sh\necho \"$@\" >> '" + marker.toUtf8() + "'\n"));
}

}  // namespace

class TestRemoteEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void switchWords();
    void simulateAndStopSignal();
    void stopSignalWithoutAnAlarm_data();
    void stopSignalWithoutAnAlarm();
    void aboutWaitsForTheWindowAndASecondReturnsAtOnce();
    void helpWithoutAHelpPage();
};

void TestRemoteEndToEnd::switchWords() {
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    auto instance = box.startInstance();
    QVERIFY(instance);
    // Waiting for the first "Ждем звонка" entry means the port is already open, so the entries
    // after each mark come only from the word sent.
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ждем звонка\r\n"); }));
    const QString opening = QStringLiteral("2 Открытие порта: ") + modem.portPath();

    qsizetype mark = logEvents(box.readLog()).size();
    // The switch words end the sender with code 1, and "on" while the port is open only logs the
    // request.
    QCOMPARE(box.runMessenger({QStringLiteral("on")}), 1);
    QCOMPARE(eventsAfter(box, mark), QStringList{QStringLiteral("2 Поступил запрос на включение")});

    // A second "off" with the port already closed still logs the same release line.
    for (int round = 0; round < 2; ++round) {  // "off" twice: the same two lines each time
        mark = logEvents(box.readLog()).size();
        QCOMPARE(box.runMessenger({QStringLiteral("OFF")}), 1);
        QCOMPARE(eventsAfter(box, mark),
                 (QStringList{QStringLiteral("2 Поступил запрос на выключение"),
                              QStringLiteral("2 Порт освобожден")}));
    }

    mark = logEvents(box.readLog()).size();
    // From the closed state, "toggle" reopens the port: the request, the opening entry with the
    // port's path, then waiting again; the mixed case of "Toggle" and "OFF" shows that words are
    // matched regardless of case.
    QCOMPARE(box.runMessenger({QStringLiteral("toggle")}), 1);
    QCOMPARE(eventsAfter(box, mark),
             (QStringList{QStringLiteral("2 Поступил запрос на переключение"), opening,
                          QStringLiteral("3 Ждем звонка")}));
    mark = logEvents(box.readLog()).size();
    QCOMPARE(box.runMessenger({QStringLiteral("Toggle")}), 1);
    QCOMPARE(eventsAfter(box, mark),
             (QStringList{QStringLiteral("2 Поступил запрос на переключение"),
                          QStringLiteral("2 Порт освобожден")}));
    QVERIFY(Sandbox::terminate(*instance));
}

void TestRemoteEndToEnd::simulateAndStopSignal() {
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    // Verbose logging is needed for the request entries to appear; the "quiet" row of
    // stopSignalWithoutAnAlarm shows the same request leaving no entry.
    box.setSetting(QStringLiteral("VerbousLog"), QStringLiteral("1"));
    // The test relies on the alarm still being on when the second "simulate" and "stopsignal"
    // arrive.
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    const QString calls = box.root() + QStringLiteral("/calls.txt");
    // Both script names contain a space, so their paths must reach the shell intact.
    const QString ringScript = box.root() + QStringLiteral("/on ring.sh");
    const QString answerScript = box.root() + QStringLiteral("/on answer.sh");
    writeScript(ringScript, calls);
    writeScript(answerScript, calls);
    QFile list(box.root() + QStringLiteral("/bin/exec.lst"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Each exec.lst entry is three CRLF lines: the script path, its arguments, then a number; the
    // test expects the entry marked 1 to run on the ring and the one marked 2 on the answer.
    list.write((ringScript + QStringLiteral("\r\nring \"a; b\"\r\n1\r\n") + answerScript +
                QStringLiteral("\r\nanswer $(id)\r\n2\r\n"))
                   .toUtf8());
    list.close();

    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ждем звонка\r\n"); }));
    // The port is closed first, so the simulated call below runs with no port at all.
    QCOMPARE(box.runMessenger({QStringLiteral("off")}), 1);

    // The alarm does not need the port.
    qsizetype mark = logEvents(box.readLog()).size();
    QCOMPARE(box.runMessenger({QStringLiteral("simulate")}), 0);
    QCOMPARE(eventsAfter(box, mark),
             (QStringList{QStringLiteral("2 Симуляция звонка"), QStringLiteral("4 Поступил звонок"),
                          QStringLiteral("2 Успешный запуск: ") + ringScript}));
    // The argument text `ring "a; b"` arrives as the single line "ring a; b": the semicolon did
    // not split the command.
    QVERIFY(waitFor([&] { return readFile(calls) == "ring a; b\n"; }));

    // A second call during the alarm only restarts its countdown.
    mark = logEvents(box.readLog()).size();
    QCOMPARE(box.runMessenger({QStringLiteral("simulate")}), 0);
    QCOMPARE(eventsAfter(box, mark), QStringList{QStringLiteral("2 Симуляция звонка")});

    mark = logEvents(box.readLog()).size();
    QCOMPARE(box.runMessenger({QStringLiteral("stopsignal")}), 0);
    QCOMPARE(eventsAfter(box, mark),
             (QStringList{QStringLiteral("2 Поступил запрос на прекращение сигнализации"),
                          QStringLiteral("2 Пользователь отреагировал на вызов"),
                          QStringLiteral("2 Успешный запуск: ") + answerScript}));
    // "$(id)" is appended as literal text, so it was not substituted by a shell.
    QVERIFY(waitFor([&] { return readFile(calls) == "ring a; b\nanswer $(id)\n"; }));
    QVERIFY(Sandbox::terminate(*instance));
}

void TestRemoteEndToEnd::stopSignalWithoutAnAlarm_data() {
    QTest::addColumn<QString>("verbose");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("verbose") << QStringLiteral("1")
                             << QStringList{QStringLiteral(
                                    "2 Поступил запрос на прекращение сигнализации")};
    QTest::newRow("quiet") << QStringLiteral("0") << QStringList{};
}

// There is no port and no alarm, yet "stopsignal" still ends the sender with code 0.
void TestRemoteEndToEnd::stopSignalWithoutAnAlarm() {
    QFETCH(QString, verbose);
    QFETCH(QStringList, expected);
    Sandbox box;
    box.useAbsentPort();
    box.setSetting(QStringLiteral("VerbousLog"), verbose);
    auto instance = box.startInstance();
    QVERIFY(instance);
    const qsizetype mark = logEvents(box.readLog()).size();
    QCOMPARE(box.runMessenger({QStringLiteral("stopsignal")}), 0);
    QCOMPARE(eventsAfter(box, mark), expected);
    QVERIFY(Sandbox::terminate(*instance));
}

void TestRemoteEndToEnd::aboutWaitsForTheWindowAndASecondReturnsAtOnce() {
    Sandbox box;
    box.useAbsentPort();
    auto instance = box.startInstance();
    QVERIFY(instance);
    // This sender is started by hand rather than through runMessenger, because runMessenger only
    // returns an exit code, while this test must watch the process go on running.
    QProcess first;
    first.setProcessEnvironment(box.environment());
    first.start(box.executable(), {QStringLiteral("about")});
    QVERIFY(first.waitForStarted());
    // The about window stays open, so the sender waits.
    QVERIFY(!first.waitForFinished(1000));
    // A second "about" finds the window open: nothing happens and it returns at once.
    QCOMPARE(box.runMessenger({QStringLiteral("About")}), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // Ending the session closes the window; the first sender then gets its answer.
    ::kill(static_cast<pid_t>(instance->processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(instance->waitForFinished(30000));
    QCOMPARE(instance->exitCode(), 0);
}

void TestRemoteEndToEnd::helpWithoutAHelpPage() {
    Sandbox box;
    box.useAbsentPort();
    auto instance = box.startInstance();
    QVERIFY(instance);
    QCOMPARE(box.runMessenger({QStringLiteral("HELP")}), 0);
    // A help page that cannot be found leaves the instance running.
    QCOMPARE(instance->state(), QProcess::Running);
    QVERIFY(Sandbox::terminate(*instance));
}

QTEST_GUILESS_MAIN(TestRemoteEndToEnd)
#include "tst_remote_e2e.moc"
