#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QStringList>

#include <functional>
#include <vector>

namespace korvanel::log {

// The log file's lines as a list model. The file is kept as read, with the start of each
// line, and a line is decoded only when it is shown: a log of millions of lines opens in
// the time it takes to read it. Lines added while the viewer is open follow the file's.
class LogLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Decoder = std::function<QString(const QByteArray&)>;

    // The largest part of a file that is loaded: of a longer file only its end is shown.
    static constexpr qint64 kMaxLoadBytes = qint64(256) << 20;
    // The longest part of one line that is decoded for showing.
    static constexpr qsizetype kMaxShownBytes = 4096;

    // Lines are decoded with the locale's character set unless told otherwise.
    explicit LogLinesModel(QObject* parent = nullptr);
    void setDecoder(Decoder decoder) { m_decode = std::move(decoder); }

    // Replaces the list with the lines of the file (CR, LF or CR LF end a line; a last
    // line without an end counts). A missing or unreadable file gives an empty list.
    void loadFile(const QString& fileName, qint64 maxBytes = kMaxLoadBytes);
    // Replaces the list with the lines of the given bytes.
    void loadBytes(QByteArray bytes);
    // Adds the lines that the file gains when the text and a line end are written to it.
    void appendText(const QString& text);
    void clear();

    QString line(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    int fileLineCount() const { return static_cast<int>(m_starts.size()); }

    QByteArray m_bytes;
    std::vector<quint32> m_starts;  // offsets into m_bytes; m_bytes stays below 4 GiB
    QStringList m_appended;
    Decoder m_decode;
};

// The start offset of each line of the bytes, by the rules of loadFile.
std::vector<quint32> lineStarts(const QByteArray& bytes);

}  // namespace korvanel::log
