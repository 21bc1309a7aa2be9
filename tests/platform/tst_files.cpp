// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"
#include "platform/serialbyid.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

using namespace korvanel;
using platform::FileRead;

namespace {

// WriteOnly truncates any old content, and a short write counts as failure.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A process of its own that takes the lock, says so, and holds it until it is killed.
class LockHolder {
public:
    // The pipe lets the parent wait until the child has tried for the lock; if the pipe cannot be
    // made, no child is started and holds reports false.
    explicit LockHolder(const QString& lockPath) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // The child waits up to 5000 ms for the lock, reports the result, then pauses forever
            // so the lock stays taken until SIGKILL.
            const platform::FileLock lock(lockPath, 5000);
            const char held = lock.isHeld() ? '1' : '0';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &held, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char held = '0';
        // True only if fork succeeded and the child sent '1'; because the parent has closed its
        // own write end, a child that dies before writing makes read return 0 and this stays
        // false.
        m_held = m_pid > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    ~LockHolder() { kill(); }
    bool holds() const { return m_held; }
    // Reaps the child with waitpid and sets the pid to -1, so a later call or the destructor does
    // nothing more.
    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_held = false;
};

}  // namespace

class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appendCutsBackAShortWrite_data();
    void appendCutsBackAShortWrite();
    void specialFilesAreNeverOpened();
    void readStopsAtItsBound();
    void replaceKeepsModeAndFollowsALink();
    void danglingLinksAreWrittenThrough();
    void lockIsExclusiveAndDiesWithItsHolder();
    void interruptedReplacementsOfOursAloneAreRemoved();
    void newFileNeverOverwrites();
    void serialPortsByIdAreDevicesInNaturalOrder();
};

// firstPart of -1 makes the very first call fail; an error of 0 makes the failing call return 0,
// with no errno.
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
    // The first call writes at most firstPart bytes for real; every later call fails as the row
    // says, like a disk that fills in the middle of the line.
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
    // appendWhole must fail and cut the file back to exactly its old bytes, removing any part of
    // the line that got written.
    QVERIFY(!platform::appendWhole(path, line, &reason, diskFills));
    QCOMPARE(test::readFile(path), before);
    // A write that makes no progress and sets no errno is reported as lack of space.
    QCOMPARE(reason, platform::fileErrorText(error == 0 ? ENOSPC : error));
    // The next line joins no fragment.
    QVERIFY(platform::appendWhole(path, line));
    QCOMPARE(test::readFile(path), before + line);
}

void TestFiles::specialFilesAreNeverOpened() {
    // Each call returns at once: a FIFO that nobody opens from the other side would block
    // any open of it for reading or writing.
    QTemporaryDir dir;
    // Nobody ever opens the other end of this FIFO.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    // The FIFO and the folder go through the same calls, and each call must refuse without
    // opening, changing or removing them.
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
        // The replace message starts with a fixed phrase, the same for the FIFO and the folder.
        QVERIFY2(reason.startsWith(QStringLiteral("на месте файла находится")), qPrintable(reason));
    }
    QCOMPARE(platform::fileKind(fifo), platform::FileKind::Other);
    QVERIFY(QFileInfo(folder).isDir());
    // Exactly the two original entries remain: nothing was removed and no temporary file was left
    // behind.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("fifo"), QStringLiteral("folder")}));
    QCOMPARE(platform::readRegularFile(dir.filePath(QStringLiteral("none"))).status,
             FileRead::Missing);
    // A path that uses the FIFO as a folder counts as Missing, the same as a path that does not
    // exist.
    QCOMPARE(platform::readRegularFile(fifo + QStringLiteral("/below")).status, FileRead::Missing);
}

