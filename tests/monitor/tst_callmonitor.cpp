// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/callmonitor.h"

#include <QTest>

using namespace korvanel::monitor;

using Kind = CallMonitorEvent::Kind;
using Number = CallerInfo::Number;
using What = RouterCalls::Step::What;

namespace {

// Feeds each delivery into the one splitter and collects every line it hands out. Returning true
// asks for more lines, and partial lines carry over between deliveries.
QList<QByteArray> linesOf(const QList<QByteArray>& deliveries, CallMonitorLines& lines) {
    QList<QByteArray> out;
    for (const QByteArray& text : deliveries) {
        lines.feed(text, [&](QByteArrayView line) {
            out.append(line.toByteArray());
            return true;
        });
    }
    return out;
}

// A line that fails to parse gives a default event, so a comparison on it fails instead of
// dereferencing an empty optional.
CallMonitorEvent parsed(const QByteArray& line) {
    const auto parsed = parseCallMonitorLine(line);
    return parsed.value_or(CallMonitorEvent{});
}

// Each line a turn after the one before, so that every new call is told at once.
QList<RouterCalls::Step> feed(RouterCalls& calls, const QList<QByteArray>& lines) {
    // This static value is shared by every feed call in the run, so time only grows. Each line
    // comes kMinRaiseGapMs after the one before, even across tests, and lines that fail to parse
    // still move it.
    static qint64 now = 0;
    QList<RouterCalls::Step> steps;
    for (const QByteArray& line : lines) {
        now += RouterCalls::kMinRaiseGapMs;
        const auto parsed = parseCallMonitorLine(line);
        if (parsed) {
            steps += calls.onEvent(*parsed, now);
        }
    }
    return steps;
}

// The timestamp prefix with its separator, which lineEvent and the calls rows put before each
// event.
const QByteArray t = "17.03.24 19:22:41;";

CallMonitorEvent lineEvent(const QByteArray& rest) {
    return parsed(t + rest);
}

// An expected Ring step. An empty number stands for a withheld caller, matching how the parser
// reads an empty caller field. The fields are the step kind, the id, the caller, the answered flag
// and the extension.
RouterCalls::Step ring(quint32 id, const QString& number) {
    CallerInfo caller;
    caller.kind = number.isEmpty() ? Number::Withheld : Number::Known;
    caller.number = number;
    return {What::Ring, id, caller, false, {}};
}

// The telephone that took the call travels with the answer.
RouterCalls::Step answered(quint32 id, const QString& extension) {
    return {What::Answered, id, {}, false, extension};
}

// wasAnswered is the flag the tracker gives when the call ends: true once a telephone answered it.
RouterCalls::Step ended(quint32 id, bool wasAnswered) {
    return {What::Ended, id, {}, wasAnswered, {}};
}

}  // namespace

// Data-driven QTest slots: each *_data slot fills rows for the slot of the same name without the
// suffix; the rest stand alone.
class TestCallMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
    void overlongLinesAreDroppedWhole();
    void stopsWhenAsked();
    void events();
    void notEvents_data();
    void notEvents();
    void ownNumbers_data();
    void ownNumbers();
    void calls_data();
    void calls();
    void onlyCallsToOurNumbers();
    void openCallsAreBoundedAndForgottenWithTheConnection();
    void newCallsAreToldOncePerTurn();
    void floodOfNewIdsRaisesAFewAndIsToldOnce();
    void extensions_data();
    void extensions();
    void answeringMachineMeansMissed();
};

// deliveries are chunks as they arrive, and lines are what the splitter hands out. LF ends a line,
// and a CR just before it is dropped.
void TestCallMonitor::split_data() {
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("LF") << L{"a;b;\n"} << L{"a;b;"};
    QTest::newRow("CR LF") << L{"a;b;\r\n"} << L{"a;b;"};
    QTest::newRow("two in one") << L{"a\nb\r\n"} << L{"a", "b"};
    // A chunk may end anywhere, even between CR and LF; the CR is held until the LF shows it ended
    // the line.
    QTest::newRow("split anywhere") << L{"a;", "b", ";\r", "\nc\n"} << L{"a;b;", "c"};
    // An unfinished line yields nothing until its LF comes.
    QTest::newRow("no end yet") << L{"a;b;"} << L{};
    QTest::newRow("empty line") << L{"\n"} << L{""};
    // A CR that is not followed by LF stays inside the line.
    QTest::newRow("CR inside stays") << L{"a\rb\n"} << L{"a\rb"};
}

