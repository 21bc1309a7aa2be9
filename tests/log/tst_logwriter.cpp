// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/logwriter.h"
#include "platform/messageboxes.h"
#include "testservices.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <clocale>

using namespace korvanel;

namespace {

// 25 September 2005, 14:03:07 local time.
std::time_t exampleMoment() {
    std::tm when{};
    // mktime reads these fields as local time; tm_year counts from 1900 and tm_mon from 0, so 8 is
    // September.
    when.tm_year = 2005 - 1900;
    when.tm_mon = 8;
    when.tm_mday = 25;
    when.tm_hour = 14;
    when.tm_min = 3;
    when.tm_sec = 7;
    // With -1, mktime decides whether summer time applies, so the expected 14:03:07 comes back in
    // any time zone.
    when.tm_isdst = -1;
    return std::mktime(&when);
}

// A small file system of its own, so that a full disk is real. Needs the right to mount
// (root here); isMounted() is false where that is not allowed.
class SmallFileSystem {
public:
    // Mounts a tmpfs over the folder. If the mount fails (no right to mount), m_mounted stays
    // false and the folder stays a plain folder on the disk it was on.
    explicit SmallFileSystem(const QString& folder, int kibibytes)
        : m_folder(QFile::encodeName(folder)) {
        // For 64 kibibytes the option reads "size=64k", which is the tmpfs size limit.
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k";
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem() {
        // Only a mount that succeeded is undone. MNT_DETACH takes it out of the tree at once, even
        // while something still holds it busy.
        if (m_mounted) {
            ::umount2(m_folder.constData(), MNT_DETACH);
        }
    }
    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// Fills the file system that holds the folder until not even a byte more fits.
void fill(const QString& folder) {
    // QVERIFY returns from this void function on failure, so a filler that cannot be opened leaves
    // the file system unfilled and the test fails.
    QFile filler(folder + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // Whole 4096-byte blocks go first, while each one is taken whole and flushed. The byte loop
    // then uses up the last part of a block, so not even one more byte fits.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    while (filler.write("f", 1) == 1 && filler.flush()) {
    }
}

}  // namespace

class TestLogWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void russianLineFormat();
    void otherLocaleKeepsTheFrame();
    void createsAppendsAndEndsLinesWithCrLf();
    void loggingOffWritesNothingButFeedsNoViewer();
    void unwritableFileLosesTheLineOnly();
    void failureIsToldOnceUntilWritingWorksAgain();
    void specialFileIsNeverOpened();
    void fullDiskLeavesOnlyWholeLines();
    void removeAndClearOnlyTouchTheLogFile();

private:
    // Built anew in init() before each test function, so no fake clock or recorded box carries
    // over from one test to the next.
    std::unique_ptr<test::TestServices> m_fakes;
};

void TestLogWriter::initTestCase() {
    // Failures are told in a box even without a display; the tests record the boxes.
    qputenv("KORVANEL_MESSAGE_BOXES", "stderr");
}

void TestLogWriter::init() {
    m_fakes = std::make_unique<test::TestServices>();
}

void TestLogWriter::russianLineFormat() {
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
        QSKIP("ru_RU.UTF-8 locale not installed");
    }
    QTemporaryDir dir;
    // A fixed wall time on the manual clock makes the bracketed timestamp known in advance.
    m_fakes->useManualClock().setWallTime(exampleMoment());
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    writer.write(QStringLiteral("Ждем звонка"), 3);
    // Going back to the C locale before comparing means a failed comparison, which returns at
    // once, still leaves the C locale for the tests after it.
    std::setlocale(LC_ALL, "C");
    QCOMPARE(QString::fromUtf8(test::readFile(writer.fileName())),
             QStringLiteral("3[25.09.2005 - 14:03:07] Ждем звонка\r\n"));
}

// In the C locale the frame is the same: level, then "[date - time]", the text and CRLF. Only the
// date's form changes, here month/day/two-digit year: 5[09/25/05 - 14:03:07].
void TestLogWriter::otherLocaleKeepsTheFrame() {
    std::setlocale(LC_ALL, "C");
    QTemporaryDir dir;
    m_fakes->useManualClock().setWallTime(exampleMoment());
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    writer.write(QStringLiteral("x"), 5);
    QCOMPARE(test::readFile(writer.fileName()), QByteArray("5[09/25/05 - 14:03:07] x\r\n"));
}

