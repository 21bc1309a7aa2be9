#include "app/determiner.h"

#include "app/startline.h"
#include "platform/settingsstore.h"
#include "platform/systeminfo.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>

namespace korvanel::app {

TDeterminer::TDeterminer(const StartContext& context, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_context(context) {
    setObjectName(QStringLiteral("Determiner"));
    setWindowTitle(QStringLiteral("Korvanel"));
    resize(258, 96);
    createMenu();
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
}

void TDeterminer::FormCreate() {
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
}

void TDeterminer::FormDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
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
