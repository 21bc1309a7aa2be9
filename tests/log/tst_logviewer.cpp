// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/shapedbutton.h"
#include "log/loglines.h"
#include "log/logs.h"
#include "log/logwriter.h"
#include "pictures/pictures.h"
#include "platform/messageboxes.h"
#include "readonlyfolder.h"
#include "testservices.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <clocale>

using namespace korvanel;

// Lets a QTest data column hold an optional colour, where empty means the list's own colour.
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {

// Truncates and checks that every byte was written. A failing check here ends only this helper;
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Each row's raw line, level digit included.
QStringList allLines(const log::LogLinesModel& model) {
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        lines << model.line(row);
    }
    return lines;
}

// The level pictures from the LgItems strip; the paint test expects five, for levels 1 to 5.
QList<QPixmap> levelImages() {
    QList<QPixmap> images;
    const QImage strip(pictures::path(QStringLiteral("LgItems")));
    for (const QImage& image : pictures::sliceStrip(strip, 16, pictures::kFuchsia)) {
        images << QPixmap::fromImage(image);
    }
    return images;
}

}  // namespace

class TestLogViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void rowLook_data();
    void rowLook();
    void paintsLevelColourAndImage_data();
    void paintsLevelColourAndImage();
    void splitsLinesLikeTheFileReadsBack_data();
    void splitsLinesLikeTheFileReadsBack();
    void lineEndsSplitBetweenPieces();
    void indexerKeepsTheLastLines();
    void fileChangedUnderTheViewer();
    void appendedTextAddsTheLinesTheFileGains();
    void badBytesOpenAndPaint();
    void millionLines();
    void hugeFileShowsItsEnd();

    void layoutFollowsTheWindow();
    void opensOnlyOnExistingFileAndOnlyOnce();
    void closingOrDestroyingClearsTheReference();
    void writerFeedsTheOpenViewerLive();
    void clearEmptiesListAndFile();
    void clearThatFailsKeepsTheListAndSaysSo();
    void specialFileIsNotShown();
    void viewerGoesWithTheApplication();
    void placedBesideADialog_data();
    void placedBesideADialog();

private:
    QTemporaryDir m_dir;
    QString m_logFile;
    // Recreated in cleanup, so each test starts with no boxes recorded.
    std::unique_ptr<test::TestServices> m_fakes = std::make_unique<test::TestServices>();
    // The open viewer, as the main window keeps it.
    QPointer<log::TLogViewer> LogViewer;
};

void TestLogViewer::initTestCase() {
    // Failures are told in a box even without a display; the tests record the boxes.
    qputenv("KORVANEL_MESSAGE_BOXES", "stderr");
    std::setlocale(LC_ALL, "C.UTF-8");
    QVERIFY(m_dir.isValid());
    m_logFile = m_dir.filePath(QStringLiteral("korvanel.log"));
}

// Deleting through the QPointer nulls it, and the check shows nothing else still holds the viewer.
// Each test also gets fresh fakes and no log file.
void TestLogViewer::cleanup() {
    delete LogViewer.data();
    QVERIFY(LogViewer.isNull());
    m_fakes = std::make_unique<test::TestServices>();
    QFile::remove(m_logFile);
}

