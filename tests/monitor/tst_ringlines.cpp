// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ringlines.h"

#include <QTest>

using namespace korvanel::monitor;

namespace {

// The lines that the deliveries complete, fed one after another to one splitter.
QList<QByteArray> linesOf(const QList<QByteArray>& deliveries, LineSplitter& splitter) {
    QList<QByteArray> lines;
    for (const QByteArray& text : deliveries) {
        splitter.feed(text, [&](QByteArrayView line) {
            lines.append(line.toByteArray());
            return true;
        });
    }
    return lines;
}

QList<QByteArray> linesOf(const QList<QByteArray>& deliveries) {
    LineSplitter splitter;
    return linesOf(deliveries, splitter);
}

}  // namespace

class TestRingLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
    void resetForgetsTheUnfinishedLine();
    void stopsWhenAsked();
    void overlongLineIsBoundedAndNeverARing();
    void ringLine_data();
    void ringLine();
    void threshold_data();
    void threshold();
};

void TestRingLines::split_data() {
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("pending");
    using L = QList<QByteArray>;
    QTest::newRow("modem line") << L{"\r\nRING\r\n"} << L{"", "RING"} << QByteArray();
    QTest::newRow("line feed ignored") << L{"RING\n\r"} << L{"RING"} << QByteArray();
    QTest::newRow("NUL ignored") << L{QByteArray("RI\0NG\r", 6)} << L{"RING"} << QByteArray();
    QTest::newRow("rest after last CR waits") << L{"OK\rRIN"} << L{"OK"} << QByteArray("RIN");
    QTest::newRow("no CR at all") << L{"RING"} << L{} << QByteArray("RING");
    QTest::newRow("two lines") << L{"RING\rRING\r"} << L{"RING", "RING"} << QByteArray();
    QTest::newRow("empty") << L{QByteArray()} << L{} << QByteArray();
    QTest::newRow("split between I and N")
        << L{"\r\nRI", "NG\r\n"} << L{"", "RING"} << QByteArray();
    QTest::newRow("split before CR") << L{"\r\nRING", "\r\n"} << L{"", "RING"} << QByteArray();
    QTest::newRow("a byte at a time")
        << L{"\r", "\n", "R", "I", "N", "G", "\r", "\n"} << L{"", "RING"} << QByteArray();
    QTest::newRow("NUL and LF across the split")
        << L{QByteArray("R\0I", 3), "\nNG\r"} << L{"RING"} << QByteArray();
}

void TestRingLines::split() {
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, pending);
    LineSplitter splitter;
    QCOMPARE(linesOf(deliveries, splitter), lines);
    QCOMPARE(splitter.pending().toByteArray(), pending);
}

void TestRingLines::resetForgetsTheUnfinishedLine() {
    LineSplitter splitter;
    QCOMPARE(linesOf({"\r\nRI"}, splitter), QList<QByteArray>{""});
    splitter.reset();
    QCOMPARE(linesOf({"NG\r"}, splitter), QList<QByteArray>{"NG"});
}

void TestRingLines::stopsWhenAsked() {
    LineSplitter splitter;
    int seen = 0;
    splitter.feed("A\rB\rC\rD", [&](QByteArrayView) { return ++seen < 2; });
    QCOMPARE(seen, 2);
    QVERIFY(splitter.pending().isEmpty());
}

void TestRingLines::overlongLineIsBoundedAndNeverARing() {
    const QByteArray noise = QByteArray("RING") + QByteArray(100000, 'x') + '\r';
    const QList<QByteArray> lines = linesOf({noise.left(5000), noise.mid(5000)});
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().size(), LineSplitter::kMaxLine);
    QVERIFY(!isRingLine(lines.first()));
}

void TestRingLines::ringLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ring");
    QTest::newRow("RING") << QByteArray("RING") << true;
    QTest::newRow("lower case") << QByteArray("ring") << false;
    QTest::newRow("trailing blank") << QByteArray("RING ") << false;
    QTest::newRow("leading blank") << QByteArray(" RING") << false;
    QTest::newRow("RINGING") << QByteArray("RINGING") << false;
    QTest::newRow("OK") << QByteArray("OK") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestRingLines::ringLine() {
    QFETCH(QByteArray, line);
    QFETCH(bool, ring);
    QCOMPARE(isRingLine(line), ring);
}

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

QTEST_GUILESS_MAIN(TestRingLines)
#include "tst_ringlines.moc"
