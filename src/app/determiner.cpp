#include "app/determiner.h"

#include "alarm/alarmwindow.h"
#include "alarm/eventprograms.h"
#include "app/commandwords.h"
#include "app/remotecommands.h"
#include "app/startline.h"
#include "dialogs/about.h"
#include "dialogs/props.h"
#include "dialogs/propshost.h"
#include "log/logs.h"
#include "pictures/pictures.h"
#include "platform/desktop.h"
#include "platform/instanceserver.h"
#include "platform/modality.h"
#include "platform/serialbyid.h"
#include "platform/serialcomm.h"
#include "platform/serialports.h"
#include "platform/sessionend.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "platform/systeminfo.h"
#include "platform/trayicon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace korvanel::app {

namespace {

constexpr int kImageSize = 16;
constexpr int kImageEar = 5;
constexpr int kImageStop = 6;

// A tray picture by its resource name, drawn at 32 and at 16 pixels.
platform::TrayPicture picture(const QString& name) {
    return {pictures::icon(name), name};
}

// The menu images: the strip "Items" cut into 16 x 16 cells, magenta being transparent.
QList<QPixmap> menuImages() {
    const QImage strip(pictures::path(QStringLiteral("Items")));
    QList<QPixmap> images;
    for (const QImage& cell : pictures::sliceStrip(strip, kImageSize, pictures::kFuchsia)) {
        images.append(QPixmap::fromImage(cell));
    }
    return images;
}

}  // namespace

class TDeterminer::MonitorHost : public monitor::LineMonitorHost {
public:
    explicit MonitorHost(TDeterminer& window) : m_window(window) {}

    void WriteLog(const QString& text, int level) override { m_window.WriteLog(text, level); }
    monitor::MonitorSettings monitorSettings() const override {
        const Settings& s = m_window.m_settings;
        return {s.DetectType, s.InitString, s.ReadTimeout, s.RespondAfter, s.CallerID};
    }
    QString storedPort() const override { return readPort(*m_window.m_settingsKey); }
    void showLook(monitor::PortLook look) override { m_window.showLook(look); }
    QStringList systemPorts() const override { return platform::systemSerialPorts(); }
    void Comm1Ring() override { m_window.Comm1Ring(); }
    QWidget* boxOwner() override { return &m_window; }
    void callerChanged(const monitor::CallerInfo& caller) override {
        m_window.callerChanged(caller);
    }
    void callerComplete(const monitor::CallerInfo& caller) override {
        m_window.callerComplete(caller);
    }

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
    void setTrayHint(const QString& hint) override {
        m_window.RxTrayIcon1->setHint(m_window.alarmHint(hint));
    }
    bool Listening() const override { return m_window.Listening(); }
    void setTrayFlashing(bool flashing) override { m_window.RxTrayIcon1->setAnimated(flashing); }
    void setAlarmWindowVisible(bool visible) override {
        // While the user works in one of the program's windows the alarm takes the keyboard,
        // so Enter answers it; another program's work is not interrupted.
        const bool ours = QApplication::activeWindow() != nullptr;
        m_window.setVisible(visible);
        if (visible && ours) {
            platform::bringForward(&m_window);
        }
    }
    int ModalResult() const override { return m_window.ModalResult(); }
    void setModalResult(int result) override { m_window.setModalResult(result); }
    void resetRingCount() override { m_window.m_monitor->RingCount = 0; }
    void RunTasks(quint8 action) override { m_window.RunTasks(action); }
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

    alarm::CallerContext Caller() const override {
        const monitor::CallerInfo& caller = m_window.m_caller;
        return {caller.numberText(), caller.name, caller.date, caller.time};
    }
    bool Listening() const override { return m_window.Listening(); }
    bool FreePort() const override { return m_window.m_settings.FreePort; }
    bool VerboseLog() const override { return m_window.m_settings.VerboseLog; }
    void SwitchPort(bool occupy, bool report) override { m_window.SwitchPort(occupy, report); }
    void WriteLog(const QString& text, int level, bool showIfNoLog) override {
        m_window.WriteLog(text, level, showIfNoLog);
    }

private:
    TDeterminer& m_window;
};

