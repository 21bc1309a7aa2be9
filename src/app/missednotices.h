// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/callstore.h"

#include <QObject>

#include <memory>
#include <vector>

namespace korvanel::platform {
class DesktopNotification;
}  // namespace korvanel::platform

namespace korvanel::app {

// A desktop notification for each missed call: the number, the name and the time; it stays
// until dismissed, and a click on it opens the call list.
class MissedCallNotices : public QObject {
    Q_OBJECT
public:
    static const QString kSummary;

    MissedCallNotices();
    ~MissedCallNotices() override;

    void missed(const history::CallRecord& call);
    // The body of a missed call's notification.
    static QString body(const history::CallRecord& call);

Q_SIGNALS:
    void openRequested();

private:
    std::vector<std::unique_ptr<platform::DesktopNotification>> m_shown;
};

}  // namespace korvanel::app
