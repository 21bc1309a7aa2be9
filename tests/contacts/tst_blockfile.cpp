// SPDX-License-Identifier: GPL-3.0-or-later
// The block list in use: read when named, read again when the user edits it, its problems told
// once, and numbers added and removed for the user in the real file.
#include "contacts/blockfile.h"
#include "loglines.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using korvanel::test::waitFor;
using Number = monitor::CallerInfo::Number;

namespace {

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

monitor::CallerInfo caller(Number kind, const char* number = "") {
    monitor::CallerInfo info;
    info.kind = kind;
    info.number = QString::fromLatin1(number);
    return info;
}

}  // namespace

class TestBlockFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void editedByHandWhileRunning();
    void withheldAndNoNumber();
    void addAndRemove();
    void anUnreadableFileKeepsTheList();

private:
    bool reload() {
        const qsizetype before = m_reloads->size();
        if (!waitFor([&] { return m_clock->nextTimeout().has_value(); }, 10000)) {
            return false;
        }
        m_clock->advance(platform::FileWatch::kSettle);
        return waitFor([&] { return m_reloads->size() > before; }, 10000);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::ManualClock> m_clock;
    std::unique_ptr<contacts::BlockFile> m_file;
    std::unique_ptr<QSignalSpy> m_reloads;
    test::LogLines m_log;
    QString m_path;
};

void TestBlockFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_clock = std::make_unique<test::ManualClock>();
    m_log.clear();
    m_file = std::make_unique<contacts::BlockFile>(
        [this](const QString& text, int level) { m_log.append(text, level); }, *m_clock);
    m_reloads = std::make_unique<QSignalSpy>(m_file.get(), &contacts::BlockFile::reloaded);
    m_path = m_dir->filePath(QStringLiteral("blocked.txt"));
}

void TestBlockFile::cleanup() {
    m_reloads.reset();
    m_file.reset();
    m_clock.reset();
    m_dir.reset();
}

void TestBlockFile::editedByHandWhileRunning() {
    // Not there yet: nobody is blocked, and nothing is wrong.
    m_file->configure(m_path, QStringLiteral("RU"), false);
    QVERIFY(!m_file->blocks(caller(Number::Known, "84951234567")));
    QVERIFY(m_log.isEmpty());

    QVERIFY(write(m_path, "84951234567 сосед\nвторник\n"));
    QVERIFY(reload());
    QVERIFY(m_file->blocks(caller(Number::Known, "+74951234567")));
    const QString bad = QStringLiteral(
                            "Список блокировки %1, строка 2: не номер и не начало номеров со "
                            "звездочкой (\"вторник\"), строка пропущена")
                            .arg(m_path);
    QCOMPARE(m_log.linesOf(5), QStringList{bad});

    // Changed again with the same bad line: not told again; a new one is.
    QVERIFY(write(m_path, "+7800*\nвторник\n# x\n12\n"));
    QVERIFY(reload());
    QVERIFY(!m_file->blocks(caller(Number::Known, "+74951234567")));
    QVERIFY(m_file->blocks(caller(Number::Known, "88001234567")));
    QCOMPARE(m_log.linesOf(5).size(), 2);
    QVERIFY(m_log.linesOf(5).last().contains(QStringLiteral("строка 4")));
    QCOMPARE(
        m_log.linesOf(2).last(),
        QStringLiteral("Список блокировки прочитан из %1: номеров 0, начал номеров 1").arg(m_path));

    // Removed: nobody is blocked any more.
    QVERIFY(QFile::remove(m_path));
    QVERIFY(reload());
    QVERIFY(!m_file->blocks(caller(Number::Known, "88001234567")));
}

