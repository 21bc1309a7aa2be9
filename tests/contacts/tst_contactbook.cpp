// SPDX-License-Identifier: GPL-3.0-or-later
// The phone book in use: read when named, read again when its file changes on disk, and the
// book read before kept through a file that cannot be read.
#include "contacts/contactbook.h"
#include "loglines.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using korvanel::test::waitFor;

namespace {

QByteArray card(const QByteArray& name, const QByteArray& number) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nTEL:" + number + "\r\nEND:VCARD\r\n";
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Saves as editors do: a new file renamed over the old.
bool replace(const QString& path, const QByteArray& bytes) {
    const QString part = path + QStringLiteral(".part");
    return write(part, bytes) && QFile::remove(path) && QFile::rename(part, path);
}

const QString kFromSetting = QStringLiteral("; регион номеров без кода страны RU — из настроек");

// The locale of this process, put back when the test ends.
class Locale {
public:
    explicit Locale(const char* name) : m_old(qgetenv("LC_ALL")) { qputenv("LC_ALL", name); }
    ~Locale() { qputenv("LC_ALL", m_old); }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

private:
    QByteArray m_old;
};

}  // namespace

class TestContactBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void readAtStartAndOnEveryChange();
    void problemsAreToldOnce();
    void aFileNamedAnewWhileOneIsRead();
    void theRegionIsSaid();

private:
    // The book's reading of its file (on a thread of its own) has ended.
    bool readingEnded();
    // A change on disk reaches the book once the settle time has passed.
    bool reload();
    QString nameOf(const char* number) const {
        monitor::CallerInfo caller;
        caller.kind = monitor::CallerInfo::Number::Known;
        caller.number = QString::fromLatin1(number);
        return m_book->named(caller).caller.name;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::ManualClock> m_clock;
    std::unique_ptr<contacts::ContactBook> m_book;
    std::unique_ptr<QSignalSpy> m_readings;
    qsizetype m_readingsSeen = 0;
    test::LogLines m_log;
    QString m_path;
};

void TestContactBook::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_clock = std::make_unique<test::ManualClock>();
    m_log.clear();
    m_book = std::make_unique<contacts::ContactBook>(
        [this](const QString& text, int level) { m_log.append(text, level); }, *m_clock);
    m_readings = std::make_unique<QSignalSpy>(m_book.get(), &contacts::ContactBook::reloaded);
    m_readingsSeen = 0;
    m_path = m_dir->filePath(QStringLiteral("Контакты.vcf"));
}

void TestContactBook::cleanup() {
    m_readings.reset();
    m_book.reset();
    m_clock.reset();
    m_dir.reset();
}

bool TestContactBook::readingEnded() {
    if (!waitFor([&] { return m_readings->size() > m_readingsSeen; })) {
        return false;
    }
    m_readingsSeen = m_readings->size();
    return true;
}

bool TestContactBook::reload() {
    if (!waitFor([&] { return m_clock->nextTimeout().has_value(); })) {
        return false;
    }
    m_clock->advance(platform::FileWatch::kSettle);
    return readingEnded();
}

void TestContactBook::readAtStartAndOnEveryChange() {
    QVERIFY(write(m_path, card("Иванов Иван", "+7 495 123-45-67") + card("Мама", "89160001122")));
    m_book->configure(m_path, QStringLiteral("ru"));
    // The book read before answers meanwhile: here, none.
    QCOMPARE(nameOf("84951234567"), QString());
    QVERIFY(readingEnded());
    QCOMPARE(m_book->book().region(), QStringLiteral("RU"));
    QCOMPARE(nameOf("84951234567"), QStringLiteral("Иванов Иван"));
    QCOMPARE(
        m_log.linesOf(2),
        QStringList{
            QStringLiteral("Контакты прочитаны из %1: номеров 2%2").arg(m_path, kFromSetting)});

    // The same settings again: nothing is read.
    m_book->configure(m_path, QStringLiteral("ru"));
    QTest::qWait(50);
    QCOMPARE(m_log.size(), 1);
    QCOMPARE(m_readings->size(), 1);

    QVERIFY(replace(m_path, card("Иванов Иван Петрович", "84951234567") + card("", "84950000000") +
                                card("Мама", "+7 916 000 11 22")));
    QVERIFY(reload());
    QCOMPARE(m_readings->size(), 2);
    QCOMPARE(nameOf("+74951234567"), QStringLiteral("Иванов Иван Петрович"));
    QCOMPARE(
        m_log.linesOf(2).last(),
        QStringLiteral("Контакты прочитаны из %1: номеров 2, пропущено записей с ошибками: 1%2")
            .arg(m_path, kFromSetting));

    // Written in place as well.
    QVERIFY(write(m_path, "8 495 123 45 67;Иван\n"));
    QVERIFY(reload());
    QCOMPARE(nameOf("84951234567"), QStringLiteral("Иван"));
    QCOMPARE(nameOf("89160001122"), QString());

    // No file: no book, nothing told.
    m_book->configure(QString(), QString());
    QCOMPARE(nameOf("84951234567"), QString());
    QVERIFY(m_log.linesOf(5).isEmpty());
}

