// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/callstore.h"

#include "platform/systeminfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QVariant>

#include <atomic>
#include <cstdlib>

namespace korvanel::history {

namespace {

// SQLite's result codes for a file that is no database or a damaged one.
const QString kCorrupt = QStringLiteral("11");
const QString kNotADatabase = QStringLiteral("26");

// Each store gets its own Qt connection name from a process-wide counter (the first is
// "korvanel-calls-1"), so two stores open at once never share or remove each other's connection.
QString connectionName() {
    static std::atomic<int> next{0};
    return QStringLiteral("korvanel-calls-%1").arg(++next);
}

// Damage is told by SQLite's native code only; any other error, such as a locked or unwritable
// file, is not damage and leaves the file in place.
bool damageCode(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    return code == kCorrupt || code == kNotADatabase;
}

// The newline keeps a search without a newline from matching across the join: name "Ann" and
// number "12" fold to "ann\n12", so "n1" finds nothing.
QString folded(const CallRecord& call) {
    return (call.name + QLatin1Char('\n') + call.number).toCaseFolded();
}

// A null QString binds as NULL; the text columns hold empty text instead.
QString text(const QString& value) {
    // The text columns are NOT NULL, so a null QString must go in as empty text or the statement
    // fails.
    return value.isNull() ? QStringLiteral("") : value;
}

// This order fixes the indices that recordOf and CallListModel read.
const char* const kColumns =
    "id, started, ended, source, number, name, rings, outcome, answered_at";

}  // namespace

// A running call (empty outcome) is listed as kUnknown.
QStringList callFields(const CallRecord& call) {
    // Always the offset, "+00:00" too, so that scripts need to read one form only.
    return {platform::isoLocalTime(static_cast<std::time_t>(call.started)),
            call.outcome.isEmpty() ? kUnknown : call.outcome,
            call.number,
            call.name,
            QString::number(call.rings),
            call.source};
}

CallStore::CallStore(const QString& fileName)
    : m_fileName(fileName), m_connection(connectionName()) {}

CallStore::~CallStore() {
    disconnect();
}

// Passing false fetches the named connection without opening it again.
QSqlDatabase CallStore::database() const {
    return QSqlDatabase::database(m_connection, false);
}

// m_open is cleared first, so store users see it closed even when no connection existed.
void CallStore::disconnect() {
    m_open = false;
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool CallStore::connect(bool readOnly) {
    disconnect();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        m_problem = QStringLiteral("нет драйвера SQLite (QSQLITE) для Qt");
        return false;
    }
    db.setDatabaseName(m_fileName);
    // The two-second busy timeout lets a statement wait for another connection's lock instead of
    // failing at once.
    db.setConnectOptions(readOnly
                             ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000")
                             : QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        m_problem = db.lastError().text();
        return false;
    }
    return true;
}

bool CallStore::exec(QSqlQuery& query) {
    if (query.exec()) {
        return true;
    }
    m_problem = query.lastError().text();
    return false;
}

bool CallStore::prepare(bool* damaged) {
    *damaged = false;
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // Reading the header first tells a file that is no database from one we cannot write.
    if (!query.exec(QStringLiteral("PRAGMA user_version"))) {
        *damaged = damageCode(query.lastError());
        m_problem = query.lastError().text();
        return false;
    }
    const int version = query.next() ? query.value(0).toInt() : 0;
    if (version > 0) {
        // quick_check(1) yields "ok" or its first finding; either a failed statement or a finding
        // counts as damage.
        if (!query.exec(QStringLiteral("PRAGMA quick_check(1)")) || !query.next() ||
            query.value(0).toString() != QLatin1String("ok")) {
            *damaged = true;
            m_problem =
                query.lastError().isValid() ? query.lastError().text() : query.value(0).toString();
            return false;
        }
    }
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        *damaged = damageCode(query.lastError());
        m_problem = query.lastError().text();
        return false;
    }
    // A newer schema is not damage: open returns Unusable and the file is neither moved nor
    // changed.
    if (version > kSchemaVersion) {
        m_problem =
            QStringLiteral("база создана более новой версией программы (схема %1)").arg(version);
        return false;
    }
    return migrate(version);
}

