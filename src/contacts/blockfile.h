// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "contacts/blocklist.h"
#include "contacts/contactbook.h"
#include "monitor/callerid.h"
#include "platform/filewatch.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace korvanel::contacts {

// The user's block list in use: the file named in the settings, read when it is named and
// again whenever it changes on disk, and edited for the user (a number added or removed)
// without touching the rest of it. A missing file is an empty list. A file that cannot be
// read is told once, and the list read before stays in use; each line that is no entry is
// told once by its number.
class BlockFile : public QObject {
    Q_OBJECT
public:
    BlockFile(WriteLogFunction writeLog, platform::Clock& clock, QObject* parent = nullptr);

    // The file (absolute; empty: no list), the region of numbers ("Region" as the phone
    // book takes it) and whether withheld and unavailable numbers are blocked. The file is
    // read when it or the region is new.
    void configure(const QString& fileName, const QString& regionSetting, bool blockWithheld);

    // Whether the caller is one the user does not want to hear. A call without a number is
    // never blocked.
    bool blocks(const monitor::CallerInfo& caller) const;
    const BlockList& list() const { return m_list; }
    const QString& fileName() const { return m_fileName; }

    // Adds a line for the number (as blockEntryFor writes it, with the comment, such as the
    // caller's name, as blockComment makes it) unless the list blocks it already; removes every
    // line naming the number. False with the reason for the user when the file could not be
    // written, or (removing) when a beginning of numbers still blocks it. The list is read again at
    // once.
    bool addNumber(const QString& number, const QString& comment, QString* reason = nullptr);
    bool removeNumber(const QString& number, QString* reason = nullptr);

Q_SIGNALS:
    // The list has been read again.
    void reloaded();

private:
    void load();
    bool edit(const std::function<QByteArray(const QByteArray&)>& change, QString* reason);
    void tellOnce(const QString& text);

    WriteLogFunction m_writeLog;
    platform::FileWatch m_watch;
    BlockList m_list;
    QString m_fileName;
    QString m_region;
    bool m_blockWithheld = false;
    // What was told, so that a file read again tells only what is new.
    QSet<QString> m_told;
};

}  // namespace korvanel::contacts
