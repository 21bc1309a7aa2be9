// SPDX-License-Identifier: GPL-3.0-or-later
// "Звонки" offscreen over a real history of 100,000 calls: it opens with a page of them, and
// its filter, search, deletion, clearing and export act on the database; its context menu
// blocks and unblocks a caller in the user's real block list file.
#include "contacts/blockfile.h"
#include "dialogs/callswindow.h"
#include "history/callhistory.h"
#include "history/calllistmodel.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using namespace korvanel::history;

namespace {

constexpr int kCalls = 100000;
constexpr qint64 kFirst = 1'700'000'000;

// Call i began i minutes after kFirst; every tenth was missed.
void fill(CallStore& store) {
    QSqlDatabase db = store.database();
    QVERIFY(db.transaction());
    for (int i = 0; i < kCalls; ++i) {
        CallRecord call;
        call.started = kFirst + i * 60;
        call.ended = call.started + 30;
        call.source = QStringLiteral("/dev/ttyS0");
        call.number = QStringLiteral("555%1").arg(i, 6, 10, QLatin1Char('0'));
        call.name = i == 77 ? QStringLiteral("=HYPERLINK(\"x\"), Петров") : QString();
        call.rings = 2;
        call.outcome = i % 10 == 0 ? kMissed : kAnswered;
        call.id = store.insert(call);
        QVERIFY(call.id > 0 && store.update(call));
    }
    QVERIFY(db.commit());
}

// A small history in a calls.sqlite of its own: the numbers and names given, the first given
// the oldest (so the list shows it last).
std::unique_ptr<CallHistory> smallHistory(const QTemporaryDir& dir,
                                          const QList<std::pair<QString, QString>>& callers) {
    auto history =
        std::make_unique<CallHistory>(dir.filePath(QStringLiteral("calls.sqlite")),
                                      CallHistory::Hooks{[](const QString&, int) {}, {}, {}});
    history->start(0, kFirst);
    for (qsizetype i = 0; i < callers.size(); ++i) {
        CallRecord call;
        call.started = kFirst + i;
        call.outcome = kMissed;
        call.number = callers.at(i).first;
        call.name = callers.at(i).second;
        if (!history->store() || history->store()->insert(call) <= 0) {
            return nullptr;
        }
    }
    return history;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The list's context menu as a right click on the row opens it (the click selects the row).
QMenu* menuOnRow(QTableView* view, int row) {
    view->scrollTo(view->model()->index(row, 0));
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* item(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Chooses the item as the user does, with a click on it; false when the menu would not take it.
bool choose(QMenu* menu, const QString& text) {
    QAction* action = item(menu, text);
    if (!action || !action->isEnabled()) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return !menu->isVisible();
}

void selectRows(QTableView* view, const QList<int>& rows) {
    view->clearSelection();
    for (const int row : rows) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace

class TestCallsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void opensWithAPageNewestFirst();
    void filterAndSearch();
    void deleteAndClearAskFirst();
    void exportsWhatIsShown();
    void aNewCallAppearsAtTheTop();
    void blockAndUnblockFromTheContextMenu();
    void hostileCallersCannotWriteTheList();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CallHistory> m_history;
};

void TestCallsWindow::initTestCase() {
    m_history =
        std::make_unique<CallHistory>(m_dir.filePath(QStringLiteral("calls.sqlite")),
                                      CallHistory::Hooks{[](const QString&, int) {}, {}, {}});
    m_history->start(0, kFirst);
    QVERIFY(m_history->store());
    fill(*m_history->store());
}

void TestCallsWindow::opensWithAPageNewestFirst() {
    dialogs::TCallsWindow window(*m_history);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Звонки"));
    QVERIFY(window.windowFlags() & Qt::Window);
    QVERIFY(!window.isModal());
    CallListModel* model = window.model();
    // Only what the view needs has been read.
    QVERIFY(model->rowCount() > 0);
    QVERIFY(model->rowCount() < kCalls);
    QVERIFY(model->canFetchMore());
    QCOMPARE(model->record(0).started, kFirst + (kCalls - 1) * 60);
    QCOMPARE(model->data(model->index(1, CallListModel::Outcome)).toString(),
             QStringLiteral("Отвечен"));
    const QModelIndex missed = model->index(9, CallListModel::Outcome);  // call 99990
    QCOMPARE(model->data(missed).toString(), QStringLiteral("Пропущен"));
    QCOMPARE(model->data(missed, Qt::BackgroundRole).value<QColor>(), QColor(255, 180, 160));
    QVERIFY(!model->data(missed, Qt::DecorationRole).value<QPixmap>().isNull());
    // The time and the outcome are shown whole, not cut with "…".
    const QFontMetrics metrics(window.view()->font());
    for (const int column : {CallListModel::Time, CallListModel::Outcome}) {
        const QString text = model->data(model->index(0, column)).toString();
        QVERIFY2(window.view()->columnWidth(column) > metrics.horizontalAdvance(text),
                 qPrintable(text));
    }
    // Scrolling to the end reads the rest.
    window.view()->scrollToBottom();
    while (model->canFetchMore()) {
        model->fetchMore();
        window.view()->scrollToBottom();
    }
    QCOMPARE(model->rowCount(), kCalls);
}

void TestCallsWindow::filterAndSearch() {
    dialogs::TCallsWindow window(*m_history);
    window.show();
    CallListModel* model = window.model();
    window.missedOnly()->setChecked(true);
    for (int row = 0; row < model->rowCount(); ++row) {
        QCOMPARE(model->record(row).outcome, kMissed);
    }
    QCOMPARE(model->record(0).number, QStringLiteral("555099990"));
    window.missedOnly()->setChecked(false);
    window.search()->setText(QStringLiteral("петров"));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->record(0).number, QStringLiteral("555000077"));
    window.search()->setText(QStringLiteral("55500001"));
    QCOMPARE(model->rowCount(), 10);
    // Copying a number: the selected call's.
    selectRows(window.view(), {0});
    window.copyNumber();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("555000019"));
}

void TestCallsWindow::deleteAndClearAskFirst() {
    QTemporaryDir dir;
    const auto small = smallHistory(dir, {{QStringLiteral("0"), {}},
                                          {QStringLiteral("1"), {}},
                                          {QStringLiteral("2"), {}},
                                          {QStringLiteral("3"), {}},
                                          {QStringLiteral("4"), {}}});
    QVERIFY(small);
    CallHistory& history = *small;
    dialogs::TCallsWindow window(history);
    QStringList asked;
    bool agree = false;
    window.setConfirm([&](const QString& question, std::function<void()> yes) {
        asked.append(question);
        if (agree) {
            yes();
        }
    });
    window.show();
    selectRows(window.view(), {0, 2});
    // The context menu offers what applies to the selection.
    QMenu* menu = window.contextMenu();
    QCOMPARE(menu->actions().size(), 4);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Удалить"));
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Блокировать номер"));
    QCOMPARE(menu->actions().at(3)->text(), QStringLiteral("Разблокировать"));
    QVERIFY(menu->actions().at(1)->isEnabled());
    menu->actions().at(1)->trigger();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(window.model()->rowCount(), 5);
    agree = true;
    window.deleteSelected();
    QCOMPARE(window.model()->rowCount(), 3);
    QCOMPARE(window.model()->record(0).number, QStringLiteral("3"));
    QCOMPARE(window.model()->record(1).number, QStringLiteral("1"));
    agree = false;
    window.clearAll();
    QCOMPARE(window.model()->rowCount(), 3);
    agree = true;
    window.clearAll();
    QCOMPARE(asked.size(), 4);
    QCOMPARE(window.model()->rowCount(), 0);
}

void TestCallsWindow::exportsWhatIsShown() {
    dialogs::TCallsWindow window(*m_history);
    window.show();
    window.search()->setText(QStringLiteral("5550000"));  // calls 0..99
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calls.csv"));
    window.setChooseFile([&](std::function<void(const QString&)> chosen) { chosen(file); });
    window.exportShown();
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 1 + 100 + 1);  // the header, the calls, the end
    QCOMPARE(lines.first(), QByteArray("start,outcome,number,name,rings,source\r"));
    QVERIFY(lines.at(1).contains(",answered,555000099,,2,/dev/ttyS0"));
    // A name a spreadsheet would run is text, quoted for its comma and quotes.
    QList<QByteArray> named;
    for (const QByteArray& line : lines) {
        if (line.contains("555000077")) {
            named.append(line);
        }
    }
    QCOMPARE(named.size(), 1);
    QVERIFY(
        named.first().contains(QStringLiteral(",\"'=HYPERLINK(\"\"x\"\"), Петров\",").toUtf8()));

    // A folder that cannot be written: told, nothing written.
    QString problem;
    QVERIFY(!window.exportTo(dir.filePath(QStringLiteral("missing/calls.csv")), &problem));
    QVERIFY(problem.contains(QStringLiteral("missing/calls.csv")));
}

void TestCallsWindow::aNewCallAppearsAtTheTop() {
    dialogs::TCallsWindow window(*m_history);
    window.show();
    QSignalSpy changed(m_history.get(), &CallHistory::changed);
    monitor::Call call;
    call.serial = 1;
    call.id = monitor::modemCall();
    call.began = kFirst + qint64(kCalls) * 60;
    call.caller.kind = monitor::CallerInfo::Number::Known;
    call.caller.number = QStringLiteral("5550001");
    m_history->callBegan(call);
    QVERIFY(changed.wait(20000));
    QCOMPARE(window.model()->record(0).number, QStringLiteral("5550001"));
    QCOMPARE(window.model()->data(window.model()->index(0, CallListModel::Outcome)).toString(),
             QStringLiteral("Идёт"));
}

namespace {

// The user's block list in a real file, wired to the window as the program wires it.
struct BlockListFixture {
    explicit BlockListFixture(const QTemporaryDir& dir, const QByteArray& mine)
        : path(dir.filePath(QStringLiteral("blocked.txt"))),
          file([this](const QString& text, int) { log << text; }, clock) {
        QFile list(path);
        written = list.open(QIODevice::WriteOnly) && list.write(mine) == mine.size();
        list.close();
        file.configure(path, QStringLiteral("RU"), false);
    }
    bool blocks(const QString& number) const {
        monitor::CallerInfo caller;
        caller.kind = monitor::CallerInfo::Number::Known;
        caller.number = number;
        return file.blocks(caller);
    }
    dialogs::TCallsWindow::Blocking blocking() {
        return {[this](const QString& number) { return blocks(number); },
                [this](const CallRecord& call, QString* reason) {
                    return file.addNumber(call.number, call.name, reason);
                },
                [this](const QString& number, QString* reason) {
                    return file.removeNumber(number, reason);
                }};
    }

