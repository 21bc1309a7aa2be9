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

// Lets TaskList be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(TaskList)

namespace {

// Writes the bytes as they are, with no text conversion, so each test sets the exact encoding and
// line ends. It is true only when the file opens and every byte is written.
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
    void eachEntryIsDecodedByItself();
    void pathAndParametersAreDecodedEachByItself();
    void unchangedEntriesKeepTheirBytes();
    void editsMergeIntoTheListAsItIsNow_data();
    void editsMergeIntoTheListAsItIsNow();
    void entryCutShortIsWholeBeforeAnother();
    void cutListKeepsTheRestOnSave();
    void writesThreeCrLfLinesPerEntry();
    void roundTripKeepsBlanksQuotesAndLetters();
    void lineBreakInsideAFieldIsRefused();
    void failedWriteKeepsTheOldFile();
    void readOnlyFolderKeepsTheOldFile();
};

// Each entry is three lines: path, parameters, action number. The rows cover both line ends and
// every way the text can end or go wrong.
void TestTasks::readsEntries_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TaskList>("expected");

    const TaskList two{{1, QStringLiteral("/usr/bin/a"), QStringLiteral("-x y")},
                       {2, QStringLiteral("/usr/bin/b"), QString()}};
    // The same two entries are read from CR LF and from bare LF, and the second entry's empty
    // parameter line gives an empty string.
    QTest::newRow("CR LF") << QByteArray("/usr/bin/a\r\n-x y\r\n1\r\n/usr/bin/b\r\n\r\n2\r\n")
                           << two;
    QTest::newRow("bare LF") << QByteArray("/usr/bin/a\n-x y\n1\n/usr/bin/b\n\n2\n") << two;
    QTest::newRow("no line end after the last action")
        << QByteArray("/usr/bin/a\n-x y\n1\n/usr/bin/b\n\n2") << two;
    QTest::newRow("empty file") << QByteArray() << TaskList{};
    // The action keeps only the low 8 bits of the number: 257 gives 1, 1000 gives 232 (1000 −
    // 3×256), and 10^20 − 1 gives 255, since 10^20 is a multiple of 256.
    QTest::newRow("low 8 bits") << QByteArray("p\nq\n257\nr\ns\n1000\nt\nu\n99999999999999999999\n")
                                << TaskList{{1, QStringLiteral("p"), QStringLiteral("q")},
                                            {232, QStringLiteral("r"), QStringLiteral("s")},
                                            {255, QStringLiteral("t"), QStringLiteral("u")}};
    // An empty line after the last action starts one more entry, with an empty path and action 0.
    QTest::newRow("empty line after the last entry")
        << QByteArray("p\r\nq\r\n1\r\n\r\n")
        << TaskList{{1, QStringLiteral("p"), QStringLiteral("q")}, {0, QString(), QString()}};
    // A last entry the file ends inside is kept, with action 0 when its action line is missing.
    QTest::newRow("cut short after the parameters")
        << QByteArray("p\nq\n1\nr\ns\n")
        << TaskList{{1, QStringLiteral("p"), QStringLiteral("q")},
                    {0, QStringLiteral("r"), QStringLiteral("s")}};
    QTest::newRow("cut short inside the path")
        << QByteArray("p\nq\n2\n/usr/bi")
        << TaskList{{2, QStringLiteral("p"), QStringLiteral("q")},
                    {0, QStringLiteral("/usr/bi"), QString()}};
    // Empty and blank lines before the action number are skipped, and so are blanks before the
    // digits; the line ends the number, so "   2  and more 7" gives 2. The next line is the next
    // entry's path.
    QTest::newRow("blanks and empty lines before the number, rest of line skipped")
        << QByteArray("p\nq\n\r\n  \t\n   2  and more 7\nr\ns\n1\n")
        << TaskList{{2, QStringLiteral("p"), QStringLiteral("q")},
                    {1, QStringLiteral("r"), QStringLiteral("s")}};
    // "one", "1x" and "-1" each give action 0, and each takes the place of the action line, so the
    // line after it is still read as the next path.
    QTest::newRow("no number gives 0 and reading goes on")
        << QByteArray("p\nq\none\nr\ns\n1x\nt\nu\n-1\nv\nw\n2\n")
        << TaskList{{0, QStringLiteral("p"), QStringLiteral("q")},
                    {0, QStringLiteral("r"), QStringLiteral("s")},
                    {0, QStringLiteral("t"), QStringLiteral("u")},
                    {2, QStringLiteral("v"), QStringLiteral("w")}};
    // Blanks at either end of the path and the parameters are kept, and so are the quotes.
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

