/*
 * Maps the in-memory Settings to named values in the settings store and back. Each SettingField
 * ties a group and a value name to a member pointer of one of three types, and readFields
 * dispatches on that type through std::visit to parse the stored text, falling back to a
 * default-constructed Settings field by field. Start-up reads firstReadFields, then
 * laterReadFields; writeAllSettings writes the thirteen fields of shutdownWriteFields, which hold
 * the same group and name pairs as the two read lists together. "Log rewrite" and "Port" are read
 * and written on their own, outside Settings.
 */
#include "app/settings.h"

#include "platform/settingsstore.h"

namespace korvanel::app {

namespace {

// Default-constructed Settings: a field missing from the store or unparsable takes its value from
// here.
const Settings kDefaults;

template <typename T>
QString toText(const T& value) {
    // The stored form is chosen by type at compile time: a bool becomes "1" or "0", an int its
    // decimal digits, a QString goes as it is.
    if constexpr (std::is_same_v<T, bool>) {
        return formatBoolean(value);
    } else if constexpr (std::is_same_v<T, int>) {
        return QString::number(value);
    } else {
        return value;
    }
}

}  // namespace

const std::array<SettingField, 3>& firstReadFields() {
    // Built once, on first call, and kept to exit; each group reference points at the inline group
    // constants of the header.
    static const std::array<SettingField, 3> fields = {{
        {kRootGroup, QStringLiteral("Logging"), &Settings::Logging},
        {kRootGroup, QStringLiteral("VerbousLog"), &Settings::VerboseLog},
        {kRootGroup, QStringLiteral("Dblclick"), &Settings::DblClickAction},
    }};
    return fields;
}

const std::array<SettingField, 10>& laterReadFields() {
    static const std::array<SettingField, 10> fields = {{
        {kSignalGroup, QStringLiteral("TimeOut"), &Settings::ReadTimeout},
        {kSignalGroup, QStringLiteral("Close after"), &Settings::CloseAfter},
        {kSignalGroup, QStringLiteral("Respond after"), &Settings::RespondAfter},
        {kSignalGroup, QStringLiteral("Flash icon"), &Settings::FlashIcon},
        {kSignalGroup, QStringLiteral("Beep signal"), &Settings::BeepSignal},
        {kSignalGroup, QStringLiteral("FreePort"), &Settings::FreePort},
        {kSignalGroup, QStringLiteral("Popup Dialog"), &Settings::PopupDialog},
        {kSignalGroup, QStringLiteral("Ring Sound"), &Settings::RingSound},
        {kRootGroup, QStringLiteral("Init String"), &Settings::InitString},
        {kSignalGroup, QStringLiteral("Detect Type"), &Settings::DetectType},
    }};
    return fields;
}

const std::array<SettingField, 13>& shutdownWriteFields() {
    // The same pairs as the two read lists, in another order; a field added to a read list but not
    // here is never written by writeAllSettings.
    static const std::array<SettingField, 13> fields = {{
        {kSignalGroup, QStringLiteral("Close after"), &Settings::CloseAfter},
        {kSignalGroup, QStringLiteral("Respond after"), &Settings::RespondAfter},
        {kSignalGroup, QStringLiteral("TimeOut"), &Settings::ReadTimeout},
        {kSignalGroup, QStringLiteral("Flash icon"), &Settings::FlashIcon},
        {kSignalGroup, QStringLiteral("Beep signal"), &Settings::BeepSignal},
        {kSignalGroup, QStringLiteral("FreePort"), &Settings::FreePort},
        {kSignalGroup, QStringLiteral("Detect Type"), &Settings::DetectType},
        {kSignalGroup, QStringLiteral("Popup Dialog"), &Settings::PopupDialog},
        {kRootGroup, QStringLiteral("Logging"), &Settings::Logging},
        {kRootGroup, QStringLiteral("VerbousLog"), &Settings::VerboseLog},
        {kRootGroup, QStringLiteral("Dblclick"), &Settings::DblClickAction},
        {kRootGroup, QStringLiteral("Init String"), &Settings::InitString},
        {kSignalGroup, QStringLiteral("Ring Sound"), &Settings::RingSound},
    }};
    return fields;
}

int parseInteger(const QString& text, bool found, int defaultValue) {
    if (!found) {
        return defaultValue;
    }
    bool ok = false;
    // Base 10 after trimming: " 42 " gives 42, while "4x", an empty text or a number beyond int
    // range gives the default.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool parseBoolean(const QString& text, bool found, bool defaultValue) {
    if (!found) {
        return defaultValue;
    }
    bool ok = false;
    // Any integer but 0 is true, so "2" or "-1" read as true; "yes" is no integer and keeps the
    // default.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value != 0 : defaultValue;
}

QString formatBoolean(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

template <size_t N>
void readFields(const platform::SettingsStore& store, const std::array<SettingField, N>& fields,
                Settings& settings) {
    for (const SettingField& field : fields) {
        bool found = false;
        // found tells a missing value from an empty one: a QString member keeps stored empty text,
        // while a bool or int fails to parse it and takes the default.
        const QString text = store.readString(field.group, field.valueName, &found);
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(settings.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    settings.*member = parseBoolean(text, found, kDefaults.*member);
                } else if constexpr (std::is_same_v<T, int>) {
                    settings.*member = parseInteger(text, found, kDefaults.*member);
                } else {
                    settings.*member = found ? text : kDefaults.*member;
                }
            },
            field.member);
    }
}

// The template is defined only in this file, so each array size used elsewhere needs its
// instantiation here; 3 and 10 are the sizes of the two read lists.
template void readFields<3>(const platform::SettingsStore&, const std::array<SettingField, 3>&,
                            Settings&);
template void readFields<10>(const platform::SettingsStore&, const std::array<SettingField, 10>&,
                             Settings&);

void writeAllSettings(platform::SettingsStore& store, const Settings& settings) {
    for (const SettingField& field : shutdownWriteFields()) {
        std::visit(
            [&](auto member) {
                // Each of the thirteen fields is written through toText, changed or not.
                store.writeString(field.group, field.valueName, toText(settings.*member));
            },
            field.member);
    }
}

bool readLogRewrite(const platform::SettingsStore& store) {
    bool found = false;
    const QString text = store.readString(kRootGroup, QStringLiteral("Log rewrite"), &found);
    return parseBoolean(text, found, false);
}

void writeLogRewrite(platform::SettingsStore& store, bool value) {
    store.writeString(kRootGroup, QStringLiteral("Log rewrite"), formatBoolean(value));
}

QString readPort(const platform::SettingsStore& store) {
    bool found = false;
    const QString text = store.readString(kRootGroup, QStringLiteral("Port"), &found);
    // Stored text is taken even when empty; only a value absent from the root group falls back to
    // COM1.
    return found ? text : QStringLiteral("COM1");
}

void writePort(platform::SettingsStore& store, const QString& port) {
    store.writeString(kRootGroup, QStringLiteral("Port"), port);
}

}  // namespace korvanel::app