// The first character is always dropped from the text. A digit 1 to 5 gives that level's colour
// and picture index level − 1. A 0 or a non-digit gives white and no picture. Digits 6 to 9 keep
// the list's colour but still give index level − 1.
void TestLogViewer::rowLook_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("level");
    QTest::addColumn<std::optional<QColor>>("background");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("text");
    const auto colour = [](int r, int g, int b) { return std::optional<QColor>(QColor(r, g, b)); };
    const std::optional<QColor> keep;
    QTest::newRow("level 1") << "1[a - b] Программа запущена" << 1 << colour(140, 197, 221) << 0
                             << "[a - b] Программа запущена";
    QTest::newRow("level 2") << "2x" << 2 << colour(191, 234, 234) << 1 << "x";
    QTest::newRow("level 3") << "3[d - t] Ждем звонка" << 3 << colour(255, 255, 180) << 2
                             << "[d - t] Ждем звонка";
    QTest::newRow("level 4") << "4x" << 4 << colour(170, 255, 170) << 3 << "x";
    QTest::newRow("level 5") << "5x" << 5 << colour(255, 180, 160) << 4 << "x";
    QTest::newRow("digit 0") << "0x" << 0 << colour(255, 255, 255) << -1 << "x";
    QTest::newRow("letter is dropped") << "Привет" << 0 << colour(255, 255, 255) << -1 << "ривет";
    QTest::newRow("empty line") << "" << 0 << colour(255, 255, 255) << -1 << "";
    QTest::newRow("level 6 keeps the list's colour") << "6x" << 6 << keep << 5 << "x";
    // A lone 9 gives index 8 and empty text, though there are only five pictures.
    QTest::newRow("level 9") << "9" << 9 << keep << 8 << "";
    // Only ASCII digits count as levels.
    QTest::newRow("other script's digit is no level")
        << "٣x" << 0 << colour(255, 255, 255) << -1 << "x";
}

void TestLogViewer::rowLook() {
    QFETCH(QString, line);
    QFETCH(int, level);
    QFETCH(std::optional<QColor>, background);
    QFETCH(int, image);
    QFETCH(QString, text);
    const log::LogRowLook look = log::logRowLook(line);
    QCOMPARE(look.level, level);
    QCOMPARE(look.background, background);
    QCOMPARE(look.image, image);
    QCOMPARE(look.text, text);
}

void TestLogViewer::paintsLevelColourAndImage_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("background");  // invalid: the palette's own
    QTest::addColumn<int>("image");
    QTest::newRow("1") << "1[x] start" << false << QColor(140, 197, 221) << 0;
    QTest::newRow("2") << "2[x] info" << false << QColor(191, 234, 234) << 1;
    QTest::newRow("3") << "3[x] ready" << false << QColor(255, 255, 180) << 2;
    QTest::newRow("4") << "4[x] call" << false << QColor(170, 255, 170) << 3;
    QTest::newRow("5") << "5[x] error" << false << QColor(255, 180, 160) << 4;
    // Selection does not hide a level's colour.
    QTest::newRow("3 selected keeps its colour") << "3x" << true << QColor(255, 255, 180) << 2;
    QTest::newRow("letter") << "Zx" << false << QColor(255, 255, 255) << -1;
    // An empty line stays white even when selected.
    QTest::newRow("empty") << "" << true << QColor(255, 255, 255) << -1;
    // Above level 5 the row uses the palette: Base, or Highlight when selected.
    QTest::newRow("7") << "7x" << false << QColor() << -1;
    QTest::newRow("7 selected") << "7x" << true << QColor() << -1;
}

void TestLogViewer::paintsLevelColourAndImage() {
    QFETCH(QString, line);
    QFETCH(bool, selected);
    QFETCH(QColor, background);
    QFETCH(int, image);

    const QList<QPixmap> images = levelImages();
    QCOMPARE(images.size(), 5);
    log::TLogRowDelegate delegate;
    delegate.setImages(images);

    // Base and Highlight get distinct colours, so a palette-painted row can be told apart.
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(10, 20, 30));
    palette.setColor(QPalette::Highlight, QColor(40, 50, 60));
    QStyleOptionViewItem option;
    // The row starts at y 20. The checks at y 21 and 39 inside, and at 19 and 40 outside, mean
    // kItemHeight is 20.
    option.rect = QRect(0, 20, 300, log::TLogRowDelegate::kItemHeight);
    option.palette = palette;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected) {
        option.state |= QStyle::State_Selected;
    }
    // Black shows any pixel the delegate did not paint.
    QImage canvas(300, 60, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    delegate.ListBox1DrawItem(&painter, option, line);
    painter.end();

    const QColor expected =
        background.isValid() ? background : (selected ? QColor(40, 50, 60) : QColor(10, 20, 30));
    QCOMPARE(canvas.pixelColor(1, 21), expected);
    QCOMPARE(canvas.pixelColor(299, 39), expected);
    QCOMPARE(canvas.pixelColor(1, 19), QColor(Qt::black));  // nothing outside the row
    QCOMPARE(canvas.pixelColor(1, 40), QColor(Qt::black));

    // The image stands at (left + 5, top + 2); without one that place is plain background.
    const QImage cell = image >= 0 ? images.at(image).toImage() : QImage();
    int compared = 0;
    // Each opaque pixel of the picture must be painted as it is; transparent pixels show the row's
    // background.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QColor painted = canvas.pixelColor(5 + x, 22 + y);
            if (cell.isNull()) {
                QCOMPARE(painted, expected);
            } else if (qAlpha(cell.pixel(x, y)) == 255) {
                QCOMPARE(painted, QColor(cell.pixel(x, y)));
                ++compared;
            } else {
                QCOMPARE(painted, expected);
            }
        }
    }
    // More than 40 opaque pixels compared, so a blank picture cannot pass.
    QVERIFY(cell.isNull() || compared > 40);
}

