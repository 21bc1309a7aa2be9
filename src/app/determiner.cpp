// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/determiner.h"

#include "alarm/alarmwindow.h"
#include "alarm/eventprograms.h"
#include "app/commandwords.h"
#include "app/followedcalllog.h"
#include "app/missednotices.h"
#include "app/remotecommands.h"
#include "app/startline.h"
#include "app/trayless.h"
#include "dialogs/about.h"
#include "dialogs/callswindow.h"
#include "dialogs/props.h"
#include "dialogs/propshost.h"
#include "log/logs.h"
#include "platform/desktop.h"
#include "platform/instanceserver.h"
#include "platform/messageboxes.h"
#include "platform/modality.h"
#include "platform/serialbyid.h"
#include "platform/serialcomm.h"
#include "platform/serialports.h"
#include "platform/sessionend.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "platform/stacking.h"
#include "platform/systeminfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

#include <cstdio>

namespace korvanel::app {

namespace {

// Long enough for a panel started with the session after the program.
constexpr platform::Milliseconds kTrayHostWait{8000};

}  // namespace

using settings::readLogRewrite;
using settings::ReadPhase;
using settings::readPort;
using settings::readSettings;

// Routes the call tracker's callbacks to the window. Every call reaches the history, but only
// calls whose style is not observed change the caller shown or run programs here.
class TDeterminer::CallsHost : public monitor::CallTrackerHost {
public:
    explicit CallsHost(TDeterminer& window) : m_window(window) {}

    int RespondAfter() const override { return m_window.m_settings.RespondAfter; }
    // The alarm is raised before the update is sent, and callMessage reads the ring count from the
    // tracker's current call, so the bus gets the count that includes this ring.
    void Comm1Ring(const monitor::Call&) override {
        m_window.m_alarm->Comm1Ring();
        // The bus counts the rings of the call as they come.
        m_window.m_network->callUpdated(m_window.callMessage());
    }
    // The flag is set only while EndWithoutAnswer runs, so an alarmEnded reached from it passes
    // answeredElsewhere to the bus and the notices. Clearing it afterwards keeps the next ending
    // from inheriting it.
    void endAlarm(const monitor::Call& call) override {
        m_window.m_answeredElsewhere = call.answeredElsewhere;
        m_window.m_alarm->EndWithoutAnswer();
        m_window.m_answeredElsewhere = false;
    }
    // A followed desk's call is only recorded: it shows and runs nothing here.
    void callBegan(const monitor::Call& call) override { m_window.m_history->callBegan(call); }
    void callSettled(const monitor::Call& call) override { m_window.m_history->callSettled(call); }
    void callerChanged(const monitor::Call& call) override {
        m_window.m_history->callerChanged(call);
        if (!call.style.observed) {
            m_window.callerChanged(call.caller);
        }
    }
    void callerComplete(const monitor::Call& call) override {
        if (!call.style.observed) {
            m_window.callerComplete(call.caller);
        }
    }
    void callEnded(const monitor::Call& call) override {
        if (!call.style.observed) {
            m_window.callEnded();
        }
    }
    // The block file alone decides; the tracker acts on the answer through callBlocked.
    bool isBlocked(const monitor::Call& call) const override {
        return m_window.m_blockFile->blocks(call.caller);
    }
    void callBlocked(const monitor::Call& call, bool endsAlarm) override {
        m_window.callBlocked(call, endsAlarm);
    }

private:
    TDeterminer& m_window;
};

class TDeterminer::MonitorHost : public monitor::LineMonitorHost {
public:
    explicit MonitorHost(TDeterminer& window) : m_window(window) {}

