// SPDX-License-Identifier: GPL-3.0-or-later
// The history's database on a real SQLite file: its schema and migration, damaged files set
// aside, unusable folders told, and the listing's filters.
#include "history/callstore.h"
#include "readonlyfolder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel::history;

namespace {

// A settled record: it ends 20 s after it starts, comes from the modem's device and rang 3 times.
CallRecord call(qint64 started, const QString& number, const QString& name,
                const QString& outcome) {
    CallRecord c;
    c.started = started;
    c.ended = started + 20;
    c.source = QStringLiteral("/dev/ttyS0");
    c.number = number;
    c.name = name;
    c.rings = 3;
    c.outcome = outcome;
    return c;
}

// A row is written first and settled later. insert returns the new id, or 0 on failure, and update
// then writes the whole record under that id. This returns 0 if either step fails, so callers can
// test > 0.
qint64 add(CallStore& store, const CallRecord& c) {
    CallRecord written = c;
    written.id = store.insert(c);
    if (written.id == 0 || !store.update(written)) {
        return 0;
    }
    return written.id;
}

// Every row select gives for the filter, in the store's order (newest first), read back through
// recordOf.
QList<CallRecord> listed(CallStore& store, const CallFilter& filter = {}) {
    QList<CallRecord> calls;
    QSqlQuery query = store.select(filter);
    while (query.next()) {
        calls.append(CallStore::recordOf(query));
    }
    return calls;
}

// Reads the on-disk user_version through a separate connection named "peek"; it returns -1 if the
// file cannot be opened or read. The inner braces drop db before removeDatabase, since Qt warns
// when a connection is removed while still in use.
int userVersion(const QString& file) {
    int version = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next()) {
                version = q.value(0).toInt();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return version;
}

// An empty array when the path cannot be opened, as for a folder.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestCallStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newDatabaseIsWalAtTheLatestSchema();
    void migratesTheFirstVersion();
    void damagedFilesAreSetAsideNotEmptied_data();
    void damagedFilesAreSetAsideNotEmptied();
    void unwritableFolderIsToldAndKeepsTheFile();
    void interruptedCallsBecomeUnknownNotMissed();
    void pruning();
    void filtersSearchAndStrangersText();
    void readerNeverCreatesOrChanges();
};

void TestCallStore::newDatabaseIsWalAtTheLatestSchema() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calls.sqlite"));
    {
        CallStore store(file);
        QCOMPARE(store.open(), CallStore::Opened::Ready);
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(add(store, call(1000, QStringLiteral("5551234"), QString(), kMissed)) > 0);
        QCOMPARE(store.unseenMissed(), 1);
        QVERIFY(store.markSeen());
        QCOMPARE(store.unseenMissed(), 0);
    }
    // Once the store is closed at the brace, the file's user_version is the latest schema.
    QCOMPARE(userVersion(file), CallStore::kSchemaVersion);
    // A second store on the same file finds the row again.
    CallStore again(file);
    QCOMPARE(again.open(), CallStore::Opened::Ready);
    QCOMPARE(listed(again).size(), 1);
}

void TestCallStore::migratesTheFirstVersion() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calls.sqlite"));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The first schema built by hand, marked user_version 1. One row is settled; the other has
        // ended NULL and an empty outcome, like a call cut off mid-way.
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, started INTEGER NOT NULL, "
            "ended INTEGER, source TEXT NOT NULL, number TEXT NOT NULL, name TEXT NOT NULL, "
            "rings INTEGER NOT NULL, outcome TEXT NOT NULL DEFAULT '')")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO calls (started, ended, source, number, name, rings, outcome) VALUES "
            "(100, 120, 'router', '5551234', 'Иван Петров', 4, 'missed'), "
            "(200, NULL, '/dev/ttyS0', '5559876', 'Anna', 2, '')")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 1")));
        db.close();
    }
    // The connection is removed only after db has gone out of scope, so CallStore opens the file
    // alone.
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    CallStore store(file);
    QCOMPARE(store.open(), CallStore::Opened::Ready);
    QCOMPARE(userVersion(file), CallStore::kSchemaVersion);
    // Only the row with no end (started 200) is closed as interrupted.
    QCOMPARE(store.closeInterrupted(), 1);
    const QList<CallRecord> calls = listed(store);
    QCOMPARE(calls.size(), 2);
    // Newest first: the interrupted row leads as kUnknown, and the older row keeps its Cyrillic
    // name.
    QCOMPARE(calls.at(0).outcome, kUnknown);
    QCOMPARE(calls.at(1).name, QStringLiteral("Иван Петров"));
    // The migrated rows are searched like new ones, Cyrillic case included; old missed
    // calls do not mark the tray.
    CallFilter search;
    search.search = QStringLiteral("иван");
    QCOMPARE(listed(store, search).size(), 1);
    // The migrated missed row is not counted as unseen.
    QCOMPARE(store.unseenMissed(), 0);
}

