// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/tasks.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

using namespace korvanel;
using alarm::TaskList;
using alarm::TTaskRec;

Q_DECLARE_METATYPE(TaskList)

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestTasks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEntries_data();
    void readsEntries();
    void missingOrOddFileGivesEmptyList();
    void readsToTheEndFarBeyondRealLists();
    void hugeFileStopsAtTheBounds();
    void binaryFileLoads();
    void windows1251ListIsReadAndWrittenBackInTheLocaleSet();
    void writesThreeCrLfLinesPerEntry();
    void roundTripKeepsBlanksQuotesAndLetters();
    void lineBreakInsideAFieldIsRefused();
    void failedWriteKeepsTheOldFile();
    void readOnlyFolderKeepsTheOldFile();
};

void TestTasks::readsEntries_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TaskList>("expected");

    const TaskList two{{1, QStringLiteral("/usr/bin/a"), QStringLiteral("-x y")},
                       {2, QStringLiteral("/usr/bin/b"), QString()}};
    QTest::newRow("CR LF") << QByteArray("/usr/bin/a\r\n-x y\r\n1\r\n/usr/bin/b\r\n\r\n2\r\n")
                           << two;
    QTest::newRow("bare LF") << QByteArray("/usr/bin/a\n-x y\n1\n/usr/bin/b\n\n2\n") << two;
    QTest::newRow("no line end after the last action")
        << QByteArray("/usr/bin/a\n-x y\n1\n/usr/bin/b\n\n2") << two;
    QTest::newRow("empty file") << QByteArray() << TaskList{};
    QTest::newRow("low 8 bits") << QByteArray("p\nq\n257\nr\ns\n1000\nt\nu\n99999999999999999999\n")
                                << TaskList{{1, QStringLiteral("p"), QStringLiteral("q")},
                                            {232, QStringLiteral("r"), QStringLiteral("s")},
                                            {255, QStringLiteral("t"), QStringLiteral("u")}};
    QTest::newRow("empty line after the last entry")
        << QByteArray("p\r\nq\r\n1\r\n\r\n")
        << TaskList{{1, QStringLiteral("p"), QStringLiteral("q")}, {0, QString(), QString()}};
    QTest::newRow("cut short after the parameters")
        << QByteArray("p\nq\n1\nr\ns\n")
        << TaskList{{1, QStringLiteral("p"), QStringLiteral("q")},
                    {0, QStringLiteral("r"), QStringLiteral("s")}};
    QTest::newRow("cut short inside the path")
        << QByteArray("p\nq\n2\n/usr/bi")
        << TaskList{{2, QStringLiteral("p"), QStringLiteral("q")},
                    {0, QStringLiteral("/usr/bi"), QString()}};
    QTest::newRow("blanks and empty lines before the number, rest of line skipped")
        << QByteArray("p\nq\n\r\n  \t\n   2  and more 7\nr\ns\n1\n")
        << TaskList{{2, QStringLiteral("p"), QStringLiteral("q")},
                    {1, QStringLiteral("r"), QStringLiteral("s")}};
    QTest::newRow("no number gives 0 and reading goes on")
        << QByteArray("p\nq\none\nr\ns\n1x\nt\nu\n-1\nv\nw\n2\n")
        << TaskList{{0, QStringLiteral("p"), QStringLiteral("q")},
                    {0, QStringLiteral("r"), QStringLiteral("s")},
                    {0, QStringLiteral("t"), QStringLiteral("u")},
                    {2, QStringLiteral("v"), QStringLiteral("w")}};
    QTest::newRow("blanks inside path and parameters are kept")
        << QByteArray("  /opt/My Tools/dial \n \"a b\"  'c' \n1\n")
        << TaskList{{1, QStringLiteral("  /opt/My Tools/dial "), QStringLiteral(" \"a b\"  'c' ")}};
    QTest::newRow("Cyrillic") << QByteArray("/home/user/Звонок.sh\nкто звонит\n1\n")
                              << TaskList{{1, QStringLiteral("/home/user/Звонок.sh"),
                                           QStringLiteral("кто звонит")}};
}