    void WriteLog(const QString& text, int level) override { m_window.WriteLog(text, level); }
    // Built anew from m_settings at each call, so values applied from the properties dialog reach
    // the monitor at its next read. The braces follow the order of MonitorSettings' members.
    monitor::MonitorSettings monitorSettings() const override {
        const Settings& s = m_window.m_settings;
        return {s.DetectType, s.InitString, s.ReadTimeout,   s.CallerID,      s.VerboseLog,
                s.RouterHost, s.RouterPort, s.RouterNumbers, s.RouterMachines};
    }
    // Read at each use, as the user may have set it by hand meanwhile.
    QString storedPort() const override {
        // The store is reloaded before the port is read, so a value changed in the file since the
        // last read is the one returned.
        m_window.m_settingsKey->reload();
        return readPort(*m_window.m_settingsKey);
    }
    void showLook(monitor::PortLook look) override { m_window.showLook(look); }
    QStringList systemPorts() const override { return platform::systemSerialPorts(); }
    // Boxes the monitor shows are owned by the hidden alarm window.
    QWidget* boxOwner() override { return &m_window; }

private:
    TDeterminer& m_window;
};

class TDeterminer::AlarmHost : public alarm::AlarmHost {
public:
    explicit AlarmHost(TDeterminer& window) : m_window(window) {}

    alarm::AlarmSettings alarmSettings() const override {
        const Settings& s = m_window.m_settings;
        return {s.CloseAfter, s.PopupDialog, s.FlashIcon, s.BeepSignal, s.RingSound};
    }
    void WriteLog(const QString& text, int level, bool showIfNoLog) override {
        m_window.WriteLog(text, level, showIfNoLog);
    }
    // alarmHint adds the caller's number and name to the alarm hint once the number is known; any
    // other hint passes through unchanged.
    void setTrayHint(const QString& hint) override {
        m_window.m_tray->setHint(m_window.alarmHint(hint));
    }
    bool Listening() const override { return m_window.m_monitor->Listening; }
    void setTrayFlashing(bool flashing) override { m_window.m_tray->setFlashing(flashing); }
    // "ours" is true only while one of this program's windows is active; only then is the alarm
    // window also brought forward.
    void setAlarmWindowVisible(bool visible) override {
        // While the user works in one of the program's windows the alarm takes the keyboard,
        // so Enter answers it; another program's work is not interrupted.
        const bool ours = QApplication::activeWindow() != nullptr;
        alarm::showAlarmWindow(&m_window, visible, ours);
        if (visible && ours) {
            platform::bringForward(&m_window);
        }
    }
    int ModalResult() const override { return m_window.ModalResult(); }
    void setModalResult(int result) override { m_window.setModalResult(result); }
    // Goes through alarmTasks, so incoming-call programs of a followed alarm are held until
    // startFollowedPrograms runs them.
    void RunTasks(quint8 action) override { m_window.alarmTasks(action); }
    void PlaySignal(const QString& fileName, quint32 flags) override {
        m_window.m_sound->PlaySignal(fileName, flags);
    }
    void stopSignal() override { m_window.m_sound->Stop(); }
    void alarmRaised() override { m_window.alarmRaised(); }
    void alarmEnded(bool acknowledged) override { m_window.alarmEnded(acknowledged); }

private:
    TDeterminer& m_window;
};

class TDeterminer::ProgramsHost : public alarm::EventProgramsHost {
public:
    explicit ProgramsHost(TDeterminer& window) : m_window(window) {}

    // alarmCaller gives the followed desk's caller during a followed alarm, and the line's caller
    // otherwise.
    alarm::CallerContext Caller() const override {
        const monitor::CallerInfo& caller = m_window.alarmCaller();
        return {caller.numberText(), caller.name, caller.date, caller.time};
    }
    bool Listening() const override { return m_window.m_monitor->Listening; }
    bool FreePort() const override { return m_window.m_settings.FreePort; }
    bool VerboseLog() const override { return m_window.m_settings.VerboseLog; }
    void SwitchPort(bool occupy, bool report) override {
        m_window.m_monitor->SwitchPort(occupy, report);
    }
    void WriteLog(const QString& text, int level, bool showIfNoLog) override {
        m_window.WriteLog(text, level, showIfNoLog);
    }

private:
    TDeterminer& m_window;
};

class TDeterminer::PropertiesHost : public dialogs::PropsHost {
public:
    explicit PropertiesHost(TDeterminer& window) : m_window(window) {}

