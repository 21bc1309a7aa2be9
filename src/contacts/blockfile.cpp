// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/blockfile.h"

#include "platform/files.h"
#include "platform/systeminfo.h"

#include <QStringDecoder>

namespace korvanel::contacts {

// Each time the watched file changes on disk, load runs; the clock goes only to the watch.
BlockFile::BlockFile(WriteLogFunction writeLog, platform::Clock& clock, QObject* parent)
    : QObject(parent), m_writeLog(std::move(writeLog)), m_watch(clock) {
    connect(&m_watch, &platform::FileWatch::changed, this, &BlockFile::load);
}

void BlockFile::configure(const QString& fileName, const QString& regionSetting,
                          bool blockWithheld) {
    // Stored even when nothing else changed, because blocks() reads this flag directly.
    m_blockWithheld = blockWithheld;
    // An unknown region is told by the phone book, which reads the same setting.
    const QString region = phoneRegion(regionSetting, platform::localeTelephoneRegion()).code;
    // When the file and the region are both the same as before, the list is not read again and the
    // watch keeps running as it was.
    if (fileName == m_fileName && region == m_region) {
        return;
    }
    m_fileName = fileName;
    m_region = region;
    // The old file's list and messages are dropped, so if the new file cannot be read, no list
    // stays in use and its problems are told afresh.
    m_told.clear();
    m_list = BlockList();
    m_watch.start(m_fileName);
    load();
}

bool BlockFile::blocks(const monitor::CallerInfo& caller) const {
    using Number = monitor::CallerInfo::Number;
    // Known numbers go to the list, and withheld or unavailable ones follow the setting. A call
    // without a number, or of any kind not named here, is never blocked.
    switch (caller.kind) {
        case Number::Known:
            return m_list.blocks(caller.number);
        case Number::Withheld:
        case Number::OutOfArea:
            return m_blockWithheld;
        case Number::None:
            break;
    }
    return false;
}

void BlockFile::load() {
    if (m_fileName.isEmpty()) {
        m_list = BlockList();
        Q_EMIT reloaded();
        return;
    }
    // At most kMaxBytes are read. read.cut marks a file that was longer than that.
    const platform::FileRead read = platform::readRegularFile(m_fileName, BlockList::kMaxBytes);
    if (read.status == platform::FileRead::Missing) {
        // No list yet: nobody is blocked.
        m_list = BlockList();
        Q_EMIT reloaded();
        return;
    }
    // On a read failure no reloaded() is sent, and m_list stays as it was.
    if (read.status != platform::FileRead::Read) {
        const QString kept =
            m_list.isEmpty() ? QString() : QStringLiteral(" Действует прежде прочитанный список.");
        tellOnce(QStringLiteral("Не удалось прочитать список блокировки %1: %2.%3")
                     .arg(m_fileName, read.reason, kept));
        return;
    }
    m_list = BlockList(read.bytes, m_region);
    QString text = QStringLiteral("Список блокировки прочитан из %1: номеров %2, начал номеров %3")
                       .arg(m_fileName)
                       .arg(m_list.numberCount())
                       .arg(m_list.prefixCount());
    if (read.cut) {
        text += QStringLiteral(", файл больше %1 МБ и прочитан не до конца")
                    .arg(BlockList::kMaxBytes >> 20);
    }
    // This summary goes through m_writeLog directly rather than through tellOnce, so every reload
    // logs its counts.
    m_writeLog(text, 2);
    // Each line that is no entry once, by its number and what it holds.
    const QList<QByteArray> lines = read.bytes.split('\n');
    for (const int line : m_list.badLines()) {
        const QString held =
            QString::fromUtf8(lines.value(line - 1).trimmed().left(40)).simplified();
        tellOnce(QStringLiteral("Список блокировки %1, строка %2: не номер и не начало номеров "
                                "со звездочкой (\"%3\"), строка пропущена")
                     .arg(m_fileName)
                     .arg(line)
                     .arg(held));
    }
    Q_EMIT reloaded();
}

void BlockFile::tellOnce(const QString& text) {
    // Messages are kept apart by their whole text, so a bad line whose content or number changes
    // is told again.
    if (m_told.contains(text)) {
        return;
    }
    m_told.insert(text);
    m_writeLog(text, 5);
}

bool BlockFile::edit(const std::function<QByteArray(const QByteArray&)>& change, QString* reason) {
    if (m_fileName.isEmpty()) {
        if (reason) {
            *reason = QStringLiteral("файл списка блокировки не задан в настройках");
        }
        return false;
    }
    const platform::FileRead read = platform::readRegularFile(m_fileName, BlockList::kMaxBytes);
    // A missing file is edited as empty bytes, so the first edit creates it.
    if (read.status != platform::FileRead::Read && read.status != platform::FileRead::Missing) {
        if (reason) {
            *reason = read.reason;
        }
        return false;
    }
    // A file that was only partly read is refused, since writing it back would drop the part that
    // was never read.
    if (read.cut) {
        if (reason) {
            *reason = QStringLiteral("файл больше %1 МБ").arg(BlockList::kMaxBytes >> 20);
        }
        return false;
    }
    // Written only over the file as it was read: an edit made meanwhile is never lost.
    platform::FileTail tail;
    tail.offset = read.bytes.size();
    tail.stamp = read.stamp;
    // A file that did not exist gets no tail, because there is nothing for the write to be
    // measured against.
    const bool existed = read.status == platform::FileRead::Read;
    QString failure;
    if (!platform::replaceFile(m_fileName, change(read.bytes), &failure, false,
                               existed ? &tail : nullptr)) {
        if (reason) {
            *reason = failure;
        }
        return false;
    }
    // The list is read again at once, so m_list shows the edit without waiting for the watch to
    // notice it.
    load();
    return true;
}

bool BlockFile::addNumber(const QString& number, const QString& comment, QString* reason) {
    const QString entry = blockEntryFor(number);
    if (entry.isEmpty()) {
        if (reason) {
            *reason = QStringLiteral("\"%1\" не номер телефона").arg(number.left(40));
        }
        return false;
    }
    // A number already blocked, by its own line or by a beginning of numbers, counts as success
    // without writing anything.
    if (m_list.blocks(entry)) {
        return true;
    }
    return edit(
        [&](const QByteArray& bytes) {
            // A name goes along where the file is UTF-8 (or new); in a file of another
            // charset only the number is written.
            QByteArray note;
            QStringDecoder utf8(QStringDecoder::Utf8);
            // The whole file must decode as UTF-8. Empty bytes decode without error, so a new file
            // gets the name too.
            if (const QString text = utf8.decode(bytes); !utf8.hasError()) {
                note = blockComment(comment).toUtf8();
            }
            return withBlockedNumber(bytes, entry, note);
        },
        reason);
}

bool BlockFile::removeNumber(const QString& number, QString* reason) {
    int removed = 0;
    // A number the list does not block has nothing to remove, which counts as success.
    if (!m_list.blocks(number)) {
        return true;
    }
    const bool written = edit(
        [&](const QByteArray& bytes) {
            return withoutBlockedNumber(bytes, number, m_region, &removed);
        },
        reason);
    if (!written) {
        return false;
    }
    // This check runs after the reload. If a beginning of numbers still fits the number, the lines
    // naming it are gone, yet the call is still blocked, so the user is told which line does it.
    if (const int line = m_list.blockingLine(number); line > 0) {
        if (reason) {
            *reason = QStringLiteral("номер подходит под начало номеров в строке %1").arg(line);
        }
        return false;
    }
    return true;
}

}  // namespace korvanel::contacts
