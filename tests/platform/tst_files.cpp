// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"
#include "platform/serialbyid.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

using namespace korvanel;
using platform::FileRead;

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appendCutsBackAShortWrite_data();
    void appendCutsBackAShortWrite();
    void specialFilesAreNeverOpened();
    void readStopsAtItsBound();
    void replaceKeepsModeAndFollowsALink();
    void newFileNeverOverwrites();
    void serialPortsByIdAreDevicesInNaturalOrder();
};

void TestFiles::appendCutsBackAShortWrite_data() {
    QTest::addColumn<int>("firstPart");  // bytes the disk takes before it is full
    QTest::addColumn<int>("error");      // what the next write says; 0: it writes nothing
    QTest::newRow("half, then no space") << 10 << ENOSPC;
    QTest::newRow("one byte, then quota") << 1 << EDQUOT;
    QTest::newRow("all but one, then nothing") << 25 << 0;
    QTest::newRow("nothing at all") << -1 << ENOSPC;
}

void TestFiles::appendCutsBackAShortWrite() {
    QFETCH(int, firstPart);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.log"));
    const QByteArray before("1[01.01.26 - 10:00:00] first\r\n");
    QVERIFY(writeBytes(path, before));
    int calls = 0;
    const platform::WriteCall diskFills = [&](int fd, const void* data, size_t size) -> ssize_t {
        if (calls++ == 0 && firstPart >= 0) {
            return ::write(fd, data, std::min(size, size_t(firstPart)));
        }
        if (error == 0) {
            return 0;
        }
        errno = error;
        return -1;
    };
    const QByteArray line("2[01.01.26 - 10:00:01] Порт освобожден\r\n");
    QString reason;
    QVERIFY(!platform::appendWhole(path, line, &reason, diskFills));
    QCOMPARE(test::readFile(path), before);
    QCOMPARE(reason, platform::fileErrorText(error == 0 ? ENOSPC : error));
    // The next line joins no fragment.
    QVERIFY(platform::appendWhole(path, line));
    QCOMPARE(test::readFile(path), before + line);
}

void TestFiles::specialFilesAreNeverOpened() {
    // Each call returns at once: a FIFO that nobody opens from the other side would block
    // any open of it for reading or writing.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    for (const QString& path : {fifo, folder}) {
        QCOMPARE(platform::fileKind(path), platform::FileKind::Other);
        const FileRead read = platform::readRegularFile(path);
        QCOMPARE(read.status, FileRead::NotRegular);
        QVERIFY(!read.reason.isEmpty());
        QString reason;
        QVERIFY(!platform::openRegularFile(path, &reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(!platform::appendWhole(path, "x"));
        QVERIFY(!platform::truncateFile(path));
        QVERIFY(!platform::removeRegularFile(path));
        QVERIFY(!platform::replaceFile(path, "x", &reason));
        QVERIFY2(reason.startsWith(QStringLiteral("на месте файла находится")), qPrintable(reason));
    }
    QCOMPARE(platform::fileKind(fifo), platform::FileKind::Other);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("fifo"), QStringLiteral("folder")}));
    QCOMPARE(platform::readRegularFile(dir.filePath(QStringLiteral("none"))).status,
             FileRead::Missing);
    QCOMPARE(platform::readRegularFile(fifo + QStringLiteral("/below")).status, FileRead::Missing);
}

void TestFiles::readStopsAtItsBound() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(writeBytes(path, "0123456789"));
    FileRead read = platform::readRegularFile(path, 4);
    QCOMPARE(read.status, FileRead::Read);
    QCOMPARE(read.bytes, QByteArray("0123"));
    QVERIFY(read.cut);
    read = platform::readRegularFile(path, 10);
    QCOMPARE(read.bytes, QByteArray("0123456789"));
    QVERIFY(!read.cut);
    read = platform::readRegularFile(path);
    QCOMPARE(read.bytes, QByteArray("0123456789"));
}

void TestFiles::replaceKeepsModeAndFollowsALink() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.conf"));
    QVERIFY(writeBytes(target, "old"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString link = dir.filePath(QStringLiteral("link.conf"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(platform::replaceFile(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(test::readFile(target), QByteArray("new"));
    QCOMPARE(QFile::permissions(target) & 0x0FFF,
             QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    // A missing folder is made.
    QVERIFY(platform::replaceFile(dir.filePath(QStringLiteral("a/b/c.conf")), "made"));
    QCOMPARE(test::readFile(dir.filePath(QStringLiteral("a/b/c.conf"))), QByteArray("made"));
}

void TestFiles::newFileNeverOverwrites() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy"));
    QVERIFY(platform::createNewFile(path, "first"));
    QString reason;
    QVERIFY(!platform::createNewFile(path, "second", &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(test::readFile(path), QByteArray("first"));
}

void TestFiles::serialPortsByIdAreDevicesInNaturalOrder() {
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain-file")), "x"));
    for (const char* name : {"usb-Modem_10-if00-port0", "usb-Modem_2-if00-port0", "pci-serial"}) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QLatin1String(name))));
    }
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("plain-file")),
                        dir.filePath(QStringLiteral("usb-not-a-device"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")),
                        dir.filePath(QStringLiteral("usb-gone"))));
    QCOMPARE(platform::serialPortsById(folder),
             (QStringList{dir.filePath(QStringLiteral("pci-serial")),
                          dir.filePath(QStringLiteral("usb-Modem_2-if00-port0")),
                          dir.filePath(QStringLiteral("usb-Modem_10-if00-port0"))}));
    QVERIFY(platform::serialPortsById(dir.filePath(QStringLiteral("none"))).isEmpty());
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
