// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/callstore.h"

#include <QList>
#include <QPixmap>
#include <QSqlQueryModel>

namespace korvanel::history {

// The calls of the history as the list shows them, newest first. Rows are fetched from the
// database as the view scrolls to them, so that a long history opens at once.
class CallListModel : public QSqlQueryModel {
    Q_OBJECT
public:
    enum Column { Time, Name, Number, Outcome, Rings, Source, ColumnCount };
    // The record's id, for any column.
    static constexpr int kIdRole = Qt::UserRole + 1;
    // The outcome word, for any column.
    static constexpr int kOutcomeRole = Qt::UserRole + 2;

    explicit CallListModel(QObject* parent = nullptr);

    // Shows what the filter lets through of `store` (nothing without a store).
    void show(CallStore* store, const CallFilter& filter);
    // Reads it again, as after a new call.
    void refresh();
    // The icons of the outcomes, in the order of the log's levels.
    void setImages(QList<QPixmap> images) { m_images = std::move(images); }

    CallRecord record(int row) const;
    // The word the list shows for an outcome.
    static QString outcomeText(const QString& word, const QString& answeredAt);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    CallStore* m_store = nullptr;
    CallFilter m_filter;
    QList<QPixmap> m_images;
};

// The log level whose colour and image an outcome takes.
int outcomeLevel(const QString& word);

}  // namespace korvanel::history