// A missing path, a folder and a FIFO each give an empty list. The FIFO case would hang the test
// if loading blocked on it.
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

// Entry i is "/usr/bin/p<i>" with empty parameters and action i % 3. Exactly kTaskFileMaxEntries
// entries load in full, and `cut` stays false.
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
    // One entry past the bound leaves the list at the bound and sets `cut`.
    QVERIFY(file.cut);
}

// The first file has 3000 entries of about ten bytes, well under 64 KiB, so here the bound of 1000
// entries stops reading, and the last entry read is "/p999".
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
    // Each entry is 1009 path bytes plus "\n-v\n1\n" (6 bytes), 1015 in all. 64 entries take 64960
    // bytes, and the 65th would end at 65975, past 65536, so 65536 / 1015 = 64 entries are kept.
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
    // Called with false, a text ending inside an entry drops that entry, even "12" with no line
    // end after it. Reading a whole file keeps such an entry (see the "cut short" rows of
    // readsEntries).
    QCOMPARE(alarm::parseTaskList("p\nq\n1\nr\ns\n12", false), first);
    QCOMPARE(alarm::parseTaskList("p\nq\n1\nr\ns\n", false), first);
    QCOMPARE(alarm::parseTaskList("p\nq\n1\nr\n", false), first);
    QCOMPARE(alarm::parseTaskList("p\nq\n1\n/usr/b", false), first);
}

// Over 512 KiB of pseudo-random bytes, made from a fixed seed so every run reads the same file.
// Loading must finish, report `cut`, and keep the decoded text within the byte bound.
void TestTasks::binaryFileLoads() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    const alarm::TaskFileBounds bounds{256 * 1024, alarm::kTaskFileMaxEntries};
    QByteArray junk(2 * bounds.maxBytes + 17, '\0');
    quint32 state = 12345;
    for (char& c : junk) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte of each new state as the next junk byte.
        c = static_cast<char>(state >> 24);
    }
    QVERIFY(writeBytes(path, junk));
    const alarm::TaskFile file = alarm::loadTaskFile(path, bounds);
    QVERIFY(file.cut);
    qsizetype chars = 0;
    for (const TTaskRec& task : file.tasks) {
        chars += task.Path.size() + task.Params.size();
    }
    // Path and parameters together are counted in QChars and checked against the byte bound.
    QVERIFY(chars <= bounds.maxBytes);
}

namespace {

// "C:\Программы\звонок.exe", "кто звонит", 1 in the original platform's code page.
const QByteArray kCp1251Entry =
    "C:\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\\\xe7\xe2\xee\xed\xee\xea.exe\r\n"
    "\xea\xf2\xee \xe7\xe2\xee\xed\xe8\xf2\r\n1\r\n";
// The same kind of entry as kCp1251Entry, but in UTF-8 and with action 2.
const QByteArray kUtf8Entry = "/home/Иван/звонок.sh\nкто звонит\n2\n";
// 0x98 is unassigned in windows-1251, and the bytes are no UTF-8 either.
const QByteArray kNeitherEntry = "/usr/bin/\xe7\x98z\r\n-v\r\n1\r\n";
// ASCII only: the blanks around the path are kept, and the action line "  2 and more" gives 2.
const QByteArray kPlainEntry = "  /usr/bin/dial  \r\n\r\n  2 and more\r\n";
// Four entries in one file, each read differently: UTF-8, windows-1251, neither, and plain ASCII.
const QByteArray kMixed = kUtf8Entry + kCp1251Entry + kNeitherEntry + kPlainEntry;

// Makes one row per loaded entry, with origin i, meaning "entry i as read, unchanged". Added rows
// use origin -1 instead.
QList<alarm::TaskRow> unchangedRows(const alarm::TaskFile& file) {
    QList<alarm::TaskRow> rows;
    for (qsizetype i = 0; i < file.tasks.size(); ++i) {
        rows.append({file.tasks[i], i});
    }
    return rows;
}

}  // namespace

