// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include "monitor/probewait.h"
#include "platform/settingsstore.h"

#include <algorithm>
#include <limits>

namespace korvanel::settings {

namespace {

// A row built with this range and rangeHolds false is never clamped by bounded; rangeOf still
// hands the range to callers.
constexpr IntRange kNoRange{};

// The member and the default share T, so the variant's default always holds the member's type and
// the std::get<T> calls in Settings(), readSettings and writeSettings cannot miss.
template <typename T>
SettingRow row(const QString& group, const char* name, T Settings::*member, T defaultValue,
               ReadPhase phase, IntRange range = kNoRange, bool rangeHolds = false) {
    return SettingRow{group, QString::fromLatin1(name), member, defaultValue, range, rangeHolds,
                      phase};
}

// Without this overload a string literal default would deduce T as const char* against a QString
// member, and the template would not compile.
SettingRow row(const QString& group, const char* name, QString Settings::*member,
               const char* defaultValue, ReadPhase phase) {
    return row(group, name, member, QString::fromLatin1(defaultValue), phase);
}

// A boolean that is on when its stored text cannot be read.
SettingRow failClosed(SettingRow row) {
    row.failClosed = true;
    return row;
}

// An empty group puts a row at the top level, and displayName then gives the bare name.
const QString kRoot;
// readSettings reads only the rows of the phase it is given, so a caller makes two passes, the
// kFirst rows and then the kLater ones.
constexpr ReadPhase kFirst = ReadPhase::BeforeLog;
constexpr ReadPhase kLater = ReadPhase::AfterLog;

// Kept out of both tables, with no member, so Settings(), readSettings, noteChanges and
// writeSettings never touch it; only readLogRewrite and writeLogRewrite use it.
const SettingRow& logRewriteRow() {
    static const SettingRow row{kRoot, QStringLiteral("Log rewrite"), {}, false, kNoRange, false,
                                kFirst};
    return row;
}

// Like logRewriteRow, outside the tables; readPort and writePort are its only users, and nothing
// writes its default into the store.
const SettingRow& portRow() {
    static const SettingRow row{
        kRoot, QStringLiteral("Port"), {}, QStringLiteral("COM1"), kNoRange, false, kLater};
    return row;
}

}  // namespace

// Unchanged rows of this table get their default written into the store when the key is missing,
// and a changed value is written even when it equals the default.
const std::array<SettingRow, 13>& settingRows() {
    using S = Settings;
    static const std::array<SettingRow, 13> rows = {
        row(kSignalGroup, "Close after", &S::CloseAfter, 10, kLater, {3, 60}),
        row(kSignalGroup, "Respond after", &S::RespondAfter, 0, kLater, {0, 6}),
        row(kSignalGroup, "TimeOut", &S::ReadTimeout, 200, kLater,
            {std::numeric_limits<int>::min(), monitor::kMaxReadTimeoutMs}, true),
        row(kSignalGroup, "Flash icon", &S::FlashIcon, true, kLater),
        row(kSignalGroup, "Beep signal", &S::BeepSignal, true, kLater),
        row(kSignalGroup, "FreePort", &S::FreePort, false, kLater),
        row(kSignalGroup, "Detect Type", &S::DetectType, 0, kLater),
        row(kSignalGroup, "Popup Dialog", &S::PopupDialog, true, kLater),
        row(kRoot, "Logging", &S::Logging, true, kFirst),
        row(kRoot, "VerbousLog", &S::VerboseLog, false, kFirst),
        row(kRoot, "Dblclick", &S::DblClickAction, 0, kFirst),
        row(kRoot, "Init String", &S::InitString, "AT &F E0", kLater),
        row(kSignalGroup, "Ring Sound", &S::RingSound, "", kLater),
    };
    return rows;
}

// These rows are written only when changed, and a change back to the default removes the key, so
// the stored file lists only values that differ from the defaults.
const std::vector<SettingRow>& addedSettingRows() {
    using S = Settings;
    static const std::vector<SettingRow> rows = {
        row(kSignalGroup, "CallerID", &S::CallerID, false, kLater),
        row(kSignalGroup, "Contacts", &S::Contacts, "", kLater),
        row(kSignalGroup, "Region", &S::Region, "", kLater),
        row(kMqttGroup, "Host", &S::MqttHost, "", kLater),
        row(kMqttGroup, "Port", &S::MqttPort, 1883, kLater, {1, 65535}, true),
        row(kMqttGroup, "User", &S::MqttUser, "", kLater),
        row(kMqttGroup, "Password", &S::MqttPassword, "", kLater),
        failClosed(row(kMqttGroup, "TLS", &S::MqttTLS, false, kLater)),
        row(kMqttGroup, "CA file", &S::MqttCAFile, "", kLater),
        row(kMqttGroup, "Topic", &S::MqttTopic, "", kLater),
        row(kMqttGroup, "Follow", &S::MqttFollow, "", kLater),
        row(kRouterGroup, "Host", &S::RouterHost, "", kLater),
        row(kRouterGroup, "Port", &S::RouterPort, 1012, kLater, {1, 65535}, true),
        row(kRouterGroup, "Numbers", &S::RouterNumbers, "", kLater),
        row(kRouterGroup, "Machines", &S::RouterMachines, "40-44", kLater),
        row(kSignalGroup, "Blocked", &S::Blocked, "blocked.txt", kLater),
        row(kSignalGroup, "Block withheld", &S::BlockWithheld, false, kLater),
        row(kSignalGroup, "Hang up blocked", &S::HangUpBlocked, false, kLater),
        row(kCallsGroup, "Keep days", &S::CallsKeepDays, 365, kLater, {0, 36500}, true),
        row(kCallsGroup, "Window width", &S::CallsWidth, 0, kLater, {0, 10000}, true),
        row(kCallsGroup, "Window height", &S::CallsHeight, 0, kLater, {0, 10000}, true),
    };
    return rows;
}

namespace {

// Every row, the original ones first.
template <typename F>
void forEachRow(F&& f) {
    for (const SettingRow& row : settingRows()) {
        f(row, false);
    }
    for (const SettingRow& row : addedSettingRows()) {
        f(row, true);
    }
}

}  // namespace

// Each member in either table starts from its row's default, taken from the variant by the
// member's own type.
Settings::Settings() {
    forEachRow([this](const SettingRow& row, bool) {
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(this->*member)>;
                this->*member = std::get<T>(row.defaultValue);
            },
            row.member);
    });
}