void TestBlockFile::withheldAndNoNumber() {
    QVERIFY(write(m_path, "8800*\n"));
    m_file->configure(m_path, QStringLiteral("RU"), false);
    QVERIFY(!m_file->blocks(caller(Number::Withheld)));
    QVERIFY(!m_file->blocks(caller(Number::OutOfArea)));
    m_file->configure(m_path, QStringLiteral("RU"), true);
    QVERIFY(m_file->blocks(caller(Number::Withheld)));
    QVERIFY(m_file->blocks(caller(Number::OutOfArea)));
    // No caller ID at all is never blocked.
    QVERIFY(!m_file->blocks(caller(Number::None)));
    QVERIFY(!m_file->blocks(caller(Number::None, "88001234567")));
}

void TestBlockFile::addAndRemove() {
    const QByteArray mine = "# мой список\r\n+7800* бесплатные\r\n84950000000\r\n";
    QVERIFY(write(m_path, mine));
    m_file->configure(m_path, QStringLiteral("RU"), false);
    QString reason;
    QVERIFY2(
        m_file->addNumber(QStringLiteral("+74951234567"), QStringLiteral("Спам  звонит"), &reason),
        qPrintable(reason));
    QCOMPARE(contents(m_path), mine + "+74951234567 Спам звонит\r\n");
    // Known at once, before the watch sees the change.
    QVERIFY(m_file->blocks(caller(Number::Known, "84951234567")));
    // Blocked already (in another form, or by a beginning): the file stays as it is.
    QVERIFY(m_file->addNumber(QStringLiteral("84951234567"), QString()));
    QVERIFY(m_file->addNumber(QStringLiteral("88001234567"), QString()));
    QCOMPARE(contents(m_path), mine + "+74951234567 Спам звонит\r\n");
    // No number, no line; a call's number is never taken for a beginning of numbers.
    QVERIFY(!m_file->addNumber(QStringLiteral("скрыт"), QString(), &reason));
    QVERIFY(!m_file->addNumber(QStringLiteral("*31#"), QString(), &reason));
    QVERIFY(!m_file->addNumber(QStringLiteral("8800*"), QString(), &reason));
    QCOMPARE(contents(m_path), mine + "+74951234567 Спам звонит\r\n");

    QVERIFY(m_file->removeNumber(QStringLiteral("4951234567")));
    QCOMPARE(contents(m_path), mine);
    QVERIFY(!m_file->blocks(caller(Number::Known, "84951234567")));
    // A number that a beginning blocks cannot be taken out alone; the user is told which line.
    QVERIFY(!m_file->removeNumber(QStringLiteral("88001234567"), &reason));
    QVERIFY2(reason.contains(QStringLiteral("строке 2")), qPrintable(reason));
    QCOMPARE(contents(m_path), mine);

    // A new file is made where none was.
    QVERIFY(QFile::remove(m_path));
    QVERIFY(reload());
    QVERIFY(m_file->addNumber(QStringLiteral("84951234567"), QString()));
    QCOMPARE(contents(m_path), QByteArray("84951234567\n"));
}

void TestBlockFile::anUnreadableFileKeepsTheList() {
    QVERIFY(write(m_path, "84951234567\n"));
    m_file->configure(m_path, QStringLiteral("RU"), false);
    QVERIFY(m_file->blocks(caller(Number::Known, "84951234567")));
    // A folder in its place: told once, and the list read before stays in use.
    QVERIFY(QFile::remove(m_path));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("blocked.txt")));
    QVERIFY(waitFor([&] { return m_clock->nextTimeout().has_value(); }, 10000));
    m_clock->advance(platform::FileWatch::kSettle);
    QVERIFY(waitFor([&] { return !m_log.linesOf(5).isEmpty(); }, 10000));
    QVERIFY(m_file->blocks(caller(Number::Known, "84951234567")));
    QVERIFY2(m_log.linesOf(5).first().startsWith(
                 QStringLiteral("Не удалось прочитать список блокировки %1").arg(m_path)),
             qPrintable(m_log.linesOf(5).first()));
    QString reason;
    QVERIFY(!m_file->addNumber(QStringLiteral("84951230000"), QString(), &reason));
    QVERIFY(!reason.isEmpty());
}

QTEST_GUILESS_MAIN(TestBlockFile)
#include "tst_blockfile.moc"
