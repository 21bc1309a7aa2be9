#pragma once

#include "dialogs/propshost.h"

#include <QString>

#include <array>
#include <variant>

namespace korvanel::platform {
class SettingsStore;
}

namespace korvanel::app {

// The persisted options held in memory for the whole run; the settings dialog edits the
// same struct.
using Settings = dialogs::PropsSettings;

inline const QString kRootGroup;
inline const QString kSignalGroup = QStringLiteral("Signal");

struct SettingField {
    const QString& group;
    QString valueName;
    std::variant<bool Settings::*, int Settings::*, QString Settings::*> member;
};

// Read at start-up before the log starts, then the rest; written all at shutdown.
const std::array<SettingField, 3>& firstReadFields();
const std::array<SettingField, 10>& laterReadFields();
const std::array<SettingField, 13>& shutdownWriteFields();

// Stored text to value: a missing or unparsable integer gives the default; a boolean is
// true for any integer but 0 and the default for text that is no integer.
int parseInteger(const QString& text, bool found, int defaultValue);
bool parseBoolean(const QString& text, bool found, bool defaultValue);
QString formatBoolean(bool value);

template <size_t N>
void readFields(const platform::SettingsStore& store, const std::array<SettingField, N>& fields,
                Settings& settings);
void writeAllSettings(platform::SettingsStore& store, const Settings& settings);

// The two values kept only in the store.
bool readLogRewrite(const platform::SettingsStore& store);
void writeLogRewrite(platform::SettingsStore& store, bool value);
QString readPort(const platform::SettingsStore& store);
void writePort(platform::SettingsStore& store, const QString& port);

}  // namespace korvanel::app