void TestTasks::readsEntries() {
    QFETCH(QByteArray, text);
    QFETCH(TaskList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QVERIFY(writeBytes(path, text));
    QCOMPARE(alarm::loadTaskFile(path).tasks, expected);
}

void TestTasks::missingOrOddFileGivesEmptyList() {
    QTemporaryDir dir;
    QVERIFY(alarm::loadTaskFile(dir.filePath(QStringLiteral("exec.lst"))).tasks.isEmpty());
    // A folder, and a FIFO nobody writes to (opening it for reading would block).
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.lst")));
    QVERIFY(alarm::loadTaskFile(dir.filePath(QStringLiteral("folder.lst"))).tasks.isEmpty());
    const QString fifo = dir.filePath(QStringLiteral("fifo.lst"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(alarm::loadTaskFile(fifo).tasks.isEmpty());
}

void TestTasks::readsToTheEndFarBeyondRealLists() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QByteArray many;
    for (int i = 0; i < alarm::kTaskFileMaxEntries; ++i) {
        many +=
            "/usr/bin/p" + QByteArray::number(i) + "\r\n\r\n" + QByteArray::number(i % 3) + "\r\n";
    }
    QVERIFY(writeBytes(path, many));
    alarm::TaskFile file = alarm::loadTaskFile(path);
    QCOMPARE(file.tasks.size(), alarm::kTaskFileMaxEntries);
    QVERIFY(!file.cut);
    QCOMPARE(file.tasks.last(),
             (TTaskRec{quint8((alarm::kTaskFileMaxEntries - 1) % 3),
                       QStringLiteral("/usr/bin/p%1").arg(alarm::kTaskFileMaxEntries - 1),
                       {}}));

    // One entry more meets the bound, which is said.
    QVERIFY(writeBytes(path, many + "/usr/bin/last\r\n\r\n1\r\n"));
    file = alarm::loadTaskFile(path);
    QCOMPARE(file.tasks.size(), alarm::kTaskFileMaxEntries);
    QVERIFY(file.cut);
}

void TestTasks::hugeFileStopsAtTheBounds() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    const alarm::TaskFileBounds bounds{64 * 1024, 1000};

    QByteArray many;
    for (int i = 0; i < 3000; ++i) {
        many += "/p" + QByteArray::number(i) + "\n\n1\n";
    }
    QVERIFY(writeBytes(path, many));
    alarm::TaskFile file = alarm::loadTaskFile(path, bounds);
    QCOMPARE(file.tasks.size(), bounds.maxEntries);
    QCOMPARE(file.tasks.last().Path, QStringLiteral("/p%1").arg(bounds.maxEntries - 1));
    QVERIFY(file.cut);

    // Few long entries past the byte bound: the entry cut by the bound is dropped, so no
    // entry is ever started with a truncated path.
    const QByteArray longPath = "/usr/bin/" + QByteArray(1000, 'x');
    QByteArray big;
    while (big.size() < 3 * bounds.maxBytes) {
        big += longPath + "\n-v\n1\n";
    }
    QVERIFY(writeBytes(path, big));
    file = alarm::loadTaskFile(path, bounds);
    QVERIFY(file.cut);
    QCOMPARE(file.tasks.size(), bounds.maxBytes / (longPath.size() + 6));
    for (const TTaskRec& task : file.tasks) {
        QCOMPARE(task, (TTaskRec{1, QString::fromLatin1(longPath), QStringLiteral("-v")}));
    }

    // Where the bound falls inside an entry, that entry is dropped, however far it got.
    const TaskList first{{1, QStringLiteral("p"), QStringLiteral("q")}};
    QCOMPARE(alarm::parseTaskList("p\nq\n1\nr\ns\n12", false), first);
    QCOMPARE(alarm::parseTaskList("p\nq\n1\nr\ns\n", false), first);
    QCOMPARE(alarm::parseTaskList("p\nq\n1\nr\n", false), first);
    QCOMPARE(alarm::parseTaskList("p\nq\n1\n/usr/b", false), first);
}

void TestTasks::binaryFileLoads() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    const alarm::TaskFileBounds bounds{256 * 1024, alarm::kTaskFileMaxEntries};
    QByteArray junk(2 * bounds.maxBytes + 17, '\0');
    quint32 state = 12345;
    for (char& c : junk) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    QVERIFY(writeBytes(path, junk));
    const alarm::TaskFile file = alarm::loadTaskFile(path, bounds);
    QVERIFY(file.cut);
    qsizetype chars = 0;
    for (const TTaskRec& task : file.tasks) {
        chars += task.Path.size() + task.Params.size();
    }
    QVERIFY(chars <= bounds.maxBytes);
}

