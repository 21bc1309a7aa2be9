// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace korvanel::platform {

// Turns the end of the user's session into one signal on the GUI thread: the session
// manager's request, SIGTERM, SIGHUP and SIGINT.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(QObject* parent = nullptr);
    ~SessionEnd() override;

Q_SIGNALS:
    void ending();

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace korvanel::platform
