// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/tasks.h"
#include "dialogs/programfilter.h"
#include "dialogs/propshost.h"

#include <QDialog>
#include <QList>
#include <QRect>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace korvanel::dialogs {

class TRadioGroup;

// "Запускаемые приложения": the modal editor of the event programs. "Да" writes exec.lst
// and has the main window read it again; "Отмена" forgets the edits.
class TExecProps : public QDialog {
    Q_OBJECT
public:
    TExecProps(ExecPropsHost& host, QWidget* owner = nullptr);
    ~TExecProps() override;

    void FormCreate();
    void AddTaskRow(const QString& path, const QString& params, quint8 action);
    void AddButtonClick();
    void DelButtonClick();
    void TaskListSelectItem();
    void ActSelectorClick();
    void ExecParmsChange();
    void OKButtonClick();

    // The rows as they stand, in list order.
    alarm::TaskList rows() const;
    // The same, each with the entry of the file as read that it shows.
    QList<alarm::TaskRow> taskRows() const;
    int selectedRow() const;
    QString filter() const { return m_filter; }

    QTableWidget* TaskList = nullptr;
    QLabel* ExecParmsLabel = nullptr;
    QLineEdit* ExecParms = nullptr;
    TRadioGroup* ActSelector = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* DelButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

public Q_SLOTS:
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum Anchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
    struct Anchored {
        QWidget* widget;
        QRect designed;
        int anchors;
    };
    void place(QWidget* widget, const QRect& designed, int anchors);
    void applyAnchors();

    ExecPropsHost& m_host;
    // The list as read when the editor opened: unchanged entries are written back as they
    // were, and a save merges the edits into the file if it has changed since.
    alarm::TaskFile m_read;
    QString m_filter;
    QList<Anchored> m_anchored;
};

}  // namespace korvanel::dialogs
