// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/callstore.h"
#include "monitor/calltracker.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace korvanel::history {

QString outcomeWord(monitor::CallOutcome outcome);

// The call history of the running program: it hears of calls from the call tracker, writes
// each one when it begins and again when it changes or ends, and counts the missed calls the
// user has not looked at. Writes wait for the event loop, so that they never delay a ring's
// alarm. A database that cannot be used is told and the program goes on without it.
class CallHistory : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // A line for the log with its level.
        std::function<void(const QString&, int)> log;
        // The caller as shown (named from the phone book).
        std::function<monitor::CallerInfo(const monitor::CallerInfo&)> shown;
        // The source's name for the list: a port, a router's host, a followed topic.
        std::function<QString(const monitor::CallId&)> sourceName;
    };

    CallHistory(const QString& fileName, Hooks hooks, QObject* parent = nullptr);
    ~CallHistory() override;

    // Opens the database, marks the calls a killed run left open, drops those older than
    // keepDays (0: none). What went wrong is told: the log, and problemToShow once.
    void start(int keepDays, qint64 now);

    // From the call tracker.
    void callBegan(const monitor::Call& call);
    void callerChanged(const monitor::Call& call);
    void callSettled(const monitor::Call& call);

    // Writes what waits now (at exit, and for tests).
    void flush();

    CallStore* store() { return m_store && m_store->isOpen() ? m_store.get() : nullptr; }
    int unseenMissed() const { return m_unseen; }
    void markSeen();
    // The list's user removed calls.
    bool remove(const QList<qint64>& ids);
    bool clear();

Q_SIGNALS:
    // Rows were written or removed.
    void changed();
    // A call was missed (written).
    void missed(const history::CallRecord& call);
    void unseenChanged(int count);
    // Something the user must see once on the screen.
    void problemToShow(const QString& text);

private:
    struct Pending {
        CallRecord record;
        quint64 serial = 0;
        bool insert = false;
    };
    CallRecord recordOf(const monitor::Call& call) const;
    void queue(Pending pending);
    void writePending();
    void tellWriteFailure();
    void recount();

    QString m_fileName;
    Hooks m_hooks;
    std::unique_ptr<CallStore> m_store;
    QTimer* m_writer = nullptr;
    QList<Pending> m_pending;
    // The row of each running call, by its serial.
    QHash<quint64, qint64> m_rows;
    int m_unseen = 0;
    bool m_writeFailureTold = false;
};

}  // namespace korvanel::history
