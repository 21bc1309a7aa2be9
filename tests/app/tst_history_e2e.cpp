// SPDX-License-Identifier: GPL-3.0-or-later
// The call history with the real executable: calls from the modem simulator and the router
// fixture recorded, a followed desk's calls recorded by its follower, `korvanel --calls` for
// scripts, kill -9 during a call, a damaged file.
#include "callmonitorserver.h"
#include "history/callstore.h"
#include "modemsimulator.h"
#include "mqttbroker.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace korvanel::test;

namespace {

// Beside the log.
QString historyFolder(const Sandbox& box) {
    return QFileInfo(box.logFile()).absolutePath();
}

QString historyFile(const Sandbox& box) {
    return historyFolder(box) + QStringLiteral("/calls.sqlite");
}

// The newest call as its row stands, read beside the running program: `ended` tells a call
// that is over from one still running, which the listings both show as "unknown".
korvanel::history::CallRecord newestStored(const Sandbox& box) {
    korvanel::history::CallStore store(historyFile(box));
    if (!store.openForReading()) {
        return {};
    }
    QSqlQuery rows = store.select({});
    return rows.next() ? korvanel::history::CallStore::recordOf(rows)
                       : korvanel::history::CallRecord{};
}

}  // namespace

class TestHistoryEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routerCallsAndTheCommandLine();
    void followersRecordTheCallsTheyFollow();
    void modemCallAndKillDuringACall();
    void damagedHistoryIsSetAsideAndTold();
};

