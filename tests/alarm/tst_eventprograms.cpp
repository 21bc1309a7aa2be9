// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/eventprograms.h"
#include "platform/shell.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using alarm::TaskList;

namespace {

// Records every call in one list, so that the order of port release, starts and log lines
// can be checked. Starts are answered from a table (path -> result), or by the real
// starter when `realStarts` is set.
class RecordingHost : public alarm::EventProgramsHost {
public:
    // Whether the host holds the port; SwitchPort overwrites it, so tests can check afterwards
    // whether RunTasks released the port.
    bool listening = true;
    // Answer of FreePort(). The data rows show RunTasks releasing the port only when this and
    // `listening` are both true.
    bool freePort = false;
    // When false, RunTasks is expected to write no log line at all, for success or failure (see
    // quietWithoutVerboseLog).
    bool verboseLog = true;
    // When true, starts go to the base class's ShellExecute and real programs run; the `results`
    // table is then ignored.
    bool realStarts = false;
    // Result for each started path; a path not in the table gets platform::kStartOk.
    QHash<QString, int> results;
    // Every SwitchPort, log line and start, as text in call order; tests compare the whole list,
    // so both order and count are checked.
    QStringList calls;

    // Returned by Caller(); the real-start tests set it to check what reaches the program's
    // arguments and environment.
    alarm::CallerContext caller;

    alarm::CallerContext Caller() const override { return caller; }
    bool Listening() const override { return listening; }
    bool FreePort() const override { return freePort; }
    bool VerboseLog() const override { return verboseLog; }
    // Both flags are formatted as 0 or 1, as in the expected "SwitchPort(0, 1)" lines.
    void SwitchPort(bool occupy, bool report) override {
        calls << QStringLiteral("SwitchPort(%1, %2)").arg(occupy).arg(report);
        // Keeps `listening` in step, so a later check of `listening` shows whether the port was
        // released.
        listening = occupy;
    }
    void WriteLog(const QString& text, int level, bool showIfNoLog) override {
        // Every log line RunTasks writes is expected to pass showIfNoLog as false; a failed
        // QVERIFY here returns before the line is recorded, and the test fails.
        QVERIFY(!showIfNoLog);
        calls << QStringLiteral("log %1: %2").arg(level).arg(text);
    }
    int ShellExecute(const QString& path, const QString& params,
                     const platform::ShellOptions& options) override {
        // Recorded before the start, so a start that fails still shows up in `calls`, ahead of its
        // log line.
        calls << QStringLiteral("start %1 [%2]").arg(path, params);
        if (realStarts) {
            // Starts the program for real and returns the starter's result code, which then drives
            // the same log lines as the table does.
            return EventProgramsHost::ShellExecute(path, params, options);
        }
        // Paths not listed start successfully, so most tests list only the failures they need.
        return results.value(path, platform::kStartOk);
    }
};

}  // namespace

class TestEventPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyListDoesNothing();
    void startsTheActionsEntriesInOrder();
    void portIsReleasedOnceBeforeAnyStart_data();
    void portIsReleasedOnceBeforeAnyStart();
    void logLinesByResult_data();
    void logLinesByResult();
    void quietWithoutVerboseLog();
    void callerReachesEveryProgram();
    void callerActionKeepsThePort();
    void realProgramsAndFailuresInOneRun();
};

// Even with the port held and FreePort on, an empty list switches no port and logs nothing;
// compare the data row where a non-empty list with no entry of the action still releases the port.
void TestEventPrograms::emptyListDoesNothing() {
    RecordingHost host;
    host.freePort = true;
    alarm::RunTasks({}, 1, host);
    QVERIFY(host.calls.isEmpty());
    QVERIFY(host.listening);
}

void TestEventPrograms::startsTheActionsEntriesInOrder() {
    // Actions 1, 2, 0 and 7 are mixed. For action 1 only a, c and a start, in list order, and the
    // repeated entry starts twice; for action 2 only b starts.
    const TaskList tasks{{1, "/bin/a", "-1"}, {2, "/bin/b", ""},   {1, "/bin/c", ""},
                         {0, "/bin/d", ""},   {1, "/bin/a", "-1"}, {7, "/bin/e", ""}};
    RecordingHost host;
    // With verbose logging off, `calls` holds only the starts.
    host.verboseLog = false;
    alarm::RunTasks(tasks, 1, host);
    QCOMPARE(host.calls,
             (QStringList{"start /bin/a [-1]", "start /bin/c []", "start /bin/a [-1]"}));
    host.calls.clear();
    alarm::RunTasks(tasks, 2, host);
    QCOMPARE(host.calls, QStringList{"start /bin/b []"});
}

