// SPDX-License-Identifier: GPL-3.0-or-later
// Caller ID as modems report it: formatted lines and raw messages, and the calls they belong to.
#include "manualclock.h"
#include "monitor/callerid.h"
#include "monitor/calltracker.h"

#include <QTest>

using namespace korvanel::monitor;
using Number = CallerInfo::Number;

// Registers CallerInfo with Qt's meta-type system so QTest data columns can hold it and QFETCH can
// read it back out.
Q_DECLARE_METATYPE(CallerInfo)

namespace {

// Completions as the tracker tells them.
struct CompletionHost : CallTrackerHost {
    // Only callerComplete does anything here; every other hook is empty, so the tracker's other
    // notifications pass without effect on the test.
    int RespondAfter() const override { return 0; }
    void Comm1Ring(const Call&) override {}
    void endAlarm(const Call&) override {}
    void callerChanged(const Call&) override {}
    void callerComplete(const Call&) override { ++completions; }
    void callEnded(const Call&) override {}
    // Counts callerComplete calls. callerOf only checks whether it is above zero, so several
    // completions for the one call still read as a single true.
    int completions = 0;
};

// Stands in a sequence of lines for a pause longer than a cut message waits for its rest.
const QByteArray kPause = "(pause)";

// What a sequence of lines tells of the caller, read as the line monitor reads them and fed
// to one call of the tracker.
CallerInfo callerOf(const QList<QByteArray>& lines, bool* completed = nullptr) {
    // A fresh clock, host, tracker and reader on each call, so no state carries over from one data
    // row to the next.
    korvanel::test::ManualClock clock;
    CompletionHost host;
    CallTracker tracker(host, clock);
    CallerIdLines reader;
    // Starts at 1000 ms and only the pause marker moves it. Every ordinary line is therefore read
    // at the same moment, and a cut message never times out unless a kPause row asks for it.
    qint64 now = 1000;
    for (const QByteArray& line : lines) {
        if (line == kPause) {
            // One millisecond past kMaxWaitMs puts the next read beyond the reader's wait. For
            // example, head, kPause, rest: the rest arrives too late and is not joined to the
            // head.
            now += CallerIdLines::kMaxWaitMs + 1;
            continue;
        }
        // Every line, RING included, goes through the reader first. That is how a RING can end a
        // pending cut message, as in the row "a RING between the parts ends the wait".
        const auto report = reader.read(line, now);
        // A RING is told to the tracker as a ring, never as a caller report, whatever the reader
        // returned for it.
        if (line == "RING") {
            tracker.ring(modemCall());
        } else if (report) {
            // Only lines the reader turned into a report reach the tracker. Every line uses the
            // same modemCall(), so all of them land on one call.
            tracker.callerReport(modemCall(), *report);
        }
    }
    // The out-parameter is optional; rows that only check the caller pass nullptr and skip this.
    if (completed) {
        *completed = host.completions > 0;
    }
    // With no RING and no report, the tracker holds no call and an empty CallerInfo comes back.
    // Rows expecting CallerInfo() compare against exactly that.
    const Call* call = tracker.find(modemCall());
    return call ? call->caller : CallerInfo();
}

// Builds an expected caller; any field left out stays a default-constructed, null QString.
CallerInfo caller(Number kind, const QString& number, const QString& name = {},
                  const QString& date = {}, const QString& time = {}) {
    CallerInfo info;
    info.kind = kind;
    info.number = number;
    info.name = name;
    info.date = date;
    info.time = time;
    return info;
}

}  // namespace

// Data-driven QTest slots: each *_data slot fills a table, and every row of it runs through the
// slot of the same name without the suffix.
class TestCallerId : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captures_data();
    void captures();
    void longNamesAreCut_data();
    void longNamesAreCut();
    void textForTheUser_data();
    void textForTheUser();
    void junkNeverGrowsOrCrashes();
};

