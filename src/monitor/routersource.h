// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callmonitor.h"
#include "monitor/calltracker.h"
#include "platform/services.h"
#include "platform/tcplink.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace korvanel::monitor {

// What the router's call monitor needs of its owner.
class RouterSourceHost {
public:
    virtual ~RouterSourceHost() = default;
    virtual void WriteLog(const QString& text, int level) = 0;
    // Connected: the listening look; otherwise the free one.
    virtual void routerConnected(bool connected) = 0;
    virtual QWidget* boxOwner() = 0;
};

// The calls of a telephone line that hangs on the house's router, as its call monitor
// reports them over TCP, told to the call tracker: a ring with its caller, answered on a
// telephone, ended. The router reports a call once and its end itself (kReportedStyle).
// Connecting never holds the program up; a connection that cannot be made or is lost is told
// once per outage (which ends when a connection has stayed up a minute) and tried again, ever
// slower up to a minute. After a connection that did not last, the next one shows the
// listening look only once it has stayed up kSettleMs, so a server that accepts and closes
// neither floods the log nor flips the tray. New calls are told at most once per
// RouterCalls::kMinRaiseGapMs.
// The tracker knows the router's calls under this source and their connection ids.
inline const QString kRouterSource = QStringLiteral("router");

class RouterSource : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kMaxRetryMs = 60000;
    static constexpr int kSettleMs = 5000;

    RouterSource(RouterSourceHost& host, CallTracker& calls, const platform::Services& services,
                 QObject* parent = nullptr);
    ~RouterSource() override;

    // Connects to the call monitor; our numbers and the answering machines' extensions as the
    // settings have them (numbers empty: every one).
    void open(const QString& host, int port, const QString& ownNumbers,
              const QString& machines = QString());
    // Ends the connection; word of the calls it followed goes with it.
    void close();
    // While waiting to try again: tries now.
    void retryNow() { m_link.retryNow(); }
    bool isOpen() const { return m_link.isOpen(); }
    bool isConnected() const { return m_link.isConnected(); }
    QString address() const;
    platform::TcpLink& link() { return m_link; }

private:
    void onConnecting();
    void onConnected();
    void onStable();
    void showConnected();
    void onFailed(platform::TcpLink::Problem problem, const QString& detail);
    void onReceived(const QByteArray& bytes);
    void onTurn();
    void planTurn();
    qint64 nowMs() const;
    void tell(const RouterCalls::Step& step);
    void forgetCalls();
    void tellHowToSwitchItOn();

    RouterSourceHost& m_host;
    CallTracker& m_tracker;
    platform::Services m_services;
    platform::TcpLink m_link;
    CallMonitorLines m_lines;
    RouterCalls m_calls;
    std::unique_ptr<platform::Timer> m_settle;
    std::unique_ptr<platform::Timer> m_turn;
    // Whether the current outage has been told; a connection that stays up ends it.
    bool m_outageTold = false;
    // "Ждем звонка" has been told since the last loss that was.
    bool m_connectedTold = false;
    // The host shows the listening look.
    bool m_shown = false;
    // The current connection has stayed up long enough; the last one did not.
    bool m_stable = false;
    bool m_lastDidNotLast = false;
    bool m_wasConnected = false;
    bool m_hintShown = false;
};

}  // namespace korvanel::monitor