class TDeterminer::PropertiesHost : public dialogs::PropsHost {
public:
    explicit PropertiesHost(TDeterminer& window) : m_window(window) {}

    alarm::TaskList Tasks() const override { return m_window.Tasks; }
    QString TaskFileName() const override { return m_window.taskFileName(); }
    void LoadTasks() override { m_window.LoadTasks(); }
    platform::Services services() const override { return m_window.m_context.services; }

    dialogs::PropsValues CurrentValues() const override { return m_window.currentProperties(); }
    QStringList SystemPorts() const override { return m_window.SystemPorts(); }
    QStringList PortsById() const override { return platform::serialPortsById(); }
    QString DefaultTopic() const override { return network::defaultTopic(platform::hostName()); }
    void ViewLog() override { m_window.N7->trigger(); }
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
    void showFollowedCaller(const monitor::CallerInfo& caller) override {
        m_window.callerChanged(caller);
    }
    void acknowledgedRemotely(const QString& host) override { m_window.acknowledgedRemotely(host); }

private:
    TDeterminer& m_window;
};

TDeterminer::TDeterminer(const StartContext& context, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_context(context),
      m_log(context.services) {
    setObjectName(QStringLiteral("Determiner"));
    setWindowTitle(QStringLiteral("Korvanel"));
    resize(258, 96);
    createMenu();
    createTrayIcon();
    m_monitorHost = std::make_unique<MonitorHost>(*this);
    m_monitor = std::make_unique<monitor::LineMonitor>(*m_monitorHost, m_context.services);
    m_sound = new platform::SignalSound(this);
    m_alarmHost = std::make_unique<AlarmHost>(*this);
    m_alarm = std::make_unique<alarm::AlarmCycle>(*m_alarmHost, m_context.services.clock);
    m_programsHost = std::make_unique<ProgramsHost>(*this);
    m_propertiesHost = std::make_unique<PropertiesHost>(*this);
    m_networkHost = std::make_unique<NetworkHost>(*this);
    m_network = std::make_unique<network::CallNetwork>(*m_networkHost, platform::hostName());
    connect(RxTrayIcon1, &platform::TrayIcon::clicked, this, &TDeterminer::RxTrayIcon1Click);
    connect(RxTrayIcon1, &platform::TrayIcon::doubleClicked, this, &TDeterminer::runDefaultItem);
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
        m_context.server->setHandler(
            [this](quint32 message, qint32 wParam) { HandleInstanceMessage(message, wParam); });
    }
}

TDeterminer::~TDeterminer() {
    if (m_context.server) {
        m_context.server->setHandler({});
    }
    FormDestroy();
}

void TDeterminer::createMenu() {
    PopupMenu1 = new TTrayMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    N7 = item("N7", QStringLiteral("Просмотр журнала"));
    N4 = item("N4", QStringLiteral("Освободить ресурс"));
    N1 = item("N1", QStringLiteral("Настроить"));
    N2 = item("N2", QString());
    N2->setSeparator(true);
    N8 = item("N8", QStringLiteral("Помощь"));
    N5 = item("N5", QStringLiteral("О программе"));
    N6 = item("N6", QString());
    N6->setSeparator(true);
    N3 = item("N3", QStringLiteral("Выход"));
    PopupMenu1->addActions({N7, N4, N1, N2, N8, N5, N6, N3});
    PopupMenu1->setDblClickItems(N7, N4, N1);
    connect(N3, &QAction::triggered, this, &TDeterminer::N3Click);
    connect(N4, &QAction::triggered, this, &TDeterminer::N4Click);
    connect(N7, &QAction::triggered, this, &TDeterminer::N7Click);
    connect(N1, &QAction::triggered, this, &TDeterminer::N1Click);
    connect(N5, &QAction::triggered, this, &TDeterminer::N5Click);
    connect(N8, &QAction::triggered, this, &TDeterminer::ShowDescription);
}