// Columns are the lines fed in order, the caller expected once all are read, and whether the
// tracker called the caller complete. In these rows, formatted field lines complete only when a
// RING follows them, while whole raw messages and +CLIP lines complete on their own.
void TestCallerId::captures_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<CallerInfo>("expected");
    QTest::addColumn<bool>("completed");
    using L = QList<QByteArray>;
    const QString number = QStringLiteral("84955551234");
    QTest::newRow("North America: after the first RING")
        << L{"RING", "", "DATE = 1015", "TIME = 1310", "NMBR = 84955551234", "NAME = IVANOV I",
             "RING"}
        << caller(Number::Known, number, QStringLiteral("IVANOV I"), QStringLiteral("1015"),
                  QStringLiteral("1310"))
        << true;
    QTest::newRow("United Kingdom: before the first RING")
        << L{"DATE = 1015", "TIME = 1310", "NMBR = 84955551234", "RING"}
        << caller(Number::Known, number, {}, QStringLiteral("1015"), QStringLiteral("1310"))
        << true;
    QTest::newRow("no blanks around =")
        << L{"DATE=1015", "TIME=1310", "NMBR=84955551234", "NAME=IVANOV I"}
        << caller(Number::Known, number, QStringLiteral("IVANOV I"), QStringLiteral("1015"),
                  QStringLiteral("1310"))
        << false;
    // Blanks around the key, the = and the value are all dropped.
    QTest::newRow("odd blanks") << L{"  NMBR   =  84955551234  "} << caller(Number::Known, number)
                                << false;
    // A lone P as the number reads as withheld, while the date and time fields on the other lines
    // are still kept.
    QTest::newRow("withheld") << L{"DATE = 1015", "TIME = 1310", "NMBR = P", "RING"}
                              << caller(Number::Withheld, {}, {}, QStringLiteral("1015"),
                                        QStringLiteral("1310"))
                              << true;
    // O as the name adds no name: the expected name stays empty alongside the out-of-area number.
    QTest::newRow("out of area, name too")
        << L{"NMBR = O", "NAME = O", "RING"} << caller(Number::OutOfArea, {}) << true;
    // DDN_NMBR supplies the number only when no NMBR came first; in the next row it does not
    // replace an earlier NMBR.
    QTest::newRow("directory number only")
        << L{"DDN_NMBR = 5551234"} << caller(Number::Known, QStringLiteral("5551234")) << false;
    QTest::newRow("directory number after the number")
        << L{"NMBR = 84955551234", "DDN_NMBR = 5551234"} << caller(Number::Known, number) << false;
    // This MESG payload yields no caller at all, and the call is not completed.
    QTest::newRow("message line ignored") << L{"MESG = 110101"} << CallerInfo() << false;
    // A whole hex message on one line is decoded and completes the call without any RING.
    QTest::newRow("single data message, hex")
        << L{"041230393330313232343630393535353132313251"}
        << caller(Number::Known, QStringLiteral("6095551212"), {}, QStringLiteral("0930"),
                  QStringLiteral("1224"))
        << true;
    QTest::newRow("single data message, withheld")
        << L{"040931303135313331305017"}
        << caller(Number::Withheld, {}, {}, QStringLiteral("1015"), QStringLiteral("1310")) << true;
    QTest::newRow("multiple data message")
        << L{"802101083130313531333130020B383439353535353132333407084956414E4F5620492F"}
        << caller(Number::Known, number, QStringLiteral("IVANOV I"), QStringLiteral("1015"),
                  QStringLiteral("1310"))
        << true;
    // Hex pairs may be separated by blanks and may be in lower case.
    QTest::newRow("multiple data message, spaced, lower case")
        << L{"80 10 01 08 31 30 31 35 31 33 31 30 04 01 4f 08 01 4f 2f"}
        << caller(Number::OutOfArea, {}, {}, QStringLiteral("1015"), QStringLiteral("1310"))
        << true;
    // A MESG prefix around a raw message is unwrapped, and the message inside is read as if it
    // stood alone.
    QTest::newRow("raw message inside MESG")
        << L{"MESG = 041230393330313232343630393535353132313251"}
        << caller(Number::Known, QStringLiteral("6095551212"), {}, QStringLiteral("0930"),
                  QStringLiteral("1224"))
        << true;
    // The number comes from the first quoted field and the name from the later quoted one; the
    // empty quoted field between them is skipped.
    QTest::newRow("GSM, +CLIP with a name")
        << L{"+CLIP: \"5071234567\",129,\"\",,\"ARCHER L\",0"}
        << caller(Number::Known, QStringLiteral("5071234567"), QStringLiteral("ARCHER L")) << true;
    QTest::newRow("GSM, +CLIP, international")
        << L{"+CLIP: \"+79161234567\",145"} << caller(Number::Known, QStringLiteral("+79161234567"))
        << true;
    // With an empty number, the last field tells the two cases apart: 1 here gives withheld, 2 in
    // the next row gives out of area.
    QTest::newRow("GSM, +CLIP, withheld")
        << L{"+CLIP: \"\",128,\"\",,\"\",1"} << caller(Number::Withheld, {}) << true;
    QTest::newRow("GSM, +CLIP, not available")
        << L{"+CLIP: \"\",128,,,,2"} << caller(Number::OutOfArea, {}) << true;
    // A word in place of the number is read as a withheld number, not as digits.
    QTest::newRow("GSM, +CLIP, word")
        << L{"+CLIP: \"Private\",128"} << caller(Number::Withheld, {}) << true;
    // One non-digit in the number rejects the whole line: no caller and no completion.
    QTest::newRow("GSM, +CLIP, junk number") << L{"+CLIP: \"12;34\",129"} << CallerInfo() << false;
    // Each of these words after NMBR reads as withheld, in either case, as the Private and PRIVATE
    // rows show.
    for (const char* word : {"Restricted", "Private", "Anonymous", "PRIVATE", "P"}) {
        QTest::addRow("withheld: %s", word)
            << L{QByteArray("NMBR = ") + word} << caller(Number::Withheld, {}) << false;
    }
    for (const char* word : {"Unavailable", "Out of area", "O"}) {
        QTest::addRow("not available: %s", word)
            << L{QByteArray("NMBR = ") + word} << caller(Number::OutOfArea, {}) << false;
    }
    // Several KEY=value pairs on one line are split apart. The name keeps its inner blank but
    // loses the run of blanks before NMBR.
    QTest::newRow("several fields on one line")
        << L{"NAME=ARCHER L       NMBR=5071234567"}
        << caller(Number::Known, QStringLiteral("5071234567"), QStringLiteral("ARCHER L")) << false;
    QTest::newRow("all fields on one line")
        << L{"DATE=0321 TIME=1405 NMBR=5071234567 NAME=ARCHER L"}
        << caller(Number::Known, QStringLiteral("5071234567"), QStringLiteral("ARCHER L"),
                  QStringLiteral("0321"), QStringLiteral("1405"))
        << false;
    // A bad field on a shared line drops only that field; the good number beside it is kept.
    QTest::newRow("several fields, one of them bad")
        << L{"NMBR=5071234567 NAME=\xe2\x80\xae"
             "EVIL"}
        << caller(Number::Known, QStringLiteral("5071234567")) << false;
    // Other labels are read as well: CALLER NUMBER and CALLER NAME with a colon, FM and TO, NBR,
    // and CallerID, in the rows that follow.
    QTest::newRow("CALLER NUMBER")
        << L{"CALLER NUMBER: 5071234567", "CALLER NAME: ARCHER L"}
        << caller(Number::Known, QStringLiteral("5071234567"), QStringLiteral("ARCHER L")) << false;
    // Only FM gives the caller; the TO number is not taken as the caller's number.
    QTest::newRow("FM and TO") << L{"FM:5071234567 TO:5551234"}
                               << caller(Number::Known, QStringLiteral("5071234567")) << false;
    QTest::newRow("NBR") << L{"NBR=5071234567"}
                         << caller(Number::Known, QStringLiteral("5071234567")) << false;
    QTest::newRow("CallerID") << L{"CallerID: 5071234567"}
                              << caller(Number::Known, QStringLiteral("5071234567")) << false;
    // A MESG holding only a number parameter gives a known number but does not complete the call,
    // unlike the full messages above.
    QTest::newRow("MESG with a number parameter")
        << L{"MESG = 020A35303731323334353637"}
        << caller(Number::Known, QStringLiteral("5071234567")) << false;
    // A name holding a right-to-left override is dropped, and the number is kept.
    QTest::newRow("name with a right-to-left override")
        << L{"NMBR = 5551234",
             "NAME = \xe2\x80\xae"
             "EVIL"}
        << caller(Number::Known, QStringLiteral("5551234")) << false;
    // Neither NAME line is kept, so the name stays empty instead of taking the second line's
    // value.
    QTest::newRow("name with C1 controls")
        << L{"NMBR = 5551234",
             "NAME = A\xc2\x9b"
             "2J\xc2\x85",
             "NAME = B\xe2\x80\xa8"
             "C"}
        << caller(Number::Known, QStringLiteral("5551234")) << false;
    // The same text as the multiple data message row except for its last byte; the failed checksum
    // leaves no caller at all.
    QTest::newRow("bad checksum")
        << L{"802101083130313531333130020B383439353535353132333407084956414E4F56204930"}
        << CallerInfo() << false;
    // This differs from the single data message row only in its length byte, and the whole line is
    // rejected.
    QTest::newRow("wrong length") << L{"041330393330313232343630393535353132313251"} << CallerInfo()
                                  << false;
    // This differs from the single data message row in its leading byte and its last byte, and it
    // is rejected.
    QTest::newRow("wrong type") << L{"051230393330313232343630393535353132313250"} << CallerInfo()
                                << false;
    // A raw message the modem wraps over lines: joined when its length byte says it goes on.
    const CallerInfo ivanov = caller(Number::Known, number, QStringLiteral("IVANOV I"),
                                     QStringLiteral("1015"), QStringLiteral("1310"));
    // head followed by rest is exactly the text of the multiple data message row.
    const QByteArray head = "802101083130313531333130020B383439353535";
    const QByteArray rest = "353132333407084956414E4F5620492F";
    // The RING before the head comes before any part is pending, so it does not end the wait.
    QTest::newRow("message over two lines") << L{"RING", head, rest, "RING"} << ivanov << true;
    // A cut may fall between the two hex digits of one byte, so the parts must be joined as text
    // before they are decoded.
    QTest::newRow("message over three lines, cut inside a byte")
        << L{"80210108313031353133313", "0020B383439353535353132", "333407084956414E4F5620492F"}
        << ivanov << true;
    QTest::newRow("message over two lines, spaced")
        << L{"80 21 01 08 31 30 31 35 31 33 31 30 02 0B 38 34 39 35 35",
             "35 35 31 32 33 34 07 08 49 56 41 4E 4F 56 20 49 2F"}
        << ivanov << true;
    // The head may come inside a MESG while the rest arrives bare.
    QTest::newRow("MESG over two lines") << L{"MESG = " + head, rest} << ivanov << true;
    QTest::newRow("single data message over two lines")
        << L{"0412303933303132323436303", "93535353132313251"}
        << caller(Number::Known, QStringLiteral("6095551212"), {}, QStringLiteral("0930"),
                  QStringLiteral("1224"))
        << true;
    // The RING drops the waiting head. The rest, read on its own, is no message, so nothing is
    // told and nothing completes.
    QTest::newRow("a RING between the parts ends the wait")
        << L{head, "RING", rest} << CallerInfo() << false;
    // A field line ends the wait too, and the field itself still counts.
    QTest::newRow("a field between the parts ends the wait")
        << L{head, "NMBR = 5551234", rest} << caller(Number::Known, QStringLiteral("5551234"))
        << false;
    QTest::newRow("the rest too late") << L{head, kPause, rest} << CallerInfo() << false;
    // Text beyond what the length byte covers rejects the joined message; it is not trimmed.
    QTest::newRow("more than the length byte says")
        << L{head, rest + "00"} << CallerInfo() << false;
    // The checksum is checked on the joined message: the last byte here differs from rest.
    QTest::newRow("joined, bad checksum")
        << L{head, "353132333407084956414E4F56204930"} << CallerInfo() << false;
    // A whole message arriving while a head waits replaces it. The head is dropped and the new
    // line is decoded alone.
    QTest::newRow("a lost rest, then the next message whole")
        << L{head, "041230393330313232343630393535353132313251"}
        << caller(Number::Known, QStringLiteral("6095551212"), {}, QStringLiteral("0930"),
                  QStringLiteral("1224"))
        << true;
    // A cut single data message whose rest never comes is dropped when a new head arrives. That
    // head then joins with its own rest.
    QTest::newRow("a lost rest, then the next message cut")
        << L{"0412303933303132323436303", head, rest} << ivanov << true;
    // A word for a missing name tells why; a letter code says nothing.
    QTest::newRow("withheld number, name unavailable")
        << L{"NMBR = Restricted", "NAME = Unavailable"}
        << caller(Number::Withheld, {}, QStringLiteral("Unavailable")) << false;
    // The trailing blank is dropped, and Private is kept as a name because the number itself is
    // known.
    QTest::newRow("number, name private")
        << L{"NMBR = 5551234", "NAME = Private "}
        << caller(Number::Known, QStringLiteral("5551234"), QStringLiteral("Private")) << false;
    // Each line alone must yield nothing. These include modem replies, an empty value, a
    // non-digit, a shell-like tail, wrong date and time shapes, a lower-case key, an unknown key,
    // a control byte, a 40-digit number, and bare hex that is no message.
    QTest::newRow("junk and lookalikes") << L{"OK",
                                              "CONNECT 1200",
                                              "NMBR = ",
                                              "NMBR = 12a4",
                                              "NMBR = 1234; rm -rf /",
                                              "DATE = 10/15",
                                              "TIME = 13",
                                              "nmbr = 5551234",
                                              "NUMBER = 5551234",
                                              QByteArray("NMBR = 555\x01"
                                                         "1234"),
                                              "NMBR = " + QByteArray(40, '5'),
                                              "ABCDEF"}
                                         << CallerInfo() << false;
}