void TestTasks::eachEntryIsDecodedByItself() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QVERIFY(writeBytes(path, kMixed));
    const alarm::TaskFile file = alarm::loadTaskFile(path);
    // Set because at least one entry was read as windows-1251.
    QVERIFY(file.windows1251);
    QCOMPARE(file.tasks.size(), 4);
    // One entry of the old code page makes none of the others mojibake.
    QCOMPARE(file.tasks[0],
             (TTaskRec{2, QStringLiteral("/home/Иван/звонок.sh"), QStringLiteral("кто звонит")}));
    QCOMPARE(file.tasks[1], (TTaskRec{1, QStringLiteral("C:\\Программы\\звонок.exe"),
                                      QStringLiteral("кто звонит")}));
    // Bytes valid in neither set keep the locale's reading, with replacement characters,
    // rather than a wrong guess.
    QVERIFY(file.tasks[2].Path.contains(QChar::ReplacementCharacter));
    QCOMPARE(file.tasks[2].Params, QStringLiteral("-v"));
    // The plain entry is read after the other three with its blanks, empty parameters and action
    // 2.
    QCOMPARE(file.tasks[3], (TTaskRec{2, QStringLiteral("  /usr/bin/dial  "), QString()}));
}

void TestTasks::pathAndParametersAreDecodedEachByItself() {
    // A list edited by two programs: one line of the entry in UTF-8, the other in
    // windows-1251. An edit of the parameters writes the path back as it was read.
    const QByteArray utf8Path = "/home/Иван/звонок.sh";
    const QByteArray cp1251Path = "C:\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\\x.exe";
    const QByteArray cp1251Params = "\xea\xf2\xee \xe7\xe2\xee\xed\xe8\xf2";
    // The raw bytes written for each line of the entry, and what each line is expected to read as.
    struct Case {
        QByteArray path;
        QByteArray params;
        QString readPath;
        QString readParams;
    };
    // The first case has a UTF-8 path with windows-1251 parameters, the second the reverse. Each
    // line must come out right on its own.
    const Case cases[] = {
        {utf8Path, cp1251Params, QStringLiteral("/home/Иван/звонок.sh"),
         QStringLiteral("кто звонит")},
        {cp1251Path, "кто звонит", QStringLiteral("C:\\Программы\\x.exe"),
         QStringLiteral("кто звонит")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    for (const Case& c : cases) {
        QVERIFY(writeBytes(path, c.path + "\r\n" + c.params + "\r\n1\r\n"));
        const alarm::TaskFile read = alarm::loadTaskFile(path);
        QCOMPARE(read.tasks, (TaskList{TTaskRec{1, c.readPath, c.readParams}}));
        QList<alarm::TaskRow> rows = unchangedRows(read);
        // Only the parameters change; reloading must still give the same decoded path, so the
        // path's bytes were written back as read.
        rows[0].task.Params = QStringLiteral("кто звонит сейчас");
        QString error;
        QVERIFY2(alarm::writeTaskFile(path, rows, read, &error), qPrintable(error));
        QCOMPARE(alarm::loadTaskFile(path).tasks,
                 (TaskList{TTaskRec{1, c.readPath, QStringLiteral("кто звонит сейчас")}}));
    }
}

void TestTasks::unchangedEntriesKeepTheirBytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QVERIFY(writeBytes(path, kMixed));
    const alarm::TaskFile read = alarm::loadTaskFile(path);
    QString error;
    // Saved as it is, the file does not change by a byte.
    QVERIFY2(alarm::writeTaskFile(path, unchangedRows(read), read, &error), qPrintable(error));
    // Byte for byte the same: the mixed encodings, the CR LF and LF endings, and the blanks of
    // kPlainEntry.
    QCOMPARE(test::readFile(path), kMixed);

    // Moved, an entry keeps its bytes; a changed one is written anew in the locale's set,
    // except the bytes of it nobody could read, which stay as they were.
    QList<alarm::TaskRow> rows = unchangedRows(read);
    // Swapping 0 and 3 puts the plain entry first and the UTF-8 entry last; both are moved but
    // unchanged.
    rows.swapItemsAt(0, 3);
    // Row 1 is the windows-1251 entry. The expected bytes show its whole entry, path included,
    // rewritten in UTF-8 with CR LF, not only the changed parameters.
    rows[1].task.Params = QStringLiteral("кто звонит сейчас");
    // Row 2 is the entry readable in neither set: its parameters are rewritten, while its path
    // keeps the raw bytes \xe7\x98z.
    rows[2].task.Params = QStringLiteral("-q");
    // Origin -1 marks a row with no entry in the file. It is written after the others, in UTF-8,
    // with CR LF.
    rows.append({TTaskRec{1, QStringLiteral("/opt/новый"), QString()}, -1});
    QVERIFY2(alarm::writeTaskFile(path, rows, read, &error), qPrintable(error));
    QCOMPARE(test::readFile(path),
             kPlainEntry + QByteArray("C:\\Программы\\звонок.exe\r\nкто звонит сейчас\r\n1\r\n") +
                 QByteArray("/usr/bin/\xe7\x98z\r\n-q\r\n1\r\n") + kUtf8Entry +
                 QByteArray("/opt/новый\r\n\r\n1\r\n"));
    alarm::TaskList expected;
    for (const alarm::TaskRow& row : rows) {
        expected << row.task;
    }
    // Whatever was reused or rewritten, reloading gives exactly the rows' tasks.
    QCOMPARE(alarm::loadTaskFile(path).tasks, expected);
}

namespace {

// A list written as words: "a" is an entry of its own, "a*" the same entry as edited here,
// "a^" as changed on disk by someone else.
TaskList listOf(const QString& words) {
    // Only the first letter of a word picks the path, so "a", "a*" and "a^" are the same path with
    // different parameters.
    TaskList list;
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString params;
        if (word.endsWith(QLatin1Char('*'))) {
            params = QStringLiteral("edited here");
        } else if (word.endsWith(QLatin1Char('^'))) {
            params = QStringLiteral("edited there");
        }
        list << TTaskRec{1, QStringLiteral("/bin/") + word.at(0), params};
    }
    return list;
}

}  // namespace

