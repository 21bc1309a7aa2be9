// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ringlines.h"

#include <QTest>

using namespace korvanel::monitor;

namespace {

// The lines that the deliveries complete, fed one after another to one splitter.
QList<QByteArray> linesOf(const QList<QByteArray>& deliveries, LineSplitter& splitter) {
    QList<QByteArray> lines;
    for (const QByteArray& text : deliveries) {
        // The callback returns true so that every line is taken; stopsWhenAsked shows that
        // returning false halts the feed. Each view is turned into an owned QByteArray with
        // toByteArray before it is stored in the list.
        splitter.feed(text, [&](QByteArrayView line) {
            lines.append(line.toByteArray());
            return true;
        });
    }
    return lines;
}

// This overload uses a fresh splitter for tests that check only the finished lines, not what stays
// pending afterwards.
QList<QByteArray> linesOf(const QList<QByteArray>& deliveries) {
    LineSplitter splitter;
    return linesOf(deliveries, splitter);
}

}  // namespace

// By the QtTest convention, each slot ending in _data supplies the rows for the slot of the same
// name, which runs once per row.
class TestRingLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
    void voiceModemEvents_data();
    void voiceModemEvents();
    void resetForgetsTheUnfinishedLine();
    void stopsWhenAsked();
    void overlongLineIsBoundedAndNeverARing();
    void ringLine_data();
    void ringLine();
    void unknownLinesAreBounded();
    void threshold_data();
    void threshold();
};

// CR, LF, CRLF and LF CR each end a line, empty lines produce nothing and NUL bytes are dropped.
// Bytes after the last line end stay pending, so "OK\rRIN" yields the line OK and leaves "RIN"
// pending.
void TestRingLines::split_data() {
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("pending");
    using L = QList<QByteArray>;
    QTest::newRow("modem line") << L{"\r\nRING\r\n"} << L{"RING"} << QByteArray();
    // The LF ends "RING", and the CR after it can only end an empty line, which by the next rows
    // produces nothing.
    QTest::newRow("LF before CR, once") << L{"RING\n\r"} << L{"RING"} << QByteArray();
    QTest::newRow("LF alone ends lines") << L{"RING\nRING\n"} << L{"RING", "RING"} << QByteArray();
    QTest::newRow("empty lines are nothing")
        << L{"\r\r\n\n\r\nOK\r\n\r\n"} << L{"OK"} << QByteArray();
    // The explicit length 6 keeps the embedded NUL, which a plain string literal would end at.
    QTest::newRow("NUL ignored") << L{QByteArray("RI\0NG\r", 6)} << L{"RING"} << QByteArray();
    QTest::newRow("rest after last line end waits") << L{"OK\rRIN"} << L{"OK"} << QByteArray("RIN");
    QTest::newRow("no line end at all") << L{"RING"} << L{} << QByteArray("RING");
    QTest::newRow("two lines") << L{"RING\rRING\r"} << L{"RING", "RING"} << QByteArray();
    QTest::newRow("empty") << L{QByteArray()} << L{} << QByteArray();
    // These split rows check that a line cut anywhere, even between CR and LF, is put back
    // together. They also check that an LF arriving in the next delivery after a CR does not make
    // an extra line.
    QTest::newRow("split between I and N") << L{"\r\nRI", "NG\r\n"} << L{"RING"} << QByteArray();
    QTest::newRow("split before CR") << L{"\r\nRING", "\r\n"} << L{"RING"} << QByteArray();
    QTest::newRow("split between CR and LF")
        << L{"RING\r", "\nRING\r", "\n"} << L{"RING", "RING"} << QByteArray();
    QTest::newRow("a byte at a time")
        << L{"\r", "\n", "R", "I", "N", "G", "\r", "\n"} << L{"RING"} << QByteArray();
    // The NUL is dropped even though its line is finished only by the next delivery.
    QTest::newRow("NUL across the split")
        << L{QByteArray("R\0I", 3), "NG\r"} << L{"RING"} << QByteArray();
}

// The same splitter is passed in so that pending() can be read after all the deliveries.
void TestRingLines::split() {
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, pending);
    LineSplitter splitter;
    QCOMPARE(linesOf(deliveries, splitter), lines);
    QCOMPARE(splitter.pending().toByteArray(), pending);
}

