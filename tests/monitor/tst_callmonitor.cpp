// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/callmonitor.h"

#include <QTest>

using namespace korvanel::monitor;

using Kind = CallMonitorEvent::Kind;
using Number = CallerInfo::Number;
using What = RouterCalls::Step::What;

namespace {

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

CallMonitorEvent parsed(const QByteArray& line) {
    const auto parsed = parseCallMonitorLine(line);
    return parsed.value_or(CallMonitorEvent{});
}

QList<RouterCalls::Step> feed(RouterCalls& calls, const QList<QByteArray>& lines) {
    QList<RouterCalls::Step> steps;
    for (const QByteArray& line : lines) {
        const auto parsed = parseCallMonitorLine(line);
        if (parsed) {
            steps += calls.onEvent(*parsed);
        }
    }
    return steps;
}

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

RouterCalls::Step ended(quint32 id, bool wasAnswered) {
    return {What::Ended, id, {}, wasAnswered, {}};
}

}  // namespace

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
};

void TestCallMonitor::split_data() {
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("LF") << L{"a;b;\n"} << L{"a;b;"};
    QTest::newRow("CR LF") << L{"a;b;\r\n"} << L{"a;b;"};
    QTest::newRow("two in one") << L{"a\nb\r\n"} << L{"a", "b"};
    QTest::newRow("split anywhere") << L{"a;", "b", ";\r", "\nc\n"} << L{"a;b;", "c"};
    QTest::newRow("no end yet") << L{"a;b;"} << L{};
    QTest::newRow("empty line") << L{"\n"} << L{""};
    QTest::newRow("CR inside stays") << L{"a\rb\n"} << L{"a\rb"};
}

void TestCallMonitor::split() {
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<QByteArray>, lines);
    CallMonitorLines splitter;
    QCOMPARE(linesOf(deliveries, splitter), lines);
}

void TestCallMonitor::overlongLinesAreDroppedWhole() {
    const qsizetype max = CallMonitorLines::kMaxLine;
    CallMonitorLines splitter;
    const QByteArray longest(max, 'x');
    QCOMPARE(linesOf({longest + "\r\n", longest + "\n"}, splitter),
             (QList<QByteArray>{longest, longest}));
    // One byte more, with or without CR: dropped, and so is all of it up to its LF however
    // it arrives; the next line counts again.
    const QByteArray ring = "01.02.24 10:00:00;RING;0;0301234;5551;SIP0;";
    QCOMPARE(linesOf({QByteArray(max + 1, 'x') + "\n" + ring + "\n"}, splitter),
             QList<QByteArray>{ring});
    QCOMPARE(linesOf({QByteArray(max, 'x'), "y", ring, "\r\n", ring, "\n"}, splitter),
             QList<QByteArray>{ring});
    // A stream that never ends its line holds no more than the bound.
    for (int i = 0; i < 1000; ++i) {
        QVERIFY(linesOf({QByteArray(4096, 'x')}, splitter).isEmpty());
    }
    QVERIFY(linesOf({"\n"}, splitter).isEmpty());
    // Nor does the parser take an overlong line handed to it directly.
    QVERIFY(!parseCallMonitorLine(ring + QByteArray(max, ' ')));
}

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

void TestCallMonitor::events() {
    CallMonitorEvent ring = parsed("17.03.24 19:22:41;RING;0;01701234567;5551234;SIP0;");
    QCOMPARE(ring.kind, Kind::Ring);
    QCOMPARE(ring.id, 0u);
    QCOMPARE(ring.caller.kind, Number::Known);
    QCOMPARE(ring.caller.number, QStringLiteral("01701234567"));
    QCOMPARE(ring.called, QStringLiteral("5551234"));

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
        const auto event = parseCallMonitorLine("17.03.24 19:22:41;RING;3;" + caller + ";555;");
        QVERIFY2(event, caller.constData());
        QCOMPARE(event->kind, Kind::Ring);
        QCOMPARE(event->caller, CallerInfo());
    }

    const CallMonitorEvent call = parsed("17.03.24 19:30:02;CALL;1;10;5551234;0301234567;SIP0;");
    QCOMPARE(call.kind, Kind::Call);
    QCOMPARE(call.id, 1u);
    QCOMPARE(call.extension, QStringLiteral("10"));
    QCOMPARE(call.own, QStringLiteral("5551234"));
    QCOMPARE(call.called, QStringLiteral("0301234567"));

    const CallMonitorEvent connect = parsed("17.03.24 19:22:45;CONNECT;0;11;01701234567;");
    QCOMPARE(connect.kind, Kind::Connect);
    QCOMPARE(connect.extension, QStringLiteral("11"));

    const CallMonitorEvent disconnect = parsed("17.03.24 19:23:50;DISCONNECT;0;65;");
    QCOMPARE(disconnect.kind, Kind::Disconnect);
    QCOMPARE(disconnect.seconds, 65);
}

