// SPDX-License-Identifier: GPL-3.0-or-later
// Who is calling, and the house's MQTT bus, with real executables: the modem simulator behind
// one Korvanel, a real broker on the loopback, and Korvanels following the first.
#include "callmonitorserver.h"
#include "modemsimulator.h"
#include "mqttbroker.h"
#include "mqttimpostor.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

using namespace korvanel::test;

namespace {

// A program that writes its arguments, one a line, and the caller's variables to `record`.
QString recordingProgram(const Sandbox& box, const QString& name) {
    const QString path = box.root() + QStringLiteral("/") + name;
    const QString record = path + QStringLiteral(".txt");
    // The script appends each argument on its own line and then one line starting with "env " that
    // joins four variables with '|'. Since that line is written last, callers wait for "env " to
    // know the program has finished writing. The record path is placed inside single quotes in the
    // shell text, so this holds only while the sandbox path contains no single quote.
    writeExecutable(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                              record.toUtf8() +
                              "'; done\nprintf 'env %s|%s|%s|%s\\n' \"$KORVANEL_NUMBER\" "
                              "\"$KORVANEL_NAME\" \"$KORVANEL_DATE\" \"$KORVANEL_TIME\" >> '" +
                              record.toUtf8() + "'\n");
    // Callers pass this path to writeTasks and read what the program recorded from the same path
    // plus ".txt".
    return path;
}

// exec.lst beside the sandbox's executable: one program per action, given as (action, params).
void writeTasks(const Sandbox& box, const QList<std::tuple<int, QString, QString>>& tasks) {
    // Every call rewrites the whole list. Opening with WriteOnly truncates the file, so a second
    // call replaces the tasks rather than adding to them.
    QFile file(box.root() + QStringLiteral("/bin/exec.lst"));
    // If the file cannot be opened, nothing is written and nothing is reported; the failure shows
    // up later as a record file that never appears.
    if (file.open(QIODevice::WriteOnly)) {
        for (const auto& [action, path, params] : tasks) {
            // Each task is three CRLF-terminated lines: program path, parameter text, then the
            // action number. For example, {1, incoming, "%NUMBER%"} becomes "<root>/incoming",
            // "%NUMBER%", "1". In these tests, action 1 is paired with the "incoming" program, 2
            // with "lifted" and 3 with "known".
            file.write(path.toUtf8() + "\r\n" + params.toUtf8() + "\r\n" +
                       QByteArray::number(action) + "\r\n");
        }
    }
}

// Everything published under a topic while it runs, as "topic payload" lines.
class Subscription {
public:
    // Runs mosquitto_sub against the broker's loopback port on topic/#. The -v flag makes each
    // printed line the topic, a space, then the payload, and retained messages arrive first.
    Subscription(const MqttBroker& broker, const QString& topic) {
        m_process.start(QStringLiteral("mosquitto_sub"),
                        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(broker.port()), QStringLiteral("-t"),
                         topic + QStringLiteral("/#"), QStringLiteral("-v")});
        // The result of the start wait is not checked; a subscriber that never started simply
        // yields no lines.
        m_process.waitForStarted(10000);
    }
    // Kills and reaps the subscriber when the object leaves scope, which is why tests wrap a
    // Subscription in braces to end it before the next phase.
    ~Subscription() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Each call drains only the bytes that arrived since the last call into m_seen and re-splits
    // everything seen so far, so the list only grows and waitFor loops can poll it. A message cut
    // mid-read shows as a partial line until the rest arrives.
    QStringList lines() {
        m_seen += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_seen.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QProcess m_process;
    // All output seen so far. It is kept so that earlier lines stay visible after
    // readAllStandardOutput has consumed them.
    QString m_seen;
};

// The messages with the topic's own part and the times taken out, so that two Korvanels'
// calls compare.
QStringList shapeOf(QStringList lines, const QString& topic) {
    // Static, so each pattern is compiled once across calls. Any spaces after the colon are
    // matched, so both compact and spaced JSON are masked.
    static const QRegularExpression time(QStringLiteral("\"time\": *\"[^\"]*\""));
    static const QRegularExpression id(QStringLiteral("\"id\": *\"[^\"]*\""));
    for (QString& line : lines) {
        // The topic is replaced first so modem and router messages compare. Then the values that
        // differ per call are masked. For example, `korvanel/modem/call {"id":"7","time":"t",...}`
        // becomes `<topic>/call {"id": "…","time": "…",...}`. The replacement inserts a space
        // after the colon, but both sides of every comparison pass through here.
        line.replace(topic, QStringLiteral("<topic>"));
        line.replace(time, QStringLiteral("\"time\": \"…\""));
        line.replace(id, QStringLiteral("\"id\": \"…\""));
    }
    return lines;
}

}  // namespace

// Each slot starts real processes: the simulator, a broker, and one or more instances in their own
// sandboxes. It ends them before returning, so slots do not share state.
class TestCallsEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callerInEitherOrder_data();
    void callerInEitherOrder();
    void hostileNamesReachProgramsAsPlainText_data();
    void hostileNamesReachProgramsAsPlainText();
    void callerNamedFromThePhoneBook();
    void everyDesktopHearsThePhone();
    void followersSeeOnlyTheirOwnCallsCaller();
    void aFollowerAnswersLateInALongCall();
    void answerGivenWhileTheBrokerIsAwayEndsTheAlarmLater();
    void listeningSwitchedFromTheBus();
    void tlsNeverSpeaksPlainly();
    void brokerAwayAndBackAndALastWill();
    void aRouterCallIsACallLikeAModemCall();
    void unwantedCallersOnTheModem();
    void anUnwantedRouterCallIsSilent();
};

// The enums are stored as int columns and cast back in the test. The rows cover caller ID arriving
// after the first ring, before it, and as a raw hex message.
void TestCallsEndToEnd::callerInEitherOrder_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("style");
    QTest::newRow("North America") << int(ModemSimulator::CallerIdOrder::AfterFirstRing)
                                   << int(ModemSimulator::CallerIdStyle::Formatted);
    QTest::newRow("United Kingdom") << int(ModemSimulator::CallerIdOrder::BeforeFirstRing)
                                    << int(ModemSimulator::CallerIdStyle::Formatted);
    QTest::newRow("raw message") << int(ModemSimulator::CallerIdOrder::AfterFirstRing)
                                 << int(ModemSimulator::CallerIdStyle::Hex);
}

