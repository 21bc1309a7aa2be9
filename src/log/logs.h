// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "log/rowlook.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QListView;

namespace korvanel::controls {
class TShapedButton;
}

namespace korvanel::log {

class LogLinesModel;
class LogWriter;

// Draws a log row on its level's colour with its level image.
class TLogRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 20;

    explicit TLogRowDelegate(QObject* parent = nullptr);
    void setImages(QList<QPixmap> images) { ImageList1 = std::move(images); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // ListBox1DrawItem: one row into the rectangle.
    void ListBox1DrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                          const QString& line) const;

private:
    QList<QPixmap> ImageList1;
};

// "Журнал событий": the event log, one coloured row per line, following the log live.
class TLogViewer : public QWidget {
    Q_OBJECT
public:
    // The window's client size and its smallest size.
    static constexpr QSize kClientSize{373, 233};
    static constexpr QSize kMinimumClientSize{192, 233};

    // "Очистить" empties the file through the writer, the log file's owner.
    TLogViewer(const QString& logFileName, LogWriter& writer, QWidget* parent = nullptr);
    ~TLogViewer() override;

    LogLinesModel* model() const { return m_model; }
    QListView* ListBox1 = nullptr;
    controls::TShapedButton* Button1 = nullptr;  // "Очистить"

    // Live append of one line written to the log.
    void AddLine(const QString& line);
    // "Очистить": empties the file and the list; when the file cannot be emptied, says so
    // and keeps the list.
    void ShapedButton2Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void layoutControls();

    QString m_logFileName;
    LogWriter& m_writer;
    LogLinesModel* m_model = nullptr;
    TLogRowDelegate* m_delegate = nullptr;
};

// Where a window of `size` goes beside `avoid` within `area`: covering none of `keepClear`
// where the area allows, and as little of `avoid` as it allows.
QPoint placeBeside(const QRect& avoid, const QRect& keepClear, const QSize& size,
                   const QRect& area);

// Opens the viewer on the log file, lets the writer feed it and sets `reference` to it,
// unless the viewer `reference` holds is open already or the file does not exist (anything
// but a regular file counts as missing); then nothing happens and the result is null. A
// closed viewer goes by itself, which empties the reference.
TLogViewer* openLogViewer(const QString& logFileName, LogWriter& writer,
                          QPointer<TLogViewer>& reference);

}  // namespace korvanel::log