// The merge starts from `now`, carries over the edits and deletions made here against `shown`, and
// appends rows added here at the end. Edits made there survive a deletion here; an edit made here
// that meets an edit or removal there cannot be merged.
void TestTasks::editsMergeIntoTheListAsItIsNow_data() {
    QTest::addColumn<QString>("shown");   // the list when the editor opened
    QTest::addColumn<QString>("rows");    // the editor's rows: "+x" is a row the user added
    QTest::addColumn<QString>("now");     // the list on disk at the save
    QTest::addColumn<QString>("merged");  // empty: cannot be merged
    QTest::newRow("untouched, added by hand") << "a b"
                                              << "a b"
                                              << "a b c"
                                              << "a b c";
    QTest::newRow("edited and deleted here, added there") << "a b c"
                                                          << "a* c"
                                                          << "a b c d"
                                                          << "a* c d";
    // The entry added there stays first, where it is on disk, and x goes after everything.
    QTest::newRow("added here and there") << "a b"
                                          << "a b +x"
                                          << "c a b"
                                          << "c a b x";
    // b, removed there, is not brought back by the editor's untouched row for it.
    QTest::newRow("removed there stays removed") << "a b c"
                                                 << "a b c +x"
                                                 << "a c"
                                                 << "a c x";
    QTest::newRow("deleted here, edited there") << "a b"
                                                << "a"
                                                << "a b^"
                                                << "a b^";
    // The editor kept the first a and dropped the second, so one a of the two on disk goes, and c
    // from there is kept.
    QTest::newRow("same entry twice") << "a a b"
                                      << "a b"
                                      << "a a b c"
                                      << "a b c";
    QTest::newRow("edited here and there") << "a b"
                                           << "a b*"
                                           << "a b^"
                                           << "";
    QTest::newRow("edited here, removed there") << "a b"
                                                << "a* b"
                                                << "b"
                                                << "";
}

