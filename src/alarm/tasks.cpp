// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/tasks.h"

#include "platform/systeminfo.h"

#include <QHash>

#include <algorithm>
#include <vector>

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

// Decodes one line by itself: a list edited by two programs may hold a path in one set and
// its parameters in the other, and each must come out right.
Decoding decodeLine(QByteArrayView bytes, QString& text) {
    const QByteArray line = bytes.toByteArray();
    if (platform::isLocaleText(line)) {
        text = platform::fromLocaleText(line);
        return Decoding::Locale;
    }
    if (const std::optional<QString> cp1251 = platform::fromWindows1251(line)) {
        text = *cp1251;
        return Decoding::Windows1251;
    }
    // Bytes invalid in both sets keep the locale's reading, with replacement characters,
    // rather than a wrong guess.
    text = platform::fromLocaleText(line);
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
        const Decoding path = decodeLine(entry.path, task.Path);
        const Decoding params = decodeLine(entry.params, task.Params);
        file.windows1251 =
            file.windows1251 || path == Decoding::Windows1251 || params == Decoding::Windows1251;
        TaskSource source;
        source.raw = text.sliced(entry.begin, entry.end - entry.begin).toByteArray();
        source.pathLength = entry.path.size();
        source.paramsStart = entry.paramsStart;
        source.paramsLength = entry.params.size();
        source.whole = entry.whole;
        source.lossy = path == Decoding::Lossy || params == Decoding::Lossy;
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

namespace {

// Which entry of `theirs` each entry of `base` is, by a longest common subsequence of equal
// entries (-1: not there any more). Empty when the lists differ too widely to compare.
std::optional<QList<qsizetype>> alignEntries(const TaskList& base, const TaskList& theirs) {
    QList<qsizetype> match(base.size(), -1);
    qsizetype head = 0;
    while (head < base.size() && head < theirs.size() && base[head] == theirs[head]) {
        match[head] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < base.size() - head && tail < theirs.size() - head &&
           base[base.size() - 1 - tail] == theirs[theirs.size() - 1 - tail]) {
        match[base.size() - 1 - tail] = theirs.size() - 1 - tail;
        ++tail;
    }
    const qsizetype n = base.size() - head - tail;
    const qsizetype m = theirs.size() - head - tail;
    if (n == 0 || m == 0) {
        return match;
    }
    // A hand edit changes a few entries; a table this large means another list altogether.
    constexpr qsizetype kMaxCells = qsizetype(4) << 20;
    if ((n + 1) * (m + 1) > kMaxCells) {
        return std::nullopt;
    }
    std::vector<int> length(static_cast<size_t>((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int& {
        return length[static_cast<size_t>(i * (m + 1) + j)];
    };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            at(i, j) = base[head + i] == theirs[head + j] ? at(i + 1, j + 1) + 1
                                                          : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    for (qsizetype i = 0, j = 0; i < n && j < m;) {
        if (base[head + i] == theirs[head + j]) {
            match[head + i] = head + j;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

}  // namespace

std::optional<QList<TaskRow>> mergeTaskRows(const TaskFile& shown, const QList<TaskRow>& rows,
                                            const TaskFile& now) {
    const std::optional<QList<qsizetype>> match = alignEntries(shown.tasks, now.tasks);
    if (!match) {
        return std::nullopt;
    }
    // What the user did to each entry shown, and the rows added after each (-1: first).
    QList<const TaskRow*> kept(shown.tasks.size(), nullptr);
    QHash<qsizetype, QList<const TaskRow*>> addedAfter;
    qsizetype anchor = -1;
    for (const TaskRow& row : rows) {
        const bool known = row.origin >= 0 && row.origin < shown.tasks.size();
        if (!known) {
            addedAfter[anchor].append(&row);
            continue;
        }
        kept[row.origin] = &row;
        if (row.task != shown.tasks[row.origin] && match->at(row.origin) < 0) {
            return std::nullopt;  // edited here, changed or removed there
        }
        if (match->at(row.origin) >= 0) {
            anchor = row.origin;
        }
    }
    QHash<qsizetype, qsizetype> shownAt;  // entry of `now` -> entry shown
    for (qsizetype i = 0; i < match->size(); ++i) {
        if (match->at(i) >= 0) {
            shownAt.insert(match->at(i), i);
        }
    }
    QList<TaskRow> merged;
    const auto addRows = [&](qsizetype after) {
        for (const TaskRow* row : addedAfter.value(after)) {
            merged.append({row->task, -1});
        }
    };
    addRows(-1);
    for (qsizetype j = 0; j < now.tasks.size(); ++j) {
        const auto it = shownAt.constFind(j);
        if (it == shownAt.constEnd()) {
            merged.append({now.tasks[j], j});  // added or changed on disk meanwhile
            continue;
        }
        if (const TaskRow* row = kept[*it]) {
            merged.append({row->task, j});
        }
        addRows(*it);
    }
    return merged;
}

bool saveTaskRows(const QString& fileName, const QList<TaskRow>& rows, const TaskFile& shown,
                  const TaskFileBounds& bounds, QString* errorText) {
    const TaskFile now = loadTaskFile(fileName, bounds);
    // A list cut at a bound is written only as it was read: its rest must be the same.
    if (now.stamp == shown.stamp || shown.cut) {
        return writeTaskFile(fileName, rows, shown, errorText);
    }
    const QString changed =
        QStringLiteral("Список программ в файле %1 изменился, пока был открыт здесь").arg(fileName);
    // A list that has grown beyond the bound meanwhile is not merged into half-read.
    const std::optional<QList<TaskRow>> merged =
        now.cut ? std::nullopt : mergeTaskRows(shown, rows, now);
    if (!merged) {
        if (errorText) {
            *errorText = changed + QStringLiteral(
                                       ", и изменения нельзя соединить: записи, измененные здесь, "
                                       "изменены или удалены и там. Нажмите \"Отмена\" и "
                                       "откройте список снова, чтобы увидеть его таким, каков "
                                       "он теперь.");
        }
        return false;
    }
    return writeTaskFile(fileName, *merged, now, errorText);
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
