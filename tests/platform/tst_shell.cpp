// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvanel;

namespace {

// A program that writes its arguments, one "[arg]" a line, to argv.txt beside itself.
const QByteArray kRecorder =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/argv.txt\"\n"
    ": > \"$out.tmp\"\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
    "mv \"$out.tmp\" \"$out\"\n";

// Writes the bytes, closes the file, then sets its permissions to the owner alone. Returns false
// on a failed open, a short write or a refused permission change. Fixtures made with executable
// set get mode 0700 and the rest get 0600, so group and others never have access.
bool writeFile(const QString& path, const QByteArray& bytes, bool executable) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return false;
    }
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) {
        permissions |= QFile::ExeOwner;
    }
    return file.setPermissions(permissions);
}

// Waits for the recorder in `folder` and returns what it wrote; nullopt when it never ran.
std::optional<QStringList> recorded(const QString& folder) {
    // The recorder writes argv.txt.tmp and only then renames it, so once argv.txt exists it is
    // complete and can be read at once.
    const QString out = QDir(folder).filePath(QStringLiteral("argv.txt"));
    if (!test::waitFor([&out] { return QFile::exists(out); })) {
        return std::nullopt;
    }
    QStringList lines = QString::fromUtf8(test::readFile(out)).split(QLatin1Char('\n'));
    // The recorder ends every line with a newline. "[a]\n[b]\n" therefore splits into "[a]", "[b]"
    // and "", and the empty last piece is dropped. With no arguments the recorder writes an empty
    // file: the split gives [""], and removing it leaves an empty list.
    lines.removeLast();  // after the final line end
    return lines;
}

// Builds the lines the recorder would write for these words, so expected words compare directly
// with recorded(). For example {"a b", ""} gives {"[a b]", "[]"}.
QStringList bracketed(const QStringList& words) {
    QStringList lines;
    for (const QString& word : words) {
        lines << QLatin1Char('[') + word + QLatin1Char(']');
    }
    return lines;
}

}  // namespace

// Each test function runs the code in the platform shell header against real files in a fresh
// temporary folder and checks what the started program received.
class TestShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void splitsLikeTheOriginalPlatform_data();
    void splitsLikeTheOriginalPlatform();
    void passesParametersAsLiteralWords_data();
    void passesParametersAsLiteralWords();
    void pathWithBlanksAndCyrillic();
    void bareNameIsLookedUpOnPath();
    void childRunsDetachedWithoutOurFiles();
    void failuresGiveTheirCodes_data();
    void failuresGiveTheirCodes();
    void unreadableFileIsAccessDenied();
    void documentsFoldersAndAddressesGoToTheHandler();
    void noHandlerIsReported();
    void placeholdersInOnePass_data();
    void placeholdersInOnePass();

private:
    // Replaced in init(). Assigning a new pointer destroys the previous QTemporaryDir, which
    // deletes that folder and everything a test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_recorder;
};

// QtTest calls init() before every test function and before every data row. Each row therefore
// gets a new folder without an old argv.txt, which would otherwise make recorded() return at once
// with stale lines.
void TestShell::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_recorder = m_dir->filePath(QStringLiteral("recorder"));
    QVERIFY(writeFile(m_recorder, kRecorder, true));
}