    // Hands out the task file as last loaded, not the list currently used to run tasks.
    alarm::TaskFile Tasks() const override { return m_window.m_tasksRead; }
    QString TaskFileName() const override { return m_window.taskFileName(); }
    void LoadTasks() override { m_window.LoadTasks(); }
    platform::Services services() const override { return m_window.m_context.services; }

    // The dialog starts from the values the window holds now, including any changed since
    // start-up.
    dialogs::PropsValues CurrentValues() const override { return m_window.currentProperties(); }
    QStringList SystemPorts() const override { return m_window.m_monitor->SystemPorts(); }
    QStringList PortsById() const override { return platform::serialPortsById(); }
    QString DefaultTopic() const override { return network::defaultTopic(platform::hostName()); }
    QString blockListPath(const QString& name) const override {
        return m_window.blockListPath(name);
    }
    void ViewLog() override { m_window.m_tray->viewLog(); }
    void PlaySignal(const QString& fileName, quint32 flags) override {
        m_window.m_sound->PlaySignal(fileName, flags);
    }

private:
    TDeterminer& m_window;
};

class TDeterminer::NetworkHost : public network::NetworkHost {
public:
    explicit NetworkHost(TDeterminer& window) : m_window(window) {}

    void WriteLog(const QString& text, int level) override { m_window.WriteLog(text, level); }
    void raiseFollowedAlarm(const QString& topic) override { m_window.raiseFollowedAlarm(topic); }
    void endFollowedAlarm() override { m_window.endFollowedAlarm(); }
    void holdFollowedAlarm(bool hold) override { m_window.holdFollowedAlarm(hold); }
    void showFollowedCaller(const monitor::CallerInfo& caller) override {
        m_window.showFollowedCaller(caller);
    }
    void startFollowedPrograms() override { m_window.startFollowedPrograms(); }
    void acknowledgedRemotely(const QString& host) override { m_window.acknowledgedRemotely(host); }
    // 1 and 2 are the WM_SWITCHPORT numbers of "on" and "off", so the bus switches listening just
    // as those command words do, logging included.
    void switchListening(bool on) override { m_window.WMSwitchPort(on ? 1 : 2); }
    void followedCallNews(const QString& topic, const network::FollowedCallNews& news) override {
        // News of a followed desk's call goes into the call tracker, not to the window.
        recordFollowedCall(*m_window.m_calls, topic, news);
    }

private:
    TDeterminer& m_window;
};

// Each host is made before the object that keeps a reference to it, and the call tracker before
// the line monitor that takes it. FormCreate runs only once all of these exist.
TDeterminer::TDeterminer(const StartContext& context, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_context(context),
      m_log(context.services) {
    setObjectName(QStringLiteral("Determiner"));
    // The alarm is no window to switch to: it is answered, and it goes by itself.
    platform::keepOutOfTaskbars(*this);
    setWindowTitle(QStringLiteral("Korvanel"));
    resize(258, 96);
    // The tray is made first because FormCreate and the signal connections below use it.
    m_tray = new Tray(this);
    m_callsHost = std::make_unique<CallsHost>(*this);
    m_calls = std::make_unique<monitor::CallTracker>(*m_callsHost, m_context.services.clock);
    m_monitorHost = std::make_unique<MonitorHost>(*this);
    m_monitor =
        std::make_unique<monitor::LineMonitor>(*m_monitorHost, *m_calls, m_context.services);
    m_sound = new platform::SignalSound(this);
    m_alarmHost = std::make_unique<AlarmHost>(*this);
    m_alarm = std::make_unique<alarm::AlarmCycle>(*m_alarmHost, m_context.services.clock);
    m_programsHost = std::make_unique<ProgramsHost>(*this);
    m_propertiesHost = std::make_unique<PropertiesHost>(*this);
    m_networkHost = std::make_unique<NetworkHost>(*this);
    m_network = std::make_unique<network::CallNetwork>(*m_networkHost, platform::hostName(),
                                                       m_context.services.clock);
    m_network->setSoftware(networkSoftware());
    m_contacts = std::make_unique<contacts::ContactBook>(
        [this](const QString& text, int level) { WriteLog(text, level); },
        m_context.services.clock);
    m_blockFile = std::make_unique<contacts::BlockFile>(
        [this](const QString& text, int level) { WriteLog(text, level); },
        m_context.services.clock);
    m_trayless = std::make_unique<TraylessNotices>(m_context.services.boxes);
    // A click on the tray icon is handled by the alarm cycle, just like "stopsignal".
    connect(m_tray, &Tray::clicked, this, [this] { m_alarm->RxTrayIcon1Click(); });
    connect(m_tray, &Tray::viewLogRequested, this, &TDeterminer::N7Click);
    connect(m_tray, &Tray::callsRequested, this, &TDeterminer::showCalls);
    connect(m_tray, &Tray::portSwitchRequested, this, [this] { m_monitor->N4Click(); });
    connect(m_tray, &Tray::settingsRequested, this, &TDeterminer::N1Click);
    connect(m_tray, &Tray::helpRequested, this, &TDeterminer::ShowDescription);
    connect(m_tray, &Tray::aboutRequested, this, &TDeterminer::N5Click);
    connect(m_tray, &Tray::exitRequested, this, &TDeterminer::N3Click);
    // The alarm window answers whatever dialog is open.
    platform::keepUsableDuringModalRuns(this);
    platform::allowModalRuns();
    // An end of the session during a box of the start-up must be heard.
    if (m_context.sessionEnd) {
        connect(m_context.sessionEnd, &platform::SessionEnd::ending, this,
                &TDeterminer::QueryEndSession);
    }
    FormCreate();
    // Commands that came during the start-up waited for this; they are handled in order now.
    if (m_context.server) {
        // The handler is installed last, so waiting commands find settings, port and network
        // already set up.
        m_context.server->setHandler(
            [this](quint32 message, qint32 wParam) { HandleInstanceMessage(message, wParam); });
    }
}

// The handler is removed before anything is torn down, so no command reaches a window that is half
// destroyed.
TDeterminer::~TDeterminer() {
    if (m_context.server) {
        m_context.server->setHandler({});
    }
    FormDestroy();
}

void TDeterminer::FormCreate() {
    m_settingsKey = std::make_unique<platform::SettingsStore>(m_context.settingsFile);
    // Leftovers of interrupted writes are cleared before any setting is read.
    m_settingsKey->removeInterruptedWrites();
    m_logFileName = m_context.locations.besideExecutable(QStringLiteral(".log"));
    m_log.setFileName(m_logFileName);
    // Whether to log is known before anything is logged; the rest is read after the start line.
    std::vector<settings::MalformedValue> malformed;
    // Settings are read in two phases. The first covers what logging needs, so the start line is
    // written, or the old log removed, before the remaining values are read and logged.
    readSettings(*m_settingsKey, ReadPhase::BeforeLog, m_settings, &malformed);
    m_log.setLogging(m_settings.Logging);
    ApplyDblClickDefault();
    if (m_settings.Logging) {
        // When the rewrite setting holds, the old log is deleted before the start line, so every
        // run begins a fresh file.
        if (readLogRewrite(*m_settingsKey, &malformed)) {
            m_log.removeFile();
        }
        const platform::PlatformVersion version = platform::currentPlatformVersion();
        WriteLog(QStringLiteral("Программа запущена (Windows ") +
                     windowsName(version.platformId, version.major, version.minor) +
                     QLatin1Char(')'),
                 1);
    }
    tellSettingsFileState();
    m_tray->setLogViewEnabled(m_settings.Logging);
    readSettings(*m_settingsKey, ReadPhase::AfterLog, m_settings, &malformed);
    tellMalformed(malformed);
    // A copy of the values exactly as read, taken before this run changes any of them.
    m_settingsAsRead = m_settings;
    // A password of the network's in a file others can read is closed to them at once.
    m_settingsKey->setOwnerOnly(!m_settings.MqttPassword.isEmpty());
    LoadTasks();
    configureContacts();
    configureBlockList();
    startHistory();
    // The alarm window takes the picture's size and shape.
    const alarm::AlarmWindowParts parts = alarm::setUpAlarmWindow(this);
    Label1 = parts.Label1;
    CallerLabel = parts.CallerLabel;
    SpeedButton1 = parts.SpeedButton1;
    connect(SpeedButton1, &controls::TShapedButton::clicked, this, [this] { m_alarm->CloseMsg(); });
    // A start asked to keep the port free leaves out the acquisition.
    m_monitor->DiscoverPorts();
    m_monitor->SwitchPort(false, false);
    if (m_context.firstArgument != "off") {
        m_monitor->AcquirePort();
    }
    configureNetwork();
    tellSessionLimits();
}

// The m_destroyed guard makes a second call do nothing. The calls window is deleted before the
// history is flushed because it works on that history. Settings are stored while the store still
// exists, and the store is released last.
void TDeterminer::FormDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    m_monitor->SwitchPort(false, true);
    m_network->shutdown();
    delete CallsWindow;
    m_history->flush();
    // The values this run changed.
    storeSettings();
    // The run ends with an empty line.
    WriteLog(QStringLiteral("Программа выгружена\r\n"), 1);
    ClearTasks();
    m_settingsKey.reset();
}

void TDeterminer::WriteLog(const QString& text, int level, bool showIfNoLog) {
    // The logging flag is copied from the settings at every write, so a Logging value changed in
    // the properties takes effect at the next line.
    m_log.setLogging(m_settings.Logging);
    m_log.write(text, level, showIfNoLog);
}

QString TDeterminer::taskFileName() const {
    return m_context.locations.fileNamed(QStringLiteral("exec.lst"));
}

// Old tasks are cleared before the file is read, so a failed read leaves an empty list rather than
// the old one.
void TDeterminer::LoadTasks() {
    ClearTasks();
    m_tasksRead = alarm::loadTaskFile(taskFileName());
    Tasks = m_tasksRead.tasks;
    if (m_tasksRead.cut) {
        WriteLog(QStringLiteral("Список программ %1 прочитан не до конца: в нем больше %2 записей "
                                "или %3 МБ, остальное пропущено (в файле оно остается)")
                     .arg(taskFileName())
                     .arg(alarm::kTaskFileMaxEntries)
                     .arg(alarm::kTaskFileMaxBytes >> 20),
                 5);
    }
}

void TDeterminer::ClearTasks() {
    Tasks.clear();
    m_tasksRead = {};
}

void TDeterminer::RunTasks(quint8 action) {
    alarm::RunTasks(Tasks, action, *m_programsHost);
}

void TDeterminer::paintEvent(QPaintEvent*) {
    FormPaint();
}

void TDeterminer::FormPaint() {
    QPainter painter(this);
    alarm::paintAlarmWindow(painter, *this);
}

// The tray and the network both learn whether the port is listening, so the bus reports the same
// state as the icon.
void TDeterminer::showLook(monitor::PortLook look) {
    const bool listening = look == monitor::PortLook::Listening;
    m_tray->showPortLook(listening);
    m_network->setListening(listening);
}

void TDeterminer::tellSessionLimits() {
    // This warning goes to the log and to stderr, so it is seen even with logging off.
    if (!platform::windowsStayOnTop()) {
        const QString text = QStringLiteral(
            "В этом сеансе Wayland окно звонка не может оставаться поверх других окон");
        WriteLog(text, 5);
        std::fprintf(stderr, "korvanel: %s\n", text.toLocal8Bit().constData());
    }
    // m_trayWait keeps the single-shot timer alive. After kTrayHostWait it checks whether a
    // notification area has appeared, and only if none has are notices used instead.
    m_trayWait = m_context.services.clock.timer(platform::TimerMode::SingleShot, [this] {
        if (m_tray->hostMissing()) {
            m_trayless->tellNoTray();
        }
    });
    m_trayWait->start(kTrayHostWait);
}

void TDeterminer::ApplyDblClickDefault() {
    m_tray->applyDblClickDefault(m_settings.DblClickAction);
}

void TDeterminer::N7Click() {
    log::openLogViewer(m_logFileName, m_log, LogViewer);
}

// Only one properties dialog is open at a time; another request just brings it forward. Properties
// points at the stack dialog only while execModal runs, and values are applied only on mrOk.
void TDeterminer::N1Click() {
    if (Properties) {
        platform::bringForward(Properties);
        return;
    }
    // The hidden alarm window owns no dialog: one stacked over it would cover the alarm.
    dialogs::TProperties dialog(*m_propertiesHost, platform::dialogOwner(this));
    Properties = &dialog;
    const int result = platform::execModal(dialog);
    Properties = nullptr;
    if (result == mrOk) {
        ApplyProperties(dialog.values());
    }
}

void TDeterminer::startHistory() {
    history::CallHistory::Hooks hooks;
    hooks.log = [this](const QString& text, int level) { WriteLog(text, level); };
    // The history records callers under the name the phone book gives them, like the alarm does.
    hooks.shown = [this](const monitor::CallerInfo& caller) {
        return m_contacts->named(caller).caller;
    };
    hooks.sourceName = [this](const monitor::CallId& id) { return callSourceName(id); };
    // Beside the log, in the data folder.
    m_history = std::make_unique<history::CallHistory>(
        m_context.locations.fileNamed(QStringLiteral("calls.sqlite")), std::move(hooks));
    m_missedNotices = std::make_unique<MissedCallNotices>();
    connect(m_missedNotices.get(), &MissedCallNotices::openRequested, this,
            &TDeterminer::showCalls);
    connect(m_history.get(), &history::CallHistory::problemToShow, this,
            [this](const QString& text) {
                m_context.services.boxes.show(
                    {nullptr, platform::applicationTitle(), text, platform::BoxIcon::Warning});
            });
    connect(m_history.get(), &history::CallHistory::unseenChanged, m_tray, &Tray::setMissedCalls);
    connect(m_history.get(), &history::CallHistory::missed, this, &TDeterminer::missedCall);
    // The tray count is set once after start, so the mark is right even if start signalled no
    // change.
    m_history->start(m_settings.CallsKeepDays, m_context.services.clock.wallTime());
    m_tray->setMissedCalls(m_history->unseenMissed());
}

// Modem calls are named by the device, router calls by the router's host, followed calls by their
// topic. Any other source is shown as its raw source id.
QString TDeterminer::callSourceName(const monitor::CallId& id) const {
    if (id == monitor::modemCall()) {
        return m_monitor->Comm1().DeviceName();
    }
    if (id.source == monitor::kRouterSource) {
        return m_settings.RouterHost;
    }
    if (const QString topic = followedTopic(id); !topic.isEmpty()) {
        return topic;
    }
    return id.source;
}

void TDeterminer::missedCall(const history::CallRecord& call) {
    // Where no notification area shows the mark, the alarm's own notification already
    // stays behind as the missed call; a call that raised no alarm left none.
    if (m_tray->hostMissing() && call.alarmRaised) {
        return;
    }
    m_missedNotices->missed(call);
}

dialogs::TCallsWindow* TDeterminer::callsWindow() const {
    return CallsWindow.data();
}

void TDeterminer::showCalls() {
    if (CallsWindow) {
        platform::bringForward(CallsWindow);
        return;
    }
    // An ordinary window of its own (no owner): it shows in task bars and blocks nothing.
    auto* window = new dialogs::TCallsWindow(*m_history);
    CallsWindow = window;
    // A stored size is used only when both sides are positive, so the initial zeros leave the
    // window's own default size.
    if (m_settings.CallsWidth > 0 && m_settings.CallsHeight > 0) {
        window->resize(m_settings.CallsWidth, m_settings.CallsHeight);
    }
    window->setBlocking({[this](const QString& number) {
                             // The blocking check builds a known-number caller from the bare
                             // number, so the block file decides as it would for a real call.
                             monitor::CallerInfo caller;
                             caller.kind = monitor::CallerInfo::Number::Known;
                             caller.number = number;
                             return m_blockFile->blocks(caller);
                         },
                         [this](const history::CallRecord& call, QString* reason) {
                             return m_blockFile->addNumber(call.number, call.name, reason);
                         },
                         [this](const QString& number, QString* reason) {
                             return m_blockFile->removeNumber(number, reason);
                         }});
    // A size chosen by the user is kept only in m_settings.
    connect(window, &dialogs::TCallsWindow::sizeChosen, this, [this](const QSize& size) {
        m_settings.CallsWidth = size.width();
        m_settings.CallsHeight = size.height();
    });
    window->show();
    platform::bringForward(window);
}

void TDeterminer::N5Click() {
    dialogs::showAboutForm(this, AboutForm, m_context.services.desktop);
}

void TDeterminer::ShowDescription() {
    m_context.services.desktop.open(m_context.locations.helpPage());
}

void TDeterminer::N3Click() {
    // The flag lets FormCloseQuery allow the close; without it, closing the window only answers
    // the alarm.
    FAllowClose = true;
    close();
}

void TDeterminer::QueryEndSession() {
    if (m_settings.VerboseLog) {
        WriteLog(QStringLiteral("Завершение работы Windows"), 2);
    }
    // Ending the session exits the program just as the tray's exit item does.
    N3Click();
}

void TDeterminer::FormCloseQuery(bool& canClose) {
    // A close without FAllowClose counts as answering the alarm: the modal result becomes mrOk and
    // the close is refused. The window hides in both cases.
    if (!FAllowClose) {
        m_modalResult = mrOk;
        canClose = false;
    }
    hide();
}

void TDeterminer::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose) {
        event->accept();
        // Open dialogs and boxes close with the program, those of the start-up too.
        platform::endModalRuns();
        Q_EMIT closeGranted();
    } else {
        event->ignore();
    }
}

