// SPDX-License-Identifier: GPL-3.0-or-later
#include "execvalue.h"
#include "platform/autostart.h"
#include "readonlyfolder.h"
#include "testsupport.h"

#include <glib.h>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using platform::AutostartEntry;

// Each case works on files inside its own QTemporaryDir, so every row starts from an empty folder;
// only defaultPathFollowsXdgConfigHome touches the environment, and it only asks for a path.
class TestAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execLineQuoting_data();
    void execLineQuoting();
    void pathSurvivesTheFile_data();
    void pathSurvivesTheFile();
    // The rows of pathSurvivesTheFile are reused so that the test's own Exec splitter and GLib's
    // readers are checked against exactly the same paths.
    void glibReadsThePathBack_data() { pathSurvivesTheFile_data(); }
    void glibReadsThePathBack();
    void enabledMeansNonEmptyExec_data();
    void enabledMeansNonEmptyExec();
    void enableWritesAnAutostartEntryAndDisableRemovesIt();
    void defaultPathFollowsXdgConfigHome();
    void unwritableFolderReportsAndKeepsTheOldFile();
};

// Each expected value is a whole line of the written file: the path inside double quotes, with a
// backslash before each double quote, backtick, dollar and backslash, and every percent sign
// doubled; a single quote needs nothing inside double quotes.
void TestAutostart::execLineQuoting_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("execLine");
    QTest::newRow("plain") << QStringLiteral("/opt/k/korvanel")
                           << QStringLiteral("Exec=\"/opt/k/korvanel\"");
    QTest::newRow("blanks and Cyrillic")
        << QStringLiteral("/home/u/Мои программы/korvanel")
        << QStringLiteral("Exec=\"/home/u/Мои программы/korvanel\"");
    // Escaped for the Exec rules, then the backslashes doubled by the string rules.
    QTest::newRow("double quote") << QStringLiteral("/a\"b/k")
                                  << QStringLiteral("Exec=\"/a\\\\\"b/k\"");
    QTest::newRow("backtick") << QStringLiteral("/a`b/k") << QStringLiteral("Exec=\"/a\\\\`b/k\"");
    QTest::newRow("dollar") << QStringLiteral("/a$HOME/k")
                            << QStringLiteral("Exec=\"/a\\\\$HOME/k\"");
    // Worked case: the one backslash of "/a\b/k" becomes two under the Exec rules, and each of
    // those becomes two under the string rules, so the file holds four backslashes before the b.
    QTest::newRow("backslash") << QStringLiteral("/a\\b/k")
                               << QStringLiteral("Exec=\"/a\\\\\\\\b/k\"");
    // A percent sign gets no backslash: it is doubled instead, since a lone percent sign in an
    // Exec value starts a field code.
    QTest::newRow("percent") << QStringLiteral("/100%/k") << QStringLiteral("Exec=\"/100%%/k\"");
    QTest::newRow("single quote") << QStringLiteral("/it's/k")
                                  << QStringLiteral("Exec=\"/it's/k\"");
}

// The file is split on '\n' and one line must match exactly, so a different quoting style or extra
// blanks fail the row; on failure all lines are shown joined by '|'.
void TestAutostart::execLineQuoting() {
    QFETCH(QString, path);
    QFETCH(QString, execLine);
    QTemporaryDir dir;
    // The entry sits in an "autostart" subfolder that does not exist yet, so enable must create
    // the folder before writing.
    AutostartEntry entry(dir.filePath(QStringLiteral("autostart/Tellwarden.desktop")));
    QVERIFY(entry.enable(path));
    const QStringList lines =
        QString::fromUtf8(test::readFile(entry.filePath())).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(execLine), qPrintable(lines.join(QLatin1Char('|'))));
}