void TestShell::splitsLikeTheOriginalPlatform_data() {
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("comment sign is a character")
        << QStringLiteral("before #x after") << QStringList{"before", "#x", "after"};
    QTest::newRow("quoted Windows path")
        << QStringLiteral("\"C:\\dir\\f.txt\" b") << QStringList{"C:\\dir\\f.txt", "b"};
    QTest::newRow("bare Windows path")
        << QStringLiteral("C:\\dir\\file.txt") << QStringList{"C:\\dir\\file.txt"};
    QTest::newRow("UNC path and trailing backslash")
        << QStringLiteral("\\\\srv\\share\\ dir\\") << QStringList{"\\\\srv\\share\\", "dir\\"};
    QTest::newRow("escaped quote") << QStringLiteral("a\\\"b") << QStringList{"a\"b"};
    // Three backslashes then a quote: the odd count halves to one backslash and the last escapes
    // the quote, giving a\"b in one word.
    QTest::newRow("three backslashes and a quote")
        << QStringLiteral("a\\\\\\\"b") << QStringList{"a\\\"b"};
    QTest::newRow("two backslashes and a quote")
        << QStringLiteral("a\\\\\"b c\"") << QStringList{"a\\b c"};
    QTest::newRow("quotes inside a word")
        << QStringLiteral("a\"b c\"d e") << QStringList{"ab cd", "e"};
    QTest::newRow("empty quotes") << QStringLiteral("\"\" x \"\"") << QStringList{"", "x", ""};
    // The quote never closes, so the blanks up to the end stay part of the word, trailing blank
    // included.
    QTest::newRow("open quote runs to the end")
        << QStringLiteral("\"abc d ") << QStringList{"abc d "};
    QTest::newRow("single quotes are characters")
        << QStringLiteral("'a b'") << QStringList{"'a", "b'"};
    QTest::newRow("tabs and runs of blanks")
        << QStringLiteral(" \t a \t\t b  ") << QStringList{"a", "b"};
    // A null string yields no words at all, not one empty word.
    QTest::newRow("nothing") << QString() << QStringList();
    // Microsoft's table of the C runtime's parsing ("Parsing C command-line arguments").
    QTest::newRow("table: quoted with blanks")
        << QStringLiteral("\"a b c\" d e") << QStringList{"a b c", "d", "e"};
    QTest::newRow("table: escaped quote, lone backslash")
        << QStringLiteral("\"ab\\\"c\" \"\\\\\" d") << QStringList{"ab\"c", "\\", "d"};
    QTest::newRow("table: backslashes without a quote")
        << QStringLiteral("a\\\\\\b d\"e f\"g h") << QStringList{"a\\\\\\b", "de fg", "h"};
    QTest::newRow("table: odd backslashes and a quote")
        << QStringLiteral("a\\\\\\\"b c d") << QStringList{"a\\\"b", "c", "d"};
    QTest::newRow("table: even backslashes and a quote")
        << QStringLiteral("a\\\\\\\\\"b c\" d e") << QStringList{"a\\\\b c", "d", "e"};
    QTest::newRow("table: two quotes inside quotes")
        << QStringLiteral("a\"b\"\" c d") << QStringList{"ab\" c d"};
    // More of the same rule: inside a quoted part two quotes are one, and it goes on.
    QTest::newRow("quote pair inside quotes")
        << QStringLiteral("\"a\"\"b\"") << QStringList{"a\"b"};
    // Four quotes: the first opens a quoted part, the pair inside becomes one literal quote, and
    // the last closes it. Three quotes give the same word, with the end of input closing the part.
    // Six quotes hold two pairs and give two quotes.
    QTest::newRow("four quotes") << QStringLiteral("\"\"\"\"") << QStringList{"\""};
    QTest::newRow("three quotes") << QStringLiteral("\"\"\"") << QStringList{"\""};
    QTest::newRow("six quotes") << QStringLiteral("\"\"\"\"\"\"") << QStringList{"\"\""};
    QTest::newRow("two empty arguments") << QStringLiteral("\"\" \"\"") << QStringList{"", ""};
    // Outside quotes, the pair opens and closes an empty quoted part that adds nothing, so a and b
    // join into ab.
    QTest::newRow("quote pair outside quotes") << QStringLiteral("a\"\"b") << QStringList{"ab"};
    // Inside quotes the two backslashes before the quote become one. That quote is followed by
    // another, so the pair is a literal quote and quoting continues through " b" to the end.
    QTest::newRow("even backslashes before a quote pair")
        << QStringLiteral("\"a\\\\\"\" b") << QStringList{"a\\\" b"};
}

void TestShell::splitsLikeTheOriginalPlatform() {
    QFETCH(QString, parameters);
    QFETCH(QStringList, words);
    // An exact list comparison, so empty words and their positions count as much as the text.
    QCOMPARE(platform::splitParameters(parameters), words);
}

