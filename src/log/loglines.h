// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace korvanel::log {

// "%d[%s - %s] %s": level, short date, long time, event text.
QString formatLine(int level, const QString& date, const QString& time, const QString& text);

// Finds where lines start in bytes fed piece by piece: CR, LF or CR LF end a line, a last
// line without an end counts, and a CR LF split between two pieces is one line end.
class LineIndexer {
public:
    // Keeps at most the last maxLines line starts.
    explicit LineIndexer(size_t maxLines = size_t(-1)) : m_maxLines(maxLines) {}

    void feed(const char* data, qsizetype size);
    // The start offsets, counted from the first byte fed.
    std::vector<quint32> finish();

private:
    void addStart(quint32 start);

    size_t m_maxLines;
    std::vector<quint32> m_starts;
    quint32 m_fed = 0;
    bool m_lineOpen = false;   // a line has started and not yet ended
    bool m_pendingCr = false;  // the last piece ended with CR: an LF next belongs to it
};

// The log file's lines as a list model. Opening reads the file once to find where its
// lines start; a line is read and decoded only when it is shown, so a log of millions of
// lines opens in about the time it takes to read it and costs a few bytes a line. Lines
// added while the viewer is open follow the file's.
class LogLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Decoder = std::function<QString(const QByteArray&)>;

    // The largest part of a file that is shown, and the most lines: of a longer file only
    // its end is shown.
    static constexpr qint64 kMaxLoadBytes = qint64(256) << 20;
    static constexpr size_t kMaxLines = size_t(8) << 20;
    // The longest part of one line that is read for showing.
    static constexpr qsizetype kMaxShownBytes = 4096;

    // Lines are decoded with the locale's character set unless told otherwise.
    explicit LogLinesModel(QObject* parent = nullptr);
    ~LogLinesModel() override;
    void setDecoder(Decoder decoder) { m_decode = std::move(decoder); }

    // Replaces the list with the lines of the file. A missing or unreadable file, or one
    // that is no regular file, gives an empty list. The file stays open for reading while the list
    // shows it.
    void loadFile(const QString& fileName, qint64 maxBytes = kMaxLoadBytes);
    // Replaces the list with the lines of the given bytes.
    void loadBytes(const QByteArray& bytes);
    // Adds the lines that the file gains when the text and a line end are written to it.
    void appendText(const QString& text);
    void clear();

    QString line(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void load(std::unique_ptr<QIODevice> source, qint64 maxBytes);
    int sourceLineCount() const { return static_cast<int>(m_starts.size()); }

    std::unique_ptr<QIODevice> m_source;
    qint64 m_base = 0;  // where in the source the offsets count from
    quint32 m_end = 0;  // how far the source was read, from m_base
    std::vector<quint32> m_starts;
    QStringList m_appended;
    Decoder m_decode;
};

}  // namespace korvanel::log
