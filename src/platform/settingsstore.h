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
// platform's registry does. The file belongs to its user as much as to the program: it may
// be edited by hand while the program runs, and two instances (two displays) may share it.
// So a write changes only the values the program set since the last write, merged into the
// file as it is on disk at that moment; every other byte of it stays as it is, lines that
// cannot be read included.
class SettingsStore {
public:
    // How reading the file went.
    enum class Load {
        Missing,     // no file yet: every value is missing
        Read,        // read whole
        Damaged,     // some lines could not be read; every other value was, and they stay
        Unreadable,  // the file is there but could not be read (or is no regular file)
    };

    explicit SettingsStore(const QString& filePath);
    ~SettingsStore();

    // $XDG_CONFIG_HOME/Quillmark/Korvanel.conf
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    Load loadState() const { return m_load; }
    // Why the file could not be read (Unreadable).
    QString loadReason() const { return m_loadReason; }

    // An empty group means the root of the key. A missing value, or one stored with
    // another type than a string, reads as an empty string with *found false. A string
    // as Qt's settings store it reads as its text ("@String(...)", "@@..."), and so does a
    // list written by hand without quotes: "a,b" reads as the text "a,b".
    QString readString(const QString& group, const QString& name, bool* found = nullptr) const;
    // Whether the file has a line for the value at all, readable or not.
    bool holds(const QString& group, const QString& name) const;

    // Changes for the next flush(); reading sees them at once.
    void writeString(const QString& group, const QString& name, const QString& value);
    // Written only if the file has no line for the value when the change is written.
    void writeStringIfMissing(const QString& group, const QString& name, const QString& value);
    void remove(const QString& group, const QString& name);

    // Writes the changes made since the last successful flush into the file as it is now,
    // whole through a temporary file, so that a failure leaves the file as it was; nothing
    // is written when they change nothing. Two instances writing at once take turns. False
    // with a reason for the user when it could not be written (the changes then wait for
    // the next flush); a file that is there but cannot be read is never replaced.
    bool flush(QString* errorText = nullptr);

    // Reads the file again, so that values edited since are seen; changes not written yet
    // stay on top. A file that cannot be read now leaves what was read before.
    void reload();

    // Removes the temporary files of writes that were interrupted (the program killed
    // during its write): only this file's, only this user's, and only while no writer of
    // this file can be at work. The number removed.
    int removeInterruptedWrites();

    // Whether the file is readable by its owner only (it holds a secret): the file there now
    // is made so at once, and every later write keeps it so.
    void setOwnerOnly(bool ownerOnly);

    // The file's text as the program sees it now.
    QByteArray text() const;

    // One line of the file (continuation lines included), as read and written back.
    struct Line {
        enum Kind { Blank, Comment, Section, Entry, Damaged };
        QByteArray raw;  // as in the file, without its line end
        QByteArray end;  // the line end that follows it; empty at the end of the file
        Kind kind = Blank;
        QString section;               // the group of the section the line belongs to ("" the root)
        QString group;                 // Entry: the value's group
        QString name;                  // Entry: the value's name
        std::optional<QString> value;  // Entry: its text, when it reads as a string
    };
    struct Change {
        enum Kind { Set, SetIfMissing, Remove };
        Kind kind = Set;
        QString group;
        QString name;
        QString value;
    };
    // The file's lines, and what changes them.
    class Document {
    public:
        // False when some lines could not be read.
        bool parse(const QByteArray& bytes);
        QByteArray text() const;
        const Line* find(const QString& group, const QString& name) const;
        void apply(const Change& change);

    private:
        void set(const QString& group, const QString& name, const QString& value);
        void remove(const QString& group, const QString& name);
        QByteArray lineEnd() const;

        QByteArray m_bom;
        QList<Line> m_lines;
    };

private:
    void change(const Change& change);

    QString m_filePath;
    Document m_document;
    QList<Change> m_pending;
    Load m_load = Load::Missing;
    QString m_loadReason;
    bool m_ownerOnly = false;
};

}  // namespace korvanel::platform