void TestFiles::readStopsAtItsBound() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(writeBytes(path, "0123456789"));
    // Worked case: a 10-byte file read with a bound of 4 gives "0123" and sets cut; a bound of 10
    // reads it all with cut unset.
    FileRead read = platform::readRegularFile(path, 4);
    QCOMPARE(read.status, FileRead::Read);
    QCOMPARE(read.bytes, QByteArray("0123"));
    QVERIFY(read.cut);
    read = platform::readRegularFile(path, 10);
    QCOMPARE(read.bytes, QByteArray("0123456789"));
    QVERIFY(!read.cut);
    // With no bound given, the whole file is read.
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
    // Replacing through a link writes the target's content and leaves the link itself in place.
    QVERIFY(platform::replaceFile(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(test::readFile(target), QByteArray("new"));
    // The mask 0x0FFF drops Qt's Owner flags, which sit above the user, group and other bits, so
    // exactly user read and write plus group read, the old mode, must be kept.
    QCOMPARE(QFile::permissions(target) & 0x0FFF,
             QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    // Only the link and its target remain: no temporary file was left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    // A missing folder is made.
    QVERIFY(platform::replaceFile(dir.filePath(QStringLiteral("a/b/c.conf")), "made"));
    QCOMPARE(test::readFile(dir.filePath(QStringLiteral("a/b/c.conf"))), QByteArray("made"));
}

void TestFiles::danglingLinksAreWrittenThrough() {
    // A settings file kept elsewhere (a dotfiles folder) that does not exist yet: the link
    // stays a link and its target is made, as for a link that resolves.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("k.conf"));
    QVERIFY(QFile::link(QStringLiteral("dotfiles/korvanel.conf"), link));
    // writeTarget resolves a relative link that points nowhere against the link's own folder.
    QCOMPARE(platform::writeTarget(link), dir.filePath(QStringLiteral("dotfiles/korvanel.conf")));
    QVERIFY(platform::replaceFile(link, "first"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(test::readFile(dir.filePath(QStringLiteral("dotfiles/korvanel.conf"))),
             QByteArray("first"));

    // A chain of links, absolute and relative, to a missing file.
    const QString second = dir.filePath(QStringLiteral("second.conf"));
    const QString chain = dir.filePath(QStringLiteral("chain.conf"));
    // second is an absolute link to a missing file, and chain is a relative link to second; the
    // write must pass through both.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("last.conf")), second));
    QVERIFY(QFile::link(QStringLiteral("second.conf"), chain));
    QVERIFY(platform::replaceFile(chain, "through"));
    QVERIFY(QFileInfo(chain).isSymLink() && QFileInfo(second).isSymLink());
    QCOMPARE(test::readFile(dir.filePath(QStringLiteral("last.conf"))), QByteArray("through"));

    // Links in a circle: nothing is replaced, and the reason is told.
    const QString a = dir.filePath(QStringLiteral("a.conf"));
    const QString b = dir.filePath(QStringLiteral("b.conf"));
    // a.conf and b.conf point at each other, so resolving them cannot end.
    QVERIFY(QFile::link(b, a));
    QVERIFY(QFile::link(a, b));
    QString reason;
    QVERIFY(!platform::replaceFile(a, "never", &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(QFileInfo(a).isSymLink() && QFileInfo(b).isSymLink());
}

void TestFiles::lockIsExclusiveAndDiesWithItsHolder() {
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(QStringLiteral(".k.conf.lock"));
    {
        LockHolder other(lockPath);
        QVERIFY(other.holds());
        // A wait of 0 makes a single attempt, which fails while the other process holds the lock.
        QVERIFY(!platform::FileLock(lockPath, 0).isHeld());
        // A holder killed in the middle of its work blocks nobody.
        other.kill();
        // After the holder was killed, this process can take the same lock.
        const platform::FileLock lock(lockPath, 5000);
        QVERIFY(lock.isHeld());
    }
    // Released, the lock file goes, and the next one takes it at once.
    QVERIFY(!QFile::exists(lockPath));
    const platform::FileLock again(lockPath, 0);
    QVERIFY(again.isHeld());
}

namespace {

// A writer of `path` killed in the middle of its temporary file, as a crash or kill -9
// leaves it. The name of its temporary file, or empty.
QString killedWriter(const QString& path, const QString& lockPath) {
    // The folder's files are listed first so that the only new file, apart from the lock file, is
    // the killed writer's temporary.
    const QDir folder(QFileInfo(path).absolutePath());
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    int ready[2];
    if (::pipe(ready) != 0) {
        return {};
    }
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ready[0]);
        const platform::FileLock lock(lockPath, 5000);
        // Half of the new text reaches the temporary file, then the writer stops for good.
        platform::replaceFile(path, "[General]\nnew", nullptr, false, nullptr, &lock,
                              [&](int fd, const void* data, size_t) {
                                  const ssize_t n = ::write(fd, data, 5);
                                  [[maybe_unused]] const ssize_t told = ::write(ready[1], "1", 1);
                                  for (;;) {
                                      ::pause();
                                  }
                                  return n;
                              });
        ::_exit(1);
    }
    ::close(ready[1]);
    char told = 0;
    // True only if the child reported that it had written into its temporary file.
    const bool stopped = writer > 0 && ::read(ready[0], &told, 1) == 1;
    ::close(ready[0]);
    if (writer > 0) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
    QStringList made = folder.entryList(QDir::Files | QDir::Hidden);
    made.removeIf([&](const QString& name) {
        return before.contains(name) || name == QFileInfo(lockPath).fileName();
    });
    // A name is returned only when the child stopped as planned and exactly one new file appeared;
    // otherwise it is empty, which the test rejects.
    return stopped && made.size() == 1 ? made.first() : QString();
}

}  // namespace

void TestFiles::interruptedReplacementsOfOursAloneAreRemoved() {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const QString lockPath = dir.filePath(QStringLiteral(".k.conf.lock"));
    QVERIFY(writeBytes(path, "kept"));
    // The user's own files, some under names close to ours, one even under our pattern but
    // not named by any writer.
    const QStringList kept{QStringLiteral(".k.conf.backup"),
                           QStringLiteral(".k.conf.bak123"),
                           QStringLiteral(".k.conf.orig01"),
                           QStringLiteral(".k.conf.Zq9xW1"),
                           QStringLiteral(".k.conf.korvanel-part-Ab12Cd"),
                           QStringLiteral(".k.conf.korvanel-part-Ab12C"),
                           QStringLiteral(".other.korvanel-part-Ab12Cd"),
                           QStringLiteral("k.conf.korvanel-part-Ab12Cd")};
    // Files such as Zq9xW1 and the part names with a matching pattern are never recorded by a
    // writer, so their survival shows that removal is driven by the recorded names, not by the
    // name pattern.
    for (const QString& name : kept) {
        QVERIFY(writeBytes(dir.filePath(name), "the user's"));
    }
    const QString ours = killedWriter(path, lockPath);
    // The temporary file of the killed writer exists, carries the part pattern, and the real file
    // still holds its old content.
    QVERIFY(!ours.isEmpty());
    QVERIFY(ours.startsWith(QStringLiteral(".k.conf.korvanel-part-")));
    QCOMPARE(test::readFile(path), QByteArray("kept"));

    // Names a lock file might hold that are no temporaries of ours: a user's file, a link
    // to a file of value elsewhere, a folder, a path outside.
    const QString valuable = elsewhere.filePath(QStringLiteral("valuable"));
    QVERIFY(writeBytes(valuable, "valuable"));
    QVERIFY(QFile::link(valuable, dir.filePath(QStringLiteral(".k.conf.korvanel-part-Ln1234"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".k.conf.korvanel-part-Dir123")));
    QFile lockFile(lockPath);
    QVERIFY(lockFile.open(QIODevice::Append));
    // Each line names something that must survive: a user's file outside the pattern, a link and a
    // folder inside it, and a "../" path that leaves the folder.
    lockFile.write(
        ".k.conf.bak123\n.k.conf.korvanel-part-Ln1234\n"
        ".k.conf.korvanel-part-Dir123\n../" +
        QFile::encodeName(QFileInfo(valuable).fileName()) + "\n");
    lockFile.close();
    bool foreign = false;
    // Run as root, a recorded pattern name is given to another owner; when chown works, the file
    // must survive, showing that files of other owners are left alone.
    if (::geteuid() == 0) {
        const QString other = dir.filePath(QStringLiteral(".k.conf.korvanel-part-Nb0dy1"));
        QVERIFY(writeBytes(other, "another user's"));
        foreign = ::chown(QFile::encodeName(other).constData(), 65534, 65534) == 0;
        QVERIFY(lockFile.open(QIODevice::Append));
        lockFile.write(".k.conf.korvanel-part-Nb0dy1\n");
        lockFile.close();
    }

    {
        const platform::FileLock lock(lockPath, 0);
        QVERIFY(lock.isHeld());
        // Only the killed writer's temporary is removed, and the records are cleared afterwards.
        QCOMPARE(platform::removeInterruptedReplacements(path, lock), 1);
        QVERIFY(lock.records().isEmpty());
    }
    QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected = kept;
    expected << QStringLiteral("k.conf") << QStringLiteral(".k.conf.korvanel-part-Ln1234")
             << QStringLiteral(".k.conf.korvanel-part-Dir123");
    if (foreign) {
        expected << QStringLiteral(".k.conf.korvanel-part-Nb0dy1");
    }
    left.sort();
    expected.sort();
    // What remains is everything from before plus the recorded names that are no regular files of
    // ours.
    QCOMPARE(left, expected);
    // The file outside the folder, reached through the recorded link, is untouched.
    QCOMPARE(test::readFile(valuable), QByteArray("valuable"));
    for (const QString& name : kept) {
        QCOMPARE(test::readFile(dir.filePath(name)), QByteArray("the user's"));
    }
}

void TestFiles::newFileNeverOverwrites() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy"));
    QVERIFY(platform::createNewFile(path, "first"));
    QString reason;
    // A second call on the same path must fail with a reason and keep the first content.
    QVERIFY(!platform::createNewFile(path, "second", &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(test::readFile(path), QByteArray("first"));
}

void TestFiles::serialPortsByIdAreDevicesInNaturalOrder() {
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain-file")), "x"));
    // Links to /dev/null count as devices; natural order puts Modem_2 before Modem_10, where a
    // plain string sort would not.
    for (const char* name : {"usb-Modem_10-if00-port0", "usb-Modem_2-if00-port0", "pci-serial"}) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QLatin1String(name))));
    }
    // A link to a plain file and a link to nothing are not listed, and neither is the plain file
    // itself.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("plain-file")),
                        dir.filePath(QStringLiteral("usb-not-a-device"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")),
                        dir.filePath(QStringLiteral("usb-gone"))));
    QCOMPARE(platform::serialPortsById(folder),
             (QStringList{dir.filePath(QStringLiteral("pci-serial")),
                          dir.filePath(QStringLiteral("usb-Modem_2-if00-port0")),
                          dir.filePath(QStringLiteral("usb-Modem_10-if00-port0"))}));
    // A folder that does not exist gives an empty list.
    QVERIFY(platform::serialPortsById(dir.filePath(QStringLiteral("none"))).isEmpty());
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