// Columns: the host's FreePort and port state, the action run, and the exact calls expected for
// the two action-1 entries a and b.
void TestEventPrograms::portIsReleasedOnceBeforeAnyStart_data() {
    QTest::addColumn<bool>("freePort");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("calls");
    // Each successful start is followed by its level-2 log line, which tells the program's path.
    const QStringList starts{"start /bin/a []", "log 2: Успешный запуск: /bin/a", "start /bin/b []",
                             "log 2: Успешный запуск: /bin/b"};
    // The port is released once, with report set, and before the first start, not once per entry.
    QTest::newRow("held and FreePort")
        << true << true << 1 << QStringList{"SwitchPort(0, 1)"} + starts;
    // Action 2 matches neither entry, yet the port is still released: the release does not wait
    // for a matching entry.
    QTest::newRow("no entry of the action still releases")
        << true << true << 2 << QStringList{"SwitchPort(0, 1)"};
    // The port is not held, so nothing is released and the starts follow at once.
    QTest::newRow("port not held") << true << false << 1 << starts;
    QTest::newRow("FreePort off") << false << true << 1 << starts;
}

void TestEventPrograms::portIsReleasedOnceBeforeAnyStart() {
    QFETCH(bool, freePort);
    QFETCH(bool, listening);
    QFETCH(int, action);
    QFETCH(QStringList, calls);
    RecordingHost host;
    host.freePort = freePort;
    host.listening = listening;
    // The action column is an int because QTest data needs a registered type; it is narrowed to
    // the quint8 that RunTasks takes.
    alarm::RunTasks({{1, "/bin/a", ""}, {1, "/bin/b", ""}}, static_cast<quint8>(action), host);
    QCOMPARE(host.calls, calls);
}

// Result codes above 32 count as success and log at level 2. 32 and below log at level 5 with
// their own text, and some of those texts omit the path.
void TestEventPrograms::logLinesByResult_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("line");
    // 33 is the smallest result that counts as success.
    QTest::newRow("success") << "/usr/bin/dial" << 33 << "log 2: Успешный запуск: /usr/bin/dial";
    QTest::newRow("any result above 32")
        << "/usr/bin/dial" << 4711 << "log 2: Успешный запуск: /usr/bin/dial";
    QTest::newRow("0") << "/usr/bin/dial" << 0
                       << "log 5: Недостаточно памяти для запуска программы";
    QTest::newRow("2") << "C:\\Tools\\dial.exe" << 2
                       << "log 5: Файл не найден: C:\\Tools\\dial.exe";
    // Code 3 logs only the folder part of the path: everything up to and including the last
    // backslash, slash or colon. For example, "C:dial.exe" gives "C:", and a bare name gives an
    // empty string.
    QTest::newRow("3 backslash") << "C:\\Tools\\dial.exe" << 3
                                 << "log 5: Путь не найден: C:\\Tools\\";
    QTest::newRow("3 slash") << "/opt/мои программы/dial" << 3
                             << "log 5: Путь не найден: /opt/мои программы/";
    QTest::newRow("3 colon") << "C:dial.exe" << 3 << "log 5: Путь не найден: C:";
    QTest::newRow("3 bare name") << "dial" << 3 << "log 5: Путь не найден: ";
    QTest::newRow("11") << "/tmp/junk" << 11 << "log 5: Неправильный формат программы: /tmp/junk";
    QTest::newRow("5") << "/tmp/x" << 5
                       << "log 5: Не удалось запустить программу (код 5, доступ запрещен): /tmp/x";
    QTest::newRow("13") << "/tmp/x" << 13
                        << "log 5: Не удалось запустить программу (код 13, неверная строка "
                           "параметров): /tmp/x";
    QTest::newRow("31") << "/tmp/x.odt" << 31
                        << "log 5: Не удалось запустить программу (код 31, нет программы для "
                           "открытия): /tmp/x.odt";
    // 32 is not a success. It has no text of its own, only the code.
    QTest::newRow("32") << "/tmp/x" << 32
                        << "log 5: Не удалось запустить программу (код 32): /tmp/x";
}

void TestEventPrograms::logLinesByResult() {
    QFETCH(QString, path);
    QFETCH(int, result);
    QFETCH(QString, line);
    RecordingHost host;
    host.results.insert(path, result);
    alarm::RunTasks({{1, path, ""}}, 1, host);
    QCOMPARE(host.calls, (QStringList{QStringLiteral("start %1 []").arg(path), line}));
}

