// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/logwriter.h"

#include "platform/clock.h"
#include "platform/failurereport.h"
#include "platform/files.h"
#include "platform/messageboxes.h"
#include "platform/systeminfo.h"

namespace korvanel::log {

LogWriter::LogWriter(const platform::Services& services) : m_services(services) {}

// With logging off the line is neither written nor sent to the viewer; at most its text is shown
// in a box.
void LogWriter::write(const QString& text, int level, bool showIfNoLog) {
    if (!m_logging) {
        if (showIfNoLog) {
            platform::BoxRequest request;
            request.text = text;
            m_services.boxes.show(request);
        }
        return;
    }
    const std::time_t now = m_services.clock.wallTime();
    // formatLine puts the level digit first, which the viewer's row look reads back as the line's
    // level.
    const QString line =
        formatLine(level, platform::localeShortDate(now), platform::localeLongTime(now), text);
    QString reason;
    if (platform::appendWhole(m_fileName, platform::toLocaleText(line + QStringLiteral("\r\n")),
                              &reason)) {
        // A success resets the flag, so the next failure is told again.
        m_failing = false;
    } else if (!m_failing) {
        // Marked first: whatever runs while the box is open writes on in silence.
        m_failing = true;
        platform::tellFailure(
            m_services.boxes,
            QStringLiteral("Не удалось записать событие в журнал %1: %2. Пока запись в журнал "
                           "невозможна, события в него не попадают; повторно об этом не "
                           "сообщается.")
                .arg(m_fileName, reason));
    }
    // The viewer is fed even when the file write failed, so it can show lines the file lacks.
    if (m_viewerSink) {
        m_viewerSink(line);
    }
}

bool LogWriter::removeFile() {
    return platform::removeRegularFile(m_fileName);
}

// errorText may be null; the reason is then not reported.
bool LogWriter::clear(QString* errorText) {
    QString reason;
    if (platform::truncateFile(m_fileName, &reason)) {
        return true;
    }
    if (errorText) {
        *errorText = QStringLiteral("Не удалось очистить журнал %1: %2").arg(m_fileName, reason);
    }
    return false;
}

}  // namespace korvanel::log