void TestShell::passesParametersAsLiteralWords_data() {
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("none") << QString() << QStringList();
    QTest::newRow("blanks only") << QStringLiteral("  \t ") << QStringList();
    // MARKER becomes a path in the test folder. If any part were run by a shell, the file would
    // appear and the check at the end would fail.
    QTest::newRow("command separator")
        << QStringLiteral("a; touch MARKER") << QStringList{"a;", "touch", "MARKER"};
    QTest::newRow("substitutions and expansions")
        << QStringLiteral("$(touch MARKER) `touch MARKER` $HOME ~ * ?")
        << QStringList{"$(touch", "MARKER)", "`touch", "MARKER`", "$HOME", "~", "*", "?"};
    QTest::newRow("operators") << QStringLiteral("a|touch MARKER&&b>c")
                               << QStringList{"a|touch", "MARKER&&b>c"};
    QTest::newRow("comment sign, Windows path")
        << QStringLiteral("before #x after \"C:\\dir\\f.txt\" b")
        << QStringList{"before", "#x", "after", "C:\\dir\\f.txt", "b"};
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("'a b' \"c d\" e\\ f \"g\\\"h\" \"\"")
        << QStringList{"'a", "b'", "c d", "e\\", "f", "g\"h", ""};
    QTest::newRow("Cyrillic") << QStringLiteral("кто звонит \"Иван Петров\"")
                              << QStringList{"кто", "звонит", "Иван Петров"};
}

void TestShell::passesParametersAsLiteralWords() {
    QFETCH(QString, parameters);
    QFETCH(QStringList, words);
    const QString marker = m_dir->filePath(QStringLiteral("pwned"));
    // The same substitution is made in the expected words, so the recorded arguments still match
    // when they carry the marker path.
    parameters.replace(QStringLiteral("MARKER"), marker);
    words.replaceInStrings(QStringLiteral("MARKER"), marker);

    QCOMPARE(platform::shellExecute(m_recorder, parameters), int(platform::kStartOk));
    QCOMPARE(recorded(m_dir->path()), std::optional(bracketed(words)));
    // The recorder ran, so the program was started; the missing marker shows that no separator,
    // substitution or operator was acted on.
    QVERIFY(!QFile::exists(marker));
}