// With verbose logging off a failed start logs nothing, and it does not stop the entries after it.
void TestEventPrograms::quietWithoutVerboseLog() {
    RecordingHost host;
    host.verboseLog = false;
    host.results.insert("/bin/bad", platform::kStartFileNotFound);
    alarm::RunTasks({{1, "/bin/bad", ""}, {1, "/bin/good", ""}}, 1, host);
    QCOMPARE(host.calls, (QStringList{"start /bin/bad []", "start /bin/good []"}));
}

// Real starts from one run: a missing file, a program with a Cyrillic name given one argument, and
// a path whose folder does not exist. Each failure gets its own message, and the run goes on past
// it.
void TestEventPrograms::realProgramsAndFailuresInOneRun() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("звонок"));
    // The script appends its arguments to calls.txt next to itself, so the file shows that it ran
    // and what it received.
    QVERIFY(test::writeExecutable(program,
                                  "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/calls.txt\"\n"));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString noFolder = dir.filePath(QStringLiteral("no folder/dial"));

    RecordingHost host;
    host.realStarts = true;
    alarm::RunTasks({{1, missing, ""}, {1, program, "first"}, {1, noFolder, ""}}, 1, host);
    QCOMPARE(host.calls,
             (QStringList{"start " + missing + " []", "log 5: Файл не найден: " + missing,
                          "start " + program + " [first]", "log 2: Успешный запуск: " + program,
                          "start " + noFolder + " []",
                          "log 5: Путь не найден: " + dir.filePath("no folder/")}));
    const QString calls = dir.filePath(QStringLiteral("calls.txt"));
    // Polled rather than read once, since the check does not assume the started program has
    // finished when RunTasks returns.
    QVERIFY(test::waitFor([&calls] { return test::readFile(calls) == "first\n"; }));
}

// Shows how placeholders in the parameters and the caller's data reach a real program.
void TestEventPrograms::callerReachesEveryProgram() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("caller"));
    // One argument a line, then the caller's variables.
    QVERIFY(test::writeExecutable(
        program,
        "#!/bin/sh\nout=\"$(dirname \"$0\")/seen.txt\"\nfor a in \"$@\"; do printf '%s\\n' "
        "\"$a\" >> \"$out\"; done\nprintf '%s|%s|%s|%s\\n' \"$KORVANEL_NUMBER\" \"$KORVANEL_NAME\" "
        "\"$KORVANEL_DATE\" \"$KORVANEL_TIME\" >> \"$out\"\n"));

    RecordingHost host;
    host.realStarts = true;
    // A name with blanks and shell words stays one argument, and runs nothing.
    host.caller = {QStringLiteral("84955551234"), QStringLiteral("IVANOV I $(id)"),
                   QStringLiteral("1015"), QStringLiteral("1310")};
    // The parameters are split into words before %NUMBER% and %NAME% are put in, so the name with
    // blanks and "$(id)" stays one argument, and "x%NUMBER%y" becomes "x84955551234y". Four
    // argument lines plus the variable line make five.
    alarm::RunTasks({{3, program, "--from %NUMBER% %NAME% x%NUMBER%y"}}, 3, host);
    const QString seen = dir.filePath(QStringLiteral("seen.txt"));
    QVERIFY(test::waitFor([&] { return test::readFile(seen).count('\n') == 5; }));
    QCOMPARE(test::readFile(seen), QByteArray("--from\n84955551234\nIVANOV I $(id)\n"
                                              "x84955551234y\n"
                                              "84955551234|IVANOV I $(id)|1015|1310\n"));

    // Nobody known: the variables are there, empty, and the placeholders go away.
    QFile::remove(seen);
    host.caller = {};
    // With no caller, "%NUMBER%" becomes a single empty argument: the script prints one empty
    // line, then "|||" for the four empty variables.
    alarm::RunTasks({{1, program, "%NUMBER%"}}, 1, host);
    QVERIFY(test::waitFor([&] { return test::readFile(seen).count('\n') == 2; }));
    QCOMPARE(test::readFile(seen), QByteArray("\n|||\n"));
}

// Action 3 with the port held and FreePort on: the entry starts, but no SwitchPort call is made
// and the port stays held, unlike action 1 in portIsReleasedOnceBeforeAnyStart.
void TestEventPrograms::callerActionKeepsThePort() {
    RecordingHost host;
    host.freePort = true;
    // The number may come before the rings it belongs to: the port stays for them.
    alarm::RunTasks({{3, "/bin/known", ""}}, 3, host);
    QCOMPARE(host.calls,
             (QStringList{"start /bin/known []", "log 2: Успешный запуск: /bin/known"}));
    QVERIFY(host.listening);
}

QTEST_GUILESS_MAIN(TestEventPrograms)
#include "tst_eventprograms.moc"