void TestCallStore::damagedFilesAreSetAsideNotEmptied_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage bytes") << "garbage";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("a folder in its place") << "folder";
}

void TestCallStore::damagedFilesAreSetAsideNotEmptied() {
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calls.sqlite"));
    if (damage == QLatin1String("garbage")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Bytes that are no SQLite file at all.
        f.write(QByteArray(5000, '\x5a') + "not a database at all");
    } else if (damage == QLatin1String("truncated")) {
        {
            CallStore store(file);
            QCOMPARE(store.open(), CallStore::Opened::Ready);
            // 2000 rows make the file large enough that cutting it in half cuts into the data.
            for (int i = 0; i < 2000; ++i) {
                QVERIFY(add(store, call(i, QString::number(5550000 + i),
                                        QStringLiteral("Name %1").arg(i), kMissed)));
            }
        }
        // After closing, the write-ahead log is gone or empty, so all the rows sit in the main
        // file and halving it really damages them.
        QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")) ||
                QFileInfo(file + QStringLiteral("-wal")).size() == 0);
        QFile f(file);
        QVERIFY(f.resize(f.size() / 2));
    } else {
        // A folder stands at the file's path, with something inside to prove it is moved and not
        // emptied.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("calls.sqlite/inner")));
    }
    // The damaged bytes, to compare with the set-aside copy; empty when the path is a folder.
    const QByteArray before = QFileInfo(file).isFile() ? readAll(file) : QByteArray();

    CallStore store(file);
    // Replaced: the damaged file is moved aside and a new database made in its place. The aside
    // path carries today's ISO date.
    QCOMPARE(store.open(), CallStore::Opened::Replaced);
    QVERIFY(!store.problem().isEmpty());
    const QString aside = store.setAsidePath();
    QVERIFY(aside.contains(QDate::currentDate().toString(Qt::ISODate)));
    QVERIFY(QFileInfo::exists(aside));
    if (damage == QLatin1String("folder")) {
        QVERIFY(QFileInfo::exists(aside + QStringLiteral("/inner")));
    } else {
        // The set-aside file holds exactly the damaged bytes.
        QCOMPARE(readAll(aside), before);
    }
    // A new one is in its place and works.
    QVERIFY(QFileInfo(file).isFile());
    QVERIFY(add(store, call(5, QStringLiteral("5551234"), QString(), kAnswered)) > 0);
    QCOMPARE(listed(store).size(), 1);
}

void TestCallStore::unwritableFolderIsToldAndKeepsTheFile() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/calls.sqlite");
    {
        // The folder stays mode 0555 for this block; the test is skipped where that cannot be
        // done.
        korvanel::test::ReadOnlyPath readOnly(folder, 0555, 0755);
        if (!readOnly.isActive()) {
            QSKIP("the folder cannot be made read-only here");
        }
        CallStore store(file);
        // Unusable: there is a problem to tell and nothing is set aside.
        QCOMPARE(store.open(), CallStore::Opened::Unusable);
        QVERIFY(!store.problem().isEmpty());
        QVERIFY(store.setAsidePath().isEmpty());
    }
    // Nothing was created in the folder: no database and no side files.
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

void TestCallStore::interruptedCallsBecomeUnknownNotMissed() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calls.sqlite"));
    {
        CallStore store(file);
        QCOMPARE(store.open(), CallStore::Opened::Ready);
        // Inserted and never updated, the row is left open, like a program stopped during a call.
        QVERIFY(store.insert(call(100, QStringLiteral("5551234"), QString(), QString())) > 0);
    }
    CallStore store(file);
    QCOMPARE(store.open(), CallStore::Opened::Ready);
    // Opened again, the open row is closed as kUnknown and does not count as an unseen missed
    // call.
    QCOMPARE(store.closeInterrupted(), 1);
    QCOMPARE(listed(store).first().outcome, kUnknown);
    QCOMPARE(store.unseenMissed(), 0);
}