// Each step runs in its own transaction together with its user_version bump, so a failure leaves
// the file at the last finished version and the next start goes on from there; from 1, step 1
// writes version 2 and step 2 writes 3.
bool CallStore::migrate(int from) {
    QSqlDatabase db = database();
    for (int version = from; version < kSchemaVersion; ++version) {
        if (!db.transaction()) {
            m_problem = db.lastError().text();
            return false;
        }
        QSqlQuery query(db);
        bool done = true;
        QString failure;
        // After the first failure the following statements are skipped and failure keeps that
        // first error.
        const auto run = [&](const char* sql) {
            if (done && !query.exec(QString::fromLatin1(sql))) {
                done = false;
                failure = query.lastError().text();
            }
        };
        if (version == 0) {
            run("CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                "started INTEGER NOT NULL, ended INTEGER, source TEXT NOT NULL, "
                "number TEXT NOT NULL, name TEXT NOT NULL, rings INTEGER NOT NULL, "
                "outcome TEXT NOT NULL DEFAULT '')");
        } else if (version == 1) {
            // Who answered elsewhere, whether a missed call has been looked at, and the
            // text the search compares (SQLite's own case rules know only Latin letters).
            run("ALTER TABLE calls ADD COLUMN answered_at TEXT NOT NULL DEFAULT ''");
            // Rows written before this column existed default to seen, so an upgrade does not
            // count old missed calls as new; insert writes 0 itself.
            run("ALTER TABLE calls ADD COLUMN seen INTEGER NOT NULL DEFAULT 1");
            run("ALTER TABLE calls ADD COLUMN folded TEXT NOT NULL DEFAULT ''");
            run("CREATE INDEX calls_started ON calls (started)");
            // Old rows got folded as empty text, which no search would match, so each one is
            // filled from its name and number.
            if (done) {
                QSqlQuery rows(db);
                QSqlQuery fill(db);
                done = rows.exec(QStringLiteral("SELECT id, name, number FROM calls")) &&
                       fill.prepare(QStringLiteral("UPDATE calls SET folded = ? WHERE id = ?"));
                while (done && rows.next()) {
                    CallRecord call;
                    call.name = rows.value(1).toString();
                    call.number = rows.value(2).toString();
                    fill.bindValue(0, folded(call));
                    fill.bindValue(1, rows.value(0));
                    done = fill.exec();
                }
                if (!done) {
                    failure = fill.lastError().isValid() ? fill.lastError().text()
                                                         : rows.lastError().text();
                }
            }
        } else if (version == 2) {
            // The tray's count of unseen missed calls is asked after every missed call: it
            // reads only those, not the whole history.
            run("CREATE INDEX calls_unseen ON calls (outcome) WHERE seen = 0");
        }
        // The version bump is skipped like any statement once done is false, and the rollback
        // drops the whole step.
        run(QStringLiteral("PRAGMA user_version = %1").arg(version + 1).toLatin1().constData());
        if (!done) {
            m_problem = failure;
            db.rollback();
            return false;
        }
        if (!db.commit()) {
            m_problem = db.lastError().text();
            db.rollback();
            return false;
        }
    }
    return true;
}

bool CallStore::setAside() {
    const QFileInfo info(m_fileName);
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString target;
    // Suffixes -1, -2 and so on are tried until a name is free; a dangling symbolic link is
    // checked apart because exists() follows links and reports it as absent.
    for (int n = 0;; ++n) {
        target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                 QStringLiteral("-damaged-") + stamp +
                 (n ? QStringLiteral("-%1").arg(n) : QString()) + QLatin1Char('.') + info.suffix();
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) {
            break;
        }
    }
    // QDir::rename moves a folder in the file's place too.
    if (!QDir().rename(m_fileName, target)) {
        m_problem = QStringLiteral("не удалось переименовать %1 в %2").arg(m_fileName, target);
        return false;
    }
    // The WAL and shared-memory side files move under matching names; a failure to move them is
    // not reported.
    for (const char* side : {"-wal", "-shm"}) {
        const QString from = m_fileName + QLatin1String(side);
        if (QFileInfo::exists(from)) {
            QDir().rename(from, target + QLatin1String(side));
        }
    }
    m_setAside = target;
    return true;
}

