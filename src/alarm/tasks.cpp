// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/tasks.h"

#include "platform/systeminfo.h"

namespace korvanel::alarm {

namespace {

// Blanks in the sense of the action line: space, tab and the other control bytes.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// An entry's bytes: where each of its lines lies in the text.
struct RawEntry {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArrayView path;
    QByteArrayView params;
    qsizetype paramsStart = 0;
    quint8 action = 0;
    bool whole = false;
};

class Reader {
public:
    explicit Reader(QByteArrayView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    qsizetype pos() const { return m_pos; }

    // One line without its end; a CR before the LF belongs to the line end. `ended` tells
    // whether the line end was there.
    QByteArrayView readLine(bool& ended) {
        const qsizetype start = m_pos;
        qsizetype end = m_text.indexOf('\n', start);
        ended = end >= 0;
        if (!ended) {
            end = m_text.size();
            m_pos = end;
        } else {
            m_pos = end + 1;
        }
        qsizetype length = end - start;
        if (length > 0 && m_text[start + length - 1] == '\r') {
            --length;
        }
        return m_text.sliced(start, length);
    }

    // The action number: blanks and empty lines before it are skipped, it ends at the next
    // blank or line end, and the rest of its line is skipped. Only the low 8 bits are kept.
    // `lineEnded` tells whether the line end after it was there.
    quint8 readAction(bool& lineEnded) {
        while (!atEnd() && isBlank(m_text[m_pos])) {
            ++m_pos;
        }
        bool digitsOnly = true;
        qsizetype length = 0;
        unsigned value = 0;
        while (!atEnd() && !isBlank(m_text[m_pos])) {
            const char c = m_text[m_pos];
            if (c >= '0' && c <= '9') {
                value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFu;
            } else {
                digitsOnly = false;
            }
            ++length;
            ++m_pos;
        }
        const qsizetype end = m_text.indexOf('\n', m_pos);
        lineEnded = end >= 0;
        m_pos = lineEnded ? end + 1 : m_text.size();
        return digitsOnly && length > 0 ? static_cast<quint8>(value) : quint8{0};
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

// Splits the text into entries; see parseTaskList().
QList<RawEntry> splitEntries(QByteArrayView text, bool complete, qsizetype maxEntries,
                             bool* stopped) {
    if (!complete) {
        // Only whole lines count in a text that was cut off.
        text = text.first(text.lastIndexOf('\n') + 1);
    }
    QList<RawEntry> entries;
    Reader reader(text);
    while (!reader.atEnd() && entries.size() < maxEntries) {
        RawEntry entry;
        entry.begin = reader.pos();
        bool pathEnded = false;
        bool paramsEnded = false;
        bool actionEnded = false;
        entry.path = reader.readLine(pathEnded);
        entry.paramsStart = reader.pos() - entry.begin;
        entry.params = reader.readLine(paramsEnded);
        entry.action = reader.readAction(actionEnded);
        entry.end = reader.pos();
        entry.whole = pathEnded && paramsEnded && actionEnded;
        entries.append(entry);
    }
    if (stopped) {
        *stopped = !reader.atEnd();
    }
    if (!complete && !entries.isEmpty() && !entries.last().whole) {
        entries.removeLast();
    }
    return entries;
}

enum class Decoding { Locale, Windows1251, Lossy };

// Decodes one entry's two text lines by one rule, chosen for the entry as a whole.
Decoding decodeEntry(const RawEntry& entry, TTaskRec& task) {
    const QByteArray path = entry.path.toByteArray();
    const QByteArray params = entry.params.toByteArray();
    if (platform::isLocaleText(path) && platform::isLocaleText(params)) {
        task.Path = platform::fromLocaleText(path);
        task.Params = platform::fromLocaleText(params);
        return Decoding::Locale;
    }
    const std::optional<QString> path1251 = platform::fromWindows1251(path);
    const std::optional<QString> params1251 = platform::fromWindows1251(params);
    if (path1251 && params1251) {
        task.Path = *path1251;
        task.Params = *params1251;
        return Decoding::Windows1251;
    }
    // Bytes invalid in both sets keep the locale's reading, with replacement characters,
    // rather than a wrong guess.
    task.Path = platform::fromLocaleText(path);
    task.Params = platform::fromLocaleText(params);
    return Decoding::Lossy;
}

QString lineBreakError(const TTaskRec& task) {
    return QStringLiteral(
               "Путь или параметры программы содержат перевод строки, такой список нельзя "
               "сохранить: %1")
        .arg(task.Path);
}

}  // namespace

TaskFile parseTaskFile(QByteArrayView text, bool complete, qsizetype maxEntries) {
    TaskFile file;
    bool stopped = false;
    const QList<RawEntry> entries = splitEntries(text, complete, maxEntries, &stopped);
    file.tasks.reserve(entries.size());
    file.sources.reserve(entries.size());
    for (const RawEntry& entry : entries) {
        TTaskRec task;
        task.Action = entry.action;
        const Decoding decoding = decodeEntry(entry, task);
        file.windows1251 = file.windows1251 || decoding == Decoding::Windows1251;
        TaskSource source;
        source.raw = text.sliced(entry.begin, entry.end - entry.begin).toByteArray();
        source.pathLength = entry.path.size();
        source.paramsStart = entry.paramsStart;
        source.paramsLength = entry.params.size();
        source.whole = entry.whole;
        source.lossy = decoding == Decoding::Lossy;
        file.tasks.append(std::move(task));
        file.sources.append(std::move(source));
    }
    file.readBytes = entries.isEmpty() ? 0 : entries.last().end;
    file.cut = !complete || stopped;
    return file;
}

TaskList parseTaskList(QByteArrayView text, bool complete, qsizetype maxEntries, bool* stopped) {
    TaskFile file = parseTaskFile(text, complete, maxEntries);
    if (stopped) {
        *stopped = file.cut && complete;
    }
    return file.tasks;
}

TaskFile loadTaskFile(const QString& fileName, const TaskFileBounds& bounds) {
    const platform::FileRead read = platform::readRegularFile(fileName, bounds.maxBytes);
    if (read.status != platform::FileRead::Read) {
        return {};
    }
    TaskFile file = parseTaskFile(read.bytes, !read.cut, bounds.maxEntries);
    file.stamp = read.stamp;
    return file;
}

QByteArray formatTaskList(const TaskList& tasks) {
    QString text;
    for (const TTaskRec& task : tasks) {
        text += task.Path + QLatin1String("\r\n") + task.Params + QLatin1String("\r\n") +
                QString::number(task.Action) + QLatin1String("\r\n");
    }
    return platform::toLocaleText(text);
}

bool writeTaskFile(const QString& fileName, const QList<TaskRow>& rows, const TaskFile& read,
                   QString* errorText) {
    auto fail = [errorText](const QString& message) {
        if (errorText) {
            *errorText = message;
        }
        return false;
    };
    QByteArray bytes;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TTaskRec& task = rows[i].task;
        const qsizetype origin = rows[i].origin;
        const bool known =
            origin >= 0 && origin < read.tasks.size() && origin < read.sources.size();
        const TaskSource* source = known ? &read.sources[origin] : nullptr;
        // Nothing may follow an entry whose lines did not all end, or it would read on
        // into the next one.
        const bool last = i == rows.size() - 1 && !read.cut;
        if (source && read.tasks[origin] == task && (source->whole || last)) {
            bytes += source->raw;
            continue;
        }
        QByteArray lines[2];
        const QString* fields[2] = {&task.Path, &task.Params};
        for (int f = 0; f < 2; ++f) {
            const QString& field = *fields[f];
            // A line break would shift every following line of the file into another role.
            if (field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
                return fail(lineBreakError(task));
            }
            const QString& before =
                f == 0 ? read.tasks.value(origin).Path : read.tasks.value(origin).Params;
            if (source && source->lossy && field == before) {
                // Bytes no decoding could take stay as they were.
                lines[f] = f == 0 ? source->raw.first(source->pathLength)
                                  : source->raw.sliced(source->paramsStart, source->paramsLength);
                continue;
            }
            lines[f] = platform::toLocaleText(field);
            if (platform::fromLocaleText(lines[f]) != field) {
                return fail(QStringLiteral("Путь или параметры программы содержат символы, "
                                           "которых нет в кодировке системы: %1")
                                .arg(task.Path));
            }
        }
        bytes += lines[0] + "\r\n" + lines[1] + "\r\n" + QByteArray::number(task.Action) + "\r\n";
    }
    QString reason;
    const platform::FileTail tail{read.readBytes, read.stamp};
    if (!platform::replaceFile(fileName, bytes, &reason, false, read.cut ? &tail : nullptr)) {
        return fail(QStringLiteral("Не удалось записать список программ в файл %1: %2")
                        .arg(fileName, reason));
    }
    return true;
}

bool writeTaskFile(const QString& fileName, const TaskList& tasks, QString* errorText) {
    QList<TaskRow> rows;
    rows.reserve(tasks.size());
    for (const TTaskRec& task : tasks) {
        rows.append({task, -1});
    }
    return writeTaskFile(fileName, rows, TaskFile{}, errorText);
}

}  // namespace korvanel::alarm
