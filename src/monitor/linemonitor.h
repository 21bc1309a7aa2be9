// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/callerid.h"
#include "monitor/calltracker.h"
#include "monitor/probewait.h"
#include "monitor/ringlines.h"
#include "monitor/routersource.h"
#include "platform/clock.h"
#include "platform/devicewatch.h"
#include "platform/serialcomm.h"
#include "platform/services.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace korvanel::monitor {

// How the tray icon and the free/occupy menu item look.
enum class PortLook { Free, Listening };

// The settings the line monitor reads, taken afresh from the main window's Settings (which
// hold the defaults) when needed.
struct MonitorSettings {
    int DetectType = 0;
    QString InitString;
    int ReadTimeout = 0;
    bool CallerID = false;
    bool VerboseLog = false;
    // A router's call monitor in place of the modem; an empty host means the modem.
    QString RouterHost{};
    int RouterPort = 1012;
    QString RouterNumbers{};
    // The extensions of the router's answering machines.
    QString RouterMachines = QStringLiteral("40-44");
};

// What the line monitor needs of the main window.
class LineMonitorHost {
public:
    virtual ~LineMonitorHost() = default;
    virtual void WriteLog(const QString& text, int level) = 0;
    virtual MonitorSettings monitorSettings() const = 0;
    // The stored fixed port, read afresh at every acquisition in mode 2.
    virtual QString storedPort() const = 0;
    virtual void showLook(PortLook look) = 0;
    // The system's serial ports, as the kernel lists them.
    virtual QStringList systemPorts() const = 0;
    // The owner of the monitor's message boxes.
    virtual QWidget* boxOwner() = 0;
};

// Finds the candidate ports, acquires a port by probing the modem, releases it, and tells
// the call tracker the rings and caller data the modem reports (the modem's one call,
// modemCall()). Owns the serial component and the monitor's state. With a router named in
// the settings, the router's call monitor is the source instead: taking and releasing the
// "port" open and close the connection to it, and Listening means connected.
class LineMonitor : public QObject {
    Q_OBJECT
public:
    LineMonitor(LineMonitorHost& host, CallTracker& calls, const platform::Services& services,
                QObject* parent = nullptr);
    ~LineMonitor() override;

    void DiscoverPorts();
    void SwitchPort(bool occupy, bool report);
    void AcquirePort();
    void N4Click() { SwitchPort(!Listening, true); }
    // OnRxChar of Comm1.
    void Comm1RxChar(int count);

    bool PortExists(const QString& name) const;

    platform::SerialComm& Comm1() { return m_comm; }
    RouterSource& router() { return *m_router; }
    bool routerIsSource() const { return !m_host.monitorSettings().RouterHost.isEmpty(); }
    // The settings have changed: the port or the connection closes (without a change of the
    // modem's look) so that the next acquisition takes the new ones.
    void closeForNewSettings();
    // A blocked caller on the modem's line: the modem takes the line off hook (ATH1), holds it
    // kHangUpMs and puts it back (ATH0), so the caller is dropped; the call is then over for
    // the tracker, and the next RING is a new call. Only while listening to an idle modem (no
    // probe, no request of ours waiting for its answer); false when it was not done.
    bool hangUp();
    static constexpr int kHangUpMs = 1500;
    bool hangingUp() const { return m_hangUp != HangUp::Idle; }
    // Where asking the modem for caller ID stands: AT+VCID=1, then AT#CID=1, then AT+CLIP=1
    // until one is taken; ATV1 in between when the modem answered in numbers.
    enum class CallerIdSetup { Off, AskedVcid, AskedCid, AskedClip, AskedV1, On, Unsupported };
    CallerIdSetup callerIdSetup() const { return m_callerIdSetup; }
    // Waits for a lost modem to come back; any request to take or free the port ends it.
    platform::DeviceReturnWatch& returnWatch() { return m_returnWatch; }
    const QStringList& CandidatePorts() const { return m_candidatePorts; }
    // The system's serial ports as found at start-up, whatever the mode.
    const QStringList& SystemPorts() const { return m_systemPortList; }

    bool Listening = false;
    int CandidateIndex = 0;

private:
    void acquire();
    // One attempt on the port Comm1 names; chain goes on with the next candidate when it
    // fails. True when the modem answered.
    bool attempt(const MonitorSettings& settings, bool chain);
    void ModemSilent(bool chain);
    // Drops the unfinished line and where asking for caller ID stood.
    void forgetLine();
    void onDeviceReturned(const QString& name);
    void askForCallerId(const QByteArray& command, CallerIdSetup next);
    // Takes the line as the reply to the request in progress; false when it is none.
    bool callerIdReply(QByteArrayView line);
    // The reply to a request, or its time-out (taken as a refusal): caller ID is on, or the
    // next request goes out.
    void callerIdAnswered(CallerIdSetup asked, bool accepted);
    void callerIdTimedOut();
    void onLine(QByteArrayView line);
    void tellCaller(const CallerReport& report);
    void ModemReady();
    void onLineLost();
    void hangUpPaused();
    // The modem refused a command of the hang-up; told once a run.
    void hangUpRefused();
    void acquireRouter();
    void routerConnected(bool connected);
    bool automaticMode(int detectType) const { return detectType == 0 || detectType == 1; }
    void guarded(const std::function<void()>& step);

    class RouterHost;

    LineMonitorHost& m_host;
    platform::Services m_services;
    platform::SerialComm m_comm;
    LineSplitter m_lines;
    CallerIdLines m_callerIdLines;
    platform::DeviceReturnWatch m_returnWatch;
    bool m_lossBoxOpen = false;
    CallTracker& m_calls;
    CallerIdSetup m_callerIdSetup = CallerIdSetup::Off;
    // Switching the modem to words was asked once on this opening; what the request before
    // it was told.
    bool m_wordsAsked = false;
    CallerIdSetup m_beforeWords = CallerIdSetup::Off;
    bool m_acceptedBeforeWords = false;
    std::unique_ptr<platform::Timer> m_callerIdReply;
    enum class HangUp { Idle, OffHook, OnHook };
    HangUp m_hangUp = HangUp::Idle;
    std::unique_ptr<platform::Timer> m_hangUpPause;
    bool m_hangUpRefusalTold = false;
    UnknownLines m_unknownLines;
    QStringList m_candidatePorts;
    QStringList m_systemPortList;
    std::unique_ptr<RouterHost> m_routerHost;
    std::unique_ptr<RouterSource> m_router;
};

}  // namespace korvanel::monitor