void TestCallMonitor::split() {
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<QByteArray>, lines);
    CallMonitorLines splitter;
    QCOMPARE(linesOf(deliveries, splitter), lines);
}

// kMaxLine bytes is the longest line still passed on. The CR before the LF does not count toward
// it.
void TestCallMonitor::overlongLinesAreDroppedWhole() {
    const qsizetype max = CallMonitorLines::kMaxLine;
    CallMonitorLines splitter;
    const QByteArray longest(max, 'x');
    QCOMPARE(linesOf({longest + "\r\n", longest + "\n"}, splitter),
             (QList<QByteArray>{longest, longest}));
    // One byte more, with or without CR: dropped, and so is all of it up to its LF however
    // it arrives; the next line counts again.
    const QByteArray ring = "01.02.24 10:00:00;RING;0;0301234;5551;SIP0;";
    // The max + 1 line is dropped, but the ring after its LF in the same delivery is still passed
    // on.
    QCOMPARE(linesOf({QByteArray(max + 1, 'x') + "\n" + ring + "\n"}, splitter),
             QList<QByteArray>{ring});
    // "y" makes the line overlong only across deliveries. The first ring and its CR LF still
    // belong to that dropped line, so only the second ring comes out.
    QCOMPARE(linesOf({QByteArray(max, 'x'), "y", ring, "\r\n", ring, "\n"}, splitter),
             QList<QByteArray>{ring});
    // A stream that never ends its line holds no more than the bound.
    for (int i = 0; i < 1000; ++i) {
        // 4 MiB with no LF yields nothing. The LF that follows only ends the dropped line and
        // gives no empty line, showing the dropped state lasted.
        QVERIFY(linesOf({QByteArray(4096, 'x')}, splitter).isEmpty());
    }
    QVERIFY(linesOf({"\n"}, splitter).isEmpty());
    // Nor does the parser take an overlong line handed to it directly.
    QVERIFY(!parseCallMonitorLine(ring + QByteArray(max, ' ')));
}

// A callback returning false stops the feed right after the line it was given.
void TestCallMonitor::stopsWhenAsked() {
    CallMonitorLines splitter;
    QList<QByteArray> seen;
    splitter.feed("a\nb\nc", [&](QByteArrayView line) {
        seen.append(line.toByteArray());
        return false;
    });
    QCOMPARE(seen, QList<QByteArray>{"a"});
    // The unfinished "c" went with the rest.
    QCOMPARE(linesOf({"\n"}, splitter), QList<QByteArray>{""});
}

