#pragma once

#include <QString>

#include <ctime>
#include <functional>

namespace korvanel::log {

// "%d[%s - %s] %s": level, short date, long time, event text.
QString formatLine(int level, const QString& date, const QString& time, const QString& text);

// Appends event lines to the log file, opening and closing it for every line, and feeds
// an open log viewer. Never fails towards its caller: an unwritable file loses the line.
class LogWriter {
public:
    using Clock = std::function<std::time_t()>;
    using Sink = std::function<void(const QString& line)>;

    LogWriter();

    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }
    void setLogging(bool logging) { m_logging = logging; }
    bool logging() const { return m_logging; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The open viewer's append; empty while no viewer is open.
    void setViewerSink(Sink sink) { m_viewerSink = std::move(sink); }

    void write(const QString& text, int level, bool showIfNoLog = false);

private:
    QString m_fileName;
    bool m_logging = true;
    Clock m_clock;
    Sink m_viewerSink;
};

}  // namespace korvanel::log