// The fields are compared one at a time, so a failure names the field that differs.
void TestCallerId::captures() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(CallerInfo, expected);
    QFETCH(bool, completed);
    bool done = false;
    const CallerInfo info = callerOf(lines, &done);
    QCOMPARE(info.kind, expected.kind);
    QCOMPARE(info.number, expected.number);
    QCOMPARE(info.name, expected.name);
    QCOMPARE(info.date, expected.date);
    QCOMPARE(info.time, expected.time);
    QCOMPARE(done, completed);
}

// Names are cut to at most 64 characters, counted as QChar units, without splitting a character
// and without leaving a blank at the end.
void TestCallerId::longNamesAreCut_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("name");
    using L = QList<QByteArray>;
    const QString a64(64, QLatin1Char('A'));
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // 100 ASCII letters come out as the first 64.
    QTest::newRow("100 letters") << L{"NAME = " + QByteArray(100, 'A')} << a64;
    // 80 bytes, 40 characters: short enough.
    QTest::newRow("40 Cyrillic letters in UTF-8")
        << L{"NAME = " + QString(40, QChar(0x0416)).toUtf8()} << QString(40, QChar(0x0416));
    // These bytes are not valid UTF-8, so they are read as windows-1251, where each gives U+0416.
    // The 70 letters are then cut to 64.
    QTest::newRow("70 letters in windows-1251")
        << L{"NAME = " + QByteArray(70, '\xC6')} << QString(64, QChar(0x0416));
    // The emoji takes two QChar units. At 63 + 2 = 65 it would pass 64, so it goes whole rather
    // than leaving half a surrogate pair.
    QTest::newRow("never half a character")
        << L{"NAME = " + QByteArray(63, 'A') + smile.toUtf8() + "BBB"}
        << QString(63, QLatin1Char('A'));
    // At 62 + 2 = 64 the emoji fits exactly and stays.
    QTest::newRow("a whole character at the end")
        << L{"NAME = " + QByteArray(62, 'A') + smile.toUtf8() + "BBB"}
        << QString(62, QLatin1Char('A')) + smile;
    // The cut at 64 falls right after the blank, and that blank is then removed, leaving 63.
    QTest::newRow("no blank left at the cut")
        << L{"NAME = " + QByteArray(63, 'A') + " BBB"} << QString(63, QLatin1Char('A'));
    // A name in a +CLIP line is cut to the same 64.
    QTest::newRow("+CLIP") << L{"+CLIP: \"5551234\",129,\"\",,\"" + QByteArray(90, 'A') + "\""}
                           << a64;
}

