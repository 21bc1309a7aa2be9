// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/alarmcycle.h"
#include "alarm/tasks.h"
#include "app/tray.h"
#include "contacts/blockfile.h"
#include "contacts/contactbook.h"
#include "controls/shapedbutton.h"
#include "history/callhistory.h"
#include "log/logwriter.h"
#include "monitor/linemonitor.h"
#include "network/callnetwork.h"
#include "platform/locations.h"
#include "platform/services.h"
#include "settings/settings.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;

namespace korvanel::platform {
class InstanceServer;
class Timer;
class SessionEnd;
class SettingsStore;
class SignalSound;
}  // namespace korvanel::platform

namespace korvanel::log {
class TLogViewer;
}  // namespace korvanel::log

namespace korvanel::dialogs {
class TAboutForm;
class TCallsWindow;
class TProperties;
struct PropsValues;
}  // namespace korvanel::dialogs

namespace korvanel::app {

class TraylessNotices;

using controls::mrCancel;
using controls::mrNone;
using controls::mrOk;
using settings::Settings;

// What the entry hands to the main window.
struct StartContext {
    platform::Services services;
    platform::Locations locations;
    QString settingsFile;
    QByteArray firstArgument;  // lower-cased
    // The instance channel and the end of the session, wired before the start-up can show
    // a box. Either may be absent (tests).
    platform::InstanceServer* server = nullptr;
    platform::SessionEnd* sessionEnd = nullptr;
};

// The program's one main window and the owner of all its state. It stays hidden; the
// tray icon is its face and it shows itself only as the alarm window.
class TDeterminer : public QWidget, public controls::ModalResultHolder {
    Q_OBJECT
public:
    explicit TDeterminer(const StartContext& context, QWidget* parent = nullptr);
    ~TDeterminer() override;

    // The start-up and the shutdown sequence; the constructor and destructor run them.
    void FormCreate();
    void FormDestroy();

    // "Выход": the only way the window agrees to close.
    void N3Click();
    // The end of the user's session: the same Exit, after an optional log line.
    void QueryEndSession();
    // A message from a second start (or any other sender) on the instance channel.
    void HandleInstanceMessage(quint32 message, qint32 wParam);

    void WriteLog(const QString& text, int level, bool showIfNoLog = false);

    // The calls, the line monitor and the alarm, each with its own logic and state.
    monitor::CallTracker& callTracker() { return *m_calls; }
    monitor::LineMonitor& lineMonitor() { return *m_monitor; }
    alarm::AlarmCycle& alarmCycle() { return *m_alarm; }
    platform::SignalSound& sound() { return *m_sound; }
    history::CallHistory& callHistory() { return *m_history; }
    Tray& tray() { return *m_tray; }
    // "Звонки": opens the call list, or brings the open one forward.
    void showCalls();
    dialogs::TCallsWindow* callsWindow() const;

    // The settings dialog's values: what it shows, and applying what it hands back on
    // "Принять".
    dialogs::PropsValues currentProperties() const;
    void ApplyProperties(const dialogs::PropsValues& values);

    // The event programs.
    void LoadTasks();
    void ClearTasks();
    void RunTasks(quint8 action);
    QString taskFileName() const;
    alarm::TaskList Tasks;
    // The list file as read, for the editor to write back what it leaves unchanged.
    alarm::TaskFile m_tasksRead;

    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    platform::SettingsStore& SettingsKey() { return *m_settingsKey; }
    const QString& LogFileName() const { return m_logFileName; }
    log::LogWriter& logWriter() { return m_log; }
    const platform::Locations& locations() const { return m_context.locations; }
    // The user's block list, for the windows that add and remove numbers.
    contacts::BlockFile& blockFile() { return *m_blockFile; }
    // The block list file the settings name, and where a name for it points: a bare name
    // lives in the settings folder.
    QString blockListFileName() const { return blockListPath(m_settings.Blocked); }
    QString blockListPath(const QString& name) const;

    int ModalResult() const override { return m_modalResult; }
    void setModalResult(int result) override { m_modalResult = result; }
    bool allowClose() const { return FAllowClose; }

Q_SIGNALS:
    // Emitted once the granted close has been decided; the entry ends the event loop.
    void closeGranted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Who is calling, as the modem or a followed Korvanel told it.
    const monitor::CallerInfo& Caller() const { return m_caller; }
    network::CallNetwork& callNetwork() { return *m_network; }

private:
    class CallsHost;
    class MonitorHost;
    class AlarmHost;
    class ProgramsHost;
    class PropertiesHost;
    class NetworkHost;