// The same three-ring call is checked for each caller-ID placement. The logged caller line, the
// ring line and the known-caller program's arguments must come out identical and occur exactly
// once.
void TestCallsEndToEnd::callerInEitherOrder() {
    QFETCH(int, order);
    QFETCH(int, style);
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    // Enabling caller ID is what makes the instance send AT+VCID=1, which this check waits for
    // before placing the call.
    box.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("30"));
    const QString known = recordingProgram(box, QStringLiteral("known"));
    const QString incoming = recordingProgram(box, QStringLiteral("incoming"));
    // Action 1 gets only the number. Action 3 gets a flag, the number and the name, so the record
    // shows how placeholders are split into arguments.
    writeTasks(box, {{1, incoming, QStringLiteral("%NUMBER%")},
                     {3, known, QStringLiteral("--from %NUMBER% %NAME%")}});
    auto instance = box.startInstance();
    QVERIFY(instance);
    // The call must not start before the modem has been told to report caller ID; otherwise the
    // simulated ID lines would arrive at an unprepared instance.
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));

    // The order and style come from the data row, so the caller-ID lines are emitted before or
    // after the first ring, formatted or as hex.
    modem.call(3, std::chrono::milliseconds(500), ModemSimulator::CallerIdOrder(order),
               ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle(style), "84955551234",
                                             "IVANOV I"));
    const QString line = QStringLiteral("4 Определен номер: 84955551234 (IVANOV I)");
    QVERIFY2(waitFor([&] { return logEvents(box.readLog()).contains(line); }),
             box.readLog().constData());
    // Waiting for the simulator to go idle means all rings have been delivered, so the counts
    // below cover the whole call.
    QVERIFY(waitFor([&] { return modem.idle(); }));
    QVERIFY(waitFor([&] { return readFile(known + QStringLiteral(".txt")).contains("env "); }));
    // The extra half second gives a duplicated log line time to appear before counting; the counts
    // of exactly 1 would otherwise pass too early.
    QTest::qWait(500);
    const QStringList log = logEvents(box.readLog());
    QCOMPARE(log.count(line), 1);
    QCOMPARE(log.count(QStringLiteral("4 Поступил звонок")), 1);
    // The number reaches the caller's program as its own argument and in its environment;
    // the name with its blank stays one argument.
    QCOMPARE(readFile(known + QStringLiteral(".txt")),
             QByteArray("--from\n84955551234\nIVANOV I\nenv 84955551234|IVANOV I|1015|1310\n"));
    QVERIFY(Sandbox::terminate(*instance));
}

// The arguments column is compared as a prefix of the record, so the date and time fields at the
// end of the env line are not part of the expectation.
void TestCallsEndToEnd::hostileNamesReachProgramsAsPlainText_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("logLine");
    // A name holding the other placeholder is not expanded a second time.
    QTest::newRow("placeholder in the name")
        << QByteArray("%NUMBER%") << QByteArray("%NUMBER%\n5551234\nenv 5551234|%NUMBER%|")
        << QStringLiteral("4 Определен номер: 5551234 (%NUMBER%)");
    // Control and format characters never reach the log, the arguments or the environment.
    QTest::newRow("right-to-left override")
        << QByteArray(
               "\xe2\x80\xae"
               "EVIL")
        << QByteArray("\n5551234\nenv 5551234||") << QStringLiteral("4 Определен номер: 5551234");
    // The C1 byte is sent UTF-8 encoded. As with the override, the whole name is discarded and
    // only the number reaches the log, the arguments and the environment.
    QTest::newRow("C1 control sequence introducer")
        << QByteArray(
               "A\xc2\x9b"
               "2J")
        << QByteArray("\n5551234\nenv 5551234||") << QStringLiteral("4 Определен номер: 5551234");
}

// A two-ring call carries the row's name in formatted caller ID. The known-caller program's record
// and the log must show the name either literally or not at all.
void TestCallsEndToEnd::hostileNamesReachProgramsAsPlainText() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, logLine);
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    box.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    const QString known = recordingProgram(box, QStringLiteral("known"));
    // The name is placed before the number so an expanded placeholder inside the name would show
    // up as a changed first argument.
    writeTasks(box, {{3, known, QStringLiteral("%NAME% %NUMBER%")}});
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));
    modem.call(
        2, std::chrono::milliseconds(500), ModemSimulator::CallerIdOrder::AfterFirstRing,
        ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted, "5551234", name));
    // The failure message prints the instance's log, since a missing record usually means the call
    // never reached the caller-ID step.
    QVERIFY2(waitFor([&] { return readFile(known + QStringLiteral(".txt")).contains("env "); }),
             box.readLog().constData());
    QVERIFY2(readFile(known + QStringLiteral(".txt")).startsWith(arguments),
             readFile(known + QStringLiteral(".txt")).constData());
    const QStringList log = logEvents(box.readLog());
    QVERIFY2(log.contains(logLine), qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(Sandbox::terminate(*instance));
}

// A vCard phone book on disk names a caller whose number arrives in national form. The name must
// reach the log, the program and the bus. A damaged replacement of the book must be reported
// exactly once while the old names stay in use.
void TestCallsEndToEnd::callerNamedFromThePhoneBook() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    box.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("30"));
    const QString topic = QStringLiteral("korvanel/hall");
    box.useBroker(broker.port(), topic);
    // The number is in the book in its international form; the line sends it nationally.
    const QString contacts = box.root() + QStringLiteral("/Контакты.vcf");
    // Only the file's content matters here; it is one vCard with a formatted international mobile
    // number.
    QVERIFY(writeExecutable(contacts,
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Иванов Иван\r\n"
                            "TEL;TYPE=CELL:+7 (495) 555-12-34\r\nEND:VCARD\r\n"));
    box.setSetting(QStringLiteral("Signal/Contacts"), contacts);
    // The region lets the national 84955551234 on the line be matched against the book's +7
    // number.
    box.setSetting(QStringLiteral("Signal/Region"), QStringLiteral("RU"));
    const QString errors = box.root() + QStringLiteral("/stderr.txt");
    // Standard error of the instance is captured into this file so the damaged-book report can be
    // checked there too.
    box.setErrorFile(errors);
    const QString known = recordingProgram(box, QStringLiteral("known"));
    writeTasks(box, {{3, known, QStringLiteral("%NAME%")}});
    auto instance = box.startInstance();
    QVERIFY(instance);
    // The book must be read before the call. The expected line reports one number and says the
    // region came from the settings.
    QVERIFY2(
        waitFor([&] {
            return logEvents(box.readLog())
                .contains(QStringLiteral("2 Контакты прочитаны из %1: номеров 1; регион номеров "
                                         "без кода страны RU — из настроек")
                              .arg(contacts));
        }),
        box.readLog().constData());
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));

    modem.call(2, std::chrono::milliseconds(500), ModemSimulator::CallerIdOrder::AfterFirstRing,
               ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted,
                                             "84955551234", "IVANOV I"));
    // The book's name wins; the line's, being another, follows it in the log.
    const QString line = QStringLiteral("4 Определен номер: 84955551234 (Иванов Иван (IVANOV I))");
    QVERIFY2(waitFor([&] { return logEvents(box.readLog()).contains(line); }),
             box.readLog().constData());
    QVERIFY(waitFor([&] { return readFile(known + QStringLiteral(".txt")).contains("env "); }));
    // The program and its environment receive only the book's name, not the line's.
    QCOMPARE(readFile(known + QStringLiteral(".txt")),
             QByteArray("Иванов Иван\nenv 84955551234|Иванов Иван|1015|1310\n"));
    // Reads one message from the call topic. The JSON must carry the book's name and the number as
    // received.
    const QByteArray call = broker.subscribeOnce(topic + QStringLiteral("/call"), 1);
    QVERIFY2(
        call.contains("\"name\":\"Иванов Иван\"") && call.contains("\"number\":\"84955551234\""),
        call.constData());

    // Damaged while the program runs, saved the way editors save: told once, in the log and
    // on standard error, and the program goes on.
    const QString part = contacts + QStringLiteral(".part");
    // The truncated card has no TEL line, so the rewritten book holds no usable card.
    QVERIFY(writeExecutable(part, "BEGIN:VCARD\r\nFN:Иванов"));
    // Removing and renaming replaces the file under the same path, as an atomic editor save does.
    // A watcher must follow the new file rather than the old one.
    QVERIFY(QFile::remove(contacts) && QFile::rename(part, contacts));
    const QString told = QStringLiteral(
                             "5 Не удалось прочитать контакты из %1: в нем нет ни одной "
                             "исправной карточки с номером. Имена берутся из прежде "
                             "прочитанного списка.")
                             .arg(contacts);
    QVERIFY2(waitFor([&] { return logEvents(box.readLog()).contains(told); }),
             box.readLog().constData());
    // The instance is stopped before counting, so no later reload can add another report after the
    // check.
    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(logEvents(box.readLog()).count(told), 1);
    // mid(2) drops the level digit and its space, since standard error carries the message without
    // the log's level prefix.
    QCOMPARE(readFile(errors).count(told.mid(2).toUtf8()), 1);
}

