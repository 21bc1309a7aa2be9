#include "log/loglines.h"

#include "platform/systeminfo.h"

#include <QFile>

#include <cstring>

namespace korvanel::log {

namespace {

// Where the line starting at `from` ends, and where the next one starts.
struct LineEnd {
    qsizetype end;
    qsizetype next;
};

LineEnd findLineEnd(const char* data, qsizetype from, qsizetype size) {
    const auto* start = data + from;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', size_t(size - from)));
    const qsizetype lfAt = lf ? lf - data : size;
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', size_t(lfAt - from)));
    if (cr) {
        const qsizetype crAt = cr - data;
        return {crAt, crAt + 1 == lfAt ? lfAt + 1 : crAt + 1};
    }
    return {lfAt, lf ? lfAt + 1 : size};
}

}  // namespace

std::vector<quint32> lineStarts(const QByteArray& bytes) {
    std::vector<quint32> starts;
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size;) {
        starts.push_back(static_cast<quint32>(at));
        at = findLineEnd(bytes.constData(), at, size).next;
    }
    return starts;
}

LogLinesModel::LogLinesModel(QObject* parent)
    : QAbstractListModel(parent), m_decode(&platform::fromLocaleText) {}

void LogLinesModel::loadFile(const QString& fileName, qint64 maxBytes) {
    QByteArray bytes;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 size = file.size();
        if (size > maxBytes && file.seek(size - maxBytes - 1)) {
            // One byte more, to see whether the cut falls inside a line: everything up to
            // the first line end goes, so the list starts with a whole line.
            bytes = file.read(maxBytes + 1);
            const LineEnd first = findLineEnd(bytes.constData(), 0, bytes.size());
            bytes.remove(0, first.next);
        } else {
            bytes = file.readAll();
        }
    }
    loadBytes(std::move(bytes));
}

void LogLinesModel::loadBytes(QByteArray bytes) {
    beginResetModel();
    if (bytes.size() > kMaxLoadBytes) {
        bytes.remove(0, bytes.size() - kMaxLoadBytes);
    }
    m_bytes = std::move(bytes);
    m_starts = lineStarts(m_bytes);
    m_starts.shrink_to_fit();
    m_appended.clear();
    endResetModel();
}

void LogLinesModel::appendText(const QString& text) {
    // The writer ends the text with CR LF; a text that itself ends with one thus adds an
    // empty line, exactly as reading the file back would show.
    QStringList lines;
    const QString withEnd = text + QLatin1Char('\n');
    qsizetype from = 0;
    while (from < withEnd.size()) {
        qsizetype at = from;
        while (withEnd.at(at) != QLatin1Char('\r') && withEnd.at(at) != QLatin1Char('\n')) {
            ++at;
        }
        lines << withEnd.mid(from, at - from);
        const bool crLf = withEnd.at(at) == QLatin1Char('\r') && at + 1 < withEnd.size() &&
                          withEnd.at(at + 1) == QLatin1Char('\n');
        from = at + (crLf ? 2 : 1);
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
    m_appended += lines;
    endInsertRows();
}

void LogLinesModel::clear() {
    beginResetModel();
    m_bytes = QByteArray();
    m_starts = {};
    m_appended.clear();
    endResetModel();
}

QString LogLinesModel::line(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    if (row >= fileLineCount()) {
        return m_appended.at(row - fileLineCount());
    }
    // Only the shown part of a very long line is searched and decoded.
    const qsizetype start = m_starts[size_t(row)];
    const qsizetype limit = std::min(m_bytes.size(), start + kMaxShownBytes);
    const qsizetype end = findLineEnd(m_bytes.constData(), start, limit).end;
    return m_decode(QByteArray::fromRawData(m_bytes.constData() + start, end - start));
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return fileLineCount() + static_cast<int>(m_appended.size());
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    return line(index.row());
}

}  // namespace korvanel::log
