// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/calllistmodel.h"

#include "log/rowlook.h"
#include "platform/systeminfo.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlRecord>

namespace korvanel::history {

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

void CallListModel::refresh() {
    if (!m_store) {
        clear();
        return;
    }
    setQuery(m_store->select(m_filter, true));
}

QVariant CallListModel::raw(int row, int field) const {
    // The query's own columns, past the ones the list shows.
    return QSqlQueryModel::data(createIndex(row, field), Qt::DisplayRole);
}

CallRecord CallListModel::record(int row) const {
    CallRecord call;
    call.id = raw(row, 0).toLongLong();
    call.started = raw(row, 1).toLongLong();
    call.ended = raw(row, 2).toLongLong();
    call.source = raw(row, 3).toString();
    call.number = raw(row, 4).toString();
    call.name = raw(row, 5).toString();
    call.rings = raw(row, 6).toInt();
    // Empty while the call rings.
    call.outcome = raw(row, 7).toString();
    call.answeredAt = raw(row, 8).toString();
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
    if (word.isEmpty()) {
        return QStringLiteral("Идёт");
    }
    return QStringLiteral("Неизвестно");
}

int CallListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const int row = index.row();
    const QString outcome = raw(row, 7).toString();
    switch (role) {
        case kIdRole:
            return raw(row, 0);
        case kOutcomeRole:
            return outcome;
        case Qt::BackgroundRole:
            if (outcome == kMissed) {
                return log::logRowLook(QStringLiteral("5")).background.value_or(QColor());
            }
            return {};
        case Qt::DecorationRole:
            if (index.column() == Outcome) {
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
        case Time: {
            const auto when = static_cast<std::time_t>(raw(row, 1).toLongLong());
            return platform::localeShortDate(when) + QLatin1Char(' ') +
                   platform::localeLongTime(when);
        }
        case Name:
            return raw(row, 5);
        case Number:
            return raw(row, 4);
        case Outcome:
            return outcomeText(outcome, raw(row, 8).toString());
        case Rings:
            return raw(row, 6);
        case Source:
            return raw(row, 3);
        default:
            return {};
    }
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const {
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