void TestLogViewer::splitsLinesLikeTheFileReadsBack_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // CR LF, LF and a lone CR each end a line. A final end adds no empty line after it.
    QTest::newRow("three endings") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("last end adds no line") << QByteArray("a\r\n") << QStringList{"a"};
    QTest::newRow("run's empty last line")
        << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    QTest::newRow("lone end") << QByteArray("\n") << QStringList{""};
    // The first CR ends "a" and the CR LF after it ends an empty line.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
    // LF then CR is two ends, not one.
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
}

void TestLogViewer::splitsLinesLikeTheFileReadsBack() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    log::LogLinesModel model;
    model.loadBytes(bytes);
    QCOMPARE(allLines(model), lines);
}

void TestLogViewer::lineEndsSplitBetweenPieces() {
    // Every cut of the text into two pieces, and byte by byte, finds the same starts.
    const QByteArray bytes("a\r\nbc\r\rd\n\r\n\re\r");
    log::LineIndexer inOnePiece;
    inOnePiece.feed(bytes.constData(), bytes.size());
    const std::vector<quint32> whole = inOnePiece.finish();
    // Line starts in "a\r\nbc\r\rd\n\r\n\re\r" (14 bytes): "a" at 0, "bc" at 3, an empty line at
    // 6, "d" at 7, empty lines at 9 and 11, "e" at 12. The final CR adds no start.
    QCOMPARE(whole, (std::vector<quint32>{0, 3, 6, 7, 9, 11, 12}));
    // Cuts include 0 and the full length, and the cut between bytes 1 and 2 splits a CR LF that
    // must still count once.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        log::LineIndexer indexer;
        indexer.feed(bytes.constData(), cut);
        indexer.feed(bytes.constData() + cut, bytes.size() - cut);
        QCOMPARE(indexer.finish(), whole);
    }
    log::LineIndexer byteByByte;
    for (char c : bytes) {
        byteByByte.feed(&c, 1);
    }
    QCOMPARE(byteByByte.finish(), whole);
}

void TestLogViewer::indexerKeepsTheLastLines() {
    QByteArray bytes;
    for (int i = 0; i < 100; ++i) {
        bytes += "x\n";
    }
    // Keeps only the last 7 starts. 100 lines of "x\n" start at 0, 2, … 198, so 186 to 198 remain.
    // Feeding 5 bytes at a time cuts through lines.
    log::LineIndexer indexer(7);
    for (int i = 0; i < bytes.size(); i += 5) {
        indexer.feed(bytes.constData() + i, std::min<qsizetype>(5, bytes.size() - i));
    }
    QCOMPARE(indexer.finish(), (std::vector<quint32>{186, 188, 190, 192, 194, 196, 198}));
}

