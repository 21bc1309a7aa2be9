#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvanel::platform {

SettingsStore::SettingsStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    m_settings->setFallbacksEnabled(false);
    if (m_settings->status() == QSettings::FormatError) {
        m_parsedCleanly = false;
        // Keep the user's unreadable file; the next write would otherwise replace it.
        const QString keep = filePath + QStringLiteral(".unreadable");
        QFile::remove(keep);
        if (QFile::rename(filePath, keep)) {
            m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
            m_settings->setFallbacksEnabled(false);
        } else {
            m_settings->clear();
        }
    }
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::defaultFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Quillmark/Korvanel.conf");
}

QString SettingsStore::filePath() const {
    return m_settings->fileName();
}

QString SettingsStore::key(const QString& group, const QString& name) const {
    return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

QString SettingsStore::readString(const QString& group, const QString& name, bool* found) const {
    const QVariant value = m_settings->value(key(group, name));
    const bool isString = value.isValid() && value.typeId() == QMetaType::QString;
    if (found) {
        *found = isString;
    }
    return isString ? value.toString() : QString();
}

void SettingsStore::writeString(const QString& group, const QString& name, const QString& value) {
    m_settings->setValue(key(group, name), value);
}

void SettingsStore::remove(const QString& group, const QString& name) {
    m_settings->remove(key(group, name));
}

bool SettingsStore::flush(QString* errorText) {
    QDir().mkpath(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError) {
        return true;
    }
    if (errorText) {
        *errorText =
            QStringLiteral("Не удалось записать настройки в файл %1").arg(m_settings->fileName());
    }
    return false;
}

}  // namespace korvanel::platform
