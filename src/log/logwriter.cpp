#include "log/logwriter.h"

#include "platform/messageboxes.h"
#include "platform/systeminfo.h"

#include <QFile>

namespace korvanel::log {

QString formatLine(int level, const QString& date, const QString& time, const QString& text) {
    return QString::number(level) + QLatin1Char('[') + date + QStringLiteral(" - ") + time +
           QStringLiteral("] ") + text;
}

LogWriter::LogWriter() : m_clock([] { return std::time(nullptr); }) {}

void LogWriter::write(const QString& text, int level, bool showIfNoLog) {
    if (!m_logging) {
        if (showIfNoLog) {
            platform::BoxRequest request;
            request.text = text;
            platform::MessageBoxes::instance().show(request);
        }
        return;
    }
    const std::time_t now = m_clock();
    const QString line =
        formatLine(level, platform::localeShortDate(now), platform::localeLongTime(now), text);
    QFile file(m_fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(platform::toLocaleText(line + QStringLiteral("\r\n")));
        file.close();
    }
    if (m_viewerSink) {
        m_viewerSink(line);
    }
}

}  // namespace korvanel::log