// A linear scan over every row on each call; when two rows share a member, the later one wins. The
// member must have a row.
const SettingRow& rowOf(const SettingRow::Member& member) {
    const SettingRow* found = nullptr;
    forEachRow([&](const SettingRow& row, bool) {
        if (row.member == member) {
            found = &row;
        }
    });
    Q_ASSERT(found);
    return *found;
}

IntRange rangeOf(int Settings::*member) {
    return rowOf(member).range;
}

// For example, CallsKeepDays 40000 becomes 36500 and -5 becomes 0. A row without rangeHolds, or
// with an empty span whose minimum equals its maximum, returns the value as it came.
int bounded(int Settings::*member, int value) {
    const SettingRow& row = rowOf(member);
    if (!row.rangeHolds || row.range.minimum == row.range.maximum) {
        return value;
    }
    return std::clamp(value, row.range.minimum, row.range.maximum);
}

QString SettingRow::displayName() const {
    return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

// Missing or unreadable text gives the default: " 42 " gives 42, while "4x" and "0x10" fall back
// because only base 10 is accepted.
int parseInteger(const QString& text, bool found, int defaultValue) {
    if (!found) {
        return defaultValue;
    }
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

// Numbers are tried first, so "2" and "-1" are true and "0" is false; the six words match in any
// case, and anything else gives nullopt.
std::optional<bool> parseBoolean(const QString& text) {
    const QString word = text.trimmed();
    bool ok = false;
    const qlonglong number = word.toLongLong(&ok, 10);
    if (ok) {
        return number != 0;
    }
    for (const char* yes : {"true", "yes", "on"}) {
        if (word.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    for (const char* no : {"false", "no", "off"}) {
        if (word.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return std::nullopt;
}

QString formatBoolean(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A stored text of 50 characters shows as its first 40 followed by "...". The message names the
// setting and explains what was taken.
QString malformedText(const MalformedValue& value) {
    // The value as written, cut short where it runs long.
    QString shown = value.text.left(40);
    if (shown.size() < value.text.size()) {
        shown += QStringLiteral("...");
    }
    return QStringLiteral(
               "Непонятное значение настройки %1: \"%2\" (ожидается 1 или 0, true или false, "
               "yes или no, on или off); взято %3")
        .arg(value.name, shown,
             value.failClosed
                 ? QStringLiteral("1, чтобы защита не отключилась по ошибке")
                 : QStringLiteral("значение по умолчанию, %1").arg(formatBoolean(value.taken)));
}

namespace {

// A boolean as stored: the default when missing, and for unreadable text the default or,
// for a fail-closed row, true, reported in *malformed.
bool readBoolean(const SettingRow& row, const QString& text, bool found,
                 std::vector<MalformedValue>* malformed) {
    const bool defaultValue = std::get<bool>(row.defaultValue);
    if (!found) {
        return defaultValue;
    }
    if (const std::optional<bool> value = parseBoolean(text)) {
        return *value;
    }
    // For example, MqttTLS with default false and failClosed set takes true; an ordinary row takes
    // its default.
    const bool taken = row.failClosed || defaultValue;
    // Callers that pass null still get the fallback value but no report.
    if (malformed) {
        malformed->push_back({row.displayName(), text, taken, row.failClosed});
    }
    return taken;
}

// writeSettings chooses among these overloads by the member's type, so booleans are stored as 1 or
// 0.
QString storedText(bool value) {
    return formatBoolean(value);
}
QString storedText(int value) {
    return QString::number(value);
}
QString storedText(const QString& value) {
    return value;
}

}  // namespace

void readSettings(const platform::SettingsStore& store, ReadPhase phase, Settings& settings,
                  std::vector<MalformedValue>* malformed) {
    forEachRow([&](const SettingRow& row, bool) {
        if (row.phase != phase) {
            return;
        }
        bool found = false;
        // The store reports through found whether the key exists, which keeps a missing key apart
        // from one stored with an empty value.
        const QString text = store.readString(row.group, row.name, &found);
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(settings.*member)>;
                const T& defaultValue = std::get<T>(row.defaultValue);
                if constexpr (std::is_same_v<T, bool>) {
                    settings.*member = readBoolean(row, text, found, malformed);
                } else if constexpr (std::is_same_v<T, int>) {
                    // The parsed number is clamped by the row's range; a missing key also goes
                    // through bounded, with its default.
                    settings.*member = bounded(member, parseInteger(text, found, defaultValue));
                } else {
                    // A stored empty string is kept as empty; only a missing key takes the
                    // default.
                    settings.*member = found ? text : defaultValue;
                }
            },
            row.member);
    });
}

// Rows are recorded by address, which stays stable because both tables are function statics. The
// set only grows here, so several calls accumulate their changes.
void noteChanges(const Settings& before, const Settings& after, ChangedRows& changed) {
    forEachRow([&](const SettingRow& row, bool) {
        std::visit(
            [&](auto member) {
                if (!(before.*member == after.*member)) {
                    changed.insert(&row);
                }
            },
            row.member);
    });
}

void writeSettings(platform::SettingsStore& store, const Settings& settings,
                   const ChangedRows& changed) {
    forEachRow([&](const SettingRow& row, bool added) {
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(settings.*member)>;
                const T& value = settings.*member;
                const T& defaultValue = std::get<T>(row.defaultValue);
                // An unchanged row of the first table fills a missing key with its default; an
                // unchanged added row leaves the store as it is.
                if (!changed.contains(&row)) {
                    if (!added) {
                        store.writeStringIfMissing(row.group, row.name, storedText(defaultValue));
                    }
                    return;
                }
                // An added row set back to its default loses its key rather than having the
                // default written.
                if (added && value == defaultValue) {
                    store.remove(row.group, row.name);
                } else {
                    store.writeString(row.group, row.name, storedText(value));
                }
            },
            row.member);
    });
    // A password for the network makes the file its owner's alone.
    store.setOwnerOnly(!settings.MqttPassword.isEmpty());
}

// A missing key gives false; unreadable text also gives false and is reported in malformed.
bool readLogRewrite(const platform::SettingsStore& store, std::vector<MalformedValue>* malformed) {
    const SettingRow& row = logRewriteRow();
    bool found = false;
    const QString text = store.readString(row.group, row.name, &found);
    return readBoolean(row, text, found, malformed);
}

void writeLogRewrite(platform::SettingsStore& store, bool value) {
    store.writeString(logRewriteRow().group, logRewriteRow().name, formatBoolean(value));
}

// The stored text is returned untrimmed and unchecked, even when empty; only a missing key gives
// the default.
QString readPort(const platform::SettingsStore& store) {
    const SettingRow& row = portRow();
    bool found = false;
    const QString text = store.readString(row.group, row.name, &found);
    return found ? text : std::get<QString>(row.defaultValue);
}

void writePort(platform::SettingsStore& store, const QString& port) {
    store.writeString(portRow().group, portRow().name, port);
}

}  // namespace korvanel::settings
