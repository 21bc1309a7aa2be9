// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace korvanel::platform {
class SettingsStore;
}

namespace korvanel::settings {

// The persisted options held in memory for the whole run. A new Settings holds the
// defaults of the table below.
struct Settings {
    Settings();

    bool Logging;
    bool VerboseLog;
    int DblClickAction;
    int ReadTimeout;
    int CloseAfter;
    int RespondAfter;
    bool FlashIcon;
    bool BeepSignal;
    bool FreePort;
    bool PopupDialog;
    QString RingSound;
    QString InitString;
    int DetectType;

    // Beyond the original options: caller ID with the user's phone book, and the house's
    // MQTT bus.
    bool CallerID;
    QString Contacts;  // the contacts file; empty: none
    QString Region;    // two letters; empty: the locale's
    QString MqttHost;
    int MqttPort;
    QString MqttUser;
    QString MqttPassword;
    bool MqttTLS;
    QString MqttCAFile;
    QString MqttTopic;
    QString MqttFollow;

    // A router's call monitor as the source of calls instead of the modem.
    QString RouterHost;  // empty: the modem
    int RouterPort;
    QString RouterNumbers;   // our numbers, separated by blanks or commas; empty: all
    QString RouterMachines;  // answering machines' extensions and ranges ("40-44, 50")

    // The callers the user does not want to hear.
    QString Blocked;  // the block list file; a bare name lives in the settings folder
    bool BlockWithheld;
    bool HangUpBlocked;  // the modem takes the line off hook and back for a blocked call
    // How many days the call history keeps; 0 keeps all.
    int CallsKeepDays;
    // The call list's size as the user left it; 0: its own.
    int CallsWidth;
    int CallsHeight;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// When start-up reads a value: the first three before the log starts, the rest after.
enum class ReadPhase { BeforeLog, AfterLog };

// An integer's range; a minimum equal to the maximum means none.
struct IntRange {
    int minimum = 0;
    int maximum = 0;
};

// One stored value: where it lives, what it is called, which member holds it, its
// default, the range the settings dialog offers, and when start-up reads it.
struct SettingRow {
    using Member = std::variant<bool Settings::*, int Settings::*, QString Settings::*>;
    using Value = std::variant<bool, int, QString>;

    QString group;  // empty: the root of the key
    QString name;
    Member member;
    Value defaultValue;
    IntRange range;
    // The range holds wherever the value is read, not only in the dialog's field.
    bool rangeHolds = false;
    ReadPhase phase = ReadPhase::AfterLog;
    // A boolean whose stored text cannot be read counts as true, not as its default: a
    // protection that is asked for in doubt is on.
    bool failClosed = false;

    // "Group/Name", or the name of a root value.
    QString displayName() const;
};

inline const QString kSignalGroup = QStringLiteral("Signal");

// Every Setting, in the order shutdown writes them.
const std::array<SettingRow, 13>& settingRows();
// The options added to the original thirteen. They are written only when the run sets them,
// and removed when it sets them back to their default, so that a store that never used them
// holds the original thirteen values only. A row appended here is read and written by the
// same loops as the others.
const std::vector<SettingRow>& addedSettingRows();
inline const QString kMqttGroup = QStringLiteral("MQTT");
inline const QString kRouterGroup = QStringLiteral("Router");
inline const QString kCallsGroup = QStringLiteral("Calls");

// The row of a member; the range and bound of an integer Setting.
const SettingRow& rowOf(const SettingRow::Member& member);
IntRange rangeOf(int Settings::*member);
// The value as it counts: brought into the range where the range holds.
int bounded(int Settings::*member, int value);

// Stored text to value: a missing or unparsable integer gives the default. A boolean reads
// 1/0, true/false, yes/no and on/off in any case, and any other integer as true; for
// other text it gives nullopt.
int parseInteger(const QString& text, bool found, int defaultValue);
std::optional<bool> parseBoolean(const QString& text);
QString formatBoolean(bool value);

// A boolean whose stored text could not be read, and what was taken instead.
struct MalformedValue {
    QString name;  // SettingRow::displayName()
    QString text;
    bool taken = false;
    bool failClosed = false;
};
// The log line that tells of it.
QString malformedText(const MalformedValue& value);

// Reads the Settings of one phase; every value that cannot be read gets its default (a
// fail-closed boolean: true). Booleans that could not be read are added to *malformed.
void readSettings(const platform::SettingsStore& store, ReadPhase phase, Settings& settings,
                  std::vector<MalformedValue>* malformed = nullptr);

// The rows of the Settings the run has changed (through the settings dialog).
using ChangedRows = std::set<const SettingRow*>;
// Adds the rows whose values differ between the two.
void noteChanges(const Settings& before, const Settings& after, ChangedRows& changed);
// Writes the changed Settings; every other one stays in the file as it is there, as the
// user may have edited it. Of the original thirteen, one the file lacks is written with
// its default, so that the file shows every option. An added option changed back to its
// default leaves the file.
void writeSettings(platform::SettingsStore& store, const Settings& settings,
                   const ChangedRows& changed);

// The two values kept only in the store.
bool readLogRewrite(const platform::SettingsStore& store,
                    std::vector<MalformedValue>* malformed = nullptr);
void writeLogRewrite(platform::SettingsStore& store, bool value);
QString readPort(const platform::SettingsStore& store);
void writePort(platform::SettingsStore& store, const QString& port);

}  // namespace korvanel::settings