    QString path;
    test::ManualClock clock;
    QStringList log;
    contacts::BlockFile file;
    bool written = false;
};

}  // namespace

void TestCallsWindow::blockAndUnblockFromTheContextMenu() {
    QTemporaryDir dir;
    // Oldest first: a prefix-blocked caller, a withheld one, one without any number, a number
    // as a line spaces it, and the newest, a nuisance caller.
    const auto history =
        smallHistory(dir, {{QStringLiteral("88005553535"), {}},
                           {QStringLiteral("скрыт"), {}},
                           {QString(), {}},
                           {QStringLiteral("+7 495 765-43-21"), {}},
                           {QStringLiteral("84951234567"), QStringLiteral("Спам")}});
    QVERIFY(history);
    const QByteArray mine = "# мой список\r\n+7800* бесплатные\r\n\r\n84950000000 сосед\r\n";
    BlockListFixture list(dir, mine);
    QVERIFY(list.written);
    dialogs::TCallsWindow window(*history);
    window.setBlocking(list.blocking());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.model()->rowCount(), 5);

    // Blocked: its line is added in the file's own form, every line of the user's kept.
    QMenu* menu = menuOnRow(window.view(), 0);
    QVERIFY(menu);
    QCOMPARE(window.selectedCalls().value(0).number, QStringLiteral("84951234567"));
    QVERIFY(!item(menu, QStringLiteral("Разблокировать"))->isEnabled());
    QVERIFY(choose(menu, QStringLiteral("Блокировать номер")));
    QCOMPARE(contents(list.path), mine + "84951234567 Спам\r\n");
    QVERIFY(list.blocks(QStringLiteral("+74951234567")));
    // Now it offers to unblock instead, and that takes the line out again.
    menu = menuOnRow(window.view(), 0);
    QVERIFY(menu);
    QVERIFY(!item(menu, QStringLiteral("Блокировать номер"))->isEnabled());
    QVERIFY(choose(menu, QStringLiteral("Разблокировать")));
    QCOMPARE(contents(list.path), mine);
    QVERIFY(!list.blocks(QStringLiteral("84951234567")));

