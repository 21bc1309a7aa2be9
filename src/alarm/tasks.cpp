#include "alarm/tasks.h"

#include "platform/systeminfo.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace korvanel::alarm {

namespace {

// Blanks in the sense of the action line: space, tab and the other control bytes.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

class Reader {
public:
    explicit Reader(QByteArrayView text) : m_text(text) {}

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
        return platform::fromLocaleText(m_text.sliced(start, length).toByteArray());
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

}  // namespace

TaskList parseTaskList(QByteArrayView text, bool complete) {
    if (!complete) {
        // Only whole lines count in a text that was cut off.
        text = text.first(text.lastIndexOf('\n') + 1);
    }
    TaskList tasks;
    Reader reader(text);
    bool lastEnded = true;
    while (!reader.atEnd() && tasks.size() < kTaskFileMaxEntries) {
        TTaskRec task;
        task.Path = reader.readLine();
        task.Params = reader.readLine();
        task.Action = reader.readAction(lastEnded);
        tasks.append(std::move(task));
    }
    if (!complete && !lastEnded && !tasks.isEmpty()) {
        tasks.removeLast();
    }
    return tasks;
}

TaskList readTaskFile(const QString& fileName) {
    // Only a regular file: a FIFO or a device under this name would block or never end.
    if (!QFileInfo(fileName).isFile()) {
        return {};
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.read(kTaskFileMaxBytes + 1);
    if (text.size() > kTaskFileMaxBytes) {
        return parseTaskList(QByteArrayView(text).first(kTaskFileMaxBytes), false);
    }
    return parseTaskList(text);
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
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("Не удалось записать список программ в файл %1: %2")
                        .arg(fileName, file.errorString()));
    }
    const QByteArray text = formatTaskList(tasks);
    // Qt 6.4's commit() still renames after a failed flush (a full disk), which would put a
    // truncated list in place of the old one: check the write ourselves.
    if (file.write(text) != text.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        return fail(QStringLiteral("Не удалось записать список программ в файл %1: %2")
                        .arg(fileName, reason));
    }
    if (!file.commit()) {
        return fail(QStringLiteral("Не удалось записать список программ в файл %1: %2")
                        .arg(fileName, file.errorString()));
    }
    return true;
}

}  // namespace korvanel::alarm