// Fields are the time, the event word and the id, then the fields that belong to that word.
void TestCallMonitor::events() {
    // For RING, the caller comes before the called number; the trailing line field is not checked
    // here.
    CallMonitorEvent ring = parsed("17.03.24 19:22:41;RING;0;01701234567;5551234;SIP0;");
    QCOMPARE(ring.kind, Kind::Ring);
    QCOMPARE(ring.id, 0u);
    QCOMPARE(ring.caller.kind, Number::Known);
    QCOMPARE(ring.caller.number, QStringLiteral("01701234567"));
    QCOMPARE(ring.called, QStringLiteral("5551234"));

    // An empty caller field reads as withheld, and numberText() gives the expected withheld text.
    ring = parsed("17.03.24 19:22:41;RING;2;;5551234;ISDN;");
    QCOMPARE(ring.id, 2u);
    QCOMPARE(ring.caller.kind, Number::Withheld);
    QCOMPARE(ring.caller.numberText(), QStringLiteral("скрыт"));
    // Without the line's trailing separator, and with fields a newer router adds.
    QCOMPARE(parsed("17.03.24 19:22:41;RING;1;+4930123;5551234").caller.number,
             QStringLiteral("+4930123"));
    QCOMPARE(parsed("17.03.24 19:22:41;RING;1;030123;5551234;SIP1;extra;more;").called,
             QStringLiteral("5551234"));
    // A caller that fails a number's checks (markup, a command, a placeholder, a right-to-left
    // override, a C1 control) reaches no one, but the ring counts.
    for (const QByteArray& caller :
         QList<QByteArray>{"<b>x</b>", "030$(reboot)", QByteArray(40, '1'), "\xd0\x9f\xd1\x80",
                           "%NAME%", "030\u202E4321", "\u00850301234567"}) {
        // Each bad caller still gives a Ring event, but with a default CallerInfo, kind included.
        const auto event = parseCallMonitorLine("17.03.24 19:22:41;RING;3;" + caller + ";555;");
        QVERIFY2(event, caller.constData());
        QCOMPARE(event->kind, Kind::Ring);
        QCOMPARE(event->caller, CallerInfo());
    }

    // For CALL, the fields are the id, the extension, our own number and the number called.
    const CallMonitorEvent call = parsed("17.03.24 19:30:02;CALL;1;10;5551234;0301234567;SIP0;");
    QCOMPARE(call.kind, Kind::Call);
    QCOMPARE(call.id, 1u);
    QCOMPARE(call.extension, QStringLiteral("10"));
    QCOMPARE(call.own, QStringLiteral("5551234"));
    QCOMPARE(call.called, QStringLiteral("0301234567"));

    // For CONNECT, the extension is the telephone that took the call.
    const CallMonitorEvent connect = parsed("17.03.24 19:22:45;CONNECT;0;11;01701234567;");
    QCOMPARE(connect.kind, Kind::Connect);
    QCOMPARE(connect.extension, QStringLiteral("11"));

    // The last DISCONNECT field is the duration in seconds.
    const CallMonitorEvent disconnect = parsed("17.03.24 19:23:50;DISCONNECT;0;65;");
    QCOMPARE(disconnect.kind, Kind::Disconnect);
    QCOMPARE(disconnect.seconds, 65);
}

// Every row below must be rejected whole.
void TestCallMonitor::notEvents_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("hello, router");
    QTest::newRow("word in lower case") << QByteArray("17.03.24 19:22:41;ring;0;0301;555;SIP0;");
    QTest::newRow("unknown word") << QByteArray("17.03.24 19:22:41;RINGING;0;0301;555;SIP0;");
    QTest::newRow("no time") << QByteArray(";RING;0;0301;555;SIP0;");
    QTest::newRow("time malformed") << QByteArray("17.3.24 19:22:41;RING;0;0301;555;SIP0;");
    // The date and time are checked against the calendar: the day must exist in its month and
    // year, the hour must be under 24 and the second under 60.
    QTest::newRow("no such date or time") << QByteArray("99.99.99 99:99:99;RING;0;0301;555;SIP0;");
    QTest::newRow("31 February") << QByteArray("31.02.24 10:00:00;RING;0;0301;555;SIP0;");
    QTest::newRow("29 February of a common year")
        << QByteArray("29.02.23 10:00:00;DISCONNECT;0;5;");
    QTest::newRow("hour 24") << QByteArray("17.03.24 24:00:00;RING;0;0301;555;SIP0;");
    QTest::newRow("second 60") << QByteArray("17.03.24 23:59:60;CONNECT;0;11;0301;");
    QTest::newRow("month 0") << QByteArray("17.00.24 10:00:00;RING;0;0301;555;SIP0;");
    QTest::newRow("time with text") << QByteArray("yesterday;RING;0;0301;555;SIP0;");
    QTest::newRow("id missing") << QByteArray("17.03.24 19:22:41;RING;;0301;555;SIP0;");
    QTest::newRow("id not a number") << QByteArray("17.03.24 19:22:41;RING;x1;0301;555;SIP0;");
    QTest::newRow("id negative") << QByteArray("17.03.24 19:22:41;RING;-1;0301;555;SIP0;");
    // Ten digits are rejected even though 1234567890 fits in quint32, so the bound here is on
    // length, not value.
    QTest::newRow("id too long") << QByteArray("17.03.24 19:22:41;RING;1234567890;0301;555;");
    QTest::newRow("ring without called") << QByteArray("17.03.24 19:22:41;RING;0;0301");
    QTest::newRow("call short") << QByteArray("17.03.24 19:22:41;CALL;0;10;555;");
    QTest::newRow("connect short") << QByteArray("17.03.24 19:22:41;CONNECT;0;11");
    QTest::newRow("disconnect short") << QByteArray("17.03.24 19:22:41;DISCONNECT;0");
    QTest::newRow("seconds not a number") << QByteArray("17.03.24 19:22:41;DISCONNECT;0;ab;");
    QTest::newRow("control byte") << QByteArray("17.03.24 19:22:41;RING;0;0301;555;SIP\x1b[2J;");
    // QByteArrayLiteral keeps the embedded NUL, which constructing from a plain char pointer would
    // stop at.
    QTest::newRow("NUL") << QByteArrayLiteral("17.03.24 19:22:41;RING;0;0301;555;SIP0\0;");
    QTest::newRow("binary") << QByteArray("\xff\xfe\x01\x02;RING;0;1;2;3;");
}

