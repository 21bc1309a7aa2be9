// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/exprops.h"
#include "dialogs/radiogroup.h"
#include "platform/filedialogs.h"
#include "platform/messageboxes.h"
#include "readonlyfolder.h"
#include "recordinghost.h"
#include "testsupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using alarm::TTaskRec;
using dialogs::TExecProps;

namespace {

// Holds non-ASCII letters, spaces and double quotes, so saving and reloading must keep the path
// byte for byte. The list format stores it on a line of its own, with no quoting.
const QString kFirstPath = QStringLiteral("/opt/Мои программы/say \"hi\".sh");
const QString kSecondPath = QStringLiteral("/usr/bin/xmessage");
// The file expected after the OK test: two entries of three CRLF-ended lines each (path,
// parameters, action code). The first entry is kFirstPath with "--text 'Звонок!' $X" and code 2;
// the second is xmessage with empty parameters and code 1. That makes six lines in all.
const QByteArray kSixLines =
    "/opt/Мои программы/say \"hi\".sh\r\n--text 'Звонок!' "
    "$X\r\n2\r\n/usr/bin/xmessage\r\n\r\n1\r\n";

// Writes raw bytes without going through the task-file writer, to stand for a hand edit of the
// list while the editor is open. WriteOnly truncates the file first. The result is false if the
// open fails or fewer bytes than given are written.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Each private slot is one QtTest case; init runs before every case, so each case starts from the
// same two-entry list on disk.
class TestExecProps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void programFilter_data();
    void programFilter();
    void layoutAndResizing();
    void rowsComeFromTasks();
    void selectingARowEditsOnlyThatRow();
    void clickOnTheEmptyPartDropsTheSelection();
    void addedProgramIsBoundToTheIncomingCall();
    void deleteRemovesTheSelectedRowOnly();
    void yesWritesSixLinesAndReloads();
    void emptyListGivesAnEmptyFile();
    void cancelLeavesFileAndTasks_data();
    void cancelLeavesFileAndTasks();
    void unwritableFolderKeepsTheOldFileAndTheEdits();
    void mixedEncodingsAndACutListRoundTrip();
    void listChangedOnDiskIsShownAndKept();
    void editOfAnEntryChangedOnDiskIsRefused();

private:
    // Helpers shared by the cases; all of them act through m_host, so they assume init has already
    // run.
    std::unique_ptr<TExecProps> openEditor();
    void writeList(const alarm::TaskList& tasks);
    void selectRow(TExecProps& editor, int row);

    // One temporary folder for the whole test object; each case reuses it, which is why init
    // deletes the list file before writing it again.
    QTemporaryDir m_dir;
    test::RecordingHost m_host;
    // Both pointers aim into the fakes of the current m_host. They are set again in init after
    // m_host is replaced, so no case reads the recordings of an earlier case.
    test::RecordingMessageBoxes* m_boxes = nullptr;
    test::RecordingOpenFileDialogs* m_files = nullptr;
};

// Gives every case a fresh host whose list file holds two entries: kFirstPath with "-a" and code
// 2, and kSecondPath with no parameters and code 1.
void TestExecProps::init() {
    m_host = test::RecordingHost();
    m_host.taskFileName = m_dir.filePath(QStringLiteral("exec.lst"));
    // Drops whatever an earlier case left in the file (hand-written bytes, a cut list) before the
    // list is written anew.
    QFile::remove(m_host.taskFileName);
    writeList({TTaskRec{2, kFirstPath, QStringLiteral("-a")}, TTaskRec{1, kSecondPath, QString()}});
    m_boxes = &m_host.fakes->boxes;
    m_files = &m_host.fakes->fileDialogs;
    // programFilter sets PATHEXT for one of its rows; unsetting it here keeps that value from
    // reaching the cases that follow.
    qunsetenv("PATHEXT");
}