void TDeterminer::createTrayIcon() {
    RxTrayIcon1 = new platform::TrayIcon(this);
    RxTrayIcon1->setObjectName(QStringLiteral("RxTrayIcon1"));
    RxTrayIcon1->setAnimationFrames(
        {picture(QStringLiteral("BULB_OFF")), picture(QStringLiteral("BULB_ON"))});
    RxTrayIcon1->setMenu(PopupMenu1);
}

void TDeterminer::FormCreate() {
    // Step 2.
    FMenuBack = QPixmap(pictures::path(QStringLiteral("MNUBACK")));
    PopupMenu1->setMenuBack(FMenuBack);
    // Step 3.
    ImageList1 = menuImages();
    // Step 4: the settings key.
    m_settingsKey = std::make_unique<platform::SettingsStore>(m_context.settingsFile);
    // Step 5.
    m_logFileName = m_context.locations.besideExecutable(QStringLiteral(".log"));
    m_log.setFileName(m_logFileName);
    // Step 6.
    readSettings(*m_settingsKey, ReadPhase::BeforeLog, m_settings);
    m_log.setLogging(m_settings.Logging);
    // Step 7.
    ApplyDblClickDefault();
    // Step 8.
    if (m_settings.Logging) {
        if (readLogRewrite(*m_settingsKey)) {
            m_log.removeFile();
        }
        const platform::PlatformVersion version = platform::currentPlatformVersion();
        WriteLog(QStringLiteral("Программа запущена (Windows ") +
                     windowsName(version.platformId, version.major, version.minor) +
                     QLatin1Char(')'),
                 1);
    }
    tellSettingsFileState();
    // Step 9.
    N7->setEnabled(m_settings.Logging);
    // Step 10.
    readSettings(*m_settingsKey, ReadPhase::AfterLog, m_settings);
    // A password of the network's in a file others can read is closed to them at once.
    m_settingsKey->setOwnerOnly(!m_settings.MqttPassword.isEmpty());
    // Step 11.
    LoadTasks();
    // Step 12: the alarm window takes the picture's size and shape.
    const alarm::AlarmWindowParts parts = alarm::setUpAlarmWindow(this);
    Label1 = parts.Label1;
    CallerLabel = parts.CallerLabel;
    SpeedButton1 = parts.SpeedButton1;
    connect(SpeedButton1, &controls::TShapedButton::clicked, this, &TDeterminer::CloseMsg);
    // Step 13.
    ImageList1.append(picture(QStringLiteral("EAR")).icon.pixmap(kImageSize, kImageSize));
    ImageList1.append(picture(QStringLiteral("STOP")).icon.pixmap(kImageSize, kImageSize));
    PopupMenu1->setImageList(ImageList1);
    const std::pair<QAction*, int> images[] = {{N7, 1}, {N4, kImageEar}, {N1, 0},
                                               {N8, 3}, {N5, 2},         {N3, 4}};
    for (const auto& [item, index] : images) {
        PopupMenu1->setImageIndex(item, index);
    }
    // Steps 14 to 16. A start asked to keep the port free leaves out the acquisition.
    DiscoverPorts();
    SwitchPort(false, false);
    if (m_context.firstArgument != "off") {
        AcquirePort();
    }
    configureNetwork();
}

void TDeterminer::FormDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    // Step 1.
    SwitchPort(false, true);
    m_network->shutdown();
    // Step 2: every value, changed or not.
    storeSettings();
    // Step 3: the run ends with an empty line.
    WriteLog(QStringLiteral("Программа выгружена\r\n"), 1);
    // Step 4.
    ClearTasks();
    // Step 5.
    m_settingsKey.reset();
}

void TDeterminer::WriteLog(const QString& text, int level, bool showIfNoLog) {
    m_log.setLogging(m_settings.Logging);
    m_log.write(text, level, showIfNoLog);
}

void TDeterminer::DiscoverPorts() {
    m_monitor->DiscoverPorts();
}

void TDeterminer::SwitchPort(bool occupy, bool report) {
    m_monitor->SwitchPort(occupy, report);
}

void TDeterminer::AcquirePort() {
    m_monitor->AcquirePort();
}

void TDeterminer::N4Click() {
    m_monitor->N4Click();
}

void TDeterminer::Comm1RxChar(int count) {
    m_monitor->Comm1RxChar(count);
}

