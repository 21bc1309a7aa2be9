#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace korvanel::platform {

// The program's persistent key: an INI file in which every value is a string.
// Root values live in the general section; a subkey such as "Signal" is a group.
class SettingsStore {
public:
    explicit SettingsStore(const QString& filePath);
    ~SettingsStore();

    // $XDG_CONFIG_HOME/Quillmark/Korvanel.conf
    static QString defaultFilePath();

    QString filePath() const;
    // False when the file existed but could not be parsed; its values then read as missing.
    bool parsedCleanly() const { return m_parsedCleanly; }

    // An empty group means the root of the key. A missing value, or one stored with
    // another type than a string, reads as an empty string with *found false.
    QString readString(const QString& group, const QString& name, bool* found = nullptr) const;
    void writeString(const QString& group, const QString& name, const QString& value);
    void remove(const QString& group, const QString& name);

    // Flushes to disk atomically. Returns false and fills errorText when it failed.
    bool flush(QString* errorText = nullptr);

private:
    QString key(const QString& group, const QString& name) const;

    std::unique_ptr<QSettings> m_settings;
    bool m_parsedCleanly = true;
};

}  // namespace korvanel::platform
