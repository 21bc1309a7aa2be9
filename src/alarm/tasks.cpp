// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/tasks.h"

#include "platform/files.h"
#include "platform/systeminfo.h"

namespace korvanel::alarm {

namespace {

// Blanks in the sense of the action line: space, tab and the other control bytes.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

class Reader {
public:
    Reader(QByteArrayView text, const TaskTextDecoder& decode) : m_text(text), m_decode(decode) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    // One line without its end; a CR before the LF belongs to the line end.
    QString readLine() {
        const qsizetype start = m_pos;
        qsizetype end = m_text.indexOf('\n', start);
        if (end < 0) {
            end = m_text.size();
            m_pos = end;
        } else {
            m_pos = end + 1;
        }
        qsizetype length = end - start;
        if (length > 0 && m_text[start + length - 1] == '\r') {
            --length;
        }
        const QByteArray bytes = m_text.sliced(start, length).toByteArray();
        return m_decode ? m_decode(bytes) : platform::fromLocaleText(bytes);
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
    const TaskTextDecoder& m_decode;
    qsizetype m_pos = 0;
};

}  // namespace

TaskList parseTaskList(QByteArrayView text, bool complete, qsizetype maxEntries, bool* stopped,
                       const TaskTextDecoder& decode) {
    if (!complete) {
        // Only whole lines count in a text that was cut off.
        text = text.first(text.lastIndexOf('\n') + 1);
    }
    TaskList tasks;
    Reader reader(text, decode);
    bool lastEnded = true;
    while (!reader.atEnd() && tasks.size() < maxEntries) {
        TTaskRec task;
        task.Path = reader.readLine();
        task.Params = reader.readLine();
        task.Action = reader.readAction(lastEnded);
        tasks.append(std::move(task));
    }
    if (stopped) {
        *stopped = !reader.atEnd();
    }
    if (!complete && !lastEnded && !tasks.isEmpty()) {
        tasks.removeLast();
    }
    return tasks;
}

TaskFile loadTaskFile(const QString& fileName, const TaskFileBounds& bounds) {
    TaskFile result;
    const platform::FileRead file = platform::readRegularFile(fileName, bounds.maxBytes);
    if (file.status != platform::FileRead::Read) {
        return result;
    }
    QByteArrayView text(file.bytes);
    if (file.cut) {
        text = text.first(text.lastIndexOf('\n') + 1);
    }
    TaskTextDecoder decode;
    if (!platform::isLocaleText(text.toByteArray()) &&
        platform::fromWindows1251(text.toByteArray())) {
        result.windows1251 = true;
        decode = [](const QByteArray& line) {
            return platform::fromWindows1251(line).value_or(QString());
        };
    }
    bool stopped = false;
    result.tasks = parseTaskList(text, !file.cut, bounds.maxEntries, &stopped, decode);
    result.cut = file.cut || stopped;
    return result;
}

QByteArray formatTaskList(const TaskList& tasks) {
    QString text;
    for (const TTaskRec& task : tasks) {
        text += task.Path + QLatin1String("\r\n") + task.Params + QLatin1String("\r\n") +
                QString::number(task.Action) + QLatin1String("\r\n");
    }
    return platform::toLocaleText(text);
}

bool writeTaskFile(const QString& fileName, const TaskList& tasks, QString* errorText) {
    auto fail = [errorText](const QString& message) {
        if (errorText) {
            *errorText = message;
        }
        return false;
    };
    for (const TTaskRec& task : tasks) {
        for (const QString* field : {&task.Path, &task.Params}) {
            // A line break would shift every following line of the file into another role.
            if (field->contains(QLatin1Char('\n')) || field->contains(QLatin1Char('\r'))) {
                return fail(QStringLiteral("Путь или параметры программы содержат перевод "
                                           "строки, такой список нельзя сохранить: %1")
                                .arg(task.Path));
            }
            if (platform::fromLocaleText(platform::toLocaleText(*field)) != *field) {
                return fail(QStringLiteral("Путь или параметры программы содержат символы, "
                                           "которых нет в кодировке системы: %1")
                                .arg(task.Path));
            }
        }
    }
    QString reason;
    if (!platform::replaceFile(fileName, formatTaskList(tasks), &reason)) {
        return fail(QStringLiteral("Не удалось записать список программ в файл %1: %2")
                        .arg(fileName, reason));
    }
    return true;
}

}  // namespace korvanel::alarm
