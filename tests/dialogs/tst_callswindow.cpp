// SPDX-License-Identifier: GPL-3.0-or-later
// "Звонки" offscreen over a real history of 100,000 calls: it opens with a page of them, and
// its filter, search, deletion, clearing and export act on the database.
#include "dialogs/callswindow.h"
#include "history/callhistory.h"
#include "history/calllistmodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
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
    CallHistory history(dir.filePath(QStringLiteral("calls.sqlite")),
                        CallHistory::Hooks{[](const QString&, int) {}, {}, {}});
    history.start(0, kFirst);
    for (int i = 0; i < 5; ++i) {
        CallRecord call;
        call.started = kFirst + i;
        call.number = QString::number(i);
        QVERIFY(history.store()->insert(call) > 0);
    }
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

QTEST_MAIN(TestCallsWindow)
#include "tst_callswindow.moc"
