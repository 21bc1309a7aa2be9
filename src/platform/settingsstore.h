// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvanel::platform {

// The program's persistent key: an INI file in which every value is a string, in the
// format Qt's INI settings use (UTF-8, "%20" for a blank in a name, quoted values). Root
// values live in the general section; a subkey such as "Signal" is a section of its own.
//
// Names of values and sections are matched without regard to case, as the original
// platform's registry does, and written back in the spelling the program uses, one entry
// per name. Lines that do not belong to the program's values (comments, values of other
// names) are kept as they are.
class SettingsStore {
public:
    // How reading the file went.
    enum class Load {
        Missing,     // no file yet: every value is missing
        Read,        // read whole
        Damaged,     // some lines could not be read; every other value was
        Unreadable,  // the file is there but could not be read (or is no regular file)
    };

    // Reads the file. A damaged file is first copied beside itself under a name not in use
    // yet (see keptCopy()), so that the next write loses nothing of it.
    explicit SettingsStore(const QString& filePath);
    ~SettingsStore();

    // $XDG_CONFIG_HOME/Quillmark/Korvanel.conf
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    Load loadState() const { return m_load; }
    // Why the file could not be read (Unreadable), or why no copy of a damaged file could
    // be kept (Damaged with an empty keptCopy()).
    QString loadReason() const { return m_loadReason; }
    // The copy of a damaged file; empty when none was made.
    QString keptCopy() const { return m_keptCopy; }

    // An empty group means the root of the key. A missing value, or one stored with
    // another type than a string, reads as an empty string with *found false.
    QString readString(const QString& group, const QString& name, bool* found = nullptr) const;
    // As readString, but a value the INI format reads as a list (unquoted commas, as in a
    // hand-written "5551234, 5557777") reads as its text, commas and all.
    QString readText(const QString& group, const QString& name, bool* found = nullptr) const;
    void writeString(const QString& group, const QString& name, const QString& value);
    void remove(const QString& group, const QString& name);

    // Writes the file whole through a temporary file, so that a failure leaves the old one
    // as it was. False with a reason for the user when it could not be written. A file that
    // could not be read, or a damaged one of which no copy could be kept, is not replaced.
    bool flush(QString* errorText = nullptr);

    // Whether the file is readable by its owner only (it holds a secret): the file there now
    // is made so at once, and every later write keeps it so.
    void setOwnerOnly(bool ownerOnly);

    // The file's text as flush() would write it.
    QByteArray text() const;

private:
    struct Line {
        QByteArray raw;  // written back as it is
        QString group;   // the value's group, "" for the root; empty name: no value
        QString name;
        std::optional<QString> value;  // empty: not a string
    };
    struct Section {
        QString name;  // "" for the general section
        QList<Line> lines;
    };

    const Line* lineNamed(const QString& group, const QString& name) const;

    void parse(const QByteArray& bytes);
    Section& sectionNamed(const QString& group);
    void keepCopy(const QByteArray& bytes);

    QString m_filePath;
    QList<Section> m_sections;
    Load m_load = Load::Missing;
    QString m_loadReason;
    QString m_keptCopy;
    QString m_writeRefused;  // why the file must not be replaced, when it must not
    bool m_ownerOnly = false;
};

}  // namespace korvanel::platform