void TestCallMonitor::notEvents() {
    QFETCH(QByteArray, line);
    QVERIFY(!parseCallMonitorLine(line));
}

// Columns are the own-numbers setting, the called number, and whether the call counts as ours.
void TestCallMonitor::ownNumbers_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("called");
    QTest::addColumn<bool>("ours");
    // An empty setting makes every call ours, even one with no called number.
    QTest::newRow("no setting: every number") << QString() << QStringLiteral("5551234") << true;
    QTest::newRow("no setting: even none") << QString() << QString() << true;
    QTest::newRow("the one") << QStringLiteral("5551234") << QStringLiteral("5551234") << true;
    QTest::newRow("another") << QStringLiteral("5551234") << QStringLiteral("5559999") << false;
    QTest::newRow("commas and blanks")
        << QStringLiteral(" 111222, 5551234 ,  333444") << QStringLiteral("5551234") << true;
    // A configured number matches the end of a longer called number, such as one with an area code
    // in front.
    QTest::newRow("with the area code")
        << QStringLiteral("5551234") << QStringLiteral("0305551234") << true;
    // The blank splits the setting into 030-555 and 1234. 0305551234 does not end in 030555, and
    // 1234 is short and must match whole, so neither matches. The dash alone, in the next row, is
    // ignored.
    QTest::newRow("written with separators")
        << QStringLiteral("030-555 1234") << QStringLiteral("0305551234") << false;
    QTest::newRow("grouped, without blanks")
        << QStringLiteral("030-5551234") << QStringLiteral("0305551234") << true;
    // A short number must match the whole called number, not just its end.
    QTest::newRow("short numbers only whole")
        << QStringLiteral("1234") << QStringLiteral("5551234") << false;
    QTest::newRow("internal number") << QStringLiteral("**610") << QStringLiteral("**610") << true;
    // With a setting in force, a call with no called number is not ours.
    QTest::newRow("withheld called number") << QStringLiteral("5551234") << QString() << false;
    // A setting with no number in it acts like no setting at all, so every call is ours.
    QTest::newRow("a word in the setting is no number")
        << QStringLiteral("home") << QStringLiteral("5551234") << true;
}

void TestCallMonitor::ownNumbers() {
    QFETCH(QString, setting);
    QFETCH(QString, called);
    QFETCH(bool, ours);
    QCOMPARE(isOwnNumber(parseOwnNumbers(setting), called), ours);
}