void TestLogWriter::createsAppendsAndEndsLinesWithCrLf() {
    QTemporaryDir dir;
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    QStringList viewer;
    writer.setViewerSink([&viewer](const QString& line) { viewer << line; });
    QVERIFY(!QFile::exists(writer.fileName()));
    writer.write(QStringLiteral("Программа запущена (Windows Unknown)"), 1);
    // A text that already ends in CRLF still gets its own line end. Split on LF, the file gives
    // "1[…]\r", "1[…]\r", "\r" and the empty piece after the last LF, which makes 4.
    writer.write(QStringLiteral("Программа выгружена\r\n"), 1);
    const QByteArray text = test::readFile(writer.fileName());
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 4);  // two lines, the empty line, and nothing after the last LF
    QVERIFY(lines[0].startsWith("1["));
    QVERIFY(lines[0].endsWith("] Программа запущена (Windows Unknown)\r"));
    QVERIFY(lines[1].endsWith("] Программа выгружена\r"));
    QCOMPARE(lines[2], QByteArray("\r"));
    QVERIFY(text.endsWith("Программа выгружена\r\n\r\n"));
    // The viewer gets each written line once, without the line end that the file gets.
    QCOMPARE(viewer.size(), 2);
    QVERIFY(!viewer[0].endsWith(QLatin1Char('\n')));
}

void TestLogWriter::loggingOffWritesNothingButFeedsNoViewer() {
    QTemporaryDir dir;
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    QStringList viewer;
    writer.setViewerSink([&viewer](const QString& line) { viewer << line; });
    // With logging off, neither the file nor the viewer receives the line.
    writer.setLogging(false);
    writer.write(QStringLiteral("Ждем звонка"), 3);
    QVERIFY(!QFile::exists(writer.fileName()));
    QVERIFY(viewer.isEmpty());
}

void TestLogWriter::unwritableFileLosesTheLineOnly() {
    QTemporaryDir dir;
    log::LogWriter writer(m_fakes->services());
    // The missing folder makes the open fail. The file loses the line, but the viewer still gets
    // it.
    writer.setFileName(dir.filePath(QStringLiteral("missing-folder/k.log")));
    QStringList viewer;
    writer.setViewerSink([&viewer](const QString& line) { viewer << line; });
    writer.write(QStringLiteral("Порт освобожден"), 2);
    QVERIFY(!QFile::exists(writer.fileName()));
    QCOMPARE(viewer.size(), 1);
}

void TestLogWriter::failureIsToldOnceUntilWritingWorksAgain() {
    auto* boxes = &m_fakes->boxes;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("later"));
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(folder + QStringLiteral("/k.log"));
    // Three failing writes in a row: the writer is marked failing and a single error box names the
    // file.
    for (int i = 0; i < 3; ++i) {
        writer.write(QStringLiteral("lost"), 2);
    }
    QVERIFY(writer.failing());
    QCOMPARE(boxes->shown.size(), size_t(1));
    QVERIFY(boxes->shown.front().text.contains(writer.fileName()));
    QCOMPARE(boxes->shown.front().icon, platform::BoxIcon::Error);

    // Once the folder exists the next write succeeds, which clears the failing state without
    // another box.
    QVERIFY(QDir().mkpath(folder));
    writer.write(QStringLiteral("back"), 2);
    QVERIFY(!writer.failing());
    QCOMPARE(boxes->shown.size(), size_t(1));
    // Writing fails again, and the two failures after that bring exactly one new box: two in all.
    QVERIFY(QDir(folder).removeRecursively());
    writer.write(QStringLiteral("lost again"), 2);
    writer.write(QStringLiteral("lost again"), 2);
    QCOMPARE(boxes->shown.size(), size_t(2));
}