void TestLogViewer::fileChangedUnderTheViewer() {
    writeFile(m_logFile, "1first\r\n2second\r\n3third\r\n");
    log::LogWriter writer(m_fakes->services());
    QVERIFY(log::openLogViewer(m_logFile, writer, LogViewer));
    const log::LogLinesModel& model = *LogViewer->model();
    QCOMPARE(model.rowCount(), 3);
    // The model had three rows. It now returns what the file holds: row 0 is the four bytes left,
    // row 2 an empty string, and painting still works.
    writeFile(m_logFile, "1fir");  // cut short by someone else
    QCOMPARE(model.line(0), QStringLiteral("1fir"));
    QCOMPARE(model.line(2), QString());
    QVERIFY(!LogViewer->grab().isNull());
    // Once the file is removed, row 0 keeps the last text read.
    QVERIFY(QFile::remove(m_logFile));  // and removed
    QCOMPARE(model.line(0), QStringLiteral("1fir"));
    QVERIFY(!LogViewer->grab().isNull());
}

void TestLogViewer::appendedTextAddsTheLinesTheFileGains() {
    log::LogLinesModel model;
    model.loadBytes("1a\r\n");
    model.appendText(QStringLiteral("2b"));
    model.appendText(QStringLiteral("1[x] Программа выгружена\r\n"));
    model.appendText(QStringLiteral("2c\nd"));
    // Each appendText starts a new row, unlike loadBytes. A line end inside the text splits it
    // further, and an end at its close leaves an empty row.
    QCOMPARE(allLines(model), (QStringList{"1a", "2b", "1[x] Программа выгружена", "", "2c", "d"}));
    QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), QStringLiteral("2b"));
    // DisplayRole gives the raw line with its level digit; no decoration is offered.
    QVERIFY(!model.data(model.index(1), Qt::DecorationRole).isValid());
    // Rows out of range give a null string.
    QVERIFY(model.line(6).isNull());
    QVERIFY(model.line(-1).isNull());
}

void TestLogViewer::badBytesOpenAndPaint() {
    QByteArray bytes("3ok\r\n");
    bytes += QByteArray("5bad \xff\xfe\xc3 utf\r\n");
    bytes += QByteArray("2nul\0in\0line\r\n", 14);
    // One line of 1 MiB after its level digit.
    bytes += '4' + QByteArray(1 << 20, 'x') + "\r\n";  // a line of a mebibyte
    bytes += QByteArray("\0\0\0\n", 4);
    bytes += "\r\r\r";
    bytes += "1last without end";
    writeFile(m_logFile, bytes);

    log::LogWriter writer(m_fakes->services());
    QVERIFY(log::openLogViewer(m_logFile, writer, LogViewer));
    const log::LogLinesModel& model = *LogViewer->model();
    // Nine rows: the five ended lines, three empty lines from the three CRs, and the unended last
    // line.
    QCOMPARE(model.rowCount(), 9);
    QCOMPARE(model.line(0), QStringLiteral("3ok"));
    QVERIFY(model.line(1).contains(QChar::ReplacementCharacter));
    QCOMPARE(model.line(2), QString::fromUtf8("2nul\0in\0line", 12));
    // The long line is cut to kMaxShownBytes characters.
    QCOMPARE(model.line(3).size(), log::LogLinesModel::kMaxShownBytes);
    // NUL bytes stay as three NUL characters.
    QCOMPARE(model.line(4), QString(3, QChar(0)));
    QCOMPARE(model.line(8), QStringLiteral("1last without end"));
    // Every row painted, the long one included.
    LogViewer->ListBox1->scrollToBottom();
    QVERIFY(!LogViewer->grab().isNull());
    LogViewer->ListBox1->scrollToTop();
    QVERIFY(!LogViewer->grab().isNull());
}