    // Caller ID and the house's MQTT bus.
    void callerChanged(const monitor::CallerInfo& caller);
    void callerComplete(const monitor::CallerInfo& caller);
    void callEnded();
    void showCaller();
    QString alarmHint(const QString& hint) const;
    void alarmRaised();
    void alarmEnded(bool acknowledged);
    network::CallMessage callMessage() const;
    void configureNetwork();
    void raiseFollowedAlarm(const QString& topic);
    void showFollowedCaller(const monitor::CallerInfo& caller);
    void startFollowedPrograms();
    void endFollowedAlarm();
    void holdFollowedAlarm(bool hold);
    void acknowledgedRemotely(const QString& host);
    static network::Software networkSoftware();
    // The caller of the alarm that is up: the line's, or the followed call's.
    const monitor::CallerInfo& alarmCaller() const;
    // The alarm's programs; a followed alarm's incoming-call programs wait for its call.
    void alarmTasks(quint8 action);
    // The one place the caller is learnt: named from the user's phone book. The log line.
    QString learnCaller(const monitor::CallerInfo& caller);
    void configureContacts();
    void configureBlockList();
    // A call the user does not want to hear: the log, the bus, the modem's hang-up, and the
    // alarm it kept up ended without a word.
    void callBlocked(const monitor::Call& call, bool endsAlarm);
    void startHistory();
    QString callSourceName(const monitor::CallId& id) const;
    void missedCall(const history::CallRecord& call);

    // The tray menu's commands.
    void N7Click();
    void N1Click();
    void N5Click();
    void ShowDescription();
    void ApplyDblClickDefault();

    void FormPaint();
    void WMSwitchPort(qint32 wParam);
    void WMRemoteCmd(qint32 wParam);

    // The settings store's part of start-up and shutdown, and its failures.
    void tellSettingsFileState();
    // Logs each boolean that could not be read, once a run.
    void tellMalformed(const std::vector<settings::MalformedValue>& values);
    void storeSettings();
    void tellStoreFailure(const QString& text);
    // The autostart entry: 1 writes it, 0 removes it. False with the reason.
    bool Reggy(int value, QString* errorText);
    void FormCloseQuery(bool& canClose);
    void showLook(monitor::PortLook look);
    // A session without a notification area, or where the alarm cannot stay on top, is
    // not left silent.
    void tellSessionLimits();
    QString callerText() const;

    StartContext m_context;
    Tray* m_tray = nullptr;
    // The alarm window's parts.
    QLabel* Label1 = nullptr;
    QLabel* CallerLabel = nullptr;
    controls::TShapedButton* SpeedButton1 = nullptr;
    // The open windows, so that a second request brings the open one forward.
    QPointer<dialogs::TAboutForm> AboutForm;
    QPointer<dialogs::TProperties> Properties;
    QPointer<log::TLogViewer> LogViewer;
    QPointer<dialogs::TCallsWindow> CallsWindow;
    std::unique_ptr<history::CallHistory> m_history;
    std::unique_ptr<class MissedCallNotices> m_missedNotices;
    Settings m_settings;
    // The Settings as start-up read them, and those the run has changed since: only these
    // are written at exit, so that the file keeps what was edited in it meanwhile.
    Settings m_settingsAsRead;
    settings::ChangedRows m_changedSettings;
    QSet<QString> m_toldMalformed;
    std::unique_ptr<platform::SettingsStore> m_settingsKey;
    QString m_logFileName;
    log::LogWriter m_log;
    std::unique_ptr<CallsHost> m_callsHost;
    std::unique_ptr<monitor::CallTracker> m_calls;
    std::unique_ptr<MonitorHost> m_monitorHost;
    std::unique_ptr<monitor::LineMonitor> m_monitor;
    std::unique_ptr<AlarmHost> m_alarmHost;
    std::unique_ptr<alarm::AlarmCycle> m_alarm;
    std::unique_ptr<ProgramsHost> m_programsHost;
    std::unique_ptr<PropertiesHost> m_propertiesHost;
    std::unique_ptr<NetworkHost> m_networkHost;
    std::unique_ptr<network::CallNetwork> m_network;
    monitor::CallerInfo m_caller;
    std::unique_ptr<contacts::ContactBook> m_contacts;
    std::unique_ptr<contacts::BlockFile> m_blockFile;
    // The alarm ends because its caller is blocked: no missed call, the event "blocked".
    bool m_blockedEnding = false;
    // The alarm stands for a followed Korvanel's alarm, not for a call on our own line.
    bool m_followedAlarm = false;
    monitor::CallerInfo m_followedCaller;
    bool m_followedProgramsHeld = false;
    bool m_raisingFollowed = false;
    // Who answered, when a follower did.
    QString m_answeredBy;
    // The alarm ends because its call was answered at a telephone of the house (as a router
    // reports): not the user's answer here, and no missed call either.
    bool m_answeredElsewhere = false;
    platform::SignalSound* m_sound = nullptr;
    std::unique_ptr<TraylessNotices> m_trayless;
    // A tray host gets a few seconds after the start before the user is told there is none.
    std::unique_ptr<platform::Timer> m_trayWait;
    bool FAllowClose = false;
    bool m_destroyed = false;
    int m_modalResult = mrNone;
};

}  // namespace korvanel::app