// The list on disk, and the main window's Tasks read from it.
void TestExecProps::writeList(const alarm::TaskList& tasks) {
    // QVERIFY in a void helper only leaves the helper; the calling case goes on, and its own
    // checks then fail on the missing list.
    QVERIFY(alarm::writeTaskFile(m_host.taskFileName, tasks));
    // Reloading makes m_host.tasks match the bytes just written. Clearing the calls afterwards
    // means later checks on m_host.calls see only what the editor asked for.
    m_host.LoadTasks();
    m_host.calls.clear();
}

// Opens the editor; what it asked of the main window to open is forgotten.
std::unique_ptr<TExecProps> TestExecProps::openEditor() {
    auto editor = std::make_unique<TExecProps>(m_host);
    m_host.calls.clear();
    editor->open();
    QApplication::setActiveWindow(editor.get());
    // Key and mouse events in the cases need the editor to be the active window. A timeout only
    // warns, and the case's own comparisons then show what went wrong.
    if (!QTest::qWaitForWindowActive(editor.get(), 30000)) {
        qWarning("the editor did not become active");
    }
    return editor;
}

// Clicks the centre of the row's first cell through the viewport, so selection goes through the
// same mouse handling a user click takes, including the editor's reaction to it.
void TestExecProps::selectRow(TExecProps& editor, int row) {
    const QRect cell = editor.TaskList->visualRect(editor.TaskList->model()->index(row, 0));
    QTest::mouseClick(editor.TaskList->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// The filter is built as "label|patterns|label|patterns". With PATHEXT unset a fixed extension
// list is used. Otherwise each entry gets a leading "*", so ".EXE;.PY" becomes "*.EXE;*.PY".
void TestExecProps::programFilter_data() {
    QTest::addColumn<QString>("pathExt");
    QTest::addColumn<QString>("filter");
    QTest::newRow("unset") << QString()
                           << QStringLiteral("Программы|*.exe;*.com;*.bat;*.cmd|Все документы|*.*");
    QTest::newRow("set") << QStringLiteral(".EXE;.PY")
                         << QStringLiteral("Программы|*.EXE;*.PY|Все документы|*.*");
}

void TestExecProps::programFilter() {
    QFETCH(QString, pathExt);
    QFETCH(QString, filter);
    if (pathExt.isEmpty()) {
        qunsetenv("PATHEXT");
    } else {
        qputenv("PATHEXT", pathExt.toUtf8());
    }
    // The filter is checked both as the constructed editor reports it and as the free function
    // builds it, with the same environment and value.
    TExecProps editor(m_host);
    QCOMPARE(editor.filter(), filter);
    QCOMPARE(dialogs::programFilter(pathExt), filter);
}

void TestExecProps::layoutAndResizing() {
    const auto e = openEditor();
    QCOMPARE(e->windowTitle(), QStringLiteral("Запускаемые приложения"));
    QCOMPARE(e->size(), QSize(437, 324));
    QCOMPARE(e->minimumSize(), QSize(400, 220));
    QVERIFY(e->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(!(e->windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(e->TaskList->horizontalHeaderItem(0)->text(), QStringLiteral("Путь к программе"));
    QCOMPARE(e->TaskList->horizontalHeaderItem(1)->text(), QStringLiteral("Параметры"));
    QCOMPARE(e->TaskList->columnWidth(1), 75);
    QVERIFY(!e->TaskList->horizontalHeader()->sectionsClickable());
    QVERIFY(e->TaskList->showGrid());
    QCOMPARE(e->TaskList->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(e->TaskList->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(e->TaskList->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(e->ExecParmsLabel->text(), QStringLiteral("Параметры запуска"));
    QVERIFY(e->OKButton->isDefault());

    // The designed client area is 429 by 297; the window opens 8 by 27 larger.
    // The event choice has a second row (for "Определен номер"), taken from the list.
    QCOMPARE(e->TaskList->geometry(), QRect(5, 7, 338, 204));
    QCOMPARE(e->ExecParms->geometry(), QRect(5, 233, 338, 21));
    QCOMPARE(e->ActSelector->geometry(), QRect(5, 262, 338, 56));
    QCOMPARE(e->AddButton->geometry(), QRect(356, 9, 68, 23));
    QCOMPARE(e->DelButton->geometry(), QRect(356, 41, 68, 23));
    QCOMPARE(e->OKButton->geometry(), QRect(353, 261, 75, 25));
    QCOMPARE(e->CancelButton->geometry(), QRect(353, 293, 75, 25));
    // Only the list grows with the window: 600 − 437 = 163 wider and 400 − 324 = 76 taller, so 338
    // → 501 and 204 → 280. The buttons keep their size and move by the same amounts, so Cancel
    // goes from (353, 293) to (516, 369).
    e->resize(600, 400);
    // QTRY waits because the layout is applied after the resize event is handled, not inside
    // resize().
    QTRY_COMPARE(e->TaskList->geometry(), QRect(5, 7, 501, 280));
    QCOMPARE(e->CancelButton->geometry(), QRect(516, 369, 75, 25));

    const QList<QWidget*> tabOrder = {e->TaskList,  e->ExecParms, e->ActSelector, e->AddButton,
                                      e->DelButton, e->OKButton,  e->CancelButton};
    // Walks the focus chain once around from TaskList. A listed widget counts the first time it,
    // or one of its children, is reached; this is how the radio buttons inside ActSelector count
    // for it. Comparing the whole list checks the order as well as the presence.
    QList<QWidget*> reached;
    QWidget* w = e->TaskList;
    do {
        for (QWidget* candidate : tabOrder) {
            if ((w == candidate || candidate->isAncestorOf(w)) && !reached.contains(candidate)) {
                reached << candidate;
            }
        }
        w = w->nextInFocusChain();
    } while (w != e->TaskList);
    QCOMPARE(reached, tabOrder);
}

// The table mirrors the two entries init wrote. With no row selected there is nothing to edit, so
// the parameter field and the event choice start disabled and empty.
void TestExecProps::rowsComeFromTasks() {
    const auto e = openEditor();
    QCOMPARE(e->TaskList->rowCount(), 2);
    QCOMPARE(e->TaskList->item(0, 0)->text(), kFirstPath);
    QCOMPARE(e->TaskList->item(0, 1)->text(), QStringLiteral("-a"));
    QCOMPARE(e->TaskList->item(1, 0)->text(), kSecondPath);
    QCOMPARE(e->TaskList->item(1, 1)->text(), QString());
    QCOMPARE(e->rows(), m_host.tasks);
    QCOMPARE(e->selectedRow(), -1);
    QVERIFY(!e->ExecParms->isEnabled());
    QVERIFY(!e->ActSelector->isEnabled());
    QCOMPARE(e->ActSelector->ItemIndex(), -1);
}

void TestExecProps::selectingARowEditsOnlyThatRow() {
    // A third entry with code 7 is added, a code that matches none of the event choices; it is
    // used at the end of this case.
    writeList(m_host.tasks << TTaskRec{7, QStringLiteral("/bin/odd"), QStringLiteral("z")});
    const auto e = openEditor();
    selectRow(*e, 0);
    QCOMPARE(e->selectedRow(), 0);
    QVERIFY(e->ExecParms->isEnabled());
    QVERIFY(e->ActSelector->isEnabled());
    QCOMPARE(e->ExecParms->text(), QStringLiteral("-a"));
    // The choice index is the code minus one here: code 2 shows index 1, and code 1 (row 1) shows
    // index 0.
    QCOMPARE(e->ActSelector->ItemIndex(), 1);

    // The new text reaches the table cell while it is still being typed, with no need to leave the
    // field. Row 1's cell stays empty, so the change lands only on the selected row.
    e->ExecParms->selectAll();
    QTest::keyClicks(e->ExecParms, QStringLiteral("--text '"));
    e->ExecParms->insert(QStringLiteral("Звонок!'"));
    QCOMPARE(e->TaskList->item(0, 1)->text(), QStringLiteral("--text 'Звонок!'"));
    QCOMPARE(e->TaskList->item(1, 1)->text(), QString());

    selectRow(*e, 1);
    QCOMPARE(e->ExecParms->text(), QString());
    QCOMPARE(e->ActSelector->ItemIndex(), 0);
    // Clicks six pixels in from the left, on the button's indicator rather than its caption.
    QTest::mouseClick(e->ActSelector->button(1), Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, e->ActSelector->button(1)->height() / 2));
    // The choice made while row 1 is selected sets only that row's code to 2. Row 0 keeps both its
    // code and the parameters edited earlier.
    QCOMPARE(e->rows().at(1).Action, quint8(2));
    QCOMPARE(e->rows().at(0).Action, quint8(2));
    QCOMPARE(e->rows().at(0).Params, QStringLiteral("--text 'Звонок!'"));

    // A code of no event shows no choice and stays as it is until one is chosen.
    selectRow(*e, 2);
    // Selecting the code-7 row shows no choice, and its code is not rewritten to anything.
    QCOMPARE(e->ActSelector->ItemIndex(), -1);
    QCOMPARE(e->rows().at(2).Action, quint8(7));
}

void TestExecProps::clickOnTheEmptyPartDropsTheSelection() {
    const auto e = openEditor();
    selectRow(*e, 0);
    QCOMPARE(e->selectedRow(), 0);
    // Twenty pixels in from the left and five above the bottom of the viewport lies below both
    // rows, so the click hits no row and clears the selection.
    QTest::mouseClick(e->TaskList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(20, e->TaskList->viewport()->height() - 5));
    QCOMPARE(e->selectedRow(), -1);
    QVERIFY(!e->ExecParms->isEnabled());
    QVERIFY(!e->ActSelector->isEnabled());
    QCOMPARE(e->ExecParms->text(), QString());
    QCOMPARE(e->ActSelector->ItemIndex(), -1);
    // Dropping the selection clears and disables the fields but leaves every row as it was.
    QCOMPARE(e->rows(), m_host.tasks);
}

void TestExecProps::addedProgramIsBoundToTheIncomingCall() {
    const auto e = openEditor();
    const QString chosen = m_dir.filePath(QStringLiteral("новая программа"));
    // Each file request takes the next queued answer. The second Add below finds the queue empty,
    // which the fake reports as a cancel.
    m_files->answers = {chosen};
    QTest::mouseClick(e->AddButton, Qt::LeftButton);
    QCOMPARE(m_files->requests.size(), size_t(1));
    // Programs first, known by their permission whatever their name, then every document.
    QCOMPARE(m_files->requests.front().programsFilter, QStringLiteral("Программы"));
    QCOMPARE(m_files->requests.front().filter, QStringLiteral("Все документы (*)"));
    QCOMPARE(e->TaskList->rowCount(), 3);
    // A new row gets code 1 (index 0 in the event choice) and empty parameters, and it is not
    // selected.
    QCOMPARE(e->rows().at(2), (TTaskRec{1, chosen, QString()}));
    QCOMPARE(e->selectedRow(), -1);

    QTest::mouseClick(e->AddButton, Qt::LeftButton);  // cancelled
    QCOMPARE(e->TaskList->rowCount(), 3);
}

void TestExecProps::deleteRemovesTheSelectedRowOnly() {
    const auto e = openEditor();
    // Delete with nothing selected removes no row.
    QTest::mouseClick(e->DelButton, Qt::LeftButton);
    QCOMPARE(e->TaskList->rowCount(), 2);
    selectRow(*e, 0);
    QTest::mouseClick(e->DelButton, Qt::LeftButton);
    // Only the selected row goes. The editor then drops the selection and empties and disables the
    // fields, so nothing points at a removed row.
    QCOMPARE(e->rows(), (alarm::TaskList{TTaskRec{1, kSecondPath, QString()}}));
    QCOMPARE(e->selectedRow(), -1);
    QVERIFY(!e->ExecParms->isEnabled());
    QCOMPARE(e->ExecParms->text(), QString());
}

void TestExecProps::yesWritesSixLinesAndReloads() {
    // Starts from an empty list, so the file written on OK holds only the two rows added here.
    writeList({});
    const auto e = openEditor();
    e->AddTaskRow(kFirstPath, QString(), 1);
    e->AddTaskRow(kSecondPath, QString(), 1);
    selectRow(*e, 0);
    e->ExecParms->setText(QStringLiteral("--text 'Звонок!' $X"));
    // Button 1 sets code 2 on the selected row 0, which gives the "2" line in kSixLines.
    e->ActSelector->button(1)->click();
    QTest::mouseClick(e->OKButton, Qt::LeftButton);
    // Result 1 is acceptance. The editor saves, closes, and asks the host for one reload, so the
    // host's tasks then match what was written.
    QCOMPARE(e->result(), 1);
    QVERIFY(!e->isVisible());
    QCOMPARE(test::readFile(m_host.taskFileName), kSixLines);
    QCOMPARE(m_host.calls, QStringList{QStringLiteral("LoadTasks")});
    QCOMPARE(m_host.tasks,
             (alarm::TaskList{TTaskRec{2, kFirstPath, QStringLiteral("--text 'Звонок!' $X")},
                              TTaskRec{1, kSecondPath, QString()}}));
    QVERIFY(m_boxes->shown.empty());
}

void TestExecProps::emptyListGivesAnEmptyFile() {
    // The file is written directly rather than through writeList, so the host's tasks are not
    // reloaded; the editor shows the list as it is on disk.
    QFile old(m_host.taskFileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kSixLines);
    old.close();
    const auto e = openEditor();
    for (int i = 0; i < 2; ++i) {
        selectRow(*e, 0);
        e->DelButton->click();
    }
    // Return on the table triggers the default OK button.
    QTest::keyClick(e->TaskList, Qt::Key_Return);
    QCOMPARE(e->result(), 1);
    // An empty list is saved as a file of zero bytes, not by removing the file.
    QVERIFY(QFile::exists(m_host.taskFileName));
    QCOMPARE(test::readFile(m_host.taskFileName), QByteArray());
    QVERIFY(m_host.tasks.isEmpty());
}

void TestExecProps::cancelLeavesFileAndTasks_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Отмена") << false;
    QTest::newRow("Esc") << true;
}

void TestExecProps::cancelLeavesFileAndTasks() {
    QFETCH(bool, byEscape);
    QFile old(m_host.taskFileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kSixLines);
    old.close();
    const auto e = openEditor();
    const alarm::TaskList before = m_host.tasks;
    m_files->answers = {QStringLiteral("/usr/bin/new")};
    e->AddButton->click();
    selectRow(*e, 0);
    e->DelButton->click();
    if (byEscape) {
        QTest::keyClick(e->TaskList, Qt::Key_Escape);
    } else {
        QTest::mouseClick(e->CancelButton, Qt::LeftButton);
    }
    // Both Cancel and Escape give result 2. The row added and the row deleted are dropped, the
    // file keeps its bytes and the host is asked for nothing.
    QCOMPARE(e->result(), 2);
    QVERIFY(!e->isVisible());
    QCOMPARE(test::readFile(m_host.taskFileName), kSixLines);
    QCOMPARE(m_host.tasks, before);
    QVERIFY(m_host.calls.isEmpty());
}

void TestExecProps::unwritableFolderKeepsTheOldFileAndTheEdits() {
    // A folder of its own, so making it read-only does not touch m_dir, which the other cases
    // share.
    QTemporaryDir folder;
    m_host.taskFileName = folder.filePath(QStringLiteral("exec.lst"));
    QFile old(m_host.taskFileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kSixLines);
    old.close();
    const auto e = openEditor();
    m_files->answers = {QStringLiteral("/usr/bin/new")};
    e->AddButton->click();
    const alarm::TaskList edited = e->rows();
    {
        // Inside this block the folder cannot be written. The folder can be written again once the
        // block ends, and the second OK below relies on that.
        test::ReadOnlyFolder readOnly(folder.path());
        if (!readOnly.isActive()) {
            QSKIP("cannot make a folder read-only here");
        }
        QTest::mouseClick(e->OKButton, Qt::LeftButton);
        QVERIFY(e->isVisible());
        // Result 0 means the editor neither accepted nor rejected: it stays open so the edits can
        // be saved later.
        QCOMPARE(e->result(), 0);
        QCOMPARE(m_boxes->shown.size(), size_t(1));
        QVERIFY2(m_boxes->shown.front().text.contains(QStringLiteral("Прежний список")),
                 qPrintable(m_boxes->shown.front().text));
        QCOMPARE(m_boxes->shown.front().icon, platform::BoxIcon::Error);
        QCOMPARE(test::readFile(m_host.taskFileName), kSixLines);
        QCOMPARE(e->rows(), edited);
        QVERIFY(m_host.calls.isEmpty());
        // Only the list itself is in the folder, so a failed save leaves no other file behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("exec.lst")});
    }
    // Once the folder can be written again the same edits are saved.
    QTest::mouseClick(e->OKButton, Qt::LeftButton);
    QCOMPARE(e->result(), 1);
    QCOMPARE(m_host.tasks, edited);
}

void TestExecProps::mixedEncodingsAndACutListRoundTrip() {
    // A list carried over from the original platform, one entry of it in its code page, the
    // rest UTF-8, longer than the bound the main window read it to.
    const QByteArray cp1251 =
        "C:\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\\\xe7\xe2\xee\xed\xee\xea.exe\r\n"
        "\xea\xf2\xee \xe7\xe2\xee\xed\xe8\xf2\r\n1\r\n";
    // This entry ends its lines with a bare LF, unlike the others; untouched entries must keep
    // their own line endings.
    const QByteArray utf8 = "/home/Иван/звонок.sh\nкто звонит\n2\n";
    QByteArray rest;
    // Fifty more entries with code 1 make the file longer than the three entries the host reads.
    for (int i = 0; i < 50; ++i) {
        rest += "/usr/bin/later" + QByteArray::number(i) + "\r\n\r\n1\r\n";
    }
    const QByteArray original = cp1251 + utf8 + "/usr/bin/x\r\n-a\r\n1\r\n" + rest;
    QFile file(m_host.taskFileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(original);
    file.close();
    // The host reads only three entries here, so its tasks are the CP1251 entry, the UTF-8 entry
    // and /usr/bin/x.
    m_host.bounds = alarm::TaskFileBounds{alarm::kTaskFileMaxBytes, 3};
    m_host.LoadTasks();
    QCOMPARE(m_host.tasks.size(), 3);
    QCOMPARE(m_host.tasks[0].Path, QStringLiteral("C:\\Программы\\звонок.exe"));

    // Saved untouched, not a byte changes, the entries beyond the bound included.
    auto e = openEditor();
    // The editor shows the three entries the host read; the entries past the bound are not rows.
    QCOMPARE(e->rows(), m_host.tasks);
    QTest::mouseClick(e->OKButton, Qt::LeftButton);
    QCOMPARE(e->result(), 1);
    QCOMPARE(test::readFile(m_host.taskFileName), original);

    // One row edited: only its entry is written anew.
    e = openEditor();
    // Row 2 is /usr/bin/x. Only its parameter line changes from "-a" to "-b"; the bytes of every
    // other entry, and their encodings, stay as they were.
    selectRow(*e, 2);
    e->ExecParms->setText(QStringLiteral("-b"));
    QTest::mouseClick(e->OKButton, Qt::LeftButton);
    QCOMPARE(e->result(), 1);
    QCOMPARE(test::readFile(m_host.taskFileName),
             cp1251 + utf8 + "/usr/bin/x\r\n-b\r\n1\r\n" + rest);
    QVERIFY(m_boxes->shown.empty());
}

void TestExecProps::listChangedOnDiskIsShownAndKept() {
    // Added by hand after the main window read the list: the editor shows it.
    const QByteArray byHand = "/usr/bin/byhand\r\n-h\r\n3\r\n";
    QFile file(m_host.taskFileName);
    QVERIFY(file.open(QIODevice::Append));
    file.write(byHand);
    file.close();
    auto e = openEditor();
    QCOMPARE(e->rows().size(), 3);
    QCOMPARE(e->rows().at(2),
             (TTaskRec{3, QStringLiteral("/usr/bin/byhand"), QStringLiteral("-h")}));

    // Saved untouched after another hand edit, the new entry stays.
    const QByteArray later = "/usr/bin/later\r\n\r\n1\r\n";
    // Bytes appended after the editor opened. Because nothing was edited, OK must leave them in
    // place instead of writing the editor's rows.
    QByteArray onDisk = test::readFile(m_host.taskFileName) + later;
    QVERIFY(file.open(QIODevice::Append));
    file.write(later);
    file.close();
    QTest::mouseClick(e->OKButton, Qt::LeftButton);
    QCOMPARE(e->result(), 1);
    QCOMPARE(test::readFile(m_host.taskFileName), onDisk);

    // Edits are merged into the list as it is on disk: a row edited, one deleted, one
    // added here, while by hand one entry was removed and one added.
    e = openEditor();
    // The file now reads kFirstPath, kSecondPath, byHand, later, and the editor shows these four
    // rows. Row 0 is edited, row 1 (kSecondPath) is deleted, and /usr/bin/new is added at the end.
    selectRow(*e, 0);
    e->ExecParms->setText(QStringLiteral("-b"));
    selectRow(*e, 1);
    e->DelButton->click();
    m_files->answers = {QStringLiteral("/usr/bin/new")};
    e->AddButton->click();
    const QByteArray meanwhile = "/usr/bin/meanwhile\r\n\r\n2\r\n";
    onDisk = test::readFile(m_host.taskFileName);
    QVERIFY(onDisk.contains(byHand));
    onDisk.replace(byHand, QByteArray());
    QVERIFY(writeBytes(m_host.taskFileName, onDisk + meanwhile));
    QTest::mouseClick(e->OKButton, Qt::LeftButton);
    QCOMPARE(e->result(), 1);
    QVERIFY(m_boxes->shown.empty());
    // Merged result: the edited first entry, then later; the row added in the editor follows the
    // entries it knew about, and meanwhile, added on disk, comes last. byHand and kSecondPath are
    // gone, each removed on one side.
    QCOMPARE(test::readFile(m_host.taskFileName), kFirstPath.toUtf8() + "\r\n-b\r\n2\r\n" + later +
                                                      "/usr/bin/new\r\n\r\n1\r\n" + meanwhile);
    // After saving, the host reloaded, so its tasks equal a fresh read of the file.
    QCOMPARE(m_host.tasks, alarm::loadTaskFile(m_host.taskFileName).tasks);
}

void TestExecProps::editOfAnEntryChangedOnDiskIsRefused() {
    const auto e = openEditor();
    selectRow(*e, 1);
    e->ExecParms->setText(QStringLiteral("-here"));
    // The same entry the editor changed to "-here" is changed on disk to "-there", so the two
    // edits conflict.
    const QByteArray there =
        kFirstPath.toUtf8() + "\r\n-a\r\n2\r\n" + kSecondPath.toUtf8() + "\r\n-there\r\n1\r\n";
    QVERIFY(writeBytes(m_host.taskFileName, there));
    const alarm::TaskList edited = e->rows();
    QTest::mouseClick(e->OKButton, Qt::LeftButton);
    // Neither change is lost: the file stays, the editor stays open with the edit.
    QVERIFY(e->isVisible());
    // Result 0 with one message box: the save is refused rather than letting one edit overwrite
    // the other.
    QCOMPARE(e->result(), 0);
    QCOMPARE(test::readFile(m_host.taskFileName), there);
    QCOMPARE(e->rows(), edited);
    QCOMPARE(m_boxes->shown.size(), size_t(1));
    QVERIFY2(m_boxes->shown.front().text.contains(QStringLiteral("изменился, пока был открыт")),
             qPrintable(m_boxes->shown.front().text));
    QVERIFY(m_host.calls.isEmpty());
}

QTEST_MAIN(TestExecProps)
#include "tst_exprops.moc"