void TestCallerId::longNamesAreCut() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, name);
    const CallerInfo info = callerOf(lines);
    QCOMPARE(info.name, name);
    // A name cut here is one the house's bus takes.
    QVERIFY(isCallerName(info.name));
}

// Columns are a caller and the exact text logText() is expected to give for it.
void TestCallerId::textForTheUser_data() {
    QTest::addColumn<CallerInfo>("info");
    QTest::addColumn<QString>("log");
    QTest::newRow("number") << caller(Number::Known, QStringLiteral("5551234"))
                            << QStringLiteral("Определен номер: 5551234");
    QTest::newRow("number and name")
        << caller(Number::Known, QStringLiteral("5551234"), QStringLiteral("IVANOV I"))
        << QStringLiteral("Определен номер: 5551234 (IVANOV I)");
    QTest::newRow("withheld") << caller(Number::Withheld, {})
                              << QStringLiteral("Определен номер: скрыт");
    QTest::newRow("out of area") << caller(Number::OutOfArea, {})
                                 << QStringLiteral("Определен номер: недоступен");
    // This row and the ones below come from callerOf, so the parser's own result is what reaches
    // logText().
    QTest::newRow("withheld, the name's reason kept")
        << callerOf({"NMBR = Restricted", "NAME = Unavailable"})
        << QStringLiteral("Определен номер: скрыт (Unavailable)");
    // The same name in windows-1251 bytes and in UTF-8 is expected to give the same log text.
    QTest::newRow("name in windows-1251")
        << callerOf({QByteArray("NMBR = 5551234"), QByteArray("NAME = \xC8\xE2\xE0\xED\xEE\xE2")})
        << QStringLiteral("Определен номер: 5551234 (Иванов)");
    QTest::newRow("name in UTF-8")
        << callerOf({QByteArray("NMBR = 5551234"), QStringLiteral("NAME = Иванов").toUtf8()})
        << QStringLiteral("Определен номер: 5551234 (Иванов)");
}