// One computer holds the modem and two follow its topic. A ring must alarm all three, an answer
// from one follower must end the alarm at the modem's computer, and the handset program must run
// only where the call was answered and at the modem.
void TestCallsEndToEnd::everyDesktopHearsThePhone() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    ModemSimulator modem;

    Sandbox hall;  // the computer with the modem
    hall.usePort(modem.portPath());
    hall.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    hall.setSetting(QStringLiteral("VerbousLog"), QStringLiteral("1"));
    // Only the modem's computer publishes under korvanel/hall. The followers publish under their
    // own topics and pass the hall topic as the one they follow.
    hall.useBroker(broker.port(), topic);
    Sandbox kitchen;  // follows, and answers
    // The followers have no modem, so any alarm they raise can only come from the bus.
    kitchen.useAbsentPort();
    kitchen.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    kitchen.useBroker(broker.port(), QStringLiteral("korvanel/kitchen"), topic);
    Sandbox study;  // only follows
    study.useAbsentPort();
    study.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    study.useBroker(broker.port(), QStringLiteral("korvanel/study"), topic);
    for (Sandbox* box : {&hall, &kitchen, &study}) {
        const QString lifted = recordingProgram(*box, QStringLiteral("lifted"));
        const QString incoming = recordingProgram(*box, QStringLiteral("incoming"));
        // Action 1 records the ring and action 2 records a lifted handset; an empty parameter
        // string passes no arguments.
        writeTasks(*box, {{1, incoming, QString()}, {2, lifted, QString()}});
    }
    auto hallRun = hall.startInstance();
    auto kitchenRun = kitchen.startInstance();
    auto studyRun = study.startInstance();
    QVERIFY(hallRun && kitchenRun && studyRun);
    const auto connected = [](const Sandbox& box) {
        return logEvents(box.readLog()).contains(QStringLiteral("2 MQTT: соединение установлено"));
    };
    QVERIFY(waitFor([&] { return connected(hall) && connected(kitchen) && connected(study); }));
    // The modem's computer must be waiting for a call before RING is sent; otherwise the ring
    // could arrive during modem setup.
    QVERIFY(waitFor([&] { return logEvents(hall.readLog()).contains("3 Ждем звонка"); }));

    // A bare RING with no caller ID, written straight to the port.
    modem.send("\r\nRING\r\n");
    const auto alarmed = [](const Sandbox& box) {
        return logEvents(box.readLog()).contains(QStringLiteral("4 Поступил звонок"));
    };
    QVERIFY(waitFor([&] { return alarmed(hall) && alarmed(kitchen) && alarmed(study); }));
    for (Sandbox* box : {&kitchen, &study}) {
        // Each follower must log the signal as coming from the hall topic and must run its own
        // ring program.
        QVERIFY(logEvents(box->readLog()).contains(QStringLiteral("2 Получен сигнал от ") + topic));
        QVERIFY(
            waitFor([&] { return QFile::exists(box->root() + QStringLiteral("/incoming.txt")); }));
    }
    // Collects three messages from the hall's topics: the state, the alarm and the call.
    const QByteArray seen = broker.subscribeOnce(topic + QStringLiteral("/#"), 3);
    QVERIFY2(seen.contains("korvanel/hall/state listening\n"), seen.constData());
    QVERIFY(seen.contains("korvanel/hall/alarm on\n"));
    QVERIFY(seen.contains("korvanel/hall/call {"));

    // The kitchen answers: every alarm ends.
    QCOMPARE(kitchen.runMessenger({QStringLiteral("stopsignal")}), 0);
    const auto ended = [](const Sandbox& box) {
        return logEvents(box.readLog())
            .contains(QStringLiteral("2 Пользователь отреагировал на вызов"));
    };
    QVERIFY(waitFor([&] { return ended(kitchen) && ended(hall); }));
    // The retained alarm message must change to off, so a newly connected follower would not see a
    // stale alarm.
    QVERIFY(waitFor([&] {
        return broker.subscribeOnce(topic + QStringLiteral("/alarm"), 1) ==
               "korvanel/hall/alarm off\n";
    }));
    // The computer with the modem took it as "stopsignal" (its request line included).
    QVERIFY(logEvents(hall.readLog())
                .contains(QStringLiteral("2 Поступил запрос на прекращение сигнализации")));
    // Handset lifted: where it was answered and at the modem, never at a mere follower.
    QVERIFY(waitFor([&] {
        // The handset program runs at the kitchen, where the call was answered, and at the hall,
        // whose modem takes the line.
        return QFile::exists(hall.root() + QStringLiteral("/lifted.txt")) &&
               QFile::exists(kitchen.root() + QStringLiteral("/lifted.txt"));
    }));
    // The half-second wait gives a wrong handset program at the study time to appear before its
    // absence is checked.
    QTest::qWait(500);
    QVERIFY(!QFile::exists(study.root() + QStringLiteral("/lifted.txt")));
    QVERIFY(!ended(study));
    // Exactly one ring line everywhere shows that neither the followers nor the modem's computer
    // re-raised the call from the bus messages they exchange.
    for (Sandbox* box : {&hall, &kitchen, &study}) {
        QCOMPARE(logEvents(box->readLog()).count(QStringLiteral("4 Поступил звонок")), 1);
    }
    for (auto* run : {hallRun.get(), kitchenRun.get(), studyRun.get()}) {
        QVERIFY(Sandbox::terminate(*run));
    }
}