void TestHistoryEndToEnd::routerCallsAndTheCommandLine() {
    CallMonitorServer router;
    QVERIFY(router.isListening());
    Sandbox box;
    box.useAbsentPort();
    box.useRouter(router.port());
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    // Without a history yet: nothing, and success.
    ToolRun none = box.listCalls();
    QCOMPARE(none.exitCode, 0);
    QVERIFY(none.output.isEmpty());
    QVERIFY(!QFile::exists(historyFile(box)));

    auto run = box.startInstance();
    QVERIFY(run);
    QVERIFY(router.waitForClients(1));
    QVERIFY(waitFor([&] { return logEvents(box.readLog()).contains("3 Ждем звонка"); }, 30000));
    QVERIFY(router.send(CallMonitorServer::ringLine(4, "0301234567", "5551234")));
    QVERIFY(router.send(CallMonitorServer::connectLine(4, "11", "0301234567")));
    QVERIFY(router.send(CallMonitorServer::disconnectLine(4, 30)));
    QVERIFY(router.send(CallMonitorServer::ringLine(5, "0309876543", "5551234")));
    // A new call within 2 s of the last waits its turn: it must ring before the caller gives up.
    QVERIFY(waitFor([&] { return box.readLog().count("Поступил звонок") == 2; }, 30000));
    QVERIFY(router.send(CallMonitorServer::disconnectLine(5, 0)));
    QVERIFY(waitFor([&] { return box.readLog().contains("Пропущен звонок: 0309876543"); }, 30000));
    // The instance still runs: the listing reads beside it.
    QList<QStringList> calls;
    QVERIFY(waitFor(
        [&] {
            calls = callRows(box.listCalls());
            return calls.size() == 2 && calls.at(0).at(1) == QLatin1String("missed");
        },
        30000));
    QCOMPARE(calls.at(0).size(), 6);
    QCOMPARE(calls.at(0).at(2), QStringLiteral("0309876543"));
    QCOMPARE(calls.at(0).at(4), QStringLiteral("1"));
    QCOMPARE(calls.at(0).at(5), QStringLiteral("127.0.0.1"));
    QCOMPARE(calls.at(1).at(1), QStringLiteral("answered-elsewhere"));
    QCOMPARE(calls.at(1).at(2), QStringLiteral("0301234567"));
    const QDateTime started = QDateTime::fromString(calls.at(0).at(0), Qt::ISODate);
    QVERIFY(started.isValid());
    QVERIFY(qAbs(started.secsTo(QDateTime::currentDateTime())) < 600);
    QVERIFY(calls.at(0).at(0).contains(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$"))));

    const QList<QStringList> missed = callRows(box.listCalls({QStringLiteral("--missed")}));
    QCOMPARE(missed.size(), 1);
    QCOMPARE(missed.first().at(2), QStringLiteral("0309876543"));
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    QVERIFY(callRows(box.listCalls({QStringLiteral("--since"), tomorrow})).isEmpty());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QCOMPARE(callRows(box.listCalls({QStringLiteral("--since"), today})).size(), 2);
    const ToolRun badDate =
        box.listCalls({QStringLiteral("--since"), QStringLiteral("17.12.2026")});
    QCOMPARE(badDate.exitCode, 1);
    QVERIFY(badDate.output.isEmpty());
    QVERIFY(badDate.errors.contains("YYYY-MM-DD"));
    QVERIFY(Sandbox::terminate(*run));
}

void TestHistoryEndToEnd::followersRecordTheCallsTheyFollow() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    CallMonitorServer router;
    QVERIFY(router.isListening());
    const QString topic = QStringLiteral("korvanel/hall");
    Sandbox hall;
    hall.useAbsentPort();
    hall.useRouter(router.port());
    hall.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    hall.useBroker(broker.port(), topic);
    Sandbox kitchen;
    kitchen.useAbsentPort();
    kitchen.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    kitchen.useBroker(broker.port(), QStringLiteral("korvanel/kitchen"), topic);
    auto hallRun = hall.startInstance();
    auto kitchenRun = kitchen.startInstance();
    QVERIFY(hallRun && kitchenRun);
    QVERIFY(router.waitForClients(1));
    for (const Sandbox* box : {&hall, &kitchen}) {
        QVERIFY(waitFor(
            [&] {
                return logEvents(box->readLog())
                    .contains(QStringLiteral("2 MQTT: соединение установлено"));
            },
            30000));
    }

    // Missed everywhere: the caller gives up.
    QVERIFY(router.send(CallMonitorServer::ringLine(4, "0301234567", "5551234")));
    QVERIFY(waitFor(
        [&] { return kitchen.readLog().contains("Получен сигнал от " + topic.toUtf8()); }, 30000));
    QVERIFY(router.send(CallMonitorServer::disconnectLine(4, 0)));
    QList<QStringList> calls;
    QVERIFY(waitFor(
        [&] {
            calls = callRows(kitchen.listCalls());
            return calls.size() == 1 && calls.first().at(1) == QLatin1String("missed");
        },
        30000));
    QCOMPARE(calls.first().mid(2),
             QStringList({QStringLiteral("0301234567"), QString(), QStringLiteral("1"), topic}));
    // The follower's own tray counts it among the missed calls.
    QVERIFY(callRows(kitchen.listCalls({QStringLiteral("--missed")})).size() == 1);

    // Answered from the kitchen: its own answer.
    QVERIFY(router.send(CallMonitorServer::ringLine(5, "0309876543", "5551234")));
    QVERIFY(
        waitFor([&] { return kitchen.readLog().count("Получен сигнал от " + topic.toUtf8()) == 2; },
                30000));
    QCOMPARE(kitchen.runMessenger({QStringLiteral("stopsignal")}), 0);
    // The caller hangs up once the hall has the kitchen's answer: the answer travels through the
    // broker, the hang-up straight from the router, and the hall tells how the call ended.
    QVERIFY(waitFor(
        [&] {
            return logEvents(hall.readLog())
                .contains(QStringLiteral("2 Пользователь отреагировал на вызов"));
        },
        30000));
    QVERIFY(router.send(CallMonitorServer::disconnectLine(5, 0)));
    QVERIFY2(waitFor(
                 [&] {
                     calls = callRows(kitchen.listCalls());
                     return calls.size() == 2 && calls.first().at(1) == QLatin1String("answered");
                 },
                 30000),
             qPrintable(kitchen.listCalls().output + kitchen.readLog()));

    QCOMPARE(calls.first().at(2), QStringLiteral("0309876543"));
    QCOMPARE(calls.first().at(5), topic);
    // The hall knows the same call as answered at another desk.
    QVERIFY(waitFor(
        [&] {
            const QList<QStringList> own = callRows(hall.listCalls());
            return own.size() == 2 && own.first().at(1) == QLatin1String("answered-elsewhere");
        },
        30000));

    // The hall is killed during a call: its last will tells the kitchen that nothing more of
    // the call will come. Over, how unknown: neither missed nor shown as running for ever.
    QVERIFY(router.send(CallMonitorServer::ringLine(6, "0305555555", "5551234")));
    QVERIFY(waitFor([&] { return newestStored(kitchen).number == "0305555555"; }, 30000));
    ::kill(pid_t(hallRun->processId()), SIGKILL);
    QVERIFY(hallRun->waitForFinished(30000));
    korvanel::history::CallRecord last;
    QVERIFY(waitFor(
        [&] {
            last = newestStored(kitchen);
            return last.ended != 0;
        },
        30000));
    QCOMPARE(last.outcome, QStringLiteral("unknown"));
    QVERIFY(callRows(kitchen.listCalls({QStringLiteral("--missed")})).size() == 1);
    QVERIFY(Sandbox::terminate(*kitchenRun));
}

void TestHistoryEndToEnd::modemCallAndKillDuringACall() {
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    auto run = box.startInstance();
    QVERIFY(run);
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ждем звонка\r\n"); }, 30000));
    modem.send("RING\r\n");
    // Written when it begins: the call in flight is listed (its outcome not yet known).
    QVERIFY(waitFor([&] { return callRows(box.listCalls()).size() == 1; }, 30000));
    ::kill(pid_t(run->processId()), SIGKILL);
    QVERIFY(run->waitForFinished(30000));
    run.reset();

    // The next start marks it unknown, not missed, and the tray has no mark for it.
    auto again = box.startInstance();
    QVERIFY(again);
    QVERIFY(waitFor([&] { return box.readLog().count("] Ждем звонка\r\n") >= 2; }, 30000));
    const QList<QStringList> calls = callRows(box.listCalls());
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().at(1), QStringLiteral("unknown"));
    QCOMPARE(calls.first().at(5), modem.portPath());
    QVERIFY(callRows(box.listCalls({QStringLiteral("--missed")})).isEmpty());
    QVERIFY(Sandbox::terminate(*again));
}