// Columns are the lines fed, the steps expected from them, and how many calls are still open
// afterward.
void TestCallMonitor::calls_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QList<RouterCalls::Step>>("steps");
    QTest::addColumn<int>("stillOpen");
    using L = QList<QByteArray>;
    using S = QList<RouterCalls::Step>;
    QTest::newRow("answered on a telephone")
        << L{t + "RING;0;0301234567;5551234;SIP0;", t + "CONNECT;0;11;0301234567;",
             t + "DISCONNECT;0;65;"}
        << S{ring(0, QStringLiteral("0301234567")), answered(0, QStringLiteral("11")),
             ended(0, true)}
        << 0;
    QTest::newRow("missed") << L{t + "RING;0;0301234567;5551234;SIP0;", t + "DISCONNECT;0;0;"}
                            << S{ring(0, QStringLiteral("0301234567")), ended(0, false)} << 0;
    QTest::newRow("withheld") << L{t + "RING;4;;5551234;SIP0;", t + "DISCONNECT;4;0;"}
                              << S{ring(4, QString()), ended(4, false)} << 0;
    QTest::newRow("two overlapping")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "RING;1;222222;5551234;SIP1;",
             t + "CONNECT;1;10;222222;", t + "DISCONNECT;0;0;", t + "DISCONNECT;1;30;"}
        << S{ring(0, QStringLiteral("111111")), ring(1, QStringLiteral("222222")),
             answered(1, QStringLiteral("10")), ended(0, false), ended(1, true)}
        << 0;
    // An outgoing call yields no steps, and the CONNECT and DISCONNECT on its id are ignored as
    // well.
    QTest::newRow("outgoing: nothing") << L{t + "CALL;1;10;5551234;0301234567;SIP0;",
                                            t + "CONNECT;1;10;0301234567;", t + "DISCONNECT;1;12;"}
                                       << S{} << 0;
    // A CONNECT and DISCONNECT for an id that never rang are ignored.
    QTest::newRow("end of a call never seen: nothing")
        << L{t + "CONNECT;7;10;0301;", t + "DISCONNECT;7;0;"} << S{} << 0;
    // Repeated RINGs on an open, unanswered id add nothing; the first caller stays and one call
    // remains open.
    QTest::newRow("an id rings again: still the same call")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "RING;0;222222;5551234;SIP0;",
             t + "RING;0;111111;5551234;SIP0;"}
        << S{ring(0, QStringLiteral("111111"))} << 1;
    // A RING on an answered id first ends that call as answered, then tells the new ring on the
    // same id.
    QTest::newRow("an answered id rings: its end went unheard")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "CONNECT;0;10;111111;",
             t + "RING;0;222222;5551234;SIP0;"}
        << S{ring(0, QStringLiteral("111111")), answered(0, QStringLiteral("10")), ended(0, true),
             ring(0, QStringLiteral("222222"))}
        << 1;
    // A CALL on an id with an open incoming call ends that call unanswered.
    QTest::newRow("an id goes out: the call that rang on it is over")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "CALL;0;10;5551234;030;SIP0;"}
        << S{ring(0, QStringLiteral("111111")), ended(0, false)} << 0;
    // A second CONNECT is ignored, and the first extension stands.
    QTest::newRow("a second CONNECT changes nothing")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "CONNECT;0;10;111111;",
             t + "CONNECT;0;11;111111;"}
        << S{ring(0, QStringLiteral("111111")), answered(0, QStringLiteral("10"))} << 1;
    // The garbage line and the DISCONNECT with a non-numeric duration fail to parse; only the
    // valid DISCONNECT ends the call.
    QTest::newRow("junk between") << L{t + "RING;0;111111;5551234;SIP0;", "garbage",
                                       t + "DISCONNECT;0;x;", t + "DISCONNECT;0;1;"}
                                  << S{ring(0, QStringLiteral("111111")), ended(0, false)} << 0;
}

void TestCallMonitor::calls() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<RouterCalls::Step>, steps);
    QFETCH(int, stillOpen);
    RouterCalls calls;
    QCOMPARE(feed(calls, lines), steps);
    QCOMPARE(calls.openCalls(), stillOpen);
}