// A follower's ring program gets the caller only from the call it is ringing for. After the first
// call, forged retained call messages are published, and a second call with no caller ID must
// leave the number and name empty.
void TestCallsEndToEnd::followersSeeOnlyTheirOwnCallsCaller() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    ModemSimulator modem;
    Sandbox hall;
    hall.usePort(modem.portPath());
    hall.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    hall.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    hall.useBroker(broker.port(), topic);
    Sandbox kitchen;
    kitchen.useAbsentPort();
    kitchen.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    kitchen.useBroker(broker.port(), QStringLiteral("korvanel/kitchen"), topic);
    const QString incoming = recordingProgram(kitchen, QStringLiteral("incoming"));
    writeTasks(kitchen, {{1, incoming, QStringLiteral("%NUMBER%")}});
    const QString record = incoming + QStringLiteral(".txt");
    auto hallRun = hall.startInstance();
    auto kitchenRun = kitchen.startInstance();
    QVERIFY(hallRun && kitchenRun);
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));
    QVERIFY(waitFor([&] {
        return logEvents(kitchen.readLog())
            .contains(QStringLiteral("2 MQTT: соединение установлено"));
    }));

    // A call whose number comes before its first ring: the follower's program has it.
    modem.call(2, std::chrono::milliseconds(500), ModemSimulator::CallerIdOrder::BeforeFirstRing,
               ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted,
                                             "84955551234", "IVANOV I"));
    QVERIFY2(waitFor([&] { return readFile(record).contains("env "); }), readFile(record));
    // The follower gets the number as an argument and the number and name in its environment. The
    // date and time variables stay empty at a follower.
    QCOMPARE(readFile(record), QByteArray("84955551234\nenv 84955551234|IVANOV I||\n"));
    QVERIFY(waitFor([&] { return modem.idle(); }));
    QCOMPARE(hall.runMessenger({QStringLiteral("stopsignal")}), 0);
    QVERIFY(waitFor([&] {
        return broker.subscribeOnce(topic + QStringLiteral("/alarm"), 1) ==
               "korvanel/hall/alarm off\n";
    }));
    // Strangers publish callers of their own meanwhile.
    for (int i = 0; i < 10; ++i) {
        QVERIFY(
            broker.publish(topic + QStringLiteral("/call"),
                           QStringLiteral(R"({"id":"fake %1","time":"2026-12-17T14:03:07+03:00",)"
                                          R"("number":"666%1","name":"INJECTED"})")
                               .arg(i)
                               .toUtf8(),
                           true));
    }
    // The next call, once the first is over (8 s after its last ring), tells no number:
    // neither does the follower's program. The call's end is when its outcome reaches the
    // history: a call still going is listed without one.
    QVERIFY2(waitFor(
                 [&] {
                     // The history lists a call's outcome only once the call is over. A single row
                     // marked "answered" therefore means the first call has ended before the next
                     // RING is sent, which may take up to 60 seconds.
                     const QList<QStringList> calls = callRows(hall.listCalls());
                     return calls.size() == 1 && calls.first().value(1) == u"answered";
                 },
                 60000),
             hall.listCalls().output.constData());
    // Removing the record ensures the next check reads only what the second call wrote.
    QFile::remove(record);
    modem.send("\r\nRING\r\n");
    QVERIFY2(waitFor([&] { return readFile(record).contains("env "); }),
             kitchen.readLog().constData());
    // An empty argument and an empty environment show that neither the first caller nor the
    // retained forged callers were used for a call that reported no number.
    QCOMPARE(readFile(record), QByteArray("\nenv |||\n"));
    const QStringList log = logEvents(kitchen.readLog());
    // Two rings in total: the second call alarmed the follower even though it had no caller ID.
    QCOMPARE(log.count(QStringLiteral("4 Поступил звонок")), 2);
    for (auto* run : {hallRun.get(), kitchenRun.get()}) {
        QVERIFY(Sandbox::terminate(*run));
    }
}

// The follower's own two-second countdown ends long before a ten-ring call does. Answering later
// must still end the call at the modem's computer, and the bus must count every ring up to an
// ended message.
void TestCallsEndToEnd::aFollowerAnswersLateInALongCall() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    ModemSimulator modem;
    Sandbox hall;
    hall.usePort(modem.portPath());
    hall.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    hall.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    hall.useBroker(broker.port(), topic);
    // Its own countdown is far shorter than the call.
    Sandbox kitchen;
    kitchen.useAbsentPort();
    kitchen.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("2"));
    kitchen.useBroker(broker.port(), QStringLiteral("korvanel/kitchen"), topic);
    auto hallRun = hall.startInstance();
    auto kitchenRun = kitchen.startInstance();
    QVERIFY(hallRun && kitchenRun);
    const auto logged = [](const Sandbox& box, const QString& line) {
        return logEvents(box.readLog()).contains(line);
    };
    const QString connected = QStringLiteral("2 MQTT: соединение установлено");
    QVERIFY(waitFor([&] { return logged(hall, connected) && logged(kitchen, connected); }));
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));
    // The subscription starts only after both instances are connected, so its first lines are the
    // retained ones.
    Subscription seen(broker, topic);
    // What is retained: the state and the alarm's last word.
    QVERIFY(waitFor([&] { return seen.lines().size() == 2; }));

    // Ten rings with a 1500 ms interval argument and a number but no name, so the call outlasts
    // the follower's two-second countdown several times.
    modem.call(
        10, std::chrono::milliseconds(1500), ModemSimulator::CallerIdOrder::AfterFirstRing,
        ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted, "84955551234"));
    QVERIFY(waitFor([&] { return logged(kitchen, QStringLiteral("4 Поступил звонок")); }));
    // Well past the kitchen's own two seconds, the call still rings at the hall.
    QVERIFY(waitFor([&] { return !seen.lines().filter("\"rings\":4,").isEmpty(); }, 30000));
    // The follower still accepts the answer although its own countdown has passed.
    QCOMPARE(kitchen.runMessenger({QStringLiteral("stopsignal")}), 0);
    const QString answered = QStringLiteral("2 Пользователь отреагировал на вызов");
    QVERIFY2(waitFor([&] { return logged(kitchen, answered) && logged(hall, answered); }),
             kitchen.readLog().constData());
    // The prefix matches only a call message whose JSON begins with the ended flag set.
    QVERIFY(waitFor([&] { return !seen.lines().filter("{\"ended\":true,").isEmpty(); }));
    QCOMPARE(seen.lines().filter(topic + QStringLiteral("/alarm ")).last(),
             topic + QStringLiteral("/alarm off"));
    QVERIFY(waitFor([&] { return modem.idle(); }, 30000));

    // The call's messages count its rings as they come, its last one too.
    QList<int> rings;
    QJsonObject last;
    for (const QString& line : seen.lines().filter(topic + QStringLiteral("/call "))) {
        // The payload is everything after the first space of a "topic payload" line.
        last = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 1).toUtf8()).object();
        const int count = last.value(QStringLiteral("rings")).toInt();
        if (rings.isEmpty() || rings.last() != count) {
            rings.append(count);
        }
    }
    QVERIFY(rings.size() >= 4);
    for (int i = 0; i < rings.size(); ++i) {
        QCOMPARE(rings.at(i), i + 1);
    }
    QVERIFY(last.value(QStringLiteral("ended")).toBool());
    QCOMPARE(last.value(QStringLiteral("number")).toString(), QStringLiteral("84955551234"));
    for (auto* run : {hallRun.get(), kitchenRun.get()}) {
        QVERIFY(Sandbox::terminate(*run));
    }
    // Both said goodbye cleanly, and "offline" is the program's own word.
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/state"), 1),
             QByteArray("korvanel/hall/state offline\n"));
    // Counts broker log lines for clients whose identifiers start with "korvanel-" and that ended
    // with an orderly disconnect. Two such lines mean both instances left cleanly rather than
    // through a dropped connection.
    const auto goodbyes = [&] {
        const QList<QByteArray> lines = broker.log().split('\n');
        return std::count_if(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
            return line.contains("Client korvanel-") && line.endsWith(" disconnected.");
        });
    };
    QVERIFY2(waitFor([&] { return goodbyes() == 2; }), broker.log().constData());
}