void TestLogViewer::millionLines() {
    QByteArray bytes;
    // Room for the whole text: about 16 MiB.
    bytes.reserve(16 << 20);
    for (int i = 0; i < 1000000; ++i) {
        bytes += "2[01.01.2026 - 00:00:00] line ";
        bytes += QByteArray::number(i);
        bytes += "\r\n";
    }
    writeFile(m_logFile, bytes);
    log::LogWriter writer(m_fakes->services());
    QVERIFY(log::openLogViewer(m_logFile, writer, LogViewer));
    const log::LogLinesModel& model = *LogViewer->model();
    QCOMPARE(model.rowCount(), 1000000);
    QCOMPARE(model.line(999999), QStringLiteral("2[01.01.2026 - 00:00:00] line 999999"));
    LogViewer->ListBox1->scrollToBottom();
    QVERIFY(!LogViewer->grab().isNull());
}

void TestLogViewer::hugeFileShowsItsEnd() {
    // The lines take 8, 9, 8 and 9 bytes, 34 in all, so a limit of n reads from offset 34 − n. A
    // limit of 17 starts exactly at "3third" and 18 starts on the LF before it. A partial line at
    // the start of what is read is dropped.
    writeFile(m_logFile, "1first\r\n2second\r\n3third\r\n4fourth\r\n");
    log::LogLinesModel model;
    const QStringList lastTwo{"3third", "4fourth"};
    const QStringList last{"4fourth"};
    model.loadFile(m_logFile, 17);  // the cut lands right on the start of "3third"
    QCOMPARE(allLines(model), lastTwo);
    model.loadFile(m_logFile, 18);  // ... between the CR and the LF before it
    QCOMPARE(allLines(model), lastTwo);
    model.loadFile(m_logFile, 20);  // ... inside "2second"
    QCOMPARE(allLines(model), lastTwo);
    model.loadFile(m_logFile, 12);  // ... inside "3third"
    QCOMPARE(allLines(model), last);
    model.loadFile(m_logFile, 10);  // ... on the LF that ends it
    QCOMPARE(allLines(model), last);
    model.loadFile(m_logFile, 34);  // the whole file
    QCOMPARE(model.rowCount(), 4);
    // A missing file gives no rows.
    model.loadFile(m_dir.filePath(QStringLiteral("missing.log")));
    QCOMPARE(model.rowCount(), 0);
}

void TestLogViewer::layoutFollowsTheWindow() {
    writeFile(m_logFile, "1x\r\n");
    log::LogWriter writer(m_fakes->services());
    log::TLogViewer* viewer = log::openLogViewer(m_logFile, writer, LogViewer);
    QVERIFY(viewer);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Журнал событий"));
    QVERIFY(viewer->windowFlags() & Qt::WindowStaysOnTopHint);
    // At 500 × 400 the margins hold: the list stays 3 px from the left, 4 px from the right and 36
    // px from the bottom. The button stays 87 × 25, its right edge lined up with the list's and
    // its top 6 px below it.
    QCOMPARE(viewer->ListBox1->geometry(), QRect(3, 4, 366, 193));
    QCOMPARE(viewer->Button1->geometry(), QRect(282, 203, 87, 25));
    QCOMPARE(viewer->Button1->Caption(), QStringLiteral("Очистить"));
    QCOMPARE(viewer->ListBox1->sizeHintForRow(0), log::TLogRowDelegate::kItemHeight);
    viewer->resize(500, 400);
    QCOMPARE(viewer->ListBox1->geometry(), QRect(3, 4, 493, 360));
    QCOMPARE(viewer->Button1->geometry(), QRect(409, 370, 87, 25));
    QCOMPARE(viewer->minimumSize(), log::TLogViewer::kMinimumClientSize);
}

void TestLogViewer::opensOnlyOnExistingFileAndOnlyOnce() {
    log::LogWriter writer(m_fakes->services());
    // With no file, nothing opens and the reference stays null.
    QVERIFY(!log::openLogViewer(m_logFile, writer, LogViewer));  // no file yet
    QVERIFY(LogViewer.isNull());

    writeFile(m_logFile, "1a\r\n");
    log::TLogViewer* first = log::openLogViewer(m_logFile, writer, LogViewer);
    QVERIFY(first);
    QCOMPARE(LogViewer.data(), first);
    QVERIFY(first->isVisible());
    // A second open while one is showing returns null and keeps the same viewer.
    QVERIFY(!log::openLogViewer(m_logFile, writer, LogViewer));
    QCOMPARE(LogViewer.data(), first);
    QCOMPARE(first->model()->rowCount(), 1);
}