void TestHistoryEndToEnd::damagedHistoryIsSetAsideAndTold() {
    Sandbox box;
    box.useAbsentPort();
    QVERIFY(QDir().mkpath(historyFolder(box)));
    const QByteArray garbage(3000, 'x');
    {
        QFile file(historyFile(box));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    const ToolRun unreadable = box.listCalls();
    QCOMPARE(unreadable.exitCode, 1);
    QVERIFY(unreadable.errors.contains("calls.sqlite"));

    auto run = box.startInstance();
    QVERIFY(run);
    QVERIFY(waitFor([&] { return box.readLog().contains("История звонков"); }, 30000));
    const QStringList told = logEvents(box.readLog()).filter(QStringLiteral("История звонков"));
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().startsWith(QStringLiteral("5 ")));
    const QStringList aside =
        QDir(historyFolder(box)).entryList({QStringLiteral("calls-damaged-*.sqlite")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(aside.first().contains(QDate::currentDate().toString(Qt::ISODate)));
    QCOMPARE(readFile(historyFolder(box) + QLatin1Char('/') + aside.first()), garbage);
    QVERIFY(Sandbox::terminate(*run));
    // A new, empty history in its place.
    const ToolRun fresh = box.listCalls();
    QCOMPARE(fresh.exitCode, 0);
    QVERIFY(fresh.output.isEmpty());
}

QTEST_GUILESS_MAIN(TestHistoryEndToEnd)
#include "tst_history_e2e.moc"