void TDeterminer::HandleInstanceMessage(quint32 message, qint32 wParam) {
    // Any other message number is ignored.
    if (message == WM_SWITCHPORT) {
        WMSwitchPort(wParam);
    } else if (message == WM_REMOTECMD) {
        WMRemoteCmd(wParam);
    }
}

void TDeterminer::WMSwitchPort(qint32 wParam) {
    WriteLog(switchRequestLine(wParam), 2);
    // switchOccupies gets the current listening state, so a request such as "toggle" can depend on
    // it.
    m_monitor->SwitchPort(switchOccupies(wParam, m_monitor->Listening), true);
}

void TDeterminer::WMRemoteCmd(qint32 wParam) {
    // The cases are CommandWords' indexes: 0 about, 1 simulate, 2 stopsignal, 3 help, 4 calls.
    // acknowledgedRemotely also calls with 2.
    switch (wParam) {
        case 0:
            N5Click();
            break;
        case 1:
            WriteLog(QStringLiteral("Симуляция звонка"), 2);
            m_alarm->Comm1Ring();
            break;
        case 2:
            if (m_settings.VerboseLog) {
                WriteLog(QStringLiteral("Поступил запрос на прекращение сигнализации"), 2);
            }
            // With no local alarm active, the acknowledgement goes to the bus directly; the
            // tray-click handling below runs either way.
            if (!m_alarm->AlarmActive()) {
                // Ours may have ended on its own while the followed one still rings.
                m_network->acknowledgeFollowed();
            }
            m_alarm->RxTrayIcon1Click();
            break;
        case 3:
            ShowDescription();
            break;
        case 4:
            showCalls();
            break;
        // Numbers beyond CommandWords do nothing, even though the log line is skipped.
        default:
            break;
    }
}

}  // namespace korvanel::app
