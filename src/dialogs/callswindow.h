// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/callstore.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace korvanel::history {
class CallHistory;
class CallListModel;
}  // namespace korvanel::history

namespace korvanel::dialogs {

// The calls as CSV (RFC 4180, UTF-8, a header line): one line per call in the columns of the
// command line's listing. Names and sources that a spreadsheet would take for a formula get a
// leading apostrophe; numbers hold dial characters only and stay as they are.
QByteArray callsCsv(const QList<history::CallRecord>& calls);

// "Звонки": the call history, newest first, with its filter, search, copying, deleting and
// export. An ordinary window of the application: it blocks nothing, and a call that comes
// while it is open appears at its top.
class TCallsWindow : public QWidget {
    Q_OBJECT
public:
    // Asks the user; `yes` runs if they agree. The default asks in a box of this window only.
    using Confirm = std::function<void(const QString& question, std::function<void()> yes)>;
    // Asks for the file to export to; `chosen` runs with it.
    using ChooseFile = std::function<void(std::function<void(const QString&)> chosen)>;

    explicit TCallsWindow(history::CallHistory& history, QWidget* parent = nullptr);
    ~TCallsWindow() override;

    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    // The block list's part of the context menu: whether a number is blocked, and adding or
    // removing a call's number (false with the reason for the user).
    struct Blocking {
        std::function<bool(const QString& number)> isBlocked;
        std::function<bool(const history::CallRecord& call, QString* reason)> block;
        std::function<bool(const QString& number, QString* reason)> unblock;
    };
    void setBlocking(Blocking blocking) { m_blocking = std::move(blocking); }
    // "Блокировать номер" and "Разблокировать" for the selected calls.
    void blockSelected(bool block);
    void setChooseFile(ChooseFile choose) { m_chooseFile = std::move(choose); }

    QTableView* view() const { return m_view; }
    history::CallListModel* model() const { return m_model; }
    QCheckBox* missedOnly() const { return m_missedOnly; }
    QLineEdit* search() const { return m_search; }
    // The context menu of the list, as it would open now.
    QMenu* contextMenu();

    // The selected calls, in the list's order.
    QList<history::CallRecord> selectedCalls() const;
    void copyNumber();
    void deleteSelected();
    void clearAll();
    void exportShown();
    // Writes the calls the list shows now; false with the reason.
    bool exportTo(const QString& fileName, QString* problem);

Q_SIGNALS:
    // The window's size changed by the user, to be remembered.
    void sizeChosen(const QSize& size);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One item of the context menu: its text, what it does, and whether it applies to the
    // selection now.
    struct ContextAction {
        QString text;
        std::function<void()> run;
        std::function<bool()> enabled;
    };
    void refresh();
    void applyFilter();
    void updateButtons();
    // Whether a selected call has a number that is (or is not) blocked.
    bool selectedBlockable(bool blocked) const;

    history::CallHistory& m_history;
    history::CallListModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QCheckBox* m_missedOnly = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_export = nullptr;
    QMenu* m_menu = nullptr;
    QList<ContextAction> m_contextActions;
    Confirm m_confirm;
    ChooseFile m_chooseFile;
    Blocking m_blocking;
};

}  // namespace korvanel::dialogs