// A call to a number that is not ours is ignored entirely, its CONNECT and DISCONNECT included.
void TestCallMonitor::onlyCallsToOurNumbers() {
    RouterCalls calls;
    calls.setOwnNumbers(parseOwnNumbers(QStringLiteral("5551234")));
    QCOMPARE(
        feed(calls, {t + "RING;0;111111;5559999;SIP0;", t + "RING;1;222222;5551234;SIP1;",
                     t + "CONNECT;0;10;111111;", t + "DISCONNECT;0;5;", t + "DISCONNECT;1;0;"}),
        (QList<RouterCalls::Step>{ring(1, QStringLiteral("222222")), ended(1, false)}));
}

// Rings ids 0 to kMaxOpen + 1 with no ends. Each ring past the bound ends the oldest open call
// unanswered, so ids 0 and 1 each get exactly one Ended step.
void TestCallMonitor::openCallsAreBoundedAndForgottenWithTheConnection() {
    RouterCalls calls;
    QList<RouterCalls::Step> steps;
    for (quint32 id = 0; id < RouterCalls::kMaxOpen + 2; ++id) {
        steps += feed(calls, {"17.03.24 19:22:41;RING;" + QByteArray::number(id) + ";111111;5;"});
    }
    QCOMPARE(calls.openCalls(), RouterCalls::kMaxOpen);
    QCOMPARE(steps.count(ended(0, false)), 1);
    QCOMPARE(steps.count(ended(1, false)), 1);
    // Answering id 5 before the forget makes its Forgotten step carry true.
    feed(calls, {"17.03.24 19:22:42;CONNECT;5;10;111111;"});
    // forgetAll returns one Forgotten step for each open call. The first is id 2, the oldest left
    // after 0 and 1 were pushed out.
    const QList<RouterCalls::Step> gone = calls.forgetAll();
    QCOMPARE(gone.size(), RouterCalls::kMaxOpen);
    QCOMPARE(gone.first(), (RouterCalls::Step{What::Forgotten, 2, {}, false, {}}));
    QVERIFY(gone.contains(RouterCalls::Step{What::Forgotten, 5, {}, true, {}}));
    QCOMPARE(calls.openCalls(), 0);
    // Nothing is left, so a second forgetAll returns nothing.
    QVERIFY(calls.forgetAll().isEmpty());
    // Their ends, should they still come, mean nothing.
    QVERIFY(feed(calls, {"17.03.24 19:22:43;DISCONNECT;5;10;"}).isEmpty());
}