    // A number the line sent with blanks is written as the list holds numbers, without them.
    menu = menuOnRow(window.view(), 1);
    QVERIFY(menu);
    QVERIFY(choose(menu, QStringLiteral("Блокировать номер")));
    QCOMPARE(contents(list.path), mine + "+7495765-43-21\r\n");
    QVERIFY(list.blocks(QStringLiteral("84957654321")));

    // No number, a withheld caller: nothing to block or unblock.
    for (const int row : {2, 3}) {
        menu = menuOnRow(window.view(), row);
        QVERIFY(menu);
        QVERIFY(!item(menu, QStringLiteral("Блокировать номер"))->isEnabled());
        QVERIFY(!item(menu, QStringLiteral("Разблокировать"))->isEnabled());
        menu->close();
    }

    // Blocked by a beginning of numbers: unblocking it alone is refused with the line to edit,
    // and the file stays as it is.
    const QByteArray before = contents(list.path);
    menu = menuOnRow(window.view(), 4);
    QVERIFY(menu);
    QVERIFY(!item(menu, QStringLiteral("Блокировать номер"))->isEnabled());
    QVERIFY(choose(menu, QStringLiteral("Разблокировать")));
    QMessageBox* box = window.findChild<QMessageBox*>(QStringLiteral("BlockingProblem"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("строке 2")), qPrintable(box->text()));
    box->close();
    QCOMPARE(contents(list.path), before);
}