void TestLogWriter::specialFileIsNeverOpened() {
    // A FIFO nobody reads would block an open for writing.
    auto* boxes = &m_fakes->boxes;
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("k.log"));
    // mkfifo returns 0 on success, and 0600 lets only the owner read and write.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(fifo);
    QStringList viewer;
    writer.setViewerSink([&viewer](const QString& line) { viewer << line; });
    writer.write(QStringLiteral("Ждем звонка"), 3);
    QVERIFY(writer.failing());
    QCOMPARE(boxes->shown.size(), size_t(1));
    QCOMPARE(viewer.size(), 1);
    QString error;
    // clear and removeFile both refuse the FIFO and leave it in place. The error text names its
    // path.
    QVERIFY(!writer.clear(&error));
    QVERIFY(error.contains(fifo));
    QVERIFY(!writer.removeFile());
    QVERIFY(QFileInfo(fifo).exists());
}

void TestLogWriter::fullDiskLeavesOnlyWholeLines() {
    auto* boxes = &m_fakes->boxes;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder));
    SmallFileSystem small(folder, 64);
    if (!small.isMounted()) {
        QSKIP(
            "cannot mount a small file system here (needs root); the platform test covers "
            "a short write");
    }
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(folder + QStringLiteral("/k.log"));
    // The first line is written before the fill, so the log exists and holds part of a block when
    // the disk runs full.
    writer.write(QStringLiteral("Программа запущена (Windows Unknown)"), 1);
    fill(folder);
    // The lines first fill what the log's last block has left; one of them then runs out
    // of room halfway, and none after it fits.
    bool failed = false;
    // failed gathers every step's state, so a failure at any of the 200 writes counts.
    for (int i = 0; i < 200; ++i) {
        writer.write(QStringLiteral("Открытие порта: /dev/serial/by-id/usb-%1").arg(i), 2);
        failed = failed || writer.failing();
    }
    QVERIFY(failed);
    // However many writes failed, only one box was shown.
    QCOMPARE(boxes->shown.size(), size_t(1));
    // Room again: the next line follows whole.
    QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
    writer.write(QStringLiteral("Порт освобожден"), 2);
    QVERIFY(!writer.failing());
    const QByteArray text = test::readFile(writer.fileName());
    QVERIFY(text.endsWith("] Порт освобожден\r\n"));
    // Split on CRLF, the text leaves an empty last piece, because it ends with a line end.
    QStringList lines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());  // nothing after the last line end
    // At least the first line and the last one are present. With fewer than 200, some loop lines
    // were dropped, since all 200 plus the other two would make 202.
    QVERIFY(lines.size() >= 2 && lines.size() < 200);
    // Each line must be whole: level 1 to 5, "[date - time]", then one of the three texts. A line
    // cut off by the full disk fails the match.
    static const QRegularExpression format(
        QStringLiteral("^[1-5]\\[[^\\]]+ - [^\\]]+\\] (Программа запущена \\(Windows Unknown\\)|"
                       "Открытие порта: /dev/serial/by-id/usb-\\d+|Порт освобожден)$"));
    for (const QString& line : lines) {
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    }
}

void TestLogWriter::removeAndClearOnlyTouchTheLogFile() {
    QTemporaryDir dir;
    log::LogWriter writer(m_fakes->services());
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    // Removing a log that does not exist counts as success.
    QVERIFY(writer.removeFile());  // nothing there yet
    writer.write(QStringLiteral("a"), 2);
    // Clearing an existing log empties it to zero bytes.
    QVERIFY(writer.clear());
    QCOMPARE(QFileInfo(writer.fileName()).size(), 0);
    QVERIFY(writer.removeFile());
    QVERIFY(!QFile::exists(writer.fileName()));
    QVERIFY(writer.clear());  // a missing log is created empty
    QVERIFY(QFile::exists(writer.fileName()));
    // A folder under the log's name stays.
    QVERIFY(QFile::remove(writer.fileName()));
    // A folder under the log's name is refused by both removeFile and clear, and it stays. The
    // clear error contains the word checked below.
    QVERIFY(QDir().mkdir(writer.fileName()));
    QVERIFY(!writer.removeFile());
    QString error;
    QVERIFY(!writer.clear(&error));
    QVERIFY(error.contains(QStringLiteral("папка")));
    QVERIFY(QFileInfo(writer.fileName()).isDir());
}

QTEST_GUILESS_MAIN(TestLogWriter)
#include "tst_logwriter.moc"
