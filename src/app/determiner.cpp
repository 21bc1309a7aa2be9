#include "app/determiner.h"

#include "app/startline.h"
#include "platform/settingsstore.h"
#include "platform/systeminfo.h"
#include "platform/trayicon.h"

#include <QAction>
#include <QBitmap>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>

namespace korvanel::app {

namespace {

constexpr int kImageSize = 16;
constexpr int kMenuImages = 5;
constexpr int kImageEar = 5;
constexpr int kImageStop = 6;

// A tray picture by its resource name, drawn at 32 and at 16 pixels.
platform::TrayPicture picture(const QString& name) {
    QIcon icon;
    const QString base = QStringLiteral(":/pictures/") + name;
    for (const QString& file : {base + QStringLiteral(".png"), base + QStringLiteral("16.png")}) {
        if (QFile::exists(file)) {
            icon.addFile(file);
        }
    }
    return {icon, name};
}

// The menu images: the strip "Items" cut into 16 x 16 cells, magenta being transparent.
QList<QPixmap> menuImages() {
    const QPixmap strip(QStringLiteral(":/pictures/Items.png"));
    QList<QPixmap> images;
    for (int i = 0; i < kMenuImages; ++i) {
        if (strip.width() < (i + 1) * kImageSize) {
            images.append(QPixmap());
            continue;
        }
        QPixmap cell = strip.copy(i * kImageSize, 0, kImageSize, kImageSize);
        cell.setMask(cell.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
        images.append(cell);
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
        return {s.DetectType, s.InitString, s.ReadTimeout, s.RespondAfter};
    }
    QString storedPort() const override { return readPort(*m_window.m_settingsKey); }
    void showLook(monitor::PortLook look) override { m_window.showLook(look); }
    void Comm1Ring() override { m_window.Comm1Ring(); }
    QWidget* boxOwner() override { return &m_window; }

private:
    TDeterminer& m_window;
};

TDeterminer::TDeterminer(const StartContext& context, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_context(context) {
    setObjectName(QStringLiteral("Determiner"));
    setWindowTitle(QStringLiteral("Korvanel"));
    resize(258, 96);
    createMenu();
    createTrayIcon();
    m_monitorHost = std::make_unique<MonitorHost>(*this);
    m_monitor = std::make_unique<monitor::LineMonitor>(*m_monitorHost);
    FormCreate();
}

TDeterminer::~TDeterminer() {
    FormDestroy();
}

void TDeterminer::createMenu() {
    PopupMenu1 = new QMenu(this);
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
    connect(N3, &QAction::triggered, this, &TDeterminer::N3Click);
    connect(N4, &QAction::triggered, this, &TDeterminer::N4Click);
}

void TDeterminer::createTrayIcon() {
    RxTrayIcon1 = new platform::TrayIcon(this);
    RxTrayIcon1->setObjectName(QStringLiteral("RxTrayIcon1"));
    RxTrayIcon1->setAnimationFrames(
        {picture(QStringLiteral("BULB_OFF")), picture(QStringLiteral("BULB_ON"))});
    RxTrayIcon1->setMenu(PopupMenu1);
}

void TDeterminer::FormCreate() {
    // Step 3.
    ImageList1 = menuImages();
    // Step 4: the settings key.
    m_settingsKey = std::make_unique<platform::SettingsStore>(m_context.settingsFile);
    // Step 5.
    m_logFileName = m_context.locations.besideExecutable(QStringLiteral(".log"));
    m_log.setFileName(m_logFileName);
    // Step 6.
    readFields(*m_settingsKey, firstReadFields(), m_settings);
    m_log.setLogging(m_settings.Logging);
    // Step 8.
    if (m_settings.Logging) {
        if (readLogRewrite(*m_settingsKey) && QFile::exists(m_logFileName)) {
            QFile::remove(m_logFileName);
        }
        const platform::PlatformVersion version = platform::currentPlatformVersion();
        WriteLog(QStringLiteral("Программа запущена (Windows ") +
                     windowsName(version.platformId, version.major, version.minor) +
                     QLatin1Char(')'),
                 1);
    }
    // Step 9.
    N7->setEnabled(m_settings.Logging);
    // Step 10.
    readFields(*m_settingsKey, laterReadFields(), m_settings);
    // Step 13.
    ImageList1.append(picture(QStringLiteral("EAR")).icon.pixmap(kImageSize, kImageSize));
    ImageList1.append(picture(QStringLiteral("STOP")).icon.pixmap(kImageSize, kImageSize));
    // Steps 14 to 16. A start asked to keep the port free leaves out the acquisition.
    DiscoverPorts();
    SwitchPort(false, false);
    if (m_context.firstArgument != "off") {
        AcquirePort();
    }
}

void TDeterminer::FormDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    // Step 1.
    SwitchPort(false, true);
    // Step 2: every value, changed or not.
    writeAllSettings(*m_settingsKey, m_settings);
    m_settingsKey->flush();
    // Step 3: the run ends with an empty line.
    WriteLog(QStringLiteral("Программа выгружена\r\n"), 1);
    // Step 5.
    m_settingsKey.reset();
}

void TDeterminer::WriteLog(const QString& text, int level, bool showIfNoLog) {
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
    if (AlarmActive) {
        return;
    }
    WriteLog(QStringLiteral("Поступил звонок"), 4);
    m_monitor->RingCount = 0;
}

void TDeterminer::showLook(monitor::PortLook look) {
    const bool listening = look == monitor::PortLook::Listening;
    RxTrayIcon1->setHint(listening ? QStringLiteral("Ждем звонка")
                                   : QStringLiteral("Порт свободен"));
    N4->setText(listening ? QStringLiteral("Освободить ресурс") : QStringLiteral("Занять ресурс"));
    setN4Image(listening ? kImageStop : kImageEar);
    RxTrayIcon1->setIcon(picture(listening ? QStringLiteral("EAR") : QStringLiteral("STOP")));
}

void TDeterminer::setN4Image(int index) {
    N4->setData(index);
    N4->setIcon(ImageList1.value(index));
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
        Q_EMIT closeGranted();
    } else {
        event->ignore();
    }
}

void TDeterminer::HandleInstanceMessage(quint32 message, qint32 wParam) {
    Q_UNUSED(message);
    Q_UNUSED(wParam);
}

}  // namespace korvanel::app