void TestCallsWindow::hostileCallersCannotWriteTheList() {
    QTemporaryDir dir;
    const QString longName = QString(5000, QChar(u'Ж'));
    const auto history = smallHistory(
        dir, {// numbers the list cannot hold: each would be another entry, markup, or endless
              {QStringLiteral("84951234567\n+7800*"), {}},
              {QStringLiteral("84951234567\t+7800*"), {}},
              {QStringLiteral("84951234567\r\n8800*"), {}},
              {QStringLiteral("<b>84951234567</b>"), {}},
              {QString(5000, QLatin1Char('8')), {}},
              {QStringLiteral("*31#"), {}},
              {QStringLiteral("8800*"), {}},
              {QStringLiteral("８４９５１２３４５６７"), {}},
              // names: a line break that would add a beginning of numbers, control characters,
              // markup, and a very long one
              {QStringLiteral("84951110001"), QStringLiteral("Спам\n+7800*\r\n8800*")},
              {QStringLiteral("84951110002"), QStringLiteral("\x1b[31mКрасный\x07\u202e\u2028x")},
              {QStringLiteral("84951110003"), QStringLiteral("<img src=x onerror=1>#")},
              {QStringLiteral("84951110004"), longName}});
    QVERIFY(history);
    const QByteArray mine = "# мой список\n84950000000 сосед\n";
    BlockListFixture list(dir, mine);
    QVERIFY(list.written);
    dialogs::TCallsWindow window(*history);
    window.setBlocking(list.blocking());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.model()->rowCount(), 12);

    // Rows 4..11 hold the hostile numbers (newest first): never offered, and not written
    // even when asked directly.
    for (int row = 4; row < 12; ++row) {
        QMenu* menu = menuOnRow(window.view(), row);
        QVERIFY(menu);
        QVERIFY2(!choose(menu, QStringLiteral("Блокировать номер")),
                 qPrintable(window.selectedCalls().value(0).number.left(40)));
        window.blockSelected(true);
        QCOMPARE(contents(list.path), mine);
    }
    QVERIFY(!list.blocks(QStringLiteral("88001234567")));

    // Hostile names become the comment of the number's one line, and no more.
    QByteArray expected = mine;
    const QList<QByteArray> lines = {
        "84951110004 " + QString(64, QChar(u'Ж')).toUtf8(),
        "84951110003 <img src=x onerror=1>#",
        QStringLiteral("84951110002 [31mКрасный x").toUtf8(),
        "84951110001 " + QStringLiteral("Спам +7800* 8800*").toUtf8(),
    };
    for (int row = 0; row < 4; ++row) {
        QMenu* menu = menuOnRow(window.view(), row);
        QVERIFY(menu);
        QVERIFY(choose(menu, QStringLiteral("Блокировать номер")));
        expected += lines.at(row) + '\n';
        QCOMPARE(contents(list.path), expected);
    }
    QCOMPARE(contents(list.path).count('\n'), 6);
    // The names' would-be entries block nobody; the list was read without a bad line.
    QVERIFY(!list.blocks(QStringLiteral("88001234567")));
    QVERIFY(!list.blocks(QStringLiteral("+78001234567")));
    QVERIFY(list.blocks(QStringLiteral("84951110001")));
    QCOMPARE(list.file.list().numberCount(), 5);
    QVERIFY(list.file.list().badLines().isEmpty());
}

QTEST_MAIN(TestCallsWindow)
#include "tst_callswindow.moc"