// A follower answers while the broker is down. Once the broker returns, the answer must reach the
// alarming computer and turn its retained alarm off.
void TestCallsEndToEnd::answerGivenWhileTheBrokerIsAwayEndsTheAlarmLater() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    Sandbox hall;
    hall.useAbsentPort();
    // A 120-second countdown keeps the alarm from ending on its own while the broker is away.
    hall.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("120"));
    hall.useBroker(broker.port(), topic);
    Sandbox kitchen;
    kitchen.useAbsentPort();
    kitchen.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("120"));
    kitchen.useBroker(broker.port(), QStringLiteral("korvanel/kitchen"), topic);
    auto hallRun = hall.startInstance();
    auto kitchenRun = kitchen.startInstance();
    QVERIFY(hallRun && kitchenRun);
    const auto connections = [](const Sandbox& box) {
        return logEvents(box.readLog()).count(QStringLiteral("2 MQTT: соединение установлено"));
    };
    // Exactly one connection each, so the later reconnect can be told apart.
    QVERIFY(waitFor([&] { return connections(hall) == 1 && connections(kitchen) == 1; }));
    // With no modem present, the "simulate" command is what raises a call at the hall.
    QCOMPARE(hall.runMessenger({QStringLiteral("simulate")}), 0);
    QVERIFY(waitFor([&] {
        return logEvents(kitchen.readLog()).contains(QStringLiteral("4 Поступил звонок"));
    }));

    broker.kill();
    QVERIFY(waitFor([&] {
        return logEvents(kitchen.readLog()).contains(QStringLiteral("2 MQTT: соединение потеряно"));
    }));
    // The answer is given while the follower is disconnected and must be taken locally, which the
    // next wait checks.
    QCOMPARE(kitchen.runMessenger({QStringLiteral("stopsignal")}), 0);
    QVERIFY(waitFor([&] {
        return logEvents(kitchen.readLog())
            .contains(QStringLiteral("2 Пользователь отреагировал на вызов"));
    }));
    // The restarted broker has no sessions or retained messages, so the answer can only reach the
    // hall if the follower sends it after reconnecting.
    QVERIFY(broker.restart());
    // Once the broker is back, the computer with the modem hears the answer.
    QVERIFY2(waitFor(
                 [&] {
                     return logEvents(hall.readLog())
                         .contains(QStringLiteral("2 Пользователь отреагировал на вызов"));
                 },
                 30000),
             hall.readLog().constData());
    QVERIFY(waitFor([&] {
        return broker.subscribeOnce(topic + QStringLiteral("/alarm"), 1) ==
               "korvanel/hall/alarm off\n";
    }));
    for (auto* run : {hallRun.get(), kitchenRun.get()}) {
        QVERIFY(Sandbox::terminate(*run));
    }
}

// The /set topic switches listening off and on, and each change is published as the retained
// state.
void TestCallsEndToEnd::listeningSwitchedFromTheBus() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    ModemSimulator modem;
    Sandbox hall;
    hall.usePort(modem.portPath());
    hall.useBroker(broker.port(), topic);
    auto run = hall.startInstance();
    QVERIFY(run);
    QVERIFY(waitFor([&] {
        return broker.subscribeOnce(topic + QStringLiteral("/state"), 1) ==
               "korvanel/hall/state listening\n";
    }));
    // As a home-automation switch sends it.
    QVERIFY(broker.publish(topic + QStringLiteral("/set"), "OFF"));
    QVERIFY(waitFor([&] {
        return broker.subscribeOnce(topic + QStringLiteral("/state"), 1) ==
               "korvanel/hall/state free\n";
    }));
    QVERIFY(logEvents(hall.readLog()).contains(QStringLiteral("2 Поступил запрос на выключение")));
    QVERIFY(broker.publish(topic + QStringLiteral("/set"), "on"));
    QVERIFY(waitFor([&] {
        return broker.subscribeOnce(topic + QStringLiteral("/state"), 1) ==
               "korvanel/hall/state listening\n";
    }));
    QVERIFY(Sandbox::terminate(*run));
}

void TestCallsEndToEnd::tlsNeverSpeaksPlainly() {
    // A plain listener where the broker should be: it never hears a CONNECT, and the log
    // says why nothing connects.
    MqttImpostor listener([](int) { return QByteArray("\x20\x02\x00\x00", 4); });
    // This TLS broker is not connected to; it only supplies the CA file the instance is told to
    // trust.
    MqttBroker::Options options;
    options.tls = true;
    const MqttBroker authority(options);
    Sandbox hall;
    hall.useAbsentPort();
    hall.setSetting(QStringLiteral("MQTT/Host"), QStringLiteral("127.0.0.1"));
    // The port is the plain listener's, so the instance attempts TLS against something that never
    // answers with a certificate.
    hall.setSetting(QStringLiteral("MQTT/Port"), QString::number(listener.port()));
    hall.setSetting(QStringLiteral("MQTT/User"), QStringLiteral("house"));
    hall.setSetting(QStringLiteral("MQTT/Password"), QStringLiteral("never-in-clear"));
    hall.setSetting(QStringLiteral("MQTT/TLS"), QStringLiteral("true"));
    hall.setSetting(QStringLiteral("MQTT/CA file"), authority.caFile());
    auto run = hall.startInstance();
    QVERIFY(run);
    const QString line = QStringLiteral(
                             "5 MQTT: ошибка защищенного соединения (TLS): брокер "
                             "не прислал сертификат (нет TLS на порту %1?)")
                             .arg(listener.port());
    QVERIFY2(waitFor([&] { return logEvents(hall.readLog()).contains(line); }),
             hall.readLog().constData());
    // At least one TCP connection was made, but levels stays empty. The listener recorded nothing
    // from a CONNECT, matching the log's explanation.
    QVERIFY(listener.connections >= 1);
    QVERIFY(listener.levels.isEmpty());
    QVERIFY(Sandbox::terminate(*run));
}