// A ring at 1000 is told at once. One at 1500 waits for its turn at 3000, 2000 ms after the last
// told ring, and nextDeadline shows that moment.
void TestCallMonitor::newCallsAreToldOncePerTurn() {
    RouterCalls calls;
    const auto flood = RouterCalls::Step{What::Flood, 0, {}, false, {}};
    QCOMPARE(calls.onEvent(lineEvent("RING;1;111111;555;"), 1000),
             QList{ring(1, QStringLiteral("111111"))});
    QVERIFY(!calls.nextDeadline());

    // A second line rings soon after: told when its turn comes, without a word of a flood.
    QVERIFY(calls.onEvent(lineEvent("RING;2;222222;555;"), 1500).isEmpty());
    QCOMPARE(calls.nextDeadline(), std::optional<qint64>(3000));
    QVERIFY(calls.onTime(2999).isEmpty());
    QCOMPARE(calls.onTime(3000), QList{ring(2, QStringLiteral("222222"))});
    QVERIFY(!calls.nextDeadline());
    QCOMPARE(calls.onEvent(lineEvent("DISCONNECT;2;0;"), 3100), QList{ended(2, false)});

    // One answered on a telephone before its turn is not told at all.
    QVERIFY(calls.onEvent(lineEvent("RING;3;333333;555;"), 3200).isEmpty());
    QVERIFY(calls.onEvent(lineEvent("CONNECT;3;10;333333;"), 3300).isEmpty());
    QVERIFY(calls.onTime(5000).isEmpty());
    QVERIFY(calls.onEvent(lineEvent("DISCONNECT;3;20;"), 5100).isEmpty());

    // One that gives up before its turn is dropped, and so is one pushed out of its turn by
    // a newer one: the flood is told once.
    QCOMPARE(calls.onEvent(lineEvent("RING;4;444444;555;"), 6000),
             QList{ring(4, QStringLiteral("444444"))});
    QVERIFY(calls.onEvent(lineEvent("RING;5;555555;555;"), 6100).isEmpty());
    QCOMPARE(calls.onEvent(lineEvent("DISCONNECT;5;0;"), 6200), QList{flood});
    QVERIFY(calls.onEvent(lineEvent("RING;6;666666;555;"), 6300).isEmpty());
    QVERIFY(calls.onEvent(lineEvent("RING;7;777777;555;"), 6400).isEmpty());
    QCOMPARE(calls.onTime(8000), QList{ring(7, QStringLiteral("777777"))});
    // Told again only after a quiet minute.
    QVERIFY(calls.onEvent(lineEvent("RING;8;888888;555;"), 8100).isEmpty());
    QVERIFY(calls.onEvent(lineEvent("DISCONNECT;8;0;"), 8200).isEmpty());
    QVERIFY(calls.onEvent(lineEvent("RING;9;999999;555;"), 70000)
                .contains(ring(9, QStringLiteral("999999"))));
    QVERIFY(calls.onEvent(lineEvent("RING;10;101010;555;"), 70100).isEmpty());
    QCOMPARE(calls.onEvent(lineEvent("DISCONNECT;10;0;"), 70200), QList{flood});

    // The connection goes: the call waiting for its turn goes with it, told or not.
    QVERIFY(calls.onEvent(lineEvent("RING;11;111111;555;"), 70300).isEmpty());
    QVERIFY(calls.nextDeadline());
    const QList<RouterCalls::Step> gone = calls.forgetAll();
    QVERIFY(!calls.nextDeadline());
    QVERIFY(std::none_of(gone.begin(), gone.end(),
                         [](const RouterCalls::Step& step) { return step.id == 11; }));
    QVERIFY(calls.onTime(80000).isEmpty());
}

// i / 5 puts five calls in each millisecond, so 25,000 calls cover 0 to 4999 ms. Rings are told at
// 0, 2000 and 4000, and those three end. Id 99999 is told at 6000, and its repeated rings add
// nothing. It is still open at the end, so there are only three Ended steps.
void TestCallMonitor::floodOfNewIdsRaisesAFewAndIsToldOnce() {
    // 25,000 calls that ring and end at once in five seconds, then the same id over and over.
    RouterCalls calls;
    QList<RouterCalls::Step> steps;
    for (int i = 0; i < 25000; ++i) {
        const qint64 now = i / 5;
        const QByteArray id = QByteArray::number(i);
        steps += calls.onEvent(lineEvent("RING;" + id + ";0301234567;555;"), now);
        steps += calls.onEvent(lineEvent("DISCONNECT;" + id + ";0;"), now);
        steps += calls.onTime(now);
    }
    for (int i = 0; i < 1000; ++i) {
        steps += calls.onEvent(lineEvent("RING;99999;0301234567;555;"), 6000 + i);
    }
    steps += calls.onTime(10000);
    const auto count = [&](What what) {
        return std::count_if(steps.begin(), steps.end(),
                             [what](const RouterCalls::Step& step) { return step.what == what; });
    };
    QCOMPARE(count(What::Ring), 4);  // at 0, 2, 4 and 6 seconds
    QCOMPARE(count(What::Ended), 3);
    QCOMPARE(count(What::Flood), 1);
}

