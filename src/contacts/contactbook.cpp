// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/contactbook.h"

#include "contacts/contactsfile.h"
#include "platform/files.h"
#include "platform/systeminfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace korvanel::contacts {

namespace {

// A name typed by hand may start with "~/".
QString absolutePath(const QString& fileName) {
    // "~/notes.vcf" becomes the home directory plus "/notes.vcf", since mid(1) keeps the slash. A
    // name that is blank after trimming gives an empty path, which configure treats as no book.
    QString path = fileName.trimmed();
    if (path.startsWith(QStringLiteral("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// Where the region for numbers without a country code came from: it decides which numbers
// meet, so it is never left unsaid.
QString regionText(const PhoneRegion& region) {
    const QString head = QStringLiteral("; регион номеров без кода страны ");
    switch (region.source) {
        case PhoneRegion::Source::Setting:
            return head + region.code + QStringLiteral(" — из настроек");
        case PhoneRegion::Source::System:
            return head + region.code + QStringLiteral(" — из системы");
        case PhoneRegion::Source::Book:
            return head + region.code +
                   (region.system.isEmpty()
                        ? QStringLiteral(" — по номерам книги (в настройках и в системе он не "
                                         "задан)")
                        : QStringLiteral(" — по номерам книги (регион системы %1 с ними не "
                                         "сходится)")
                              .arg(region.system));
        // Source::None leaves the switch and falls to the text after it, so every source gets some
        // wording.
        case PhoneRegion::Source::None:
            break;
    }
    return QStringLiteral(
        "; регион номеров без кода страны не задан ни в настройках, ни в "
        "системе, ни номерами книги: такие номера сравниваются только по "
        "цифрам");
}

}  // namespace

// What one reading of the file gave.
struct ContactBook::Reading {
    // Copied from m_generation when the reading starts; finished() drops the reading when the two
    // differ.
    quint64 generation = 0;
    QString error;
    PhoneBook book;
    PhoneRegion region;
    int skipped = 0;
    bool cut = false;
    // Why the rest of the file was left unread, when it was.
    QString stopped;
};

ContactBook::ContactBook(WriteLogFunction writeLog, platform::Clock& clock, QObject* parent)
    : QObject(parent), m_writeLog(std::move(writeLog)), m_watch(clock) {
    // Each change the watch reports starts a reading, or, while one is under way, queues one more.
    connect(&m_watch, &platform::FileWatch::changed, this, &ContactBook::load);
}

ContactBook::~ContactBook() {
    // A running QThread must not be destroyed, so a reading under way is waited for before
    // m_reader goes.
    if (m_reader) {
        m_reader->wait();
    }
}

void ContactBook::configure(const QString& fileName, const QString& regionSetting) {
    const QString path = absolutePath(fileName);
    const QString system = platform::localeTelephoneRegion();
    // The system's region is asked on every call, so a change of it alone, with the same file and
    // setting, still counts as new settings.
    if (path == m_fileName && regionSetting == m_regionSetting && system == m_systemRegion) {
        return;
    }
    // Readings already under way now carry an older generation and are dropped when they finish.
    ++m_generation;
    m_fileName = path;
    m_regionSetting = regionSetting;
    m_systemRegion = system;
    m_told.clear();
    if (phoneRegion(regionSetting, system).settingRefused) {
        tellProblem(QStringLiteral("Регион номеров \"%1\" в настройках неизвестен; он берется "
                                   "из системы или по номерам книги")
                        .arg(regionSetting));
        // Cleared again so that the region warning is not kept as the problem last told.
        m_told.clear();
    }
    // The previous file's names stop answering at once; until the new reading ends, the book gives
    // no names.
    m_book = PhoneBook();
    m_watch.start(m_fileName);
    if (!m_fileName.isEmpty()) {
        load();
    }
}

void ContactBook::load() {
    // Only one reader runs at a time. Any number of changes seen meanwhile become a single reading
    // after it.
    if (m_reader) {
        m_readAgain = true;
        return;
    }
    m_readAgain = false;
    // Copies for the thread, so it reads no member that configure() may change meanwhile.
    const QString path = m_fileName;
    const QString setting = m_regionSetting;
    const QString system = m_systemRegion;
    const quint64 generation = m_generation;
    m_reader.reset(QThread::create([this, path, setting, system, generation] {
        Reading reading;
        reading.generation = generation;
        QString reason;
        const std::unique_ptr<QFile> file = platform::openRegularFile(path, &reason);
        if (!file) {
            reading.error = reason;
        } else {
            const ContactsRead read = readContacts(*file);
            reading.error = read.error;
            reading.skipped = read.skipped;
            reading.cut = read.cut;
            if (read.stopped) {
                // The stop is put down to the contact bound when that many contacts were read, and
                // otherwise to the bound on bad records.
                reading.stopped =
                    read.contacts.size() >= size_t(kMaxContacts)
                        ? QStringLiteral(", в нем больше %1 контактов: остальные не прочитаны")
                              .arg(kMaxContacts)
                        : QStringLiteral(", после %1 записей с ошибками остальное не прочитано")
                              .arg(kMaxSkipped);
            }
            // With an error neither region nor book is built, so finished() keeps the book read
            // before.
            if (read.error.isEmpty()) {
                reading.region = phoneRegion(setting, system, read.contacts);
                reading.book = PhoneBook(read.contacts, reading.region.code);
            }
        }
        // What a large file's reading took is given back to the system, not kept for later.
        platform::releaseFreeMemory();
        // Handed to the program's thread; dropped there if the book is gone by then.
        QMetaObject::invokeMethod(
            this, [this, reading] { finished(reading); }, Qt::QueuedConnection);
    }));
    m_reader->start();
}

void ContactBook::finished(const Reading& reading) {
    // The thread posts this call just before it ends. It must have returned before reset()
    // destroys it.
    m_reader->wait();
    m_reader.reset();
    if (reading.generation != m_generation) {
        // Read for settings that have changed since; the new ones are read now.
        if (!m_fileName.isEmpty()) {
            load();
        }
        return;
    }
    if (!reading.error.isEmpty()) {
        // The note that older names still answer appears only when a book is actually held; right
        // after configure() it is empty.
        const QString kept = m_book.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" Имена берутся из прежде прочитанного списка.");
        tellProblem(QStringLiteral("Не удалось прочитать контакты из %1: %2.%3")
                        .arg(m_fileName, reading.error, kept));
    } else {
        // m_told is cleared so that the next failure is told even when its text matches an earlier
        // one.
        m_book = reading.book;
        m_told.clear();
        QString text = QStringLiteral("Контакты прочитаны из %1: номеров %2")
                           .arg(m_fileName)
                           .arg(m_book.numberCount());
        if (reading.skipped > 0) {
            text += QStringLiteral(", пропущено записей с ошибками: %1").arg(reading.skipped);
        }
        if (reading.cut) {
            // Shifting by 20 gives whole megabytes, rounded down.
            text += QStringLiteral(", файл больше %1 МБ и прочитан не до конца")
                        .arg(kMaxContactsBytes >> 20);
        }
        text += reading.stopped + regionText(reading.region);
        m_writeLog(text, 2);
    }
    // Emitted after a failure too, with false.
    Q_EMIT reloaded(reading.error.isEmpty());
    if (m_readAgain) {
        load();
    }
}

void ContactBook::tellProblem(const QString& text) {
    // Only an exact repeat of the last text is held back; a different problem in between lets the
    // first be told again.
    if (text == m_told) {
        return;
    }
    m_told = text;
    m_writeLog(text, 5);
    std::fprintf(stderr, "korvanel: %s\n", text.toLocal8Bit().constData());
}

}  // namespace korvanel::contacts
