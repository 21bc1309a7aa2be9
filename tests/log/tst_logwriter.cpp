#include "log/logwriter.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using namespace korvanel;

namespace {

// 25 September 2005, 14:03:07 local time.
std::time_t exampleMoment() {
    std::tm when{};
    when.tm_year = 2005 - 1900;
    when.tm_mon = 8;
    when.tm_mday = 25;
    when.tm_hour = 14;
    when.tm_min = 3;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    return std::mktime(&when);
}

}  // namespace

class TestLogWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void russianLineFormat();
    void otherLocaleKeepsTheFrame();
    void createsAppendsAndEndsLinesWithCrLf();
    void loggingOffWritesNothingButFeedsNoViewer();
    void unwritableFileLosesTheLineOnly();
};

void TestLogWriter::russianLineFormat() {
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
        QSKIP("ru_RU.UTF-8 locale not installed");
    }
    QTemporaryDir dir;
    log::LogWriter writer;
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    writer.setClock(exampleMoment);
    writer.write(QStringLiteral("Ждем звонка"), 3);
    std::setlocale(LC_ALL, "C");
    QCOMPARE(QString::fromUtf8(test::readFile(writer.fileName())),
             QStringLiteral("3[25.09.2005 - 14:03:07] Ждем звонка\r\n"));
}

void TestLogWriter::otherLocaleKeepsTheFrame() {
    std::setlocale(LC_ALL, "C");
    QTemporaryDir dir;
    log::LogWriter writer;
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    writer.setClock(exampleMoment);
    writer.write(QStringLiteral("x"), 5);
    QCOMPARE(test::readFile(writer.fileName()), QByteArray("5[09/25/05 - 14:03:07] x\r\n"));
}

void TestLogWriter::createsAppendsAndEndsLinesWithCrLf() {
    QTemporaryDir dir;
    log::LogWriter writer;
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    QStringList viewer;
    writer.setViewerSink([&viewer](const QString& line) { viewer << line; });
    QVERIFY(!QFile::exists(writer.fileName()));
    writer.write(QStringLiteral("Программа запущена (Windows Unknown)"), 1);
    writer.write(QStringLiteral("Программа выгружена\r\n"), 1);
    const QByteArray text = test::readFile(writer.fileName());
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 4);  // two lines, the empty line, and nothing after the last LF
    QVERIFY(lines[0].startsWith("1["));
    QVERIFY(lines[0].endsWith("] Программа запущена (Windows Unknown)\r"));
    QVERIFY(lines[1].endsWith("] Программа выгружена\r"));
    QCOMPARE(lines[2], QByteArray("\r"));
    QVERIFY(text.endsWith("Программа выгружена\r\n\r\n"));
    QCOMPARE(viewer.size(), 2);
    QVERIFY(!viewer[0].endsWith(QLatin1Char('\n')));
}

void TestLogWriter::loggingOffWritesNothingButFeedsNoViewer() {
    QTemporaryDir dir;
    log::LogWriter writer;
    writer.setFileName(dir.filePath(QStringLiteral("k.log")));
    QStringList viewer;
    writer.setViewerSink([&viewer](const QString& line) { viewer << line; });
    writer.setLogging(false);
    writer.write(QStringLiteral("Ждем звонка"), 3);
    QVERIFY(!QFile::exists(writer.fileName()));
    QVERIFY(viewer.isEmpty());
}

void TestLogWriter::unwritableFileLosesTheLineOnly() {
    QTemporaryDir dir;
    log::LogWriter writer;
    writer.setFileName(dir.filePath(QStringLiteral("missing-folder/k.log")));
    QStringList viewer;
    writer.setViewerSink([&viewer](const QString& line) { viewer << line; });
    writer.write(QStringLiteral("Порт освобожден"), 2);
    QVERIFY(!QFile::exists(writer.fileName()));
    QCOMPARE(viewer.size(), 1);
}

QTEST_GUILESS_MAIN(TestLogWriter)
#include "tst_logwriter.moc"