// Columns are the setting, the entries expected to be reported as bad, extensions that must match,
// and ones that must not.
void TestCallMonitor::extensions_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("rejected");
    QTest::addColumn<QStringList>("machines");
    QTest::addColumn<QStringList>("telephones");
    using L = QStringList;
    // A range includes both of its ends, and an empty extension never matches.
    QTest::newRow("the default") << QStringLiteral("40-44") << L{}
                                 << L{QStringLiteral("40"), QStringLiteral("42"),
                                      QStringLiteral("44")}
                                 << L{QStringLiteral("39"), QStringLiteral("45"),
                                      QStringLiteral("10"), QStringLiteral("")};
    QTest::newRow("a list and a range")
        << QStringLiteral("40-44,50") << L{} << L{QStringLiteral("41"), QStringLiteral("50")}
        << L{QStringLiteral("45"), QStringLiteral("49"), QStringLiteral("51")};
    // Blanks are allowed around the dash and also separate entries, as commas do.
    QTest::newRow("blanks and commas")
        << QStringLiteral(" 50 , 40 - 41  60") << L{}
        << L{QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("50"), QStringLiteral("60")}
        << L{QStringLiteral("42"), QStringLiteral("5")};
    QTest::newRow("empty: none") << QString() << L{} << L{} << L{QStringLiteral("40")};
    // Bad entries are reported trimmed and in order, while the good ones around them still count.
    // A reversed range and a ten-digit number are among the bad ones.
    QTest::newRow("bad entries are told, the rest is used")
        << QStringLiteral("40-44, abc, 50-45, 7-, -3, 1234567890, 60")
        << L{QStringLiteral("abc"), QStringLiteral("50-45"), QStringLiteral("7-"),
             QStringLiteral("-3"), QStringLiteral("1234567890")}
        << L{QStringLiteral("43"), QStringLiteral("60")}
        << L{QStringLiteral("47"), QStringLiteral("7"), QStringLiteral("3")};
    // Only plain digit strings match a range; a prefix, a plus, a blank inside or a trailing
    // letter keeps them out.
    QTest::newRow("only numbers are extensions")
        << QStringLiteral("40-44") << L{} << L{}
        << L{QStringLiteral("**41"), QStringLiteral("+41"), QStringLiteral("4 1"),
             QStringLiteral("041x")};
}

void TestCallMonitor::extensions() {
    QFETCH(QString, setting);
    QFETCH(QStringList, rejected);
    QFETCH(QStringList, machines);
    QFETCH(QStringList, telephones);
    const Extensions extensions = parseExtensions(setting);
    QCOMPARE(extensions.rejected, rejected);
    for (const QString& machine : machines) {
        QVERIFY2(extensions.contains(machine), qPrintable(machine));
    }
    for (const QString& telephone : telephones) {
        QVERIFY2(!extensions.contains(telephone), qPrintable(telephone));
    }
}

// A CONNECT by a machine extension before any telephone ends the call unanswered at once, and its
// DISCONNECT adds nothing. Once a telephone has answered, a later machine CONNECT changes nothing,
// and the call ends answered.
void TestCallMonitor::answeringMachineMeansMissed() {
    RouterCalls calls;
    calls.setMachines(parseExtensions(QStringLiteral("40-44")));
    // Taken by the machine: ended unanswered; its DISCONNECT means nothing more.
    QCOMPARE(
        feed(calls, {t + "RING;0;111111;555;", t + "CONNECT;0;40;111111;", t + "DISCONNECT;0;35;"}),
        (QList{ring(0, QStringLiteral("111111")), ended(0, false)}));
    // On a telephone, and then passed on to the machine: answered.
    QCOMPARE(feed(calls, {t + "RING;1;222222;555;", t + "CONNECT;1;11;222222;",
                          t + "CONNECT;1;40;222222;", t + "DISCONNECT;1;35;"}),
             (QList{ring(1, QStringLiteral("222222")), answered(1, QStringLiteral("11")),
                    ended(1, true)}));
    QCOMPARE(calls.openCalls(), 0);
}

QTEST_GUILESS_MAIN(TestCallMonitor)
#include "tst_callmonitor.moc"