void TestTasks::windows1251ListIsReadAndWrittenBackInTheLocaleSet() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    // "C:\Программы\звонок.exe", "кто звонит", 1 in the original platform's code page.
    const QByteArray cp1251 =
        "C:\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\\\xe7\xe2\xee\xed\xee\xea.exe\r\n"
        "\xea\xf2\xee \xe7\xe2\xee\xed\xe8\xf2\r\n1\r\n";
    QVERIFY(writeBytes(path, cp1251));
    const TaskList expected{
        {1, QStringLiteral("C:\\Программы\\звонок.exe"), QStringLiteral("кто звонит")}};
    alarm::TaskFile file = alarm::loadTaskFile(path);
    QVERIFY(file.windows1251);
    QCOMPARE(file.tasks, expected);
    // The editor's next save writes the locale's set, which reads back as it is.
    QVERIFY(alarm::writeTaskFile(path, file.tasks));
    QCOMPARE(test::readFile(path), alarm::formatTaskList(expected));
    QVERIFY(test::readFile(path).contains("\xd0\x9f\xd1\x80\xd0\xbe"));  // "Про" in UTF-8
    file = alarm::loadTaskFile(path);
    QVERIFY(!file.windows1251);
    QCOMPARE(file.tasks, expected);

    // Bytes invalid in both sets (0x98 is unassigned in windows-1251) keep the locale's
    // reading, with replacement characters, rather than a wrong guess.
    QVERIFY(writeBytes(path, "/usr/bin/\xe7\x98z\r\n\r\n1\r\n"));
    file = alarm::loadTaskFile(path);
    QVERIFY(!file.windows1251);
    QCOMPARE(file.tasks.size(), 1);
    QVERIFY(file.tasks.first().Path.contains(QChar::ReplacementCharacter));
}

void TestTasks::writesThreeCrLfLinesPerEntry() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    const TaskList tasks{{2, QStringLiteral("/usr/bin/first"), QStringLiteral("--now")},
                         {1, QStringLiteral("/usr/bin/second"), QString()}};
    QString error;
    QVERIFY2(alarm::writeTaskFile(path, tasks, &error), qPrintable(error));
    QCOMPARE(test::readFile(path), QByteArray("/usr/bin/first\r\n--now\r\n2\r\n"
                                              "/usr/bin/second\r\n\r\n1\r\n"));
    QVERIFY(alarm::writeTaskFile(path, {}, &error));
    QVERIFY(QFile::exists(path));
    QCOMPARE(test::readFile(path), QByteArray());
}

void TestTasks::roundTripKeepsBlanksQuotesAndLetters() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    const TaskList tasks{
        {1, QStringLiteral("  /home/Иван/Мои программы/звонок.sh "),
         QStringLiteral(" \"кто звонит\" 'a b' \\ $(id) ")},
        {2, QStringLiteral("/usr/bin/dial"), QString()},
        {1, QStringLiteral("https://example.org/?a=1&b=\"2\""), QStringLiteral("   ")},
        {255, QString(), QString()},
    };
    QVERIFY(alarm::writeTaskFile(path, tasks));
    QCOMPARE(alarm::loadTaskFile(path).tasks, tasks);
}

void TestTasks::lineBreakInsideAFieldIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QVERIFY(writeBytes(path, "old\n\n1\n"));
    for (const TaskList& bad :
         {TaskList{{1, QStringLiteral("/usr/bin/a"), QStringLiteral("x\n/usr/bin/b\n1")}},
          TaskList{{1, QStringLiteral("/usr/bin/a\r"), QString()}}}) {
        QString error;
        QVERIFY(!alarm::writeTaskFile(path, bad, &error));
        QVERIFY(error.contains(QStringLiteral("перевод строки")));
        QCOMPARE(test::readFile(path), QByteArray("old\n\n1\n"));
    }
}

void TestTasks::failedWriteKeepsTheOldFile() {
    // A full disk, made real with a file size limit (it binds root too).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QVERIFY(writeBytes(path, "old\n\n1\n"));
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = alarm::writeTaskFile(
        path, {{1, QStringLiteral("/usr/bin/") + QString(100, QLatin1Char('n')), QString()}},
        &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!written);
    QVERIFY(error.contains(path));
    QCOMPARE(test::readFile(path), QByteArray("old\n\n1\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("exec.lst")});
}

void TestTasks::readOnlyFolderKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QVERIFY(writeBytes(path, "old\n\n1\n"));
    QString error;
    QVERIFY(!alarm::writeTaskFile(dir.filePath(QStringLiteral("exec.lst/exec.lst")),
                                  {{1, QStringLiteral("/bin/x"), QString()}}, &error));
    QVERIFY(!error.isEmpty());
    if (::geteuid() == 0) {
        QSKIP("root writes into read-only folders");
    }
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    error.clear();
    const bool written =
        alarm::writeTaskFile(path, {{1, QStringLiteral("/bin/x"), QString()}}, &error);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QVERIFY(error.contains(path));
    QCOMPARE(test::readFile(path), QByteArray("old\n\n1\n"));
}

QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