// A DLE (0x10) takes the next byte as an event for the event callback instead of line text. So
// "RI\x10RNG\r" yields the line RING and the event R. DLE DLE stands for one DLE of text, a DLE
// before CR gives no event, and a NUL after a DLE is skipped.
void TestRingLines::voiceModemEvents_data() {
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("events");
    using L = QList<QByteArray>;
    QTest::newRow("a ring") << L{"\x10R"} << L{} << QByteArray("R");
    QTest::newRow("rings without line ends") << L{"\x10R\x10R\x10R"} << L{} << QByteArray("RRR");
    QTest::newRow("split after the DLE") << L{"\x10", "R"} << L{} << QByteArray("R");
    QTest::newRow("a byte at a time between lines")
        << L{"O", "K", "\r", "\x10", "R", "\r", "\n"} << L{"OK"} << QByteArray("R");
    QTest::newRow("inside a line, which stays whole")
        << L{"RI\x10RNG\r"} << L{"RING"} << QByteArray("R");
    // The literal is cut into pieces because a C++ hex escape takes every following hex digit:
    // "\x10b" would be one escape, not DLE followed by b. The same holds for 5 and d.
    QTest::newRow("other events") << L{"\x10s\x10q\x10"
                                       "b\x10"
                                       "5\x10"
                                       "d"}
                                  << L{} << QByteArray("sqb5d");
    QTest::newRow("DLE DLE is a DLE of the text") << L{"A\x10\x10"
                                                       "B\r"}
                                                  << L{"A\x10"
                                                       "B"}
                                                  << QByteArray();
    // The doubled DLE is text, so the R after it is plain text and the line is DLE R.
    QTest::newRow("DLE DLE R is no ring") << L{"\x10\x10R\r"} << L{"\x10R"} << QByteArray();
    QTest::newRow("DLE before a line end") << L{"OK\x10\r"} << L{"OK"} << QByteArray();
    QTest::newRow("NUL after the DLE") << L{QByteArray("\x10\0R", 3)} << L{} << QByteArray("R");
}

// The three-argument feed sends events to a second callback, and both callbacks return true to
// keep going.
void TestRingLines::voiceModemEvents() {
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, events);
    LineSplitter splitter;
    QList<QByteArray> seenLines;
    QByteArray seenEvents;
    for (const QByteArray& text : deliveries) {
        splitter.feed(
            text,
            [&](QByteArrayView line) {
                seenLines.append(line.toByteArray());
                return true;
            },
            [&](char event) {
                seenEvents.append(event);
                return true;
            });
    }
    QCOMPARE(seenLines, lines);
    QCOMPARE(seenEvents, events);
}

// reset drops the unfinished "RI", so "NG\r" yields NG alone.
void TestRingLines::resetForgetsTheUnfinishedLine() {
    LineSplitter splitter;
    QVERIFY(linesOf({"\r\nRI"}, splitter).isEmpty());
    splitter.reset();
    QCOMPARE(linesOf({"NG\r"}, splitter), QList<QByteArray>{"NG"});
    // A DLE at the end of the last port's text does not take the new port's first byte.
    QByteArray events;
    const auto onEvent = [&](char event) {
        events.append(event);
        return true;
    };
    // The lone DLE waits for its event byte. After reset, the R is plain text, so no event is
    // seen.
    splitter.feed(
        "\x10", [](QByteArrayView) { return true; }, onEvent);
    splitter.reset();
    splitter.feed(
        "R\r", [](QByteArrayView) { return true; }, onEvent);
    QVERIFY(events.isEmpty());
}

// The second call makes seen 2, and 2 < 2 is false, so feeding stops after B. C is never reported
// and D is not kept pending.
void TestRingLines::stopsWhenAsked() {
    LineSplitter splitter;
    int seen = 0;
    splitter.feed("A\rB\rC\rD", [&](QByteArrayView) { return ++seen < 2; });
    QCOMPARE(seen, 2);
    QVERIFY(splitter.pending().isEmpty());
}

// "RING" plus 100000 'x' bytes plus CR is cut at 5000 bytes, so the overlong text spans two
// deliveries. It still yields one line, cut to kMaxLine bytes. That line does not count as a ring,
// even though it begins with RING.
void TestRingLines::overlongLineIsBoundedAndNeverARing() {
    const QByteArray noise = QByteArray("RING") + QByteArray(100000, 'x') + '\r';
    const QList<QByteArray> lines = linesOf({noise.left(5000), noise.mid(5000)});
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().size(), LineSplitter::kMaxLine);
    QVERIFY(!isRingLine(lines.first()));
}

