// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/missednotices.h"

#include "platform/notifications.h"
#include "platform/plaintext.h"
#include "platform/systeminfo.h"

#include <algorithm>

namespace korvanel::app {

const QString MissedCallNotices::kSummary = QStringLiteral("Пропущенный звонок");

namespace {

// A caller's field on one line of its own, cut where a notification would overflow. Markup
// is the notification's business (it knows whether the server reads any).
QString oneLine(const QString& text) {
    constexpr qsizetype kLongest = 100;
    QString line = platform::withoutControls(text).trimmed();
    if (line.size() > kLongest) {
        qsizetype end = kLongest - 1;
        if (line.at(end - 1).isHighSurrogate()) {
            --end;
        }
        line = line.left(end) + QChar(0x2026);
    }
    return line;
}

}  // namespace

MissedCallNotices::MissedCallNotices() = default;
MissedCallNotices::~MissedCallNotices() = default;

QString MissedCallNotices::body(const history::CallRecord& call) {
    QStringList lines;
    QStringList who{oneLine(call.number), oneLine(call.name)};
    who.removeAll(QString());
    lines.append(who.isEmpty() ? QStringLiteral("Номер не определен") : who.join(QLatin1Char(' ')));
    const std::time_t when = static_cast<std::time_t>(call.started);
    lines.append(platform::localeShortDate(when) + QLatin1Char(' ') +
                 platform::localeLongTime(when));
    return lines.join(QLatin1Char('\n'));
}

void MissedCallNotices::missed(const history::CallRecord& call) {
    if (!platform::DesktopNotification::serverAvailable()) {
        return;
    }
    // The ones the user closed go; the rest stay on screen and keep their action.
    std::erase_if(m_shown, [](const auto& notice) { return !notice->shown(); });
    auto notice = std::make_unique<platform::DesktopNotification>(QStringLiteral("Korvanel"),
                                                                  QStringLiteral(KORVANEL_APP_ID));
    connect(notice.get(), &platform::DesktopNotification::actionInvoked, this,
            [this](const QString&) { Q_EMIT openRequested(); });
    notice->show({kSummary,
                  body(call),
                  false,
                  true,
                  {QStringLiteral("default"), QStringLiteral("Звонки…")}});
    m_shown.push_back(std::move(notice));
}

}  // namespace korvanel::app
