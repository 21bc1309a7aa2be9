// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/callswindow.h"

#include "contacts/blocklist.h"
#include "history/callhistory.h"
#include "history/calllistmodel.h"
#include "pictures/pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace korvanel::dialogs {

namespace {

// Builds one CSV field. With `neutralise`, a field whose first character is in kFormulaStarts gets
// a leading apostrophe, and this happens before the quoting check. A field is quoted, with its
// quotes doubled, when it holds a comma, quote, CR or LF, or begins or ends with a space. For
// example, =X becomes '=X, unquoted, and a,"b" becomes "a,""b""".
QByteArray csvField(const QString& text, bool neutralise) {
    QString field = text;
    // A spreadsheet runs a cell that begins so as a formula.
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    if (neutralise && !field.isEmpty() && kFormulaStarts.contains(field.front())) {
        field.prepend(QLatin1Char('\''));
    }
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')) ||
        field.startsWith(QLatin1Char(' ')) || field.endsWith(QLatin1Char(' '))) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field.toUtf8();
}

}  // namespace

// An empty list gives the header line alone. Lines end in CRLF.
QByteArray callsCsv(const QList<history::CallRecord>& calls) {
    QByteArray csv = "start,outcome,number,name,rings,source\r\n";
    for (const history::CallRecord& call : calls) {
        const QStringList fields = history::callFields(call);
        QList<QByteArray> line;
        for (int i = 0; i < fields.size(); ++i) {
            // The name and the source are free text; the others are the program's own.
            line.append(csvField(fields.at(i), i == 3 || i == 5));
        }
        csv += line.join(',') + "\r\n";
    }
    return csv;
}

TCallsWindow::TCallsWindow(history::CallHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(history) {
    setObjectName(QStringLiteral("CallsWindow"));
    setWindowTitle(QStringLiteral("Звонки"));
    // Closing the window deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 420);

    m_missedOnly = new QCheckBox(QStringLiteral("Только пропущенные"), this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Поиск по имени и номеру"));
    m_search->setClearButtonEnabled(true);
    auto* top = new QHBoxLayout;
    top->addWidget(m_missedOnly);
    top->addWidget(m_search, 1);

    m_model = new history::CallListModel(this);
    QList<QPixmap> images;
    const QImage strip(pictures::path(QStringLiteral("LgItems")));
    // The strip image is cut by sliceStrip, and the pieces go to the model as pixmaps.
    for (const QImage& image : pictures::sliceStrip(strip, 16, pictures::kFuchsia)) {
        images << QPixmap::fromImage(image);
    }
    m_model->setImages(std::move(images));
    m_view = new QTableView(this);
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setWordWrap(false);
    // Right-clicks come as customContextMenuRequested, which is connected below to a freshly built
    // menu.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);

    m_copy = new QPushButton(QStringLiteral("Копировать номер"), this);
    m_delete = new QPushButton(QStringLiteral("Удалить"), this);
    m_clear = new QPushButton(QStringLiteral("Очистить всё"), this);
    m_export = new QPushButton(QStringLiteral("Экспорт в CSV…"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    auto* bottom = new QHBoxLayout;
    for (QPushButton* button : {m_copy, m_delete, m_clear, m_export}) {
        bottom->addWidget(button);
    }
    bottom->addStretch(1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    layout->addLayout(bottom);

    // The list's context menu: one entry per line here.
    const auto selected = [this] { return !selectedCalls().isEmpty(); };
    // "Блокировать номер" is enabled only if a selected number is not blocked yet.
    // "Разблокировать" is enabled only if one is blocked.
    m_contextActions = {
        {QStringLiteral("Копировать номер"), [this] { copyNumber(); }, selected},
        {QStringLiteral("Удалить"), [this] { deleteSelected(); }, selected},
        {QStringLiteral("Блокировать номер"), [this] { blockSelected(true); },
         [this] { return selectedBlockable(false); }},
        {QStringLiteral("Разблокировать"), [this] { blockSelected(false); },
         [this] { return selectedBlockable(true); }},
    };
    m_menu = new QMenu(this);

    // The default confirmation is a window-modal box opened without blocking. `yes` runs only on
    // Yes, and the box deletes itself when closed. setConfirm replaces this.
    m_confirm = [this](const QString& question, std::function<void()> yes) {
        auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), question,
                                    QMessageBox::Yes | QMessageBox::No, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [yes = std::move(yes)](int result) {
            if (result == QMessageBox::Yes) {
                yes();
            }
        });
        box->open();
    };
    // The default file choice is a save dialog with suffix csv and the name calls.csv. `chosen`
    // runs only on fileSelected, so cancelling does nothing.
    m_chooseFile = [this](std::function<void(const QString&)> chosen) {
        auto* dialog = new QFileDialog(this, QStringLiteral("Экспорт звонков"), QString(),
                                       QStringLiteral("CSV (*.csv)"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("csv"));
        dialog->selectFile(QStringLiteral("calls.csv"));
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QFileDialog::fileSelected, this, std::move(chosen));
        dialog->open();
    };

    connect(m_missedOnly, &QCheckBox::toggled, this, &TCallsWindow::applyFilter);
    connect(m_search, &QLineEdit::textChanged, this, &TCallsWindow::applyFilter);
    connect(m_copy, &QPushButton::clicked, this, &TCallsWindow::copyNumber);
    connect(m_delete, &QPushButton::clicked, this, &TCallsWindow::deleteSelected);
    connect(m_clear, &QPushButton::clicked, this, &TCallsWindow::clearAll);
    connect(m_export, &QPushButton::clicked, this, &TCallsWindow::exportShown);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        contextMenu()->popup(m_view->viewport()->mapToGlobal(at));
    });
    // A change in the history reloads the model under the current filter.
    connect(&m_history, &history::CallHistory::changed, this, &TCallsWindow::refresh);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TCallsWindow::updateButtons);
    // Fills the list with the initial state of the filter and search.
    applyFilter();
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TCallsWindow::updateButtons);
}

