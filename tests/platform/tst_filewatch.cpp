// SPDX-License-Identifier: GPL-3.0-or-later
// Watching one file through the kernel's notifications: written in place, replaced by a
// rename, removed and made anew, and left alone while its folder changes.
#include "manualclock.h"
#include "platform/filewatch.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using korvanel::test::waitFor;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class TestFileWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void everyWayAFileChanges();
    void aBurstIsToldOnceAndOtherFilesNever();

private:
    // Waits for the kernel's word to arrive (the settle time starts), then lets it pass.
    bool settle();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::ManualClock> m_clock;
    std::unique_ptr<platform::FileWatch> m_watch;
    QString m_path;
};

void TestFileWatch::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_clock = std::make_unique<test::ManualClock>();
    m_watch = std::make_unique<platform::FileWatch>(*m_clock);
    m_path = m_dir->filePath(QStringLiteral("contacts.vcf"));
    write(m_path, "one");
}

void TestFileWatch::cleanup() {
    m_watch.reset();
    m_clock.reset();
    m_dir.reset();
}

bool TestFileWatch::settle() {
    if (!waitFor([&] { return m_clock->nextTimeout().has_value(); })) {
        return false;
    }
    m_clock->advance(platform::FileWatch::kSettle);
    return true;
}

void TestFileWatch::everyWayAFileChanges() {
    QSignalSpy changed(m_watch.get(), &platform::FileWatch::changed);
    m_watch->start(m_path);

    write(m_path, "two, longer");
    QVERIFY(settle());
    QCOMPARE(changed.size(), 1);

    // As editors and synchronising programs save: a new file renamed over the old one.
    const QString fresh = m_dir->filePath(QStringLiteral(".contacts.vcf.part"));
    write(fresh, "three");
    QVERIFY(QFile::remove(m_path));
    QVERIFY(QFile::rename(fresh, m_path));
    QVERIFY(settle());
    QCOMPARE(changed.size(), 2);
    // The new file is watched in its turn.
    write(m_path, "four, in place");
    QVERIFY(settle());
    QCOMPARE(changed.size(), 3);

    QVERIFY(QFile::remove(m_path));
    QVERIFY(settle());
    QCOMPARE(changed.size(), 4);
    write(m_path, "five");
    QVERIFY(settle());
    QCOMPARE(changed.size(), 5);

    m_watch->stop();
    write(m_path, "six, unwatched");
    QTest::qWait(200);
    QVERIFY(!m_clock->nextTimeout());
    QCOMPARE(changed.size(), 5);
}

void TestFileWatch::aBurstIsToldOnceAndOtherFilesNever() {
    QSignalSpy changed(m_watch.get(), &platform::FileWatch::changed);
    m_watch->start(m_path);
    // Another file of the folder comes and goes: nothing to tell.
    write(m_dir->filePath(QStringLiteral("notes.txt")), "x");
    QVERIFY(settle());
    QCOMPARE(changed.size(), 0);

    // A file written in several pieces: once, when the writing is done.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int i = 0; i < 5; ++i) {
        file.write("piece ");
        file.flush();
        // Each piece's word puts the settle time off to its full length again.
        QVERIFY(waitFor([&] { return m_clock->nextTimeout() == platform::FileWatch::kSettle; }));
        m_clock->advance(platform::FileWatch::kSettle / 2);
    }
    file.close();
    QCOMPARE(changed.size(), 0);
    QVERIFY(settle());
    QCOMPARE(changed.size(), 1);
}

QTEST_GUILESS_MAIN(TestFileWatch)
#include "tst_filewatch.moc"