// Builds editor rows the way the editor would, then checks the merged list and that each reused
// row points into the list as it is now.
void TestTasks::editsMergeIntoTheListAsItIsNow() {
    QFETCH(QString, shown);
    QFETCH(QString, rows);
    QFETCH(QString, now);
    QFETCH(QString, merged);
    alarm::TaskFile shownFile;
    shownFile.tasks = listOf(shown);
    alarm::TaskFile nowFile;
    nowFile.tasks = listOf(now);
    // Rows name the entries shown in order, as the editor keeps them.
    QList<alarm::TaskRow> editorRows;
    qsizetype next = 0;
    for (const QString& word : rows.split(QLatin1Char(' '))) {
        if (word.startsWith(QLatin1Char('+'))) {
            editorRows.append({listOf(word.mid(1)).constFirst(), -1});
            continue;
        }
        // Scans forward through `shown` for the next entry with this path, so a repeated word maps
        // to the following occurrence.
        while (shownFile.tasks[next].Path != QStringLiteral("/bin/") + word.at(0)) {
            ++next;
        }
        // The row keeps the editor's parameters, taken from the word with its suffix, and the
        // shown index it came from.
        editorRows.append({listOf(word).constFirst(), next++});
    }
    // Empty when the edits cannot be merged into the current list.
    const std::optional<QList<alarm::TaskRow>> result =
        alarm::mergeTaskRows(shownFile, editorRows, nowFile);
    QCOMPARE(result.has_value(), !merged.isEmpty());
    if (!result) {
        return;
    }
    TaskList tasks;
    for (const alarm::TaskRow& row : *result) {
        tasks << row.task;
        // An entry of the file as it is now is written from its own bytes.
        if (row.origin >= 0) {
            // The origin of a merged row indexes the list on disk now, not the list shown.
            QCOMPARE(row.task.Path, nowFile.tasks[row.origin].Path);
        }
    }
    QCOMPARE(tasks, listOf(merged));
}

// The three texts lack the last line end, lack the action line, or have an extra empty line that
// reads as an empty fourth entry. Saved unchanged, each keeps its bytes; with an entry appended,
// reloading gives the old entries and then the new one.
void TestTasks::entryCutShortIsWholeBeforeAnother() {
    // The last entry of a file may end without its line end, or even without its action
    // line; written with more entries after it, it must not run into the next one.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    for (const QByteArray& text : {QByteArray("/bin/a\n-x\n1"), QByteArray("/bin/a\n-x\n"),
                                   QByteArray("/bin/a\n-x\n1\n\n")}) {
        QVERIFY(writeBytes(path, text));
        const alarm::TaskFile read = alarm::loadTaskFile(path);
        QVERIFY(alarm::writeTaskFile(path, unchangedRows(read), read));
        QCOMPARE(test::readFile(path), text);  // last, it stays as it was
        QList<alarm::TaskRow> rows = unchangedRows(read);
        rows.append({TTaskRec{2, QStringLiteral("/bin/b"), QString()}, -1});
        QVERIFY(alarm::writeTaskFile(path, rows, read));
        alarm::TaskList expected = read.tasks;
        expected << rows.last().task;
        QCOMPARE(alarm::loadTaskFile(path).tasks, expected);
    }
}