// The rows hold shell metacharacters, text that looks like escapes or field codes, a leading blank
// and a tab, all of which would be lost or split if the outer quotes or the backslashes went
// wrong.
void TestAutostart::pathSurvivesTheFile_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("every reserved character")
        << QStringLiteral("/tmp/a b\"c`d$e\\f%g'h;i&j|k*l?m(n)o/Звонки 2/korvanel");
    QTest::newRow("escape-like text") << QStringLiteral("/tmp/\\n\\s\\\\/%f %%/korvanel");
    QTest::newRow("leading blank") << QStringLiteral(" /tmp/k");
    QTest::newRow("tab") << QStringLiteral("/tmp/a\tb/k");
}

// The path goes out through enable and comes back through execValue and the test's splitter;
// exactly one word equal to the input proves that the quoting and unquoting undo each other.
void TestAutostart::pathSurvivesTheFile() {
    QFETCH(QString, path);
    QTemporaryDir dir;
    AutostartEntry entry(dir.filePath(QStringLiteral("Tellwarden.desktop")));
    QVERIFY(entry.enable(path));
    QCOMPARE(test::splitExecValue(entry.execValue()), QStringList{path});
    QVERIFY(entry.isEnabled());
}

// GLib's key file and shell word rules are what desktops read autostart entries with.
void TestAutostart::glibReadsThePathBack() {
    QFETCH(QString, path);
    QTemporaryDir dir;
    AutostartEntry entry(dir.filePath(QStringLiteral("Tellwarden.desktop")));
    QVERIFY(entry.enable(path));
    GKeyFile* keyFile = g_key_file_new();
    // The scope guards free the GLib objects even when a QVERIFY or QCOMPARE below returns early
    // from the test function.
    const auto freeKeyFile = qScopeGuard([keyFile] { g_key_file_free(keyFile); });
    GError* error = nullptr;
    QVERIFY(g_key_file_load_from_file(keyFile, QFile::encodeName(entry.filePath()).constData(),
                                      G_KEY_FILE_NONE, &error));
    // g_key_file_get_string undoes the string rules, so here the doubled backslashes of the file
    // are single again.
    gchar* exec = g_key_file_get_string(keyFile, "Desktop Entry", "Exec", &error);
    QVERIFY2(exec != nullptr, error ? error->message : "no Exec");
    const auto freeExec = qScopeGuard([exec] { g_free(exec); });
    gint argc = 0;
    gchar** argv = nullptr;
    // Worked case: the file line Exec="/a\\$HOME/k" reads back as "/a\$HOME/k" with its quotes,
    // and shell parsing then yields the one word /a$HOME/k.
    QVERIFY(g_shell_parse_argv(exec, &argc, &argv, &error));
    const auto freeArgv = qScopeGuard([argv] { g_strfreev(argv); });
    // However many blanks or tabs the path holds, it must come back as a single argument.
    QCOMPARE(argc, 1);
    // Field codes are the launcher's business: it turns "%%" into "%".
    QCOMPARE(QString::fromUtf8(argv[0]).replace(QStringLiteral("%%"), QStringLiteral("%")), path);
    // The tray key must also be present and parse as a real boolean true.
    QCOMPARE(g_key_file_get_boolean(keyFile, "Desktop Entry", "X-LXQt-Need-Tray", nullptr), TRUE);
}

