// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/calllistmodel.h"

#include "log/rowlook.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlRecord>

namespace korvanel::history {

// Maps an outcome word to a log level from 1 to 5, which picks both the row colour and the icon:
// missed is 5 (the log's warnings), answered 4, blocked 3, answered elsewhere 2, and anything else
// is 1, including unknown and a call still running (empty word).
int outcomeLevel(const QString& word) {
    if (word == kMissed) {
        return 5;  // the log's warnings
    }
    if (word == kAnswered) {
        return 4;
    }
    if (word == kBlocked) {
        return 3;
    }
    if (word == kAnsweredElsewhere) {
        return 2;
    }
    return 1;
}

CallListModel::CallListModel(QObject* parent) : QSqlQueryModel(parent) {}

void CallListModel::show(CallStore* store, const CallFilter& filter) {
    m_store = store;
    m_filter = filter;
    refresh();
}

// Without a store the model is emptied; otherwise it takes the query that CallStore::select builds
// for the kept filter, so refresh re-runs the same filter after new rows are written.
void CallListModel::refresh() {
    if (!m_store) {
        clear();
        return;
    }
    setQuery(m_store->select(m_filter));
}

CallRecord CallListModel::record(int row) const {
    // The indices 0 to 8 follow kColumns in callstore.cpp: id, started, ended, source, number,
    // name, rings, outcome, answered_at.
    const QSqlRecord r = QSqlQueryModel::record(row);
    CallRecord call;
    call.id = r.value(0).toLongLong();
    call.started = r.value(1).toLongLong();
    call.ended = r.value(2).toLongLong();
    call.source = r.value(3).toString();
    call.number = r.value(4).toString();
    call.name = r.value(5).toString();
    call.rings = r.value(6).toInt();
    call.outcome = r.value(7).toString();
    call.answeredAt = r.value(8).toString();
    // A running call's row holds empty outcome text; this turns it into a null QString, which
    // outcomeText still shows as running.
    if (call.outcome.isEmpty()) {
        // Written when it began and not yet ended: it rings now.
        call.outcome = QString();
    }
    return call;
}

QString CallListModel::outcomeText(const QString& word, const QString& answeredAt) {
    if (word == kAnswered) {
        return QStringLiteral("Отвечен");
    }
    if (word == kAnsweredElsewhere) {
        return answeredAt.isEmpty() ? QStringLiteral("Отвечен в другом месте")
                                    : QStringLiteral("Отвечен: ") + answeredAt;
    }
    if (word == kMissed) {
        return QStringLiteral("Пропущен");
    }
    if (word == kBlocked) {
        return QStringLiteral("Заблокирован");
    }
    // An empty word is a call whose end has not been written yet; any other word not listed here,
    // such as kUnknown, is shown as unknown.
    if (word.isEmpty()) {
        return QStringLiteral("Идёт");
    }
    return QStringLiteral("Неизвестно");
}

int CallListModel::columnCount(const QModelIndex& parent) const {
    // Always six columns, although the query has nine: the view's columns are mapped onto record
    // fields by data(), and the id and outcome are reached through kIdRole and kOutcomeRole.
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const QSqlRecord r = QSqlQueryModel::record(index.row());
    const QString outcome = r.value(7).toString();
    switch (role) {
        case kIdRole:
            return r.value(0);
        case kOutcomeRole:
            return outcome;
        case Qt::BackgroundRole:
            if (outcome == kMissed) {
                // Missed rows take the background of the log's level-5 lines; an unset background
                // gives an invalid QColor.
                return log::logRowLook(QStringLiteral("5")).background.value_or(QColor());
            }
            return {};
        case Qt::DecorationRole:
            if (index.column() == Outcome) {
                // The icon index is the level minus one, e.g. missed gives 5 - 1 = 4 and a running
                // call gives 0; the range check leaves the cell without an icon when fewer images
                // were set.
                const int image = outcomeLevel(outcome) - 1;
                if (image >= 0 && image < m_images.size()) {
                    return m_images.at(image);
                }
            }
            return {};
        case Qt::DisplayRole:
            break;
        default:
            return {};
    }
    switch (index.column()) {
        case Time:
            return QLocale().toString(QDateTime::fromSecsSinceEpoch(r.value(1).toLongLong()),
                                      QLocale::ShortFormat);
        case Name:
            return r.value(5);
        case Number:
            return r.value(4);
        case Outcome:
            return outcomeText(outcome, r.value(8).toString());
        case Rings:
            return r.value(6);
        case Source:
            return r.value(3);
        default:
            return {};
    }
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and roles other than display are left to QSqlQueryModel.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QSqlQueryModel::headerData(section, orientation, role);
    }
    switch (section) {
        case Time:
            return QStringLiteral("Время");
        case Name:
            return QStringLiteral("Имя");
        case Number:
            return QStringLiteral("Номер");
        case Outcome:
            return QStringLiteral("Итог");
        case Rings:
            return QStringLiteral("Звонков");
        case Source:
            return QStringLiteral("Источник");
        default:
            return {};
    }
}

}  // namespace korvanel::history