TCallsWindow::~TCallsWindow() = default;

QMenu* TCallsWindow::contextMenu() {
    // The menu is rebuilt on every request. clear() deletes the previous actions the menu owns,
    // together with their connections.
    m_menu->clear();
    for (const ContextAction& entry : m_contextActions) {
        QAction* action = m_menu->addAction(entry.text);
        // An entry with no enabled test is always enabled.
        action->setEnabled(!entry.enabled || entry.enabled());
        connect(action, &QAction::triggered, this, entry.run);
    }
    return m_menu;
}

// Returns false when no Blocking was set. Otherwise it is true if any selected call has a number
// that blockEntryFor accepts and whose blocked state equals `blocked`. The block entry passes
// false; the unblock entry passes true.
bool TCallsWindow::selectedBlockable(bool blocked) const {
    if (!m_blocking.isBlocked) {
        return false;
    }
    const QList<history::CallRecord> calls = selectedCalls();
    return std::any_of(calls.begin(), calls.end(), [&](const history::CallRecord& call) {
        // Only a number the list can hold is blocked by hand; withheld callers have the
        // setting.
        return !contacts::blockEntryFor(call.number).isEmpty() &&
               m_blocking.isBlocked(call.number) == blocked;
    });
}

void TCallsWindow::blockSelected(bool block) {
    if (!m_blocking.isBlocked) {
        return;
    }
    QStringList problems;
    // Skips numbers the block list cannot hold and numbers already in the wanted state.
    for (const history::CallRecord& call : selectedCalls()) {
        if (contacts::blockEntryFor(call.number).isEmpty() ||
            m_blocking.isBlocked(call.number) == block) {
            continue;
        }
        QString reason;
        const bool done =
            block ? m_blocking.block(call, &reason) : m_blocking.unblock(call.number, &reason);
        // Several selected calls can share a number and fail with the same reason. Their line is
        // listed once.
        if (!done && !problems.contains(call.number + QStringLiteral(": ") + reason)) {
            problems << call.number + QStringLiteral(": ") + reason;
        }
    }
    // Nothing is shown when every change succeeded or none was tried.
    if (problems.isEmpty()) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                (block ? QStringLiteral("Номер не заблокирован.\n")
                                       : QStringLiteral("Номер не разблокирован.\n")) +
                                    problems.join(QLatin1Char('\n')),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("BlockingProblem"));
    // The reasons quote the caller's data: shown as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void TCallsWindow::applyFilter() {
    history::CallFilter filter;
    filter.missedOnly = m_missedOnly->isChecked();
    // Trimmed, so spaces around the search text do not change the search.
    filter.search = m_search->text().trimmed();
    m_model->show(m_history.store(), filter);
}

