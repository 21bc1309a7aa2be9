// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "log/loglines.h"
#include "platform/services.h"

#include <QString>

#include <functional>

namespace korvanel::log {

// The one owner of the log file. It appends event lines, opening and closing the file for
// every line, feeds an open log viewer, and removes or empties the file when asked. A line
// is written whole or not at all. Writing never fails towards its caller: when lines cannot
// be written the user is told once, and again only after writing has worked in between.
class LogWriter {
public:
    using Sink = std::function<void(const QString& line)>;

    // The clock stamps the lines; the boxes tell when lines cannot be written.
    explicit LogWriter(const platform::Services& services);

    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }
    void setLogging(bool logging) { m_logging = logging; }
    bool logging() const { return m_logging; }
    // The open viewer's append; empty while no viewer is open.
    void setViewerSink(Sink sink) { m_viewerSink = std::move(sink); }
    // Where the log's failures are told (the viewer's "Очистить" too).
    platform::MessageBoxes& boxes() const { return m_services.boxes; }

    void write(const QString& text, int level, bool showIfNoLog = false);
    // Whether the last line could not be written.
    bool failing() const { return m_failing; }

    // Deletes the log file (a new log at start, or logging switched off). Only a regular
    // file is deleted; a failure is not told.
    bool removeFile();
    // Empties the log file ("Очистить"). False with a message for the user.
    bool clear(QString* errorText = nullptr);

private:
    QString m_fileName;
    bool m_logging = true;
    bool m_failing = false;
    platform::Services m_services;
    Sink m_viewerSink;
};

}  // namespace korvanel::log