// Credentials are checked on the broker. After a broker restart the state must be published again.
// A killed instance must leave its last will behind. The password must never show in output, and
// the settings file must be private to its owner.
void TestCallsEndToEnd::brokerAwayAndBackAndALastWill() {
    MqttBroker::Options options;
    options.user = QStringLiteral("house");
    options.password = QStringLiteral("do-not-tell-anyone");
    MqttBroker broker(options);
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QString topic = QStringLiteral("korvanel/hall");
    Sandbox hall;
    hall.useAbsentPort();
    hall.useBroker(broker.port(), topic);
    hall.setSetting(QStringLiteral("MQTT/User"), options.user);
    hall.setSetting(QStringLiteral("MQTT/Password"), options.password);
    const QString errors = hall.root() + QStringLiteral("/stderr.txt");
    hall.setErrorFile(errors);
    auto run = hall.startInstance();
    QVERIFY(run);
    QVERIFY(waitFor([&] {
        return logEvents(hall.readLog()).contains(QStringLiteral("2 MQTT: соединение установлено"));
    }));
    // With no modem, the state is free rather than listening.
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/state"), 1),
             QByteArray("korvanel/hall/state free\n"));

    broker.kill();
    QVERIFY(waitFor([&] {
        return logEvents(hall.readLog()).contains(QStringLiteral("2 MQTT: соединение потеряно"));
    }));
    QVERIFY(broker.restart());
    // A second connection line within 15 seconds proves the instance reconnected by itself.
    QVERIFY(waitFor(
        [&] {
            return logEvents(hall.readLog())
                       .count(QStringLiteral("2 MQTT: соединение установлено")) == 2;
        },
        15000));
    // The broker forgot everything; the state is told again.
    QCOMPARE(broker.subscribeOnce(topic + QStringLiteral("/state"), 1),
             QByteArray("korvanel/hall/state free\n"));

    // Gone without a goodbye: the broker tells the last will.
    ::kill(static_cast<pid_t>(run->processId()), SIGKILL);
    // SIGKILL gives no chance to disconnect cleanly, so only the broker can publish "offline", as
    // the will.
    run->waitForFinished(10000);
    QVERIFY(waitFor(
        [&] {
            // Each attempt waits at most two seconds, and attempts repeat for up to twenty.
            return broker.subscribeOnce(topic + QStringLiteral("/state"), 1, 2000) ==
                   "korvanel/hall/state offline\n";
        },
        20000));
    // The password is never told: not in the log, not on standard error, and it is kept in
    // a file only its owner reads.
    QVERIFY(!hall.readLog().contains(options.password.toUtf8()));
    QVERIFY(!readFile(errors).contains(options.password.toUtf8()));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(hall.settingsFile()).constData(), &info), 0);
    // Masking with 077 keeps the group and other permission bits; zero means neither group nor
    // others may read, write or execute the file.
    QCOMPARE(info.st_mode & 077, mode_t(0));
}