// Two bounds stop reading early: 100 entries, then 1000 bytes. Each time the editor's rows are
// written and the unread rest of the file follows them with its bytes unchanged; `readBytes` is
// where reading stopped.
void TestTasks::cutListKeepsTheRestOnSave() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    for (const alarm::TaskFileBounds bounds :
         {alarm::TaskFileBounds{1 << 20, 100}, alarm::TaskFileBounds{1000, 1000}}) {
        QByteArray text;
        for (int i = 0; i < 300; ++i) {
            text += "/usr/bin/p" + QByteArray::number(i) + "\r\n-n " + QByteArray::number(i) +
                    "\r\n1\r\n";
        }
        QVERIFY(writeBytes(path, text));
        const alarm::TaskFile read = alarm::loadTaskFile(path, bounds);
        QVERIFY(read.cut);
        QVERIFY(read.tasks.size() < 300);
        // The editor changes the first entry and deletes the second.
        QList<alarm::TaskRow> rows = unchangedRows(read);
        rows[0].task.Params = QStringLiteral("changed");
        rows.removeAt(1);
        QString error;
        QVERIFY2(alarm::writeTaskFile(path, rows, read, &error), qPrintable(error));
        const alarm::TaskList all = alarm::loadTaskFile(path).tasks;
        // 300 entries less the one the editor deleted.
        QCOMPARE(all.size(), 299);
        QCOMPARE(all[0].Params, QStringLiteral("changed"));
        // p1 was deleted, so p2 follows the changed first entry.
        QCOMPARE(all[1].Path, QStringLiteral("/usr/bin/p2"));
        QCOMPARE(all.last(),
                 (TTaskRec{1, QStringLiteral("/usr/bin/p299"), QStringLiteral("-n 299")}));
        QVERIFY(test::readFile(path).endsWith(text.sliced(read.readBytes)));

        // When the file has changed since it was read, the rest of it is not the rest of the
        // list the editor showed: nothing is written, and the user is told why.
        const alarm::TaskFile again = alarm::loadTaskFile(path, bounds);
        // The change is an entry appended past the part that was read, and it is still noticed.
        QVERIFY(writeBytes(path, text + "/usr/bin/new\r\n\r\n1\r\n"));
        const QByteArray changed = test::readFile(path);
        QVERIFY(!alarm::writeTaskFile(path, unchangedRows(again), again, &error));
        QVERIFY2(error.contains(QStringLiteral("изменился")), qPrintable(error));
        // The refused save leaves the changed file exactly as it was; "изменился" means "has
        // changed".
        QCOMPARE(test::readFile(path), changed);
    }
}

// The overload taking a plain TaskList writes each entry as three CR LF lines: path, parameters,
// action.
void TestTasks::writesThreeCrLfLinesPerEntry() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    const TaskList tasks{{2, QStringLiteral("/usr/bin/first"), QStringLiteral("--now")},
                         {1, QStringLiteral("/usr/bin/second"), QString()}};
    QString error;
    QVERIFY2(alarm::writeTaskFile(path, tasks, &error), qPrintable(error));
    QCOMPARE(test::readFile(path), QByteArray("/usr/bin/first\r\n--now\r\n2\r\n"
                                              "/usr/bin/second\r\n\r\n1\r\n"));
    // An empty list leaves an empty file in place rather than removing it.
    QVERIFY(alarm::writeTaskFile(path, {}, &error));
    QVERIFY(QFile::exists(path));
    QCOMPARE(test::readFile(path), QByteArray());
}

// Blanks at both ends, quotes, backslashes, "$(id)", Cyrillic, a URL, blank-only parameters and
// action 255 with empty fields all come back unchanged.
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

// LF inside the parameters, or CR at the end of the path, would split the entry into extra lines
// when it is read back; "x\n/usr/bin/b\n1" would come back as a second entry. The save is refused,
// with an error about the line break, and the old file is kept.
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
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 16 bytes is less than the new entry's 100-plus-byte path, so the write cannot finish.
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
    // The old content is intact, and no leftover file sits beside it in the folder.
    QCOMPARE(test::readFile(path), QByteArray("old\n\n1\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("exec.lst")});
}

void TestTasks::readOnlyFolderKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    QVERIFY(writeBytes(path, "old\n\n1\n"));
    QString error;
    // The target's parent is the regular file exec.lst, so the file cannot be written there at
    // all; only a non-empty error is required.
    QVERIFY(!alarm::writeTaskFile(dir.filePath(QStringLiteral("exec.lst/exec.lst")),
                                  {{1, QStringLiteral("/bin/x"), QString()}}, &error));
    QVERIFY(!error.isEmpty());
    if (::geteuid() == 0) {
        QSKIP("root writes into read-only folders");
    }
    // The folder becomes readable and searchable but not writable; permissions are restored before
    // the checks so that QTemporaryDir can still remove it.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    error.clear();
    const bool written =
        alarm::writeTaskFile(path, {{1, QStringLiteral("/bin/x"), QString()}}, &error);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QVERIFY(error.contains(path));
    QCOMPARE(test::readFile(path), QByteArray("old\n\n1\n"));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