void TCallsWindow::refresh() {
    m_model->refresh();
}

void TCallsWindow::updateButtons() {
    const bool any = m_model->rowCount() > 0;
    const bool chosen = !selectedCalls().isEmpty();
    m_copy->setEnabled(chosen);
    m_delete->setEnabled(chosen);
    // Clearing needs a store, and either shown rows or rows still to fetch. Export needs shown
    // rows.
    m_clear->setEnabled(m_history.store() != nullptr && (any || m_model->canFetchMore()));
    m_export->setEnabled(any);
}

QList<history::CallRecord> TCallsWindow::selectedCalls() const {
    QList<history::CallRecord> calls;
    if (!m_view->selectionModel()) {
        return calls;
    }
    // selectedRows comes in selection order, so it is sorted by row to follow the list. With no
    // selection model the result is empty.
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        calls.append(m_model->record(index.row()));
    }
    return calls;
}

void TCallsWindow::copyNumber() {
    QStringList numbers;
    for (const history::CallRecord& call : selectedCalls()) {
        // Calls without a number are left out. Numbers are joined one per line, and the clipboard
        // is untouched when none remain.
        if (!call.number.isEmpty()) {
            numbers.append(call.number);
        }
    }
    if (!numbers.isEmpty()) {
        QApplication::clipboard()->setText(numbers.join(QLatin1Char('\n')));
    }
}

void TCallsWindow::deleteSelected() {
    const QList<history::CallRecord> calls = selectedCalls();
    if (calls.isEmpty()) {
        return;
    }
    QList<qint64> ids;
    for (const history::CallRecord& call : calls) {
        ids.append(call.id);
    }
    // The ids are captured by value when the question is asked. A selection change while the box
    // is open does not change what is removed.
    m_confirm(QStringLiteral("Удалить выбранные звонки (%1)?").arg(ids.size()),
              [this, ids] { m_history.remove(ids); });
}

void TCallsWindow::clearAll() {
    m_confirm(QStringLiteral("Удалить всю историю звонков?"), [this] { m_history.clear(); });
}

void TCallsWindow::exportShown() {
    m_chooseFile([this](const QString& fileName) {
        QString problem;
        if (!exportTo(fileName, &problem)) {
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), problem,
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->open();
        }
    });
}

bool TCallsWindow::exportTo(const QString& fileName, QString* problem) {
    // Fetches every remaining row first, so the file holds all calls matching the filter, not just
    // those loaded so far.
    while (m_model->canFetchMore()) {
        m_model->fetchMore();
    }
    QList<history::CallRecord> calls;
    calls.reserve(m_model->rowCount());
    for (int row = 0; row < m_model->rowCount(); ++row) {
        calls.append(m_model->record(row));
    }
    // QSaveFile replaces the target only on commit. On any failure the existing file stays as it
    // was, and the reason goes to `problem`.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(callsCsv(calls)) < 0 || !file.commit()) {
        *problem = QStringLiteral("Не удалось записать %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

void TCallsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The history is marked seen whenever this window becomes the active one, and again on each
    // show.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_history.markSeen();
    }
}

void TCallsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The time and the outcome of the rows in sight are read whole (the view measures only
    // those, so only once it has its size); the user may still widen or narrow them.
    for (const int column : {history::CallListModel::Time, history::CallListModel::Outcome}) {
        m_view->resizeColumnToContents(column);
    }
    m_history.markSeen();
}

void TCallsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only while visible, so the resize(760, 420) done before the window is first shown emits
    // nothing.
    if (isVisible()) {
        Q_EMIT sizeChosen(size());
    }
}

}  // namespace korvanel::dialogs
