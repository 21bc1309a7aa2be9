#include "monitor/ringlines.h"

#include <QTest>

using namespace korvanel::monitor;

namespace {

QList<QByteArray> linesOf(const QByteArray& text) {
    QList<QByteArray> lines;
    LineSplitter::split(text, [&](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    });
    return lines;
}

}  // namespace

class TestRingLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
    void stopsWhenAsked();
    void overlongLineIsBoundedAndNeverARing();
    void ringLine_data();
    void ringLine();
    void threshold_data();
    void threshold();
};

void TestRingLines::split_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("modem line") << QByteArray("\r\nRING\r\n") << L{"", "RING"};
    QTest::newRow("line feed ignored") << QByteArray("RING\n\r") << L{"RING"};
    QTest::newRow("NUL ignored") << QByteArray("RI\0NG\r", 6) << L{"RING"};
    QTest::newRow("rest after last CR dropped") << QByteArray("OK\rRIN") << L{"OK"};
    QTest::newRow("no CR at all") << QByteArray("RING") << L{};
    QTest::newRow("two lines") << QByteArray("RING\rRING\r") << L{"RING", "RING"};
    QTest::newRow("empty") << QByteArray() << L{};
}

void TestRingLines::split() {
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(linesOf(text), lines);
}

void TestRingLines::stopsWhenAsked() {
    int seen = 0;
    LineSplitter::split("A\rB\rC\r", [&](QByteArrayView) { return ++seen < 2; });
    QCOMPARE(seen, 2);
}

void TestRingLines::overlongLineIsBoundedAndNeverARing() {
    const QByteArray noise = QByteArray("RING") + QByteArray(100000, 'x') + '\r';
    const QList<QByteArray> lines = linesOf(noise);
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
