// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/exprops.h"

#include "controls/formfont.h"
#include "dialogs/radiogroup.h"
#include "platform/filedialogs.h"
#include "platform/messageboxes.h"
#include "platform/modality.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>

namespace korvanel::dialogs {

namespace {

// The client area that the designed positions and anchors refer to.
constexpr QSize kDesignedClient(429, 297);
// The event code of a row, kept on its path item in column 0.
constexpr int kActionRole = Qt::UserRole + 1;
// The index of the entry of the file as read that a row shows; none for an added row.
constexpr int kOriginRole = Qt::UserRole + 2;
// The height of the event choice's second row, for "Определен номер".
constexpr int kThirdEventRoom = 18;

// Buttons are not auto-default, so a focused Add or Delete does not take Enter from the OK button.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TExecProps::TExecProps(ExecPropsHost& host, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                         Qt::WindowCloseButtonHint),
      m_host(host) {
    setObjectName(QStringLiteral("ExecProps"));
    setWindowTitle(QStringLiteral("Запускаемые приложения"));
    setModal(true);
    setFont(controls::formFont(font()));

    TaskList = new QTableWidget(0, 2, this);
    TaskList->setObjectName(QStringLiteral("TaskList"));
    TaskList->setHorizontalHeaderLabels(
        {QStringLiteral("Путь к программе"), QStringLiteral("Параметры")});
    TaskList->verticalHeader()->hide();
    // Rows are four pixels taller than a line of the form font.
    TaskList->verticalHeader()->setDefaultSectionSize(TaskList->fontMetrics().height() + 4);
    TaskList->horizontalHeader()->setSectionsClickable(false);
    TaskList->horizontalHeader()->setHighlightSections(false);
    TaskList->horizontalHeader()->setStretchLastSection(false);
    TaskList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    TaskList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    TaskList->setColumnWidth(1, 75);
    TaskList->setShowGrid(true);
    TaskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    TaskList->setSelectionMode(QAbstractItemView::SingleSelection);
    TaskList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TaskList->setWordWrap(false);
    TaskList->setTextElideMode(Qt::ElideRight);
    // The list gives up one row of its height to the event choice, which holds three
    // events in two rows.
    place(TaskList, QRect(5, 7, 330, 195 - kThirdEventRoom), akLeft | akTop | akRight | akBottom);

    ExecParms = new QLineEdit(this);
    ExecParms->setObjectName(QStringLiteral("ExecParms"));
    ExecParms->setEnabled(false);
    ExecParmsLabel = new QLabel(QStringLiteral("Параметры запуска"), this);
    ExecParmsLabel->setObjectName(QStringLiteral("ExecParmsLabel"));
    ExecParmsLabel->setBuddy(ExecParms);
    const int labelHeight = ExecParmsLabel->sizeHint().height();
    // The label sits 3 pixels above the edit line. With a label 16 high, its top is 224 − 18 − 16
    // − 3 = 187.
    place(ExecParmsLabel, QRect(5, 224 - kThirdEventRoom - labelHeight - 3, 330, labelHeight),
          akLeft | akBottom);
    place(ExecParms, QRect(5, 224 - kThirdEventRoom, 330, 21), akLeft | akRight | akBottom);

    ActSelector =
        new TRadioGroup(QStringLiteral("Запускать программу при действии"),
                        {QStringLiteral("Входящий звонок"), QStringLiteral("Поднятие трубки"),
                         QStringLiteral("Определен номер")},
                        2, this);
    ActSelector->setObjectName(QStringLiteral("ActSelector"));
    ActSelector->setEnabled(false);
    // No event is chosen until a row is selected.
    ActSelector->setItemIndex(-1);
    place(ActSelector, QRect(5, 253 - kThirdEventRoom, 330, 38 + kThirdEventRoom),
          akLeft | akRight | akBottom);

    AddButton = pushButton(this, "AddButton", QStringLiteral("Добавить"));
    place(AddButton, QRect(348, 9, 68, 23), akTop | akRight);
    DelButton = pushButton(this, "DelButton", QStringLiteral("Удалить"));
    place(DelButton, QRect(348, 41, 68, 23), akTop | akRight);
    OKButton = pushButton(this, "OKButton", QStringLiteral("Да"));
    OKButton->setDefault(true);
    place(OKButton, QRect(345, 234, 75, 25), akRight | akBottom);
    CancelButton = pushButton(this, "CancelButton", QStringLiteral("Отмена"));
    place(CancelButton, QRect(345, 266, 75, 25), akRight | akBottom);

    setTabOrder(TaskList, ExecParms);
    setTabOrder(ExecParms, ActSelector);
    setTabOrder(ActSelector, AddButton);
    setTabOrder(AddButton, DelButton);
    setTabOrder(DelButton, OKButton);
    setTabOrder(OKButton, CancelButton);

    connect(TaskList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TExecProps::TaskListSelectItem);
    connect(ExecParms, &QLineEdit::textChanged, this, &TExecProps::ExecParmsChange);
    connect(ActSelector, &TRadioGroup::Click, this, &TExecProps::ActSelectorClick);
    connect(AddButton, &QPushButton::clicked, this, &TExecProps::AddButtonClick);
    connect(DelButton, &QPushButton::clicked, this, &TExecProps::DelButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &TExecProps::OKButtonClick);
    // Cancel goes through reject, like Esc and the close button.
    connect(CancelButton, &QPushButton::clicked, this, &TExecProps::reject);

    setMinimumSize(400, 220);
    resize(437, 324);
    // resize makes the dialog 8 wider and 27 higher than the designed client, so the anchors are
    // applied here. OK moves from (345, 234) to (353, 261), and the list grows to 338 × 204.
    applyAnchors();
    // Runs last, because it fills TaskList and reads the host.
    FormCreate();
}

TExecProps::~TExecProps() = default;

// Every widget that should follow the anchors must be placed here: applyAnchors works only from
// m_anchored and the designed rectangles.
void TExecProps::place(QWidget* widget, const QRect& designed, int anchors) {
    widget->setGeometry(designed);
    m_anchored.push_back({widget, designed, anchors});
}

// Each edge anchored to the right or the bottom keeps its designed distance from it.
void TExecProps::applyAnchors() {
    // The change in size from the designed client. An edge anchored on both sides stretches, one
    // anchored on the right or bottom alone moves, and one anchored on neither stays put.
    const int dx = width() - kDesignedClient.width();
    const int dy = height() - kDesignedClient.height();
    for (const Anchored& item : m_anchored) {
        QRect r = item.designed;
        if (item.anchors & akRight) {
            if (item.anchors & akLeft) {
                r.setWidth(r.width() + dx);
            } else {
                r.moveLeft(r.left() + dx);
            }
        }
        if (item.anchors & akBottom) {
            if (item.anchors & akTop) {
                r.setHeight(r.height() + dy);
            } else {
                r.moveTop(r.top() + dy);
            }
        }
        item.widget->setGeometry(r);
    }
}

void TExecProps::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    applyAnchors();
}

void TExecProps::FormCreate() {
    // The list as it is on disk now: entries added by hand since the start are shown too.
    m_host.LoadTasks();
    // The list as read is kept. Each row records its index in it under kOriginRole, and both go to
    // saveTaskRows when OK is pressed.
    m_read = m_host.Tasks();
    for (qsizetype i = 0; i < m_read.tasks.size(); ++i) {
        const alarm::TTaskRec& task = m_read.tasks[i];
        AddTaskRow(task.Path, task.Params, task.Action);
        TaskList->item(TaskList->rowCount() - 1, 0)->setData(kOriginRole, QVariant::fromValue(i));
    }
    // Split on '|' when the open dialog's filters are built.
    m_filter = programFilter(platform::executableExtensions());
}

void TExecProps::AddTaskRow(const QString& path, const QString& params, quint8 action) {
    // Inserting rows with the selection model's signals blocked keeps TaskListSelectItem from
    // running.
    const QSignalBlocker quiet(TaskList->selectionModel());
    const int row = TaskList->rowCount();
    TaskList->insertRow(row);
    auto* pathItem = new QTableWidgetItem(path);
    pathItem->setData(kActionRole, static_cast<int>(action));
    // The full path is also the tooltip, because the column elides long text.
    pathItem->setToolTip(path);
    TaskList->setItem(row, 0, pathItem);
    TaskList->setItem(row, 1, new QTableWidgetItem(params));
}

int TExecProps::selectedRow() const {
    const QModelIndexList rows = TaskList->selectionModel()->selectedRows();
    // Single selection, so the first selected row is the only one. With none selected the result
    // is -1.
    return rows.isEmpty() ? -1 : rows.first().row();
}

alarm::TaskList TExecProps::rows() const {
    alarm::TaskList tasks;
    for (const alarm::TaskRow& row : taskRows()) {
        tasks << row.task;
    }
    return tasks;
}

QList<alarm::TaskRow> TExecProps::taskRows() const {
    QList<alarm::TaskRow> rows;
    for (int row = 0; row < TaskList->rowCount(); ++row) {
        const QTableWidgetItem* first = TaskList->item(row, 0);
        alarm::TaskRow entry;
        entry.task.Path = first->text();
        entry.task.Params = TaskList->item(row, 1)->text();
        entry.task.Action = static_cast<quint8>(first->data(kActionRole).toInt());
        const QVariant origin = first->data(kOriginRole);
        // A row without origin data was added in this dialog, and gets -1.
        entry.origin = origin.isValid() ? origin.value<qsizetype>() : -1;
        rows << entry;
    }
    return rows;
}

void TExecProps::AddButtonClick() {
    platform::OpenFileRequest request;
    request.owner = this;
    request.caption = QStringLiteral("Открыть");
    // The first filter, "Программы", lists the files one may run whatever their name: on
    // this system a program is known by its permission, not by an extension.
    const QStringList parts = m_filter.split(QLatin1Char('|'));
    // The first part names the programs filter. The rest skips the first two parts and is
    // converted by qtFileFilter.
    request.programsFilter = parts.value(0);
    request.filter = platform::qtFileFilter(parts.mid(2).join(QLatin1Char('|')));
    const QString chosen = m_host.services().fileDialogs.getOpenFileName(request);
    if (!chosen.isEmpty()) {
        // A new row holds the absolute path, no parameters and the incoming-call event. It is not
        // selected.
        AddTaskRow(QFileInfo(chosen).absoluteFilePath(), QString(), alarm::kActionIncomingCall);
    }
}

void TExecProps::DelButtonClick() {
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    TaskList->removeRow(row);
    // Removing rows changes the selection without telling anyone.
    TaskList->clearSelection();
    TaskListSelectItem();
}

void TExecProps::TaskListSelectItem() {
    const int row = selectedRow();
    const bool selected = row >= 0;
    ActSelector->setEnabled(selected);
    ExecParms->setEnabled(selected);
    if (selected) {
        // setText fires ExecParmsChange, which writes the same text back to this row.
        ExecParms->setText(TaskList->item(row, 1)->text());
        // A code of no event shows no choice.
        const int action = TaskList->item(row, 0)->data(kActionRole).toInt();
        // Codes and choice indices differ by one: ActSelectorClick stores the index + 1.
        ActSelector->setItemIndex(
            action >= alarm::kActionIncomingCall && action <= alarm::kActionCallerKnown ? action - 1
                                                                                        : -1);
    } else {
        // clear() also fires ExecParmsChange, but with no row selected nothing is written.
        ExecParms->clear();
        ActSelector->setItemIndex(-1);
    }
}

void TExecProps::ActSelectorClick() {
    const int row = selectedRow();
    // A click that leaves no item chosen changes nothing.
    if (row >= 0 && ActSelector->ItemIndex() >= 0) {
        TaskList->item(row, 0)->setData(kActionRole, ActSelector->ItemIndex() + 1);
    }
}

void TExecProps::ExecParmsChange() {
    const int row = selectedRow();
    if (row >= 0) {
        // Parameters are written to the row on every keystroke. Nothing reaches the file before
        // OK.
        TaskList->item(row, 1)->setText(ExecParms->text());
    }
}

void TExecProps::OKButtonClick() {
    QString error;
    // Writes the rows against the list as read, to the host's task file. An empty error gets a
    // general message.
    if (!alarm::saveTaskRows(m_host.TaskFileName(), taskRows(), m_read, {}, &error)) {
        // The old file is still whole and the edits are still here: say so and stay open.
        platform::BoxRequest request;
        request.owner = this;
        request.caption = platform::applicationTitle();
        request.text =
            (error.isEmpty() ? QStringLiteral("Не удалось сохранить список программ.") : error) +
            QStringLiteral(
                "\n\nПрежний список остался без изменений. Исправьте "
                "причину и нажмите \"Да\" ещё раз или \"Отмена\".");
        request.icon = platform::BoxIcon::Error;
        m_host.services().boxes.show(request);
        return;
    }
    // The host reads the saved file again before the dialog closes with result 1.
    m_host.LoadTasks();
    done(1);
}

void TExecProps::reject() {
    // Result 2, distinct from OK's 1.
    done(2);
}

}  // namespace korvanel::dialogs
