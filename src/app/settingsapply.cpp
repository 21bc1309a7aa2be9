// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's part in the settings: telling how reading the settings file went,
// writing the Settings at "Принять" and at shutdown, and applying what the settings dialog
// hands back.

#include "app/determiner.h"
#include "dialogs/propshost.h"
#include "platform/autostart.h"
#include "platform/failurereport.h"
#include "platform/settingsstore.h"

#include <cstdio>

namespace korvanel::app {

using settings::readLogRewrite;
using settings::readPort;
using settings::writeLogRewrite;
using settings::writePort;
using settings::writeSettings;

void TDeterminer::tellSettingsFileState() {
    const platform::SettingsStore& store = *m_settingsKey;
    QString text;
    switch (store.loadState()) {
        case platform::SettingsStore::Load::Missing:
        case platform::SettingsStore::Load::Read:
            return;
        case platform::SettingsStore::Load::Damaged:
            text = QStringLiteral(
                       "Файл настроек %1 поврежден: прочитано все, что удалось, "
                       "остальное взято по умолчанию. Непрочитанные строки остаются в файле "
                       "как есть.")
                       .arg(store.filePath());
            break;
        case platform::SettingsStore::Load::Unreadable:
            text = QStringLiteral(
                       "Не удалось прочитать файл настроек %1: %2. Настройки взяты по "
                       "умолчанию.")
                       .arg(store.filePath(), store.loadReason());
            break;
    }
    // Start-up goes on; the log and standard error keep the word.
    WriteLog(text, 5);
    std::fprintf(stderr, "korvanel: %s\n", text.toLocal8Bit().constData());
}

void TDeterminer::tellMalformed(const std::vector<settings::MalformedValue>& values) {
    for (const settings::MalformedValue& value : values) {
        if (!m_toldMalformed.contains(value.name)) {
            m_toldMalformed.insert(value.name);
            WriteLog(settings::malformedText(value), 5);
        }
    }
}

void TDeterminer::storeSettings() {
    // Whatever changed the Settings in memory, the dialog or another way.
    settings::noteChanges(m_settingsAsRead, m_settings, m_changedSettings);
    writeSettings(*m_settingsKey, m_settings, m_changedSettings);
    QString error;
    if (!m_settingsKey->flush(&error)) {
        tellStoreFailure(error);
    }
}

void TDeterminer::tellStoreFailure(const QString& text) {
    WriteLog(text, 5);
    platform::tellFailure(m_context.services.boxes, text);
}

dialogs::PropsValues TDeterminer::currentProperties() const {
    dialogs::PropsValues values;
    values.settings = m_settings;
    // "Log rewrite" and "Port" live in the file alone: the dialog shows them as they are now.
    m_settingsKey->reload();
    values.logRewrite = readLogRewrite(*m_settingsKey);
    values.autostart = platform::AutostartEntry().isEnabled();
    values.port = readPort(*m_settingsKey);
    return values;
}

bool TDeterminer::Reggy(int value, QString* errorText) {
    platform::AutostartEntry RunKey;
    if (value == 0) {
        return RunKey.disable(errorText);
    }
    if (value == 1) {
        return RunKey.enable(m_context.locations.executablePath(), errorText);
    }
    return true;
}

void TDeterminer::ApplyProperties(const dialogs::PropsValues& values) {
    // A failure is told once, and the steps after it still run, so that the port is
    // never left closed.
    QStringList told;
    auto tell = [&](const QString& text) {
        if (!told.contains(text)) {
            told << text;
            tellStoreFailure(text);
        }
    };
    QString error;

    settings::noteChanges(m_settings, values.settings, m_changedSettings);
    m_settings = values.settings;
    if (!m_settings.Logging) {
        m_log.removeFile();
    }
    // Accepted is saved: merged into the file as it is now, as at exit, so that a crash
    // loses nothing and a second desktop sees it. Exit then writes only what changes later,
    // and a hand edit made meanwhile stays. What could not be written waits in the store.
    writeSettings(*m_settingsKey, m_settings, m_changedSettings);
    writeLogRewrite(*m_settingsKey, values.logRewrite);
    if (!m_settingsKey->flush(&error)) {
        tell(error);
    }
    m_settingsAsRead = m_settings;
    m_changedSettings.clear();
    if (!Reggy(values.autostart ? 1 : 0, &error)) {
        tell(error);
    }
    if (m_settings.VerboseLog) {
        WriteLog(QStringLiteral("Изменение настроек"), 2);
    }
    m_monitor->closeForNewSettings();
    if (m_settings.DetectType == 2) {
        writePort(*m_settingsKey, values.port);
        if (!m_settingsKey->flush(&error)) {
            tell(error);
        }
    }
    m_tray->setLogViewEnabled(m_settings.Logging);
    ApplyDblClickDefault();
    m_monitor->AcquirePort();
    configureNetwork();
    configureContacts();
    configureBlockList();
}

}  // namespace korvanel::app