// A call from a router's call monitor must produce the same bus messages as a modem call, apart
// from the outcome. It must also give the same log and program runs. Blocked, missed and voicemail
// outcomes and releasing the connection are checked too.
void TestCallsEndToEnd::aRouterCallIsACallLikeAModemCall() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    const QByteArray number = "84955551234";

    // A call on a modem that tells the number before its ring, left to its countdown.
    ModemSimulator modem;
    Sandbox modemBox;
    modemBox.usePort(modem.portPath());
    modemBox.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    // A three-second countdown ends the alarm by itself, so the modem call is recorded as missed;
    // that is the template compared against below.
    modemBox.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("3"));
    modemBox.useBroker(broker.port(), QStringLiteral("korvanel/modem"));
    auto modemRun = modemBox.startInstance();
    QVERIFY(modemRun);
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));
    QVERIFY(waitFor([&] {
        return logEvents(modemBox.readLog())
            .contains(QStringLiteral("2 MQTT: соединение установлено"));
    }));
    // Filled inside the block so the subscriber is ended before the modem instance terminates and
    // publishes further messages.
    QStringList modemMessages;
    {
        Subscription seen(broker, QStringLiteral("korvanel/modem"));
        // What is retained: the state and the alarm's last word.
        QVERIFY(waitFor([&] { return seen.lines().size() == 2; }));
        modem.call(1, std::chrono::milliseconds(500),
                   ModemSimulator::CallerIdOrder::BeforeFirstRing,
                   ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted, number));
        // Two "alarm off" lines are expected: the retained one delivered at subscription, and the
        // one published when the countdown ends.
        QVERIFY(waitFor([&] { return seen.lines().count("korvanel/modem/alarm off") == 2; }));
        // Lets any trailing message arrive before the snapshot is taken.
        QTest::qWait(300);
        modemMessages = shapeOf(seen.lines(), QStringLiteral("korvanel/modem"));
    }
    QVERIFY(Sandbox::terminate(*modemRun));

    // The same call from a router's call monitor, answered on a telephone after a second.
    CallMonitorServer router;
    QVERIFY(router.isListening());
    Sandbox box;
    box.useAbsentPort();
    box.useRouter(router.port());
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    // Counting rings is for modems: the router's call rings at once.
    box.setSetting(QStringLiteral("Signal/Respond after"), QStringLiteral("2"));
    box.useBroker(broker.port(), QStringLiteral("korvanel/router"));
    const QString incoming = recordingProgram(box, QStringLiteral("incoming"));
    const QString lifted = recordingProgram(box, QStringLiteral("lifted"));
    const QString known = recordingProgram(box, QStringLiteral("known"));
    // Action 1 gets the number. Action 2, the handset program, and action 3, the known-caller
    // program, get nothing, so only their record files' existence is checked.
    writeTasks(
        box,
        {{1, incoming, QStringLiteral("%NUMBER%")}, {2, lifted, QString()}, {3, known, QString()}});
    auto run = box.startInstance();
    QVERIFY(run);
    // One client means the instance has opened its connection to the call monitor.
    QVERIFY(router.waitForClients(1));
    QVERIFY(waitFor([&] {
        const QStringList log = logEvents(box.readLog());
        return log.contains(QStringLiteral("3 Ждем звонка")) &&
               log.contains(QStringLiteral("2 MQTT: соединение установлено"));
    }));
    // Answered on a telephone: the messages of the modem's call, but the call's event is
    // "answered", and no one answered the alarm here.
    QStringList routerMessages;
    {
        Subscription seen(broker, QStringLiteral("korvanel/router"));
        QVERIFY(waitFor([&] { return seen.lines().size() == 2; }));
        // The same first argument, 4, is used by the connect and disconnect lines below, so all
        // three refer to one call.
        QVERIFY(router.send(CallMonitorServer::ringLine(4, number, "5551234")));
        QVERIFY(waitFor([&] { return seen.lines().contains("korvanel/router/alarm on"); }));
        QTest::qWait(1000);
        // Connecting on extension "11" means the call was answered on a telephone.
        QVERIFY(router.send(CallMonitorServer::connectLine(4, "11", number)));
        QVERIFY(waitFor([&] { return seen.lines().count("korvanel/router/alarm off") == 2; }));
        QTest::qWait(300);
        routerMessages = shapeOf(seen.lines(), QStringLiteral("korvanel/router"));
    }
    // The modem template is turned into its answered form. The inequality check makes sure the
    // replacement changed something, so the equality below is not trivially true.
    QStringList answered = modemMessages;
    answered.replaceInStrings(QStringLiteral("\"event_type\":\"missed\""),
                              QStringLiteral("\"event_type\":\"answered\""));
    QVERIFY(answered != modemMessages);
    QCOMPARE(routerMessages, answered);
    QVERIFY(routerMessages.contains(QStringLiteral("<topic>/state listening")));
    // One ring, as the router reports a call once: raised and ended with it.
    const QStringList callMessages = routerMessages.filter(QStringLiteral("<topic>/call "));
    // The router reports a call once, so both call messages, the raising one and the ending one,
    // say one ring.
    QCOMPARE(callMessages.size(), 2);
    QCOMPARE(callMessages.filter(QStringLiteral("\"rings\":1,")).size(), 2);

    // The log and the programs as for a modem's call; answered on a telephone, no one lifted
    // the handset at the desk.
    QVERIFY(router.send(CallMonitorServer::disconnectLine(4, 30)));
    QVERIFY(waitFor([&] { return QFile::exists(incoming + QStringLiteral(".txt")); }));
    QTest::qWait(300);
    const QStringList log = logEvents(box.readLog());
    QCOMPARE(log.count(QStringLiteral("4 Поступил звонок")), 1);
    QCOMPARE(log.count(QStringLiteral("4 Определен номер: 84955551234")), 1);
    // Exactly one line for answering on a telephone, and no line for a user responding to the
    // alarm.
    QCOMPARE(log.count(QStringLiteral("2 Звонок принят по телефону")), 1);
    QVERIFY(!log.contains(QStringLiteral("2 Пользователь отреагировал на вызов")));
    QVERIFY(log.filter(QStringLiteral("Пропущен")).isEmpty());
    // The router supplies no name, date or time here, so only the number fields are filled.
    QCOMPARE(readFile(incoming + QStringLiteral(".txt")),
             QByteArray("84955551234\nenv 84955551234|||\n"));
    QVERIFY(QFile::exists(known + QStringLiteral(".txt")));
    QVERIFY(!QFile::exists(lifted + QStringLiteral(".txt")));

    // Missed: the caller gives up after a second. The very messages of the modem's call that
    // no one answered.
    {
        Subscription seen(broker, QStringLiteral("korvanel/router"));
        // Retained now: the state, the alarm and the last call.
        QVERIFY(waitFor([&] { return seen.lines().size() == 3; }));
        // Lines from this point on belong to the new call. The retained lines delivered at
        // subscription are sliced off before comparing.
        const qsizetype retained = seen.lines().size();
        QVERIFY(router.send(CallMonitorServer::ringLine(5, number, "5551234")));
        QVERIFY(waitFor([&] { return seen.lines().contains("korvanel/router/alarm on"); }));
        QTest::qWait(1000);
        // A zero as the second argument, given without any connect line, stands for a caller
        // hanging up unanswered.
        QVERIFY(router.send(CallMonitorServer::disconnectLine(5, 0)));
        QVERIFY(waitFor([&] { return seen.lines().count("korvanel/router/alarm off") == 2; }));
        QTest::qWait(300);
        // mid(2) drops the modem capture's two retained lines, leaving only the messages of the
        // missed call itself.
        QCOMPARE(shapeOf(seen.lines().mid(retained), QStringLiteral("korvanel/router")),
                 modemMessages.mid(2));
    }
    QVERIFY(logEvents(box.readLog()).contains(QStringLiteral("2 Пропущен звонок: 84955551234")));

    // Taken by the router's answering machine (extension 40 by default): missed as well, on
    // the bus too, though the router says CONNECT.
    {
        Subscription seen(broker, QStringLiteral("korvanel/router"));
        QVERIFY(waitFor([&] { return seen.lines().size() == 3; }));
        const qsizetype retained = seen.lines().size();
        QVERIFY(router.send(CallMonitorServer::ringLine(6, number, "5551234")));
        QVERIFY(waitFor([&] { return seen.lines().contains("korvanel/router/alarm on"); }));
        QTest::qWait(1000);
        // Extension "40" is treated as the answering machine, so the call counts as missed even
        // though the router reports a connect.
        QVERIFY(router.send(CallMonitorServer::connectLine(6, "40", number)));
        QVERIFY(waitFor([&] { return seen.lines().count("korvanel/router/alarm off") == 2; }));
        QTest::qWait(300);
        QCOMPARE(shapeOf(seen.lines().mid(retained), QStringLiteral("korvanel/router")),
                 modemMessages.mid(2));
        QVERIFY(router.send(CallMonitorServer::disconnectLine(6, 25)));
    }
    // A second missed line comes from the voicemail-taken call, while the telephone-answered count
    // stays at one.
    QVERIFY(waitFor([&] {
        return logEvents(box.readLog()).count(QStringLiteral("2 Пропущен звонок: 84955551234")) ==
               2;
    }));
    QCOMPARE(logEvents(box.readLog()).count(QStringLiteral("2 Звонок принят по телефону")), 1);

    // The connection released and taken again by command words.
    QCOMPARE(box.runMessenger({QStringLiteral("off")}), 1);
    QVERIFY(router.waitForClients(0));
    QVERIFY(logEvents(box.readLog()).contains(QStringLiteral("2 Порт освобожден")));
    QCOMPARE(box.runMessenger({QStringLiteral("on")}), 1);
    QVERIFY(router.waitForClients(1));
    // A second waiting line shows the instance resumed listening on the router after being
    // switched back on.
    QVERIFY(waitFor([&] { return logEvents(box.readLog()).count("3 Ждем звонка") == 2; }));
    QVERIFY(Sandbox::terminate(*run));
}