void TestLogViewer::closingOrDestroyingClearsTheReference() {
    writeFile(m_logFile, "1a\r\n");
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(m_logFile);
    QPointer<log::TLogViewer> first = log::openLogViewer(m_logFile, writer, LogViewer);
    QVERIFY(first);
    QVERIFY(first->close());
    // Closed, it goes by itself, and the reference with it.
    QVERIFY(test::waitFor([&] { return first.isNull(); }));
    QVERIFY(LogViewer.isNull());
    // Nor does a closed viewer that is still going count as open.
    first = log::openLogViewer(m_logFile, writer, LogViewer);
    QVERIFY(first && first->close());
    // Opening right after a close gives a new viewer, even though the closed one still exists.
    QPointer<log::TLogViewer> again = log::openLogViewer(m_logFile, writer, LogViewer);
    QVERIFY(again && again != first);
    QVERIFY(test::waitFor([&] { return first.isNull(); }));
    delete again.data();

    // A fresh viewer reads the file as it is now.
    writer.write(QStringLiteral("b"), 2);
    QPointer<log::TLogViewer> second = log::openLogViewer(m_logFile, writer, LogViewer);
    QVERIFY(second);
    QCOMPARE(second->model()->rowCount(), 2);

    delete second.data();
    QVERIFY(LogViewer.isNull());
    writer.write(QStringLiteral("after"), 2);  // no viewer to feed; nothing breaks
    // Three line ends: "1a", "b" and "after". The writer adds CR LF to each line it writes.
    QCOMPARE(test::readFile(m_logFile).count("\r\n"), 3);
}

void TestLogViewer::writerFeedsTheOpenViewerLive() {
    writeFile(m_logFile, "1a\r\n");
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(m_logFile);
    QVERIFY(log::openLogViewer(m_logFile, writer, LogViewer));
    const log::LogLinesModel& model = *LogViewer->model();
    // A written line reaches the open list at once: its level digit, a bracketed part, then the
    // text.
    writer.write(QStringLiteral("Ошибка порта: COM1"), 5);
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.line(1).startsWith(QLatin1Char('5')));
    QVERIFY(model.line(1).endsWith(QStringLiteral("] Ошибка порта: COM1")));
    writer.write(QStringLiteral("Программа выгружена\r\n"), 1);
    // The text's own CR LF plus the writer's line end leave an empty fourth row; rereading the
    // file gives the same rows.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.line(3), QString());
    // The list shows what the file now holds.
    log::LogLinesModel reread;
    reread.loadFile(m_logFile);
    QCOMPARE(allLines(reread), allLines(model));
}

void TestLogViewer::clearEmptiesListAndFile() {
    writeFile(m_logFile, "1a\r\n2b\r\n");
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(m_logFile);
    QVERIFY(log::openLogViewer(m_logFile, writer, LogViewer));
    // Clear empties the list and cuts the file to 0 bytes. The next write is then the only row,
    // and the file's only line matches it.
    QTest::mouseClick(LogViewer->Button1, Qt::LeftButton);
    QCOMPARE(LogViewer->model()->rowCount(), 0);
    QCOMPARE(QFileInfo(m_logFile).size(), 0);
    writer.write(QStringLiteral("new"), 3);
    QCOMPARE(LogViewer->model()->rowCount(), 1);
    const QByteArray file = test::readFile(m_logFile);
    QCOMPARE(file.count("\r\n"), 1);
    QCOMPARE(QString::fromUtf8(file.chopped(2)), LogViewer->model()->line(0));
}

