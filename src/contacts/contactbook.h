// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "contacts/callername.h"
#include "contacts/phonebook.h"
#include "platform/filewatch.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace korvanel::contacts {

// Where the phone book tells what it read and what went wrong: the log.
using WriteLogFunction = std::function<void(const QString& text, int level)>;

// The user's phone book in use: the contacts file named in the settings, read when it is
// named and again whenever it changes on disk. Reading and indexing a large book takes a
// good part of a second, so it is done beside the program's own thread: rings and clicks are
// handled meanwhile, and the book read before answers until the new one is ready. A file
// that cannot be read or holds no contact is told once (level 5 and standard error) and the
// book read before stays in use.
class ContactBook : public QObject {
    Q_OBJECT
public:
    ContactBook(WriteLogFunction writeLog, platform::Clock& clock, QObject* parent = nullptr);
    // Waits for a reading under way.
    ~ContactBook() override;

    // The settings "Contacts" (empty: no book) and "Region". The file is read when it is
    // named anew or the region setting or the system's region changes; the same settings
    // again change nothing. Without a region in the setting or the system, the book's own
    // numbers choose it (see phoneRegion); the line that tells the book read says which.
    void configure(const QString& fileName, const QString& regionSetting);

    // The caller with the book's name, and the log line for it.
    NamedCaller named(const monitor::CallerInfo& caller) const {
        return nameCaller(caller, m_book);
    }
    const PhoneBook& book() const { return m_book; }
    const QString& fileName() const { return m_fileName; }

Q_SIGNALS:
    // A reading of the file has ended: `read` tells whether it gave a new book.
    void reloaded(bool read);

private:
    struct Reading;
    // Starts reading the file, or, while a reading is under way, reads it again after it.
    void load();
    void finished(const Reading& reading);
    // Told once until the file has been read again.
    void tellProblem(const QString& text);

    WriteLogFunction m_writeLog;
    platform::FileWatch m_watch;
    PhoneBook m_book;
    QString m_fileName;
    QString m_regionSetting;
    QString m_systemRegion;
    QString m_told;
    std::unique_ptr<QThread> m_reader;
    bool m_readAgain = false;
    // Each configuration's readings; those of an earlier one are dropped.
    quint64 m_generation = 0;
};

}  // namespace korvanel::contacts