// The accepted forms are RING, RING with one blank and a one-character code, the numeric code "2",
// +CRING: VOICE or FAX, and ISDN lines with a number after ';' or a blank. The number column is
// checked only when the line parses.
void TestRingLines::ringLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ring");
    QTest::addColumn<QByteArray>("number");
    QTest::newRow("RING") << QByteArray("RING") << true << QByteArray();
    QTest::newRow("distinctive, letter") << QByteArray("RING A") << true << QByteArray();
    QTest::newRow("distinctive, digit") << QByteArray("RING 1") << true << QByteArray();
    QTest::newRow("numeric result code") << QByteArray("2") << true << QByteArray();
    QTest::newRow("extended, voice") << QByteArray("+CRING: VOICE") << true << QByteArray();
    QTest::newRow("extended, fax") << QByteArray("+CRING: FAX") << true << QByteArray();
    // Only the field between the first and second ';' is reported, and the field after it is not.
    // "RING;;5551234" still rings with an empty number.
    QTest::newRow("ISDN, number and own number")
        << QByteArray("RING;0301234567;5551234") << true << QByteArray("0301234567");
    QTest::newRow("ISDN, number") << QByteArray("RING 0301234567") << true
                                  << QByteArray("0301234567");
    QTest::newRow("ISDN, international")
        << QByteArray("RING +4930123456") << true << QByteArray("+4930123456");
    QTest::newRow("ISDN, no number") << QByteArray("RING;;5551234") << true << QByteArray();
    QTest::newRow("lower case") << QByteArray("ring") << false << QByteArray();
    QTest::newRow("trailing blank") << QByteArray("RING ") << false << QByteArray();
    QTest::newRow("leading blank") << QByteArray(" RING") << false << QByteArray();
    QTest::newRow("two blanks before the code") << QByteArray("RING  A") << false << QByteArray();
    QTest::newRow("long code") << QByteArray("RING ABC") << false << QByteArray();
    QTest::newRow("RINGING") << QByteArray("RINGING") << false << QByteArray();
    QTest::newRow("RING inside a line") << QByteArray("NO RING") << false << QByteArray();
    QTest::newRow("RING twice") << QByteArray("RING RING") << false << QByteArray();
    QTest::newRow("NO CARRIER") << QByteArray("NO CARRIER") << false << QByteArray();
    QTest::newRow("other numeric codes") << QByteArray("0") << false << QByteArray();
    QTest::newRow("22") << QByteArray("22") << false << QByteArray();
    QTest::newRow("packet data request")
        << QByteArray("+CRING: GPRS \"IP\"") << false << QByteArray();
    QTest::newRow("extended, lower case") << QByteArray("+cring: voice") << false << QByteArray();
    QTest::newRow("ISDN with control bytes")
        << QByteArray("RING;555\x1b;1") << false << QByteArray();
    QTest::newRow("OK") << QByteArray("OK") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

// parseRingLine and isRingLine must agree on every row.
void TestRingLines::ringLine() {
    QFETCH(QByteArray, line);
    QFETCH(bool, ring);
    QFETCH(QByteArray, number);
    const auto report = parseRingLine(line);
    QCOMPARE(report.has_value(), ring);
    QCOMPARE(isRingLine(line), ring);
    if (report) {
        QCOMPARE(report->number, number);
    }
}

// admit takes the text, a call number and a time that steps a minute at 60000. Control bytes and
// bytes above 0x7F each become '?', text is cut to kMaxText, and text of blanks only is refused.
// The same text is refused again within one call.
void TestRingLines::unknownLinesAreBounded() {
    UnknownLines lines;
    // Printable, cut, once per call.
    QCOMPARE(lines.admit("DRON=5 DROF=40", 1, 0), std::optional<QByteArray>("DRON=5 DROF=40"));
    QCOMPARE(lines.admit("DRON=5 DROF=40", 1, 10), std::nullopt);
    QCOMPARE(lines.admit("A\x1b[2J\xc2\x9b", 1, 20), std::optional<QByteArray>("A?[2J??"));
    const QByteArray longLine(300, 'x');
    QCOMPARE(lines.admit(longLine, 1, 30)->size(), UnknownLines::kMaxText);
    QCOMPARE(lines.admit("   ", 1, 40), std::nullopt);
    // A new call may tell the same text again.
    QVERIFY(lines.admit("DRON=5 DROF=40", 2, 50));
    // At most twenty a minute, then again as the minute moves on.
    int admitted = 4;
    // admitted starts at 4, for the texts admitted at times 0, 20, 30 and 50. The loop then fills
    // up to the per-minute limit. At 59999 the minute that began with the admission at 0 is still
    // full, and at 60000 it has moved on.
    for (int i = 0; i < 100; ++i) {
        admitted += lines.admit("line " + QByteArray::number(i), 2, 1000 + i).has_value();
    }
    QCOMPARE(admitted, UnknownLines::kMaxPerMinute);
    QCOMPARE(lines.admit("later", 2, 59999), std::nullopt);
    QVERIFY(lines.admit("later", 2, 60000));
}

// Every row agrees with raising the alarm once count reaches respondAfter. This includes a count
// already past a lowered threshold and a negative threshold.
void TestRingLines::threshold_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("respondAfter");
    QTest::addColumn<bool>("raises");
    QTest::newRow("first ring, respond at once") << 0 << 0 << true;
    QTest::newRow("below") << 1 << 2 << false;
    QTest::newRow("reached") << 2 << 2 << true;
    QTest::newRow("threshold lowered below the count") << 3 << 1 << true;
    QTest::newRow("negative threshold") << 0 << -4 << true;
}

void TestRingLines::threshold() {
    QFETCH(int, count);
    QFETCH(int, respondAfter);
    QFETCH(bool, raises);
    QCOMPARE(ringRaisesAlarm(count, respondAfter), raises);
}

// QTEST_GUILESS_MAIN supplies a main that runs without a GUI application. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRingLines)
#include "tst_ringlines.moc"