void TestCallMonitor::notEvents_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("hello, router");
    QTest::newRow("word in lower case") << QByteArray("17.03.24 19:22:41;ring;0;0301;555;SIP0;");
    QTest::newRow("unknown word") << QByteArray("17.03.24 19:22:41;RINGING;0;0301;555;SIP0;");
    QTest::newRow("no time") << QByteArray(";RING;0;0301;555;SIP0;");
    QTest::newRow("time malformed") << QByteArray("17.3.24 19:22:41;RING;0;0301;555;SIP0;");
    QTest::newRow("time with text") << QByteArray("yesterday;RING;0;0301;555;SIP0;");
    QTest::newRow("id missing") << QByteArray("17.03.24 19:22:41;RING;;0301;555;SIP0;");
    QTest::newRow("id not a number") << QByteArray("17.03.24 19:22:41;RING;x1;0301;555;SIP0;");
    QTest::newRow("id negative") << QByteArray("17.03.24 19:22:41;RING;-1;0301;555;SIP0;");
    QTest::newRow("id too long") << QByteArray("17.03.24 19:22:41;RING;1234567890;0301;555;");
    QTest::newRow("ring without called") << QByteArray("17.03.24 19:22:41;RING;0;0301");
    QTest::newRow("call short") << QByteArray("17.03.24 19:22:41;CALL;0;10;555;");
    QTest::newRow("connect short") << QByteArray("17.03.24 19:22:41;CONNECT;0;11");
    QTest::newRow("disconnect short") << QByteArray("17.03.24 19:22:41;DISCONNECT;0");
    QTest::newRow("seconds not a number") << QByteArray("17.03.24 19:22:41;DISCONNECT;0;ab;");
    QTest::newRow("control byte") << QByteArray("17.03.24 19:22:41;RING;0;0301;555;SIP\x1b[2J;");
    QTest::newRow("NUL") << QByteArrayLiteral("17.03.24 19:22:41;RING;0;0301;555;SIP0\0;");
    QTest::newRow("binary") << QByteArray("\xff\xfe\x01\x02;RING;0;1;2;3;");
}

void TestCallMonitor::notEvents() {
    QFETCH(QByteArray, line);
    QVERIFY(!parseCallMonitorLine(line));
}

void TestCallMonitor::ownNumbers_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("called");
    QTest::addColumn<bool>("ours");
    QTest::newRow("no setting: every number") << QString() << QStringLiteral("5551234") << true;
    QTest::newRow("no setting: even none") << QString() << QString() << true;
    QTest::newRow("the one") << QStringLiteral("5551234") << QStringLiteral("5551234") << true;
    QTest::newRow("another") << QStringLiteral("5551234") << QStringLiteral("5559999") << false;
    QTest::newRow("commas and blanks")
        << QStringLiteral(" 111222, 5551234 ,  333444") << QStringLiteral("5551234") << true;
    QTest::newRow("with the area code")
        << QStringLiteral("5551234") << QStringLiteral("0305551234") << true;
    QTest::newRow("written with separators")
        << QStringLiteral("030-555 1234") << QStringLiteral("0305551234") << false;
    QTest::newRow("grouped, without blanks")
        << QStringLiteral("030-5551234") << QStringLiteral("0305551234") << true;
    QTest::newRow("short numbers only whole")
        << QStringLiteral("1234") << QStringLiteral("5551234") << false;
    QTest::newRow("internal number") << QStringLiteral("**610") << QStringLiteral("**610") << true;
    QTest::newRow("withheld called number") << QStringLiteral("5551234") << QString() << false;
    QTest::newRow("a word in the setting is no number")
        << QStringLiteral("home") << QStringLiteral("5551234") << true;
}

