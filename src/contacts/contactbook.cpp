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
    QString path = fileName.trimmed();
    if (path.startsWith(QStringLiteral("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

}  // namespace

// What one reading of the file gave.
struct ContactBook::Reading {
    quint64 generation = 0;
    QString error;
    PhoneBook book;
    int skipped = 0;
    bool cut = false;
};

ContactBook::ContactBook(WriteLogFunction writeLog, platform::Clock& clock, QObject* parent)
    : QObject(parent), m_writeLog(std::move(writeLog)), m_watch(clock) {
    connect(&m_watch, &platform::FileWatch::changed, this, &ContactBook::load);
}

ContactBook::~ContactBook() {
    if (m_reader) {
        m_reader->wait();
    }
}

void ContactBook::configure(const QString& fileName, const QString& regionSetting) {
    const QString path = absolutePath(fileName);
    const PhoneRegion region = phoneRegion(regionSetting, platform::localeTelephoneRegion());
    if (path == m_fileName && regionSetting == m_regionSetting && region.code == m_region) {
        return;
    }
    ++m_generation;
    m_fileName = path;
    m_regionSetting = regionSetting;
    m_region = region.code;
    m_told.clear();
    if (region.settingRefused) {
        tellProblem(QStringLiteral("Регион номеров \"%1\" в настройках неизвестен; взят регион "
                                   "системы (%2)")
                        .arg(regionSetting, m_region));
        m_told.clear();
    }
    m_book = PhoneBook();
    m_watch.start(m_fileName);
    if (!m_fileName.isEmpty()) {
        load();
    }
}

void ContactBook::load() {
    if (m_reader) {
        m_readAgain = true;
        return;
    }
    m_readAgain = false;
    const QString path = m_fileName;
    const QString region = m_region;
    const quint64 generation = m_generation;
    m_reader.reset(QThread::create([this, path, region, generation] {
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
            if (read.error.isEmpty()) {
                reading.book = PhoneBook(read.contacts, region);
            }
        }
        // Handed to the program's thread; dropped there if the book is gone by then.
        QMetaObject::invokeMethod(
            this, [this, reading] { finished(reading); }, Qt::QueuedConnection);
    }));
    m_reader->start();
}

void ContactBook::finished(const Reading& reading) {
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
        const QString kept = m_book.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" Имена берутся из прежде прочитанного списка.");
        tellProblem(QStringLiteral("Не удалось прочитать контакты из %1: %2.%3")
                        .arg(m_fileName, reading.error, kept));
    } else {
        m_book = reading.book;
        m_told.clear();
        QString text = QStringLiteral("Контакты прочитаны из %1: номеров %2")
                           .arg(m_fileName)
                           .arg(m_book.numberCount());
        if (reading.skipped > 0) {
            text += QStringLiteral(", пропущено записей с ошибками: %1").arg(reading.skipped);
        }
        if (reading.cut) {
            text += QStringLiteral(", файл больше %1 МБ и прочитан не до конца")
                        .arg(kMaxContactsBytes >> 20);
        }
        m_writeLog(text, 2);
    }
    Q_EMIT reloaded(reading.error.isEmpty());
    if (m_readAgain) {
        load();
    }
}

void ContactBook::tellProblem(const QString& text) {
    if (text == m_told) {
        return;
    }
    m_told = text;
    m_writeLog(text, 5);
    std::fprintf(stderr, "korvanel: %s\n", text.toLocal8Bit().constData());
}

}  // namespace korvanel::contacts