void TestCallerId::textForTheUser() {
    QFETCH(CallerInfo, info);
    QFETCH(QString, log);
    QCOMPARE(info.logText(), log);
}

// The parse and apply functions are called directly here, without a reader or a tracker.
void TestCallerId::junkNeverGrowsOrCrashes() {
    CallerInfo info;
    QByteArray line;
    // Each number from 0 to 9999 parses and is applied over the last one, so only 9999 is left at
    // the end.
    for (int i = 0; i < 10000; ++i) {
        line = "NMBR = " + QByteArray::number(i);
        if (const auto report = parseCallerIdLine(line)) {
            applyCallerReport(info, *report);
        }
        // Lookalikes with control bytes and hex noise of every length.
        line = QByteArray("NAME = \x1b[2J") + QByteArray::number(i);
        QVERIFY(!parseCallerIdLine(line));
        // Runs of F from 0 to 299 bytes, the empty line included, never parse as a caller line.
        QVERIFY(!parseCallerIdLine(QByteArray(i % 300, 'F')));
    }
    QCOMPARE(info.number, QStringLiteral("9999"));

    // Hex lines without end never make up a caller, and any other line ends the wait.
    CallerIdLines reader;
    // This first hex line returns nothing; as the holding() check below shows, the reader keeps
    // waiting for more.
    QVERIFY(!reader.read("80FF0108", 0));
    for (int i = 0; i < 10000; ++i) {
        // Hex lines of every length up to 299 bytes and repeated short heads keep returning
        // nothing, with the clock at i milliseconds.
        QVERIFY(!reader.read(QByteArray(i % 300, 'F'), i));
        QVERIFY(!reader.read("80FF", i));
    }
    // After 20000 hex reads a message is still pending; only a non-hex line ends the wait.
    QVERIFY(reader.holding());
    // OK is not hex, so it ends the wait and itself returns nothing.
    QVERIFY(!reader.read("OK", 10000));
    QVERIFY(!reader.holding());
    // A 1 MiB line (1 << 20 = 1,048,576 bytes) given to the parser, and a message of the same size
    // given to the decoder, are both rejected.
    QVERIFY(!parseCallerIdLine(QByteArray(1 << 20, '8')));
    QVERIFY(!decodeCallerIdMessage(QByteArray(1 << 20, '\x80')));
}

QTEST_GUILESS_MAIN(TestCallerId)
#include "tst_callerid.moc"