void TestCallMonitor::ownNumbers() {
    QFETCH(QString, setting);
    QFETCH(QString, called);
    QFETCH(bool, ours);
    QCOMPARE(isOwnNumber(parseOwnNumbers(setting), called), ours);
}

void TestCallMonitor::calls_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QList<RouterCalls::Step>>("steps");
    QTest::addColumn<int>("stillOpen");
    using L = QList<QByteArray>;
    using S = QList<RouterCalls::Step>;
    const QByteArray t = "17.03.24 19:22:41;";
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
    QTest::newRow("outgoing: nothing") << L{t + "CALL;1;10;5551234;0301234567;SIP0;",
                                            t + "CONNECT;1;10;0301234567;", t + "DISCONNECT;1;12;"}
                                       << S{} << 0;
    QTest::newRow("end of a call never seen: nothing")
        << L{t + "CONNECT;7;10;0301;", t + "DISCONNECT;7;0;"} << S{} << 0;
    QTest::newRow("an id rings again: the first call is over")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "RING;0;222222;5551234;SIP0;"}
        << S{ring(0, QStringLiteral("111111")), ended(0, false), ring(0, QStringLiteral("222222"))}
        << 1;
    QTest::newRow("an id goes out: the call that rang on it is over")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "CALL;0;10;5551234;030;SIP0;"}
        << S{ring(0, QStringLiteral("111111")), ended(0, false)} << 0;
    QTest::newRow("a second CONNECT changes nothing")
        << L{t + "RING;0;111111;5551234;SIP0;", t + "CONNECT;0;10;111111;",
             t + "CONNECT;0;11;111111;"}
        << S{ring(0, QStringLiteral("111111")), answered(0, QStringLiteral("10"))} << 1;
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

void TestCallMonitor::onlyCallsToOurNumbers() {
    RouterCalls calls;
    calls.setOwnNumbers(parseOwnNumbers(QStringLiteral("5551234")));
    const QByteArray t = "17.03.24 19:22:41;";
    QCOMPARE(
        feed(calls, {t + "RING;0;111111;5559999;SIP0;", t + "RING;1;222222;5551234;SIP1;",
                     t + "CONNECT;0;10;111111;", t + "DISCONNECT;0;5;", t + "DISCONNECT;1;0;"}),
        (QList<RouterCalls::Step>{ring(1, QStringLiteral("222222")), ended(1, false)}));
}

void TestCallMonitor::openCallsAreBoundedAndForgottenWithTheConnection() {
    RouterCalls calls;
    QList<RouterCalls::Step> steps;
    for (quint32 id = 0; id < RouterCalls::kMaxOpen + 2; ++id) {
        steps += feed(calls, {"17.03.24 19:22:41;RING;" + QByteArray::number(id) + ";111111;5;"});
    }
    QCOMPARE(calls.openCalls(), RouterCalls::kMaxOpen);
    QCOMPARE(steps.count(ended(0, false)), 1);
    QCOMPARE(steps.count(ended(1, false)), 1);
    feed(calls, {"17.03.24 19:22:42;CONNECT;5;10;111111;"});
    const QList<RouterCalls::Step> gone = calls.forgetAll();
    QCOMPARE(gone.size(), RouterCalls::kMaxOpen);
    QCOMPARE(gone.first(), (RouterCalls::Step{What::Forgotten, 2, {}, false, {}}));
    QVERIFY(gone.contains(RouterCalls::Step{What::Forgotten, 5, {}, true, {}}));
    QCOMPARE(calls.openCalls(), 0);
    QVERIFY(calls.forgetAll().isEmpty());
    // Their ends, should they still come, mean nothing.
    QVERIFY(feed(calls, {"17.03.24 19:22:43;DISCONNECT;5;10;"}).isEmpty());
}

QTEST_GUILESS_MAIN(TestCallMonitor)
#include "tst_callmonitor.moc"