// The rows tie isEnabled to a non-blank Exec key in the [Desktop Entry] group, whatever program it
// names: blanks around '=' and CR LF line ends are accepted, while a blank value, a missing key, a
// key in another group, a localized key alone and an empty file all count as disabled.
void TestAutostart::enabledMeansNonEmptyExec_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("other program")
        << QByteArray("[Desktop Entry]\nType=Application\nExec=xterm\n") << true;
    QTest::newRow("spaces around =") << QByteArray("[Desktop Entry]\nExec = /bin/k\n") << true;
    QTest::newRow("CR LF lines") << QByteArray("[Desktop Entry]\r\nExec=/bin/k\r\n") << true;
    QTest::newRow("empty Exec") << QByteArray("[Desktop Entry]\nExec=\n") << false;
    QTest::newRow("blank Exec") << QByteArray("[Desktop Entry]\nExec=   \n") << false;
    QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
    QTest::newRow("Exec in another group")
        << QByteArray("[Desktop Entry]\nName=x\n[Desktop Action a]\nExec=/bin/k\n") << false;
    QTest::newRow("localized key only")
        << QByteArray("[Desktop Entry]\nExec[ru]=/bin/k\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

// The file is written directly, not through enable, and a fresh AutostartEntry reads it, so
// isEnabled is judged on the file's content alone.
void TestAutostart::enabledMeansNonEmptyExec() {
    QFETCH(QByteArray, content);
    QFETCH(bool, enabled);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tellwarden.desktop"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(AutostartEntry(path).isEnabled(), enabled);
}

void TestAutostart::enableWritesAnAutostartEntryAndDisableRemovesIt() {
    QTemporaryDir dir;
    AutostartEntry entry(dir.filePath(QStringLiteral("cfg/autostart/Tellwarden.desktop")));
    QVERIFY(!entry.isEnabled());
    QVERIFY(entry.disable());  // nothing to remove is no error
    QString error;
    // On success the error text passed in must stay empty.
    QVERIFY(entry.enable(QStringLiteral("/opt/k/korvanel"), &error));
    QVERIFY(error.isEmpty());
    const QString text = QString::fromUtf8(test::readFile(entry.filePath()));
    // The group header must be the very first line, and each required key is checked as a complete
    // line ending in '\n'.
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    for (const char* line :
         {"Type=Application", "Name=Korvanel", "X-LXQt-Need-Tray=true", "Terminal=false"}) {
        QVERIFY2(text.contains(QLatin1String(line) + QLatin1Char('\n')), line);
    }
    QVERIFY(entry.isEnabled());
    // Disabling deletes the file itself; it does not only blank the Exec key.
    QVERIFY(entry.disable(&error));
    QVERIFY(!QFile::exists(entry.filePath()));
    QVERIFY(!entry.isEnabled());
}

void TestAutostart::defaultPathFollowsXdgConfigHome() {
    QTemporaryDir dir;
    // The old value is put back right after the call and before the comparison, so a failing
    // QCOMPARE cannot leave the variable changed.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString path = AutostartEntry::defaultFilePath();
    qputenv("XDG_CONFIG_HOME", saved);
    // The default path is the config folder plus "/autostart/" plus the fixed file name.
    QCOMPARE(path, dir.path() + QStringLiteral("/autostart/Tellwarden.desktop"));
}

void TestAutostart::unwritableFolderReportsAndKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("autostart"));
    QVERIFY(QDir().mkpath(folder));
    AutostartEntry entry(folder + QStringLiteral("/Tellwarden.desktop"));
    // An old entry is written first so that a failed enable can be shown to leave its bytes
    // unchanged.
    QVERIFY(entry.enable(QStringLiteral("/old/korvanel")));
    const QByteArray before = test::readFile(entry.filePath());
    {
        // The ReadOnlyFolder lives only inside this block, and the final comparison runs after the
        // block ends.
        test::ReadOnlyFolder readOnly(folder);
        if (!readOnly.isActive()) {
            // Where the folder cannot be made read-only, the case is skipped rather than failed.
            QSKIP("cannot make a folder read-only here");
        }
        QString error;
        QVERIFY(!entry.enable(QStringLiteral("/new/korvanel"), &error));
        // The error text must name the entry's file so the user can tell which file could not be
        // written.
        QVERIFY2(error.contains(entry.filePath()), qPrintable(error));
        QVERIFY(!entry.disable(&error));
        // Removing a file needs write permission on its folder, so disable fails here too, with
        // its own message about the removal.
        QVERIFY2(error.contains(QStringLiteral("удалить")), qPrintable(error));
    }
    // Both failed calls must leave the old entry exactly as it was.
    QCOMPARE(test::readFile(entry.filePath()), before);
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