// Order: a path that is not a file counts as damage without opening it; an open failure is
// Unusable; a damaged file is moved aside and a new one created.
CallStore::Opened CallStore::open() {
    m_setAside.clear();
    const QFileInfo info(m_fileName);
    bool damaged = info.exists() && !info.isFile();
    if (damaged) {
        m_problem = QStringLiteral("это не файл");
    }
    if (!damaged && connect(false)) {
        if (prepare(&damaged)) {
            m_open = true;
            return Opened::Ready;
        }
    }
    disconnect();
    if (!damaged) {
        return Opened::Unusable;
    }
    // The first reason is kept because the second attempt overwrites m_problem; on Replaced it is
    // restored so the caller can tell why the file was replaced.
    const QString reason = m_problem;
    if (!setAside()) {
        return Opened::Unusable;
    }
    if (connect(false) && prepare(&damaged)) {
        m_open = true;
        m_problem = reason;
        return Opened::Replaced;
    }
    disconnect();
    return Opened::Unusable;
}

bool CallStore::openForReading() {
    const QFileInfo info(m_fileName);
    if (!info.exists()) {
        // No history yet: nothing to read, and nothing to create for it.
        m_problem.clear();
        return false;
    }
    if (!info.isFile()) {
        m_problem = QStringLiteral("%1 is not a file").arg(m_fileName);
        return false;
    }
    if (!connect(true)) {
        return false;
    }
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        m_problem = query.lastError().text();
        disconnect();
        return false;
    }
    const int version = query.value(0).toInt();
    // Version 0, an empty file, is refused like a newer schema; version 1 is read without the
    // columns it lacks, which select works around through m_readVersion.
    if (version < 1 || version > kSchemaVersion) {
        m_problem = QStringLiteral("unknown schema version %1").arg(version);
        disconnect();
        return false;
    }
    // A file of the first version is read as it is: the reader changes nothing.
    m_open = true;
    m_readVersion = version;
    return true;
}

qint64 CallStore::insert(const CallRecord& call) {
    QSqlQuery query(database());
    // A NULL end, empty outcome and seen 0 mark a running call; closeInterrupted and markSeen rely
    // on that empty outcome.
    query.prepare(QStringLiteral(
        "INSERT INTO calls (started, ended, source, number, name, rings, outcome, answered_at, "
        "seen, folded) VALUES (?, NULL, ?, ?, ?, ?, '', '', 0, ?)"));
    query.addBindValue(call.started);
    query.addBindValue(text(call.source));
    query.addBindValue(text(call.number));
    query.addBindValue(text(call.name));
    query.addBindValue(call.rings);
    query.addBindValue(folded(call));
    if (!exec(query)) {
        return 0;
    }
    // 0 means the row was not written, and m_problem holds the reason.
    return query.lastInsertId().toLongLong();
}

bool CallStore::update(const CallRecord& call) {
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("UPDATE calls SET ended = ?, number = ?, name = ?, rings = ?, outcome = ?, "
                       "answered_at = ?, folded = ? WHERE id = ?"));
    // An end of 0 (still running) is stored as NULL; the source is never changed after insert.
    query.addBindValue(call.ended ? QVariant(call.ended) : QVariant());
    query.addBindValue(text(call.number));
    query.addBindValue(text(call.name));
    query.addBindValue(call.rings);
    query.addBindValue(text(call.outcome));
    query.addBindValue(text(call.answeredAt));
    query.addBindValue(folded(call));
    query.addBindValue(call.id);
    return exec(query);
}

