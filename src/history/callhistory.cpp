// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/callhistory.h"

#include <QTimer>

#include <utility>

namespace korvanel::history {

// Unknown, and any value the switch does not list, falls through to kUnknown.
QString outcomeWord(monitor::CallOutcome outcome) {
    using monitor::CallOutcome;
    switch (outcome) {
        case CallOutcome::Answered:
            return kAnswered;
        case CallOutcome::AnsweredElsewhere:
            return kAnsweredElsewhere;
        case CallOutcome::Missed:
            return kMissed;
        case CallOutcome::Blocked:
            return kBlocked;
        case CallOutcome::Unknown:
            break;
    }
    return kUnknown;
}

CallHistory::CallHistory(const QString& fileName, Hooks hooks, QObject* parent)
    : QObject(parent), m_fileName(fileName), m_hooks(std::move(hooks)) {
    // A zero-interval single-shot timer defers writes to the next event-loop pass, so all the call
    // events of one pass are written in a single batch.
    m_writer = new QTimer(this);
    m_writer->setSingleShot(true);
    m_writer->setInterval(0);
    QObject::connect(m_writer, &QTimer::timeout, this, &CallHistory::writePending);
}

CallHistory::~CallHistory() {
    // Records still queued are written before the store is destroyed.
    flush();
}

void CallHistory::start(int keepDays, qint64 now) {
    m_store = std::make_unique<CallStore>(m_fileName);
    // A Replaced store is reported at level 5 and then used. An Unusable one is reported and
    // returns at once, skipping the closing, pruning and counting below.
    switch (m_store->open()) {
        case CallStore::Opened::Ready:
            break;
        case CallStore::Opened::Replaced: {
            const QString text = QStringLiteral(
                                     "История звонков %1 повреждена (%2); она перенесена в %3, "
                                     "начата новая")
                                     .arg(m_fileName, m_store->problem(), m_store->setAsidePath());
            m_hooks.log(text, 5);
            Q_EMIT problemToShow(text);
            break;
        }
        case CallStore::Opened::Unusable: {
            const QString text =
                QStringLiteral("История звонков %1 недоступна (%2); звонки не записываются")
                    .arg(m_fileName, m_store->problem());
            m_hooks.log(text, 5);
            Q_EMIT problemToShow(text);
            return;
        }
    }
    m_store->closeInterrupted();
    m_store->prune(keepDays, now);
    // The count is taken last, so it reflects what closeInterrupted and prune left.
    recount();
}

CallRecord CallHistory::recordOf(const monitor::Call& call) const {
    CallRecord record;
    // When the shown hook is set, the record holds the caller as that hook returns it; otherwise
    // it holds the raw caller.
    const monitor::CallerInfo caller = m_hooks.shown ? m_hooks.shown(call.caller) : call.caller;
    record.started = call.began;
    // A followed call is its desk's alarm, which the follower raised as its own.
    record.alarmRaised = call.state != monitor::Call::State::Counting || call.style.observed;
    record.ended = call.ended;
    record.source = m_hooks.sourceName ? m_hooks.sourceName(call.id) : call.id.source;
    record.number = caller.numberText();
    record.name = caller.name;
    record.rings = call.rings;
    // A call still in progress gets an empty outcome; the word is filled in once the call has
    // ended.
    record.outcome = call.ended ? outcomeWord(call.outcome) : QString();
    record.answeredAt = call.answeredAt;
    return record;
}

void CallHistory::callBegan(const monitor::Call& call) {
    // Only the first event of a call inserts a row. Later events update the row found through the
    // call's serial.
    queue({recordOf(call), call.serial, true});
}

void CallHistory::callerChanged(const monitor::Call& call) {
    queue({recordOf(call), call.serial, false});
}

void CallHistory::callSettled(const monitor::Call& call) {
    queue({recordOf(call), call.serial, false});
}

void CallHistory::queue(Pending pending) {
    if (!store()) {
        return;
    }
    m_pending.append(std::move(pending));
    // A timer already running covers the new entry as well.
    if (!m_writer->isActive()) {
        m_writer->start();
    }
}

void CallHistory::flush() {
    // The timer is stopped first so it cannot fire again for records written here.
    m_writer->stop();
    writePending();
}

void CallHistory::writePending() {
    // Taking the list leaves m_pending empty, so anything queued while this batch runs waits for
    // the next pass.
    const QList<Pending> pending = std::exchange(m_pending, {});
    if (pending.isEmpty() || !store()) {
        return;
    }
    QList<CallRecord> missedNow;
    bool failed = false;
    for (const Pending& p : pending) {
        CallRecord record = p.record;
        if (p.insert) {
            const qint64 id = m_store->insert(record);
            // A returned id of 0 counts as a failure; that serial then gets no row, so its later
            // updates are dropped at the lookup below.
            failed = failed || id == 0;
            if (id != 0) {
                m_rows.insert(p.serial, id);
            }
            continue;
        }
        const auto row = m_rows.constFind(p.serial);
        if (row == m_rows.cend()) {
            // An update whose serial has no row, because its insert failed or its call has already
            // ended, is dropped.
            continue;
        }
        record.id = *row;
        // The update is written first so that it still runs after an earlier failure; the || would
        // skip it if failed came first.
        failed = !m_store->update(record) || failed;
        if (record.ended) {
            // Forgetting the serial means any later update for the same call is dropped.
            m_rows.remove(p.serial);
            if (record.outcome == kMissed) {
                missedNow.append(record);
            }
        }
    }
    if (failed) {
        tellWriteFailure();
    }
    // changed is emitted once per non-empty batch, even when a write failed.
    Q_EMIT changed();
    if (!missedNow.isEmpty()) {
        // The count is refreshed before missed is emitted, so the new unseen count is signalled
        // first.
        recount();
    }
    for (const CallRecord& record : missedNow) {
        Q_EMIT missed(record);
    }
}

void CallHistory::tellWriteFailure() {
    // A full or read-only disk: told once a run; the calls themselves ring as always.
    if (std::exchange(m_writeFailureTold, true)) {
        return;
    }
    const QString text = QStringLiteral("Не удалось записать звонок в историю %1: %2")
                             .arg(m_fileName, m_store->problem());
    m_hooks.log(text, 5);
    Q_EMIT problemToShow(text);
}

void CallHistory::recount() {
    // With no store the count is 0.
    const int count = store() ? m_store->unseenMissed() : 0;
    // unseenChanged is emitted only when the count really changes.
    if (count != m_unseen) {
        m_unseen = count;
        Q_EMIT unseenChanged(count);
    }
}

void CallHistory::markSeen() {
    // The store is left untouched while nothing is unseen.
    if (store() && m_unseen != 0) {
        m_store->markSeen();
        recount();
    }
}

bool CallHistory::remove(const QList<qint64>& ids) {
    if (!store()) {
        return false;
    }
    const bool done = m_store->remove(ids);
    // The count and changed follow whether or not the store reports success.
    recount();
    Q_EMIT changed();
    return done;
}

bool CallHistory::clear() {
    if (!store()) {
        return false;
    }
    const bool done = m_store->clear();
    recount();
    Q_EMIT changed();
    return done;
}

}  // namespace korvanel::history