void TestCallStore::pruning() {
    QTemporaryDir dir;
    CallStore store(dir.filePath(QStringLiteral("calls.sqlite")));
    QCOMPARE(store.open(), CallStore::Opened::Ready);
    const qint64 now = 1'700'000'000;
    // Rows started 400, 366, 364, 1 and 0 days before now, each with its day count as its number.
    for (const int daysAgo : {400, 366, 364, 1, 0}) {
        QVERIFY(add(store,
                    call(now - daysAgo * 86400LL, QString::number(daysAgo), QString(), kAnswered)));
    }
    // A limit of 0 removes nothing.
    QCOMPARE(store.prune(0, now), 0);
    QCOMPARE(listed(store).size(), 5);
    // 365 days removes the two rows older than that, 400 and 366. The oldest left, listed last, is
    // 364.
    QCOMPARE(store.prune(365, now), 2);
    QCOMPARE(listed(store).size(), 3);
    QCOMPARE(listed(store).last().number, QStringLiteral("364"));
}

void TestCallStore::filtersSearchAndStrangersText() {
    QTemporaryDir dir;
    CallStore store(dir.filePath(QStringLiteral("calls.sqlite")));
    QCOMPARE(store.open(), CallStore::Opened::Ready);
    // A name with quotes, an SQL comment and LIKE wildcards must be stored and read back
    // unchanged.
    const QString hostile = QStringLiteral("x'); DROP TABLE calls; --%_");
    QVERIFY(add(store, call(100, QStringLiteral("5551234"), hostile, kMissed)));
    QVERIFY(add(store, call(300, QStringLiteral("5559876"), QStringLiteral("ПЕТРОВ"), kAnswered)));
    QVERIFY(add(store, call(200, QStringLiteral("+4930123"), QStringLiteral("Anna"), kMissed)));

    QCOMPARE(listed(store).size(), 3);
    QCOMPARE(listed(store).first().started, 300);  // newest first
    // The odd name belongs to the oldest row (started 100), so it is listed last.
    QCOMPARE(listed(store).last().name, hostile);
    CallFilter f;
    f.missedOnly = true;
    // missedOnly leaves the rows started at 100 and 200.
    QCOMPARE(listed(store, f).size(), 2);
    f.search = QStringLiteral("5551");
    // Search and missedOnly together: only 5551234 matches both.
    QCOMPARE(listed(store, f).size(), 1);
    // Wildcards of LIKE mean nothing: they are searched as text.
    f = {};
    f.search = QStringLiteral("%_");
    // Only the odd name contains % followed by _.
    QCOMPARE(listed(store, f).size(), 1);
    f.search = QStringLiteral("петр");
    // A lowercase search finds the uppercase Cyrillic name ПЕТРОВ.
    QCOMPARE(listed(store, f).first().number, QStringLiteral("5559876"));
    f = {};
    f.since = 200;
    // since is inclusive: the rows at 200 and 300 remain.
    QCOMPARE(listed(store, f).size(), 2);

    // remove takes a list of ids; here it removes the newest row.
    QVERIFY(store.remove({listed(store).first().id}));
    QCOMPARE(listed(store).size(), 2);
    QVERIFY(store.clear());
    QCOMPARE(listed(store).size(), 0);
}

void TestCallStore::readerNeverCreatesOrChanges() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calls.sqlite"));
    CallStore reader(file);
    // A missing file: opening fails, no problem is reported, and no file is created.
    QVERIFY(!reader.openForReading());
    QVERIFY(reader.problem().isEmpty());
    QVERIFY(!QFileInfo::exists(file));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("garbage garbage garbage garbage garbage garbage garbage garbage garbage");
    }
    // A file that is no database fails with a problem but is left in place, not set aside.
    QVERIFY(!reader.openForReading());
    QVERIFY(!reader.problem().isEmpty());
    QVERIFY(QFileInfo(file).isFile());
}

QTEST_GUILESS_MAIN(TestCallStore)
#include "tst_callstore.moc"