void TestShell::pathWithBlanksAndCyrillic() {
    const QString folder = m_dir->filePath(QStringLiteral("Мои программы"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/звонок запись");
    QVERIFY(writeFile(program, kRecorder, true));
    QCOMPARE(platform::shellExecute(program, QStringLiteral("один \"два три\"")),
             int(platform::kStartOk));
    // The recorder writes beside itself, so argv.txt lands in the Cyrillic folder with the blank
    // in its name.
    QCOMPARE(recorded(folder), std::optional(QStringList{"[один]", "[два три]"}));
}

void TestShell::bareNameIsLookedUpOnPath() {
    const QString folder = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/korvanel-test-recorder"), kRecorder, true));
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes first on PATH, so the bare name resolves to this recorder rather than to
    // anything with that name further on.
    qputenv("PATH", QFile::encodeName(folder) + ':' + oldPath);
    const int result =
        platform::shellExecute(QStringLiteral("korvanel-test-recorder"), QStringLiteral("x"));
    // PATH is restored before any check. A failing QCOMPARE returns from the function, and the
    // changed PATH would then reach later tests.
    qputenv("PATH", oldPath);
    QCOMPARE(result, int(platform::kStartOk));
    QCOMPARE(recorded(folder), std::optional(QStringList{"[x]"}));
}

void TestShell::childRunsDetachedWithoutOurFiles() {
    // A descriptor left open across exec, as a serial port or socket of ours could be.
    const QString leak = m_dir->filePath(QStringLiteral("leak.txt"));
    QVERIFY(writeFile(leak, "x", false));
    // Opened without close-on-exec, so the child inherits it unless the start code closes
    // descriptors it does not mean to pass.
    const int fd = ::open(QFile::encodeName(leak).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    const QString program = m_dir->filePath(QStringLiteral("inspect"));
    QVERIFY(writeFile(program,
                      "#!/bin/sh\n"
                      "d=\"$(dirname \"$0\")\"\n"
                      "ls -l /proc/$$/fd/ > \"$d/fds.txt\"\n"
                      "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" > \"$d/session.tmp\"\n"
                      "mv \"$d/session.tmp\" \"$d/session.txt\"\n",
                      true));
    const int result = platform::shellExecute(program, QString());
    ::close(fd);
    QCOMPARE(result, int(platform::kStartOk));
    const QString session = m_dir->filePath(QStringLiteral("session.txt"));
    // session.txt is written last and by rename, so once it exists, fds.txt is already complete.
    QVERIFY(test::waitFor([&session] { return QFile::exists(session); }));
    const QByteArray fds = test::readFile(m_dir->filePath(QStringLiteral("fds.txt")));
    QVERIFY2(!fds.contains("leak.txt"), fds.constData());
    // Standard input of the child must be /dev/null, not a descriptor of the test process.
    QVERIFY2(fds.contains(" 0 -> /dev/null"), fds.constData());
    // Its own session: its process id is its session id.
    const QList<QByteArray> ids = test::readFile(session).trimmed().split(' ');
    QCOMPARE(ids.size(), 2);
    // Field six of /proc/<pid>/stat is the session id. It equals the process id only when the
    // child leads a session of its own.
    QCOMPARE(ids[0], ids[1]);
}

void TestShell::failuresGiveTheirCodes_data() {
    QTest::addColumn<QString>("name");  // in the temp folder
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << "missing" << QString() << int(platform::kStartFileNotFound);
    QTest::newRow("missing folder")
        << "no folder/recorder" << QString() << int(platform::kStartPathNotFound);
    // recorder is a regular file, so a path that goes through it as if it were a folder cannot be
    // resolved.
    QTest::newRow("file on the way")
        << "recorder/x" << QString() << int(platform::kStartPathNotFound);
    QTest::newRow("no ELF header") << "junk" << QString() << int(platform::kStartBadFormat);
    QTest::newRow("script without interpreter line")
        << "script" << QString() << int(platform::kStartBadFormat);
    QTest::newRow("interpreter missing")
        << "orphan" << QString() << int(platform::kStartFileNotFound);
    QTest::newRow("FIFO") << "fifo" << QString() << int(platform::kStartAccessDenied);
    // The length of 7 keeps the embedded NUL, which fromLatin1 would otherwise treat as the end.
    QTest::newRow("NUL in the parameters")
        << "recorder" << QString::fromLatin1("abc\0def", 7) << int(platform::kStartBadParameters);
}

void TestShell::failuresGiveTheirCodes() {
    QFETCH(QString, name);
    QFETCH(QString, parameters);
    QFETCH(int, code);
    const QString marker = m_dir->filePath(QStringLiteral("ran"));
    // Fills 300 bytes with (i * 73 + 11) % 251: byte 0 is 11 and byte 1 is 84. The file has
    // neither an ELF header nor a #! line, while still being marked executable.
    QByteArray junk(300, '\0');
    for (int i = 0; i < junk.size(); ++i) {
        junk[i] = static_cast<char>((i * 73 + 11) % 251);
    }
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("junk")), junk, true));
    // Has no #! line. If it were handed to a shell as a fallback, it would create the marker file.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("script")),
                      "touch '" + QFile::encodeName(marker) + "'\n", true));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("orphan")), "#!/no/such/interpreter\n", true));
    // The FIFO is created for every row, like the other fixtures, so any row may name it.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo"))).constData(), 0700),
             0);

    QCOMPARE(platform::shellExecute(m_dir->filePath(name), parameters), code);
    // An empty program name is checked in every row, alongside whatever parameters that row holds.
    QCOMPARE(platform::shellExecute(QString(), parameters), int(platform::kStartFileNotFound));
    // The marker and argv.txt show whether anything ran. In the NUL row the recorder must not have
    // been started despite being a valid program.
    QTest::qWait(200);  // anything wrongly started would have run by now
    QVERIFY(!QFile::exists(marker));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("argv.txt"))));
}

void TestShell::unreadableFileIsAccessDenied() {
    if (::geteuid() == 0) {
        // root is not stopped by file permissions, so the file could be read and the expected code
        // would not come back.
        QSKIP("root reads every file");
    }
    const QString file = m_dir->filePath(QStringLiteral("secret.txt"));
    QVERIFY(writeFile(file, "x", false));
    // Write-only for the owner, so the file exists but cannot be read.
    QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
    QCOMPARE(platform::shellExecute(file, QString()), int(platform::kStartAccessDenied));
}