// The block list the settings name by default: blocked.txt in the settings folder.
void writeBlocked(const Sandbox& box, const QByteArray& bytes) {
    // The file sits in the folder of the settings file. Truncating means a rewrite replaces the
    // whole list.
    QFile file(QFileInfo(box.settingsFile()).absolutePath() + QStringLiteral("/blocked.txt"));
    // A failed QVERIFY returns from this helper only and marks the running test as failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A caller matching a blocked prefix is hung up on the modem. Nothing is logged as a call, no
// program runs, and only a blocked event reaches the bus. After the list is edited by hand, the
// same caller rings normally.
void TestCallsEndToEnd::unwantedCallersOnTheModem() {
    MqttBroker broker;
    QVERIFY2(broker.isRunning(), qPrintable(broker.error()));
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    box.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    box.setSetting(QStringLiteral("Signal/Respond after"), QStringLiteral("1"));
    // This asks the instance to hang up on blocked callers. The Respond after value of 1 goes with
    // the check below that the pickup comes after the caller ID.
    box.setSetting(QStringLiteral("Signal/Hang up blocked"), QStringLiteral("1"));
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("30"));
    box.setSetting(QStringLiteral("Signal/Region"), QStringLiteral("RU"));
    box.useBroker(broker.port(), QStringLiteral("korvanel/hall"));
    // The pattern is written in international form. With the RU region, the national 84955551234
    // from the line falls under it.
    writeBlocked(box, "# реклама\n+749555*\n");
    const QString incoming = recordingProgram(box, QStringLiteral("incoming"));
    const QString known = recordingProgram(box, QStringLiteral("known"));
    writeTasks(box, {{1, incoming, QStringLiteral("%NUMBER%")}, {3, known, QString()}});
    auto run = box.startInstance();
    QVERIFY(run);
    QVERIFY(waitFor([&] { return modem.commands().contains("AT+VCID=1"); }));
    QVERIFY(waitFor([&] {
        return logEvents(box.readLog()).contains(QStringLiteral("2 MQTT: соединение установлено"));
    }));
    {
        Subscription seen(broker, QStringLiteral("korvanel/hall"));
        QVERIFY(waitFor([&] { return seen.lines().size() == 2; }));
        // Caller ID between the first ring and the second: nothing rises, the modem drops the
        // caller, and the bus hears only the event.
        modem.call(3, std::chrono::milliseconds(1000),
                   ModemSimulator::CallerIdOrder::AfterFirstRing,
                   ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted,
                                                 "84955551234", "SPAM"));
        QVERIFY2(waitFor([&] {
                     return logEvents(box.readLog())
                         .contains(QStringLiteral("4 Заблокирован звонок: 84955551234 (SPAM)"));
                 }),
                 box.readLog().constData());
        QVERIFY(waitFor([&] { return modem.commands().contains("ATH0"); }));
        const QList<QByteArray> commands = modem.commands();
        // From the first ATH1 on, the commands must be exactly ATH1 then ATH0. ATH1 takes the line
        // off hook to drop the caller and ATH0 puts it back, with nothing between them.
        QCOMPARE(commands.mid(commands.indexOf("ATH1")), (QList<QByteArray>{"ATH1", "ATH0"}));
        QVERIFY(waitFor([&] {
            return seen.lines().filter(QStringLiteral("\"event_type\":\"blocked\"")).size() == 1;
        }));
        QVERIFY(waitFor([&] { return modem.idle(); }));
        QTest::qWait(500);
        // No alarm rose, and the number appears in no bus message; the blocked event itself must
        // not carry it.
        QVERIFY(!seen.lines().contains(QStringLiteral("korvanel/hall/alarm on")));
        QVERIFY(seen.lines().filter(QStringLiteral("84955551234")).isEmpty());
    }
    // The history keeps it as blocked, never as a missed call (the tray's mark counts those).
    QVERIFY2(waitFor([&] {
                 const QList<QStringList> calls = callRows(box.listCalls());
                 return calls.size() == 1 && calls.first().value(1) == u"blocked";
             }),
             box.listCalls().output.constData());
    // The third column of the history row holds the number as received.
    QCOMPARE(callRows(box.listCalls()).first().value(2), QStringLiteral("84955551234"));
    QVERIFY(callRows(box.listCalls({QStringLiteral("--missed")})).isEmpty());
    QStringList log = logEvents(box.readLog());
    QVERIFY(!log.contains(QStringLiteral("4 Поступил звонок")));
    QVERIFY(log.filter(QStringLiteral("Определен номер")).isEmpty());
    QVERIFY(!QFile::exists(incoming + QStringLiteral(".txt")));
    QVERIFY(!QFile::exists(known + QStringLiteral(".txt")));

    // The list edited by hand while it runs: the same caller rings again.
    writeBlocked(box, "# реклама\n# +749555*\n");
    QVERIFY(waitFor([&] {
        return logEvents(box.readLog())
                   .filter(QStringLiteral("2 Список блокировки прочитан"))
                   .size() == 2;
    }));
    modem.call(2, std::chrono::milliseconds(1000), ModemSimulator::CallerIdOrder::AfterFirstRing,
               ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted,
                                             "84955551234", "SPAM"));
    QVERIFY(waitFor(
        [&] { return logEvents(box.readLog()).contains(QStringLiteral("4 Поступил звонок")); }));
    QVERIFY(waitFor([&] { return QFile::exists(incoming + QStringLiteral(".txt")); }));
    log = logEvents(box.readLog());
    QCOMPARE(log.count(QStringLiteral("4 Определен номер: 84955551234 (SPAM)")), 1);
    // Still one ATH1, from the first call only, so the now-unblocked caller was not hung up.
    QCOMPARE(modem.commands().count("ATH1"), 1);
    QVERIFY(Sandbox::terminate(*run));
}

// A router cannot hang up, so a blocked router call only stays silent. A wanted call right after
// it must still ring and run its program.
void TestCallsEndToEnd::anUnwantedRouterCallIsSilent() {
    CallMonitorServer router;
    QVERIFY(router.isListening());
    Sandbox box;
    box.useAbsentPort();
    box.useRouter(router.port());
    // Asked for, but a router cannot hang up: silence only.
    box.setSetting(QStringLiteral("Signal/Hang up blocked"), QStringLiteral("1"));
    box.setSetting(QStringLiteral("Signal/Region"), QStringLiteral("RU"));
    // The list holds a national number followed by a label. The router reports the caller in
    // international form, which the RU region must match against that entry.
    writeBlocked(box, "84955551234 сосед\n");
    const QString incoming = recordingProgram(box, QStringLiteral("incoming"));
    writeTasks(box, {{1, incoming, QStringLiteral("%NUMBER%")}});
    auto run = box.startInstance();
    QVERIFY(run);
    QVERIFY(router.waitForClients(1));
    QVERIFY(waitFor(
        [&] { return logEvents(box.readLog()).contains(QStringLiteral("3 Ждем звонка")); }));
    QVERIFY(router.send(CallMonitorServer::ringLine(4, "+74955551234", "5551234")));
    QVERIFY(waitFor([&] {
        // The log shows the number as the router sent it, with its plus sign.
        return logEvents(box.readLog())
            .contains(QStringLiteral("4 Заблокирован звонок: +74955551234"));
    }));
    QVERIFY(router.send(CallMonitorServer::disconnectLine(4, 0)));
    // A wanted caller after it still rings.
    QVERIFY(router.send(CallMonitorServer::ringLine(5, "84950000000", "5551234")));
    QVERIFY(waitFor([&] { return QFile::exists(incoming + QStringLiteral(".txt")); }));
    QVERIFY(router.send(CallMonitorServer::disconnectLine(5, 0)));
    QVERIFY(waitFor([&] {
        return logEvents(box.readLog()).contains(QStringLiteral("2 Пропущен звонок: 84950000000"));
    }));
    const QStringList log = logEvents(box.readLog());
    // One ring line in total: the blocked call raised none, only the wanted one did.
    QCOMPARE(log.count(QStringLiteral("4 Поступил звонок")), 1);
    QCOMPARE(readFile(incoming + QStringLiteral(".txt")),
             QByteArray("84950000000\nenv 84950000000|||\n"));
    // No missed line names the blocked caller, even though its disconnect line came with no
    // connect.
    QVERIFY(log.filter(QStringLiteral("Пропущен звонок: +7495")).isEmpty());
    QVERIFY(Sandbox::terminate(*run));
}

// Runs the slots without a GUI application. The moc include that follows is needed because the
// QObject class is declared in this source file.
QTEST_GUILESS_MAIN(TestCallsEndToEnd)
#include "tst_calls_e2e.moc"