void TDeterminer::Comm1Ring() {
    m_alarm->Comm1Ring();
}

void TDeterminer::CloseMsg() {
    m_alarm->CloseMsg();
}

void TDeterminer::RxTrayIcon1Click() {
    m_alarm->RxTrayIcon1Click();
}

QString TDeterminer::taskFileName() const {
    return m_context.locations.fileNamed(QStringLiteral("exec.lst"));
}

void TDeterminer::LoadTasks() {
    ClearTasks();
    alarm::TaskFile file = alarm::loadTaskFile(taskFileName());
    Tasks = std::move(file.tasks);
    if (file.cut) {
        WriteLog(QStringLiteral("Список программ %1 прочитан не до конца: в нем больше %2 записей "
                                "или %3 МБ, остальное пропущено")
                     .arg(taskFileName())
                     .arg(alarm::kTaskFileMaxEntries)
                     .arg(alarm::kTaskFileMaxBytes >> 20),
                 5);
    }
}

void TDeterminer::ClearTasks() {
    Tasks.clear();
}

void TDeterminer::RunTasks(quint8 action) {
    alarm::RunTasks(Tasks, action, *m_programsHost);
}

void TDeterminer::paintEvent(QPaintEvent*) {
    FormPaint();
}

void TDeterminer::FormPaint() {
    QPainter painter(this);
    alarm::paintAlarmBackground(painter, size());
}

void TDeterminer::showLook(monitor::PortLook look) {
    const bool listening = look == monitor::PortLook::Listening;
    RxTrayIcon1->setHint(listening ? QStringLiteral("Ждем звонка")
                                   : QStringLiteral("Порт свободен"));
    N4->setText(listening ? QStringLiteral("Освободить ресурс") : QStringLiteral("Занять ресурс"));
    setN4Image(listening ? kImageStop : kImageEar);
    RxTrayIcon1->setIcon(picture(listening ? QStringLiteral("EAR") : QStringLiteral("STOP")));
    m_network->setListening(listening);
}

void TDeterminer::setN4Image(int index) {
    N4->setData(index);
    PopupMenu1->setImageIndex(N4, index);
}

void TDeterminer::ApplyDblClickDefault() {
    PopupMenu1->ApplyDblClickDefault(m_settings.DblClickAction);
}

void TDeterminer::runDefaultItem() {
    QAction* item = PopupMenu1->defaultAction();
    if (item && item->isEnabled()) {
        item->trigger();
    }
}

void TDeterminer::N7Click() {
    log::openLogViewer(m_logFileName, m_log, LogViewer);
}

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

void TDeterminer::N5Click() {
    dialogs::showAboutForm(this, AboutForm, m_context.services.desktop);
}

void TDeterminer::ShowDescription() {
    m_context.services.desktop.open(m_context.locations.helpPage());
}

void TDeterminer::N3Click() {
    FAllowClose = true;
    close();
}

void TDeterminer::QueryEndSession() {
    if (m_settings.VerboseLog) {
        WriteLog(QStringLiteral("Завершение работы Windows"), 2);
    }
    N3Click();
}

void TDeterminer::FormCloseQuery(bool& canClose) {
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
    if (message == WM_SWITCHPORT) {
        WMSwitchPort(wParam);
    } else if (message == WM_REMOTECMD) {
        WMRemoteCmd(wParam);
    }
}

void TDeterminer::WMSwitchPort(qint32 wParam) {
    WriteLog(switchRequestLine(wParam), 2);
    SwitchPort(switchOccupies(wParam, Listening()), true);
}

void TDeterminer::WMRemoteCmd(qint32 wParam) {
    switch (wParam) {
        case 0:
            N5Click();
            break;
        case 1:
            WriteLog(QStringLiteral("Симуляция звонка"), 2);
            Comm1Ring();
            break;
        case 2:
            if (m_settings.VerboseLog) {
                WriteLog(QStringLiteral("Поступил запрос на прекращение сигнализации"), 2);
            }
            RxTrayIcon1Click();
            break;
        case 3:
            ShowDescription();
            break;
        default:
            break;
    }
}

}  // namespace korvanel::app
