// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The call history's database: one SQLite file, one row per call, every statement of it in
// callstore.cpp. Names and numbers come from strangers, so every value goes in as a bound
// parameter.

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace korvanel::history {

// One call as stored. Times are seconds since the epoch.
struct CallRecord {
    qint64 id = 0;
    qint64 started = 0;
    qint64 ended = 0;  // 0 while the call runs
    QString source;
    QString number;
    QString name;
    int rings = 0;
    QString outcome;  // an outcome word; empty while the call runs
    QString answeredAt;
    // Whether the call raised the alarm (or kept one up); known while the program runs, not
    // stored.
    bool alarmRaised = false;
};

// The words of the outcomes, as the list, the export and the command line give them.
inline const QString kAnswered = QStringLiteral("answered");
inline const QString kAnsweredElsewhere = QStringLiteral("answered-elsewhere");
inline const QString kMissed = QStringLiteral("missed");
inline const QString kBlocked = QStringLiteral("blocked");
// A call whose end was never written (the program was killed during it).
inline const QString kUnknown = QStringLiteral("unknown");

// A call's fields as listings give them (the command line, the export): the start time
// (ISO 8601 with the offset from UTC), the outcome word, the number, the name, the rings and
// the source.
QStringList callFields(const CallRecord& call);

// Which calls a listing shows, newest first.
struct CallFilter {
    bool missedOnly = false;
    // Part of a name or number, without regard to case.
    QString search;
    // Only calls that began at or after this time (0: all).
    qint64 since = 0;
};

class CallStore {
public:
    static constexpr int kSchemaVersion = 3;

    enum class Opened {
        Ready,
        // It could not be read as a database: moved aside (setAsidePath) and begun anew.
        Replaced,
        // It cannot be used this run (problem): calls are not recorded.
        Unusable,
    };

    explicit CallStore(const QString& fileName);
    ~CallStore();
    CallStore(const CallStore&) = delete;
    CallStore& operator=(const CallStore&) = delete;

    // For the program: opens or creates it, in WAL mode, brings its schema up to date.
    Opened open();
    // For reading only: nothing is created, moved or changed. False with the reason.
    bool openForReading();
    bool isOpen() const { return m_open; }

    QString fileName() const { return m_fileName; }
    QString setAsidePath() const { return m_setAside; }
    // The reason of the last failure.
    QString problem() const { return m_problem; }

    // The call's row, written when it begins: its id, or 0 when it could not be written.
    qint64 insert(const CallRecord& call);
    // What is known of it now (its caller, rings, end and outcome).
    bool update(const CallRecord& call);
    // Calls whose end was never written: their outcome is unknown. How many.
    int closeInterrupted();
    // Removes the calls that began more than keepDays days before now; 0 keeps all.
    int prune(int keepDays, qint64 now);
    int unseenMissed();
    bool markSeen();
    bool remove(const QList<qint64>& ids);
    bool clear();

    // The calls the filter lets through, newest first, in the columns of CallRecord.
    // `scrollable` for a model that moves back and forth in it; a listing reads it once.
    QSqlQuery select(const CallFilter& filter, bool scrollable = false) const;
    static CallRecord recordOf(const QSqlQuery& query);

    QSqlDatabase database() const;

private:
    bool connect(bool readOnly);
    bool prepare(bool* damaged);
    bool migrate(int from);
    bool exec(QSqlQuery& query);
    void disconnect();
    bool setAside();

    QString m_fileName;
    QString m_connection;
    QString m_setAside;
    QString m_problem;
    bool m_open = false;
    // The schema of a file opened for reading (the reader migrates nothing).
    int m_readVersion = kSchemaVersion;
};

}  // namespace korvanel::history