void TestContactBook::problemsAreToldOnce() {
    // Named before it exists, and a region that is none.
    m_book->configure(m_path, QStringLiteral("Россия"));
    QVERIFY(readingEnded());
    QCOMPARE(m_log.linesOf(5).size(), 2);
    QVERIFY2(
        m_log.linesOf(5).at(0).startsWith(QStringLiteral("Регион номеров \"Россия\" в настройках "
                                                         "неизвестен")),
        qPrintable(m_log.linesOf(5).at(0)));
    QVERIFY2(m_log.linesOf(5).at(1).startsWith(QStringLiteral("Не удалось прочитать контакты из ") +
                                               m_path),
             qPrintable(m_log.linesOf(5).at(1)));

    // It comes: it is read.
    QVERIFY(write(m_path, card("Иванов", "+7 495 123-45-67")));
    QVERIFY(reload());
    QCOMPARE(nameOf("+74951234567"), QStringLiteral("Иванов"));

    // Damaged: told once, however often it changes, and the book read before stays.
    for (const QByteArray& junk :
         {QByteArray("BEGIN:VCARD\r\nFN:Иванов\r\n"), QByteArray("BEGIN:VCARD\r\nFN:Петров\r\n")}) {
        QVERIFY(replace(m_path, junk));
        QVERIFY(reload());
    }
    QCOMPARE(m_readings->last().at(0).toBool(), false);
    QCOMPARE(m_log.linesOf(5).size(), 3);
    QCOMPARE(m_log.linesOf(5).last(),
             QStringLiteral("Не удалось прочитать контакты из %1: в нем нет ни одной исправной "
                            "карточки с номером. Имена берутся из прежде прочитанного списка.")
                 .arg(m_path));
    QCOMPARE(nameOf("+74951234567"), QStringLiteral("Иванов"));

    // Gone: told once more; back: read, and a later problem is told again.
    QVERIFY(QFile::remove(m_path));
    QVERIFY(reload());
    QCOMPARE(m_log.linesOf(5).size(), 4);
    QCOMPARE(nameOf("+74951234567"), QStringLiteral("Иванов"));
    QVERIFY(write(m_path, card("Петров", "+7 495 123-45-67")));
    QVERIFY(reload());
    QCOMPARE(nameOf("+74951234567"), QStringLiteral("Петров"));
    QVERIFY(replace(m_path, QByteArray("\0\0\0", 3)));
    QVERIFY(reload());
    QCOMPARE(m_log.linesOf(5).size(), 5);
    QVERIFY(m_log.linesOf(5).last().contains(QStringLiteral("это не текстовый файл")));
}

void TestContactBook::aFileNamedAnewWhileOneIsRead() {
    const QString other = m_dir->filePath(QStringLiteral("other.csv"));
    QVERIFY(write(m_path, card("Старый", "84951234567")));
    QVERIFY(write(other, "84951234567;Новый\n"));
    m_book->configure(m_path, QStringLiteral("RU"));
    m_book->configure(other, QStringLiteral("RU"));
    QVERIFY(readingEnded());
    QCOMPARE(nameOf("84951234567"), QStringLiteral("Новый"));
    QCOMPARE(m_log.linesOf(2),
             QStringList{
                 QStringLiteral("Контакты прочитаны из %1: номеров 1%2").arg(other, kFromSetting)});
    // The first file is watched no more.
    QVERIFY(write(m_path, card("Старый", "84951234567") + card("Еще", "84950000000")));
    QTest::qWait(200);
    QVERIFY(!m_clock->nextTimeout());
}

void TestContactBook::theRegionIsSaid() {
    // Numbers saved in both forms; calls come in the other form.
    QVERIFY(write(m_path, card("Соколов Дмитрий", "8 (916) 123-45-67") +
                              card("Контора", "+7 903 111-22-33")));
    {
        // No country in the locale and none in the settings: the book's.
        const Locale locale("C.UTF-8");
        m_book->configure(m_path, QString());
        QVERIFY(readingEnded());
        QCOMPARE(m_log.linesOf(2).last(),
                 QStringLiteral("Контакты прочитаны из %1: номеров 2; регион номеров без кода "
                                "страны RU — по номерам книги (в настройках и в системе он не "
                                "задан)")
                     .arg(m_path));
        QCOMPARE(nameOf("+79161234567"), QStringLiteral("Соколов Дмитрий"));
        QCOMPARE(nameOf("89031112233"), QStringLiteral("Контора"));
    }
    {
        // A locale chosen for its language: the book speaks against it, and it is said.
        const Locale locale("en_US.UTF-8");
        m_book->configure(m_path, QString());
        QVERIFY(readingEnded());
        QVERIFY2(m_log.linesOf(2).last().endsWith(
                     QStringLiteral("RU — по номерам книги (регион системы US с ними не "
                                    "сходится)")),
                 qPrintable(m_log.linesOf(2).last()));
        QCOMPARE(nameOf("+79161234567"), QStringLiteral("Соколов Дмитрий"));
        // A locale of the country itself.
        const Locale russian("ru_RU.UTF-8");
        m_book->configure(m_path, QString());
        QVERIFY(readingEnded());
        QVERIFY(m_log.linesOf(2).last().endsWith(QStringLiteral("RU — из системы")));
    }
    // Nothing to go by.
    QVERIFY(write(m_path, card("Соколов Дмитрий", "8 (916) 123-45-67")));
    const Locale locale("C");
    m_book->configure(m_path, QString());
    QVERIFY(readingEnded());
    QVERIFY2(m_log.linesOf(2).last().endsWith(QStringLiteral(
                 "не задан ни в настройках, ни в системе, ни номерами книги: такие номера "
                 "сравниваются только по цифрам")),
             qPrintable(m_log.linesOf(2).last()));
    QCOMPARE(nameOf("89161234567"), QStringLiteral("Соколов Дмитрий"));
}

QTEST_GUILESS_MAIN(TestContactBook)
#include "tst_contactbook.moc"