int CallStore::closeInterrupted() {
    QSqlQuery query(database());
    // Every row with an empty outcome is marked, so this must run before the first call of this
    // run is inserted.
    query.prepare(QStringLiteral("UPDATE calls SET outcome = ? WHERE outcome = ''"));
    query.addBindValue(kUnknown);
    return exec(query) ? query.numRowsAffected() : 0;
}

int CallStore::prune(int keepDays, qint64 now) {
    if (keepDays <= 0) {
        return 0;
    }
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM calls WHERE started < ?"));
    // The cast keeps the product in 64 bits: keepDays 30 gives now - 2592000, and a large keepDays
    // such as 30000 would overflow an int.
    query.addBindValue(now - qint64(keepDays) * 86400);
    return exec(query) ? query.numRowsAffected() : 0;
}

int CallStore::unseenMissed() {
    QSqlQuery query(database());
    // Uses the partial index calls_unseen, reading only rows with seen = 0.
    query.prepare(QStringLiteral("SELECT count(*) FROM calls WHERE seen = 0 AND outcome = ?"));
    query.addBindValue(kMissed);
    return exec(query) && query.next() ? query.value(0).toInt() : 0;
}

bool CallStore::markSeen() {
    QSqlQuery query(database());
    // A call still running stays unseen, so once it ends as missed it is counted.
    query.prepare(QStringLiteral("UPDATE calls SET seen = 1 WHERE seen = 0 AND outcome <> ''"));
    return exec(query);
}

bool CallStore::remove(const QList<qint64>& ids) {
    QSqlDatabase db = database();
    // All ids are deleted in one transaction, or none of them if any delete fails.
    if (!db.transaction()) {
        m_problem = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM calls WHERE id = ?"));
    for (const qint64 id : ids) {
        query.bindValue(0, id);
        if (!exec(query)) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

bool CallStore::clear() {
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM calls"));
    return exec(query);
}

QSqlQuery CallStore::select(const CallFilter& filter, bool scrollable) const {
    QSqlQuery query(database());
    query.setForwardOnly(!scrollable);
    QString sql = QStringLiteral("SELECT ") + QLatin1String(kColumns) +
                  QStringLiteral(" FROM calls WHERE started >= ?");
    // Version 1 files have no folded column, so a search there is ignored and every call in range
    // is returned.
    const bool searching = !filter.search.isEmpty() && m_readVersion != 1;
    if (filter.missedOnly) {
        sql += QStringLiteral(" AND outcome = ?");
    }
    if (searching) {
        sql += QStringLiteral(" AND instr(folded, ?) > 0");
    }
    sql += QStringLiteral(" ORDER BY started DESC, id DESC");
    // The missing answered_at column is replaced by empty text, so the result keeps nine columns
    // in kColumns order.
    if (m_readVersion == 1) {
        sql.replace(QStringLiteral("answered_at"), QStringLiteral("'' AS answered_at"));
    }
    query.prepare(sql);
    // Values are bound in the order of the placeholders: since, then the outcome, then the folded
    // search text.
    query.addBindValue(filter.since);
    if (filter.missedOnly) {
        query.addBindValue(kMissed);
    }
    if (searching) {
        query.addBindValue(filter.search.toCaseFolded());
    }
    // The result of exec is not checked here; a caller sees a failure through the returned query.
    query.exec();
    return query;
}

CallRecord CallStore::recordOf(const QSqlQuery& query) {
    CallRecord call;
    call.id = query.value(0).toLongLong();
    call.started = query.value(1).toLongLong();
    // A NULL end reads as 0.
    call.ended = query.value(2).toLongLong();
    call.source = query.value(3).toString();
    call.number = query.value(4).toString();
    call.name = query.value(5).toString();
    call.rings = query.value(6).toInt();
    call.outcome = query.value(7).toString();
    call.answeredAt = query.value(8).toString();
    // Unlike CallListModel::record, an empty outcome becomes kUnknown, so listings never show a
    // blank outcome.
    if (call.outcome.isEmpty()) {
        call.outcome = kUnknown;
    }
    return call;
}

}  // namespace korvanel::history