void TestLogViewer::clearThatFailsKeepsTheListAndSaysSo() {
    auto* boxes = &m_fakes->boxes;
    writeFile(m_logFile, "1a\r\n2b\r\n");
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(m_logFile);
    QVERIFY(log::openLogViewer(m_logFile, writer, LogViewer));
    {
        // The file stays read-only for this block; the test is skipped where that cannot be done.
        test::ReadOnlyFile readOnly(m_logFile);
        if (!readOnly.isActive()) {
            QSKIP("cannot make a file read-only here");
        }
        QTest::mouseClick(LogViewer->Button1, Qt::LeftButton);
    }
    // One box, naming the file and owned by the viewer. The list and the file's bytes are
    // unchanged.
    QCOMPARE(boxes->shown.size(), size_t(1));
    QVERIFY(boxes->shown.front().text.contains(m_logFile));
    QCOMPARE(boxes->shown.front().owner, LogViewer.data());
    QCOMPARE(LogViewer->model()->rowCount(), 2);
    QCOMPARE(test::readFile(m_logFile), QByteArray("1a\r\n2b\r\n"));
}

void TestLogViewer::specialFileIsNotShown() {
    // A FIFO under the log's name would block the viewer's read.
    QVERIFY(QFile::remove(m_logFile) || !QFile::exists(m_logFile));
    // mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(m_logFile).constData(), 0600), 0);
    log::LogWriter writer(m_fakes->services());
    // The viewer refuses a FIFO, and loadFile reads no rows from it.
    QVERIFY(!log::openLogViewer(m_logFile, writer, LogViewer));
    log::LogLinesModel model;
    model.loadFile(m_logFile);
    QCOMPARE(model.rowCount(), 0);
    // Removes the FIFO so the next test finds no special file.
    QVERIFY(QFile::remove(m_logFile));
}

void TestLogViewer::viewerGoesWithTheApplication() {
    writeFile(m_logFile, "1a\r\n");
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(m_logFile);
    QVERIFY(log::openLogViewer(m_logFile, writer, LogViewer));
    // The program ends with the viewer open; its last line comes after the event loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(LogViewer.isNull());
    writer.write(QStringLiteral("Программа выгружена\r\n"), 1);
    // Writing after the loop still works: "1a", then the text's own CR LF and the writer's, make
    // three.
    QCOMPARE(test::readFile(m_logFile).count("\r\n"), 3);
}

void TestLogViewer::placedBesideADialog_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("dialog");
    QTest::addColumn<QRect>("keepClear");  // what must stay visible: the dialog's buttons
    // The settings dialog centred, its buttons in its right column.
    QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1080) << QRect(760, 414, 400, 252)
                                 << QRect(760, 414, 400, 252);
    // The buttons are a 110 × 74 block at offset (285, 172) inside the 400 × 252 dialog.
    QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 768) << QRect(312, 258, 400, 252)
                                << QRect(312 + 285, 258 + 172, 110, 74);
    // The usable screen starts at y 24, below the panel.
    QTest::newRow("800 x 600, a panel on top")
        << QRect(0, 24, 800, 576) << QRect(200, 174, 400, 252)
        << QRect(200 + 285, 174 + 172, 110, 74);
}

void TestLogViewer::placedBesideADialog() {
    QFETCH(QRect, screen);
    QFETCH(QRect, dialog);
    QFETCH(QRect, keepClear);
    // Viewer size 381 × 260, so "room" means a screen at least 400 + 2 × 381 = 1162 px wide; only
    // the 1920 row has it.
    const QSize viewer(381, 260);
    const QRect placed(log::placeBeside(dialog, keepClear, viewer, screen), viewer);
    // The viewer is wholly on screen and never over the dialog's buttons.
    QVERIFY(screen.contains(placed));
    QVERIFY(!placed.intersects(keepClear));
    // Where there is room, none of the dialog is covered.
    if (screen.width() >= dialog.width() + 2 * viewer.width()) {
        QVERIFY(!placed.intersects(dialog));
    }
}

QTEST_MAIN(TestLogViewer)
#include "tst_logviewer.moc"
