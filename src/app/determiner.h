#pragma once

#include "app/settings.h"
#include "log/logwriter.h"
#include "platform/locations.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;

namespace korvanel::platform {
class SettingsStore;
}

namespace korvanel::app {

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// What the entry hands to the main window.
struct StartContext {
    platform::Locations locations;
    QString settingsFile;
    QByteArray firstArgument;  // lower-cased
};

// The program's one main window and the owner of all its state. It stays hidden; the
// tray icon is its face and it shows itself only as the alarm window.
class TDeterminer : public QWidget {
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

    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    platform::SettingsStore& SettingsKey() { return *m_settingsKey; }
    const QString& LogFileName() const { return m_logFileName; }
    log::LogWriter& logWriter() { return m_log; }
    const platform::Locations& locations() const { return m_context.locations; }

    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }
    bool allowClose() const { return FAllowClose; }

    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;  // "Настроить"
    QAction* N2 = nullptr;  // separator
    QAction* N3 = nullptr;  // "Выход"
    QAction* N4 = nullptr;  // "Освободить ресурс"
    QAction* N5 = nullptr;  // "О программе"
    QAction* N6 = nullptr;  // separator
    QAction* N7 = nullptr;  // "Просмотр журнала"
    QAction* N8 = nullptr;  // "Помощь"

    QStringList CandidatePorts;

Q_SIGNALS:
    // Emitted once the granted close has been decided; the entry ends the event loop.
    void closeGranted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenu();
    void FormCloseQuery(bool& canClose);

    StartContext m_context;
    Settings m_settings;
    std::unique_ptr<platform::SettingsStore> m_settingsKey;
    QString m_logFileName;
    log::LogWriter m_log;
    bool FAllowClose = false;
    bool m_destroyed = false;
    int m_modalResult = mrNone;
};

}  // namespace korvanel::app
