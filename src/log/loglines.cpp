// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/loglines.h"

#include "platform/files.h"
#include "platform/systeminfo.h"

#include <QBuffer>
#include <QFile>

#include <cstring>

namespace korvanel::log {

QString formatLine(int level, const QString& date, const QString& time, const QString& text) {
    return QString::number(level) + QLatin1Char('[') + date + QStringLiteral(" - ") + time +
           QStringLiteral("] ") + text;
}

void LineIndexer::addStart(quint32 start) {
    m_starts.push_back(start);
    // Drop the oldest half at a time, so a bounded list costs no more than twice its size.
    if (m_starts.size() >= 2 * m_maxLines) {
        m_starts.erase(m_starts.begin(), m_starts.end() - static_cast<qsizetype>(m_maxLines));
    }
}

void LineIndexer::feed(const char* data, qsizetype size) {
    const char* const end = data + size;
    const char* at = data;
    if (m_pendingCr && at < end) {
        m_pendingCr = false;
        if (*at == '\n') {
            ++at;
        }
    }
    while (at < end) {
        if (!m_lineOpen) {
            addStart(m_fed + quint32(at - data));
            m_lineOpen = true;
        }
        const auto* lf = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        const char* lineEnd = lf ? lf : end;
        const auto* cr = static_cast<const char*>(std::memchr(at, '\r', size_t(lineEnd - at)));
        if (cr) {
            lineEnd = cr;
        }
        if (lineEnd == end) {
            break;  // the line goes on in the next piece
        }
        m_lineOpen = false;
        at = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (at == end) {
                m_pendingCr = true;
            } else if (*at == '\n') {
                ++at;
            }
        }
    }
    m_fed += quint32(size);
}

std::vector<quint32> LineIndexer::finish() {
    if (m_starts.size() > m_maxLines) {
        m_starts.erase(m_starts.begin(), m_starts.end() - static_cast<qsizetype>(m_maxLines));
    }
    m_starts.shrink_to_fit();
    return std::move(m_starts);
}

LogLinesModel::LogLinesModel(QObject* parent)
    : QAbstractListModel(parent), m_decode(&platform::fromLocaleText) {}

LogLinesModel::~LogLinesModel() = default;

void LogLinesModel::loadFile(const QString& fileName, qint64 maxBytes) {
    load(platform::openRegularFile(fileName), maxBytes);
}

void LogLinesModel::loadBytes(const QByteArray& bytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    load(std::move(buffer), kMaxLoadBytes);
}

void LogLinesModel::load(std::unique_ptr<QIODevice> source, qint64 maxBytes) {
    beginResetModel();
    m_source = std::move(source);
    m_base = 0;
    m_end = 0;
    m_starts = {};
    m_appended.clear();
    if (m_source) {
        maxBytes = std::clamp<qint64>(maxBytes, 0, kMaxLoadBytes);
        const qint64 size = m_source->size();
        // Of a longer source only its end: from one byte before the cut, so that a line
        // the cut falls into can be told from one that starts right at it.
        const bool cut = size > maxBytes;
        m_base = cut ? size - maxBytes - 1 : 0;
        LineIndexer indexer(kMaxLines + (cut ? 1 : 0));
        if (m_source->seek(m_base)) {
            std::vector<char> chunk(size_t(1) << 20);
            qint64 left = size - m_base;
            while (left > 0) {
                const qint64 got =
                    m_source->read(chunk.data(), std::min<qint64>(left, qint64(chunk.size())));
                if (got <= 0) {
                    break;
                }
                indexer.feed(chunk.data(), got);
                left -= got;
            }
            m_end = quint32(size - left - m_base);
        }
        m_starts = indexer.finish();
        if (cut && !m_starts.empty() && m_starts.front() == 0) {
            m_starts.erase(m_starts.begin());  // the partial line before the first line end
        }
    }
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
    m_source.reset();
    m_base = 0;
    m_end = 0;
    m_starts = {};
    m_appended.clear();
    endResetModel();
}

QString LogLinesModel::line(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    if (row >= sourceLineCount()) {
        return m_appended.at(row - sourceLineCount());
    }
    // Only the shown part of a very long line is read. A file changed under the viewer
    // gives whatever now stands at the line's place, or nothing.
    const quint32 start = m_starts[size_t(row)];
    const quint32 next = row + 1 < sourceLineCount() ? m_starts[size_t(row) + 1] : m_end;
    const qint64 length = std::min<qint64>(next - start, kMaxShownBytes);
    QByteArray bytes;
    if (m_source->seek(m_base + start)) {
        bytes = m_source->read(length);
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\r' || bytes.at(i) == '\n') {
            bytes.truncate(i);
            break;
        }
    }
    return m_decode(bytes);
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return sourceLineCount() + static_cast<int>(m_appended.size());
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    return line(index.row());
}

}  // namespace korvanel::log