void TestShell::documentsFoldersAndAddressesGoToTheHandler() {
    // The handler is a recorder of its own, so what it receives can be checked.
    const QString handlerFolder = m_dir->filePath(QStringLiteral("handler"));
    QVERIFY(QDir().mkpath(handlerFolder));
    platform::ShellOptions options;
    options.opener = handlerFolder + QStringLiteral("/open");
    // The opener is a recorder in a folder of its own, so its argv.txt is kept apart from the one
    // in the test folder.
    QVERIFY(writeFile(options.opener, kRecorder, true));
    const QString received = handlerFolder + QStringLiteral("/argv.txt");

    const QString document = m_dir->filePath(QStringLiteral("отчет за день.txt"));
    QVERIFY(writeFile(document, "text", false));
    const QString folder = m_dir->filePath(QStringLiteral("папка"));
    QVERIFY(QDir().mkpath(folder));
    const QString address = QStringLiteral("https://example.org/a?b=1&c=$(id)");

    for (const QString& target : {document, folder, address}) {
        // Removed before each target. Otherwise recorded() would find the previous target's file
        // and return at once.
        QFile::remove(received);
        QCOMPARE(platform::shellExecute(target, QStringLiteral("--ignored"), options),
                 int(platform::kStartOk));
        // Only the target reaches the opener, unchanged: "--ignored" is dropped, and the $(id) and
        // & in the address arrive literally.
        QCOMPARE(recorded(handlerFolder), std::optional(QStringList{'[' + target + ']'}));
    }
    // No argv.txt in the test folder means the recorder there was never started directly.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("argv.txt"))));
}

void TestShell::noHandlerIsReported() {
    platform::ShellOptions options;
    options.opener = m_dir->filePath(QStringLiteral("no-such-opener"));
    const QString document = m_dir->filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(document, "text", false));
    QCOMPARE(platform::shellExecute(document, QString(), options), int(platform::kStartNoHandler));
    // A folder and a mailto address also report no handler when the opener does not exist.
    QCOMPARE(platform::shellExecute(m_dir->path(), QString(), options),
             int(platform::kStartNoHandler));
    QCOMPARE(
        platform::shellExecute(QStringLiteral("mailto:someone@example.org"), QString(), options),
        int(platform::kStartNoHandler));
}

// Each row checks that replaced text is never scanned again for placeholders, whichever value
// holds which name.
void TestShell::placeholdersInOnePass_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("inside a word") << "x%NUMBER%y"
                                   << "5551234"
                                   << "A"
                                   << "x5551234y";
    QTest::newRow("name holding the number's placeholder") << "%NAME% %NUMBER%"
                                                           << "5551234"
                                                           << "%NUMBER%"
                                                           << "%NUMBER% 5551234";
    QTest::newRow("number holding the name's placeholder") << "%NUMBER%"
                                                           << "%NAME%"
                                                           << "X"
                                                           << "%NAME%";
    QTest::newRow("name holding its own placeholder") << "%NAME%%NAME%"
                                                      << "1"
                                                      << "%NAME%"
                                                      << "%NAME%%NAME%";
    // %NAME% becomes "%", and the "NUMBER%" that follows stays as written. Together they spell
    // %NUMBER%, which is not replaced because the pass has already moved past it.
    QTest::newRow("a value completing a placeholder") << "%NAME%NUMBER%"
                                                      << "1"
                                                      << "%"
                                                      << "%NUMBER%";
    // The first % starts no known name and stays. %NAME% then becomes B and the trailing % stays,
    // giving %B%. The percent in "100%" is left as it is.
    QTest::newRow("stray percent signs") << "%%NAME%% 100%"
                                         << "1"
                                         << "B"
                                         << "%B% 100%";
    // Empty values replace their placeholder with nothing rather than leaving it in place.
    QTest::newRow("nothing known") << "%NUMBER%"
                                   << ""
                                   << ""
                                   << "";
}

void TestShell::placeholdersInOnePass() {
    QFETCH(QString, text);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, result);
    // Both placeholders are given together in one call, so all replacements happen in the same
    // pass over the text.
    QCOMPARE(platform::replacePlaceholders(
                 text, {{QStringLiteral("%NUMBER%"), number}, {QStringLiteral("%NAME%"), name}}),
             result);
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
