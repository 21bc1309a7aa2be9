// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as its user sees it: written by hand, edited while the program runs,
// shared by two instances, compared with Qt's own reader of the format.
#include "platform/files.h"
#include "platform/settingsstore.h"
#include "testsupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvanel;
using platform::SettingsStore;

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QString kSignal = QStringLiteral("Signal");
const QString kMqtt = QStringLiteral("MQTT");

// What Qt's reader makes of the value, by its type: a string, a list, or another type.
struct QtReading {
    enum Kind { String, List, Other } kind;
    QString text;
};
QtReading qtReading(const QString& path, const QString& key) {
    const QSettings ini(path, QSettings::IniFormat);
    const QVariant value = ini.value(key);
    switch (value.metaType().id()) {
        case QMetaType::QString:
            return {QtReading::String, value.toString()};
        case QMetaType::QStringList:
        case QMetaType::QVariantList:
            return {QtReading::List, {}};
        default:
            return {QtReading::Other, {}};
    }
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handWrittenValuesReadAsMeant_data();
    void handWrittenValuesReadAsMeant();
    void byteOrderMarkIsSkippedAndKept();
    void qtReaderAgreesOnGeneratedValues();
    void qtReaderAgreesOnGeneratedLines();
    void editsMadeMeanwhileSurviveAWrite();
    void twoStoresKeepEachOthersChanges();
    void twoProcessesWritingAtOnceLoseNothing();
    void nothingToChangeLeavesTheFileUntouched();
    void reloadSeesEditsAndKeepsPendingChanges();
    void interruptedWritesAreRemovedOnlyWhenNobodyWrites();
    void danglingLinkIsWrittenThrough();
};

void TestSettingsStore::handWrittenValuesReadAsMeant_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("text");
    // Where Qt's reader sees a list or stops at the semicolon, the value is the text written.
    QTest::newRow("semicolon and comma")
        << QByteArray("ab;c,d") << true << QStringLiteral("ab;c,d");
    QTest::newRow("unquoted list") << QByteArray("a, b ,c") << true << QStringLiteral("a, b ,c");
    QTest::newRow("quoted list") << QByteArray("\"a\", \"b\"") << true << QStringLiteral("a, b");
    QTest::newRow("string as Qt writes it")
        << QByteArray("@String(broker)") << true << QStringLiteral("broker");
    QTest::newRow("string with a comma")
        << QByteArray("@String(a,b)") << true << QStringLiteral("a,b");
    QTest::newRow("quoted string form") << QByteArray("\"@String(x\\0y)\"") << true
                                        << QStringLiteral("x") + QChar(0) + QStringLiteral("y");
    QTest::newRow("escaped at sign") << QByteArray("@@home") << true << QStringLiteral("@home");
    QTest::newRow("continued line")
        << QByteArray("one \\\n  two") << true << QStringLiteral("one   two");
    QTest::newRow("continued over CR LF") << QByteArray("x\\\r\ny") << true << QStringLiteral("xy");
    QTest::newRow("continued twice") << QByteArray("a\\\nb\\\nc") << true << QStringLiteral("abc");
    QTest::newRow("two backslashes end the line")
        << QByteArray("a\\\\\nNext=b") << true << QStringLiteral("a\\");
    QTest::newRow("rectangle with too few numbers")
        << QByteArray("@Rect(1 2 3)") << true << QStringLiteral("@Rect(1 2 3)");
    QTest::newRow("byte array") << QByteArray("@ByteArray(x)") << false << QString();
    QTest::newRow("rectangle") << QByteArray("@Rect(1 2 3 4)") << false << QString();
    QTest::newRow("invalid") << QByteArray("@Invalid()") << false << QString();
}

void TestSettingsStore::handWrittenValuesReadAsMeant() {
    QFETCH(QByteArray, line);
    QFETCH(bool, found);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const QByteArray original = "[MQTT]\nHost=before\nPassword=" + line + "\nTopic=after\n";
    QVERIFY(writeBytes(path, original));
    SettingsStore store(path);
    bool isString = false;
    QCOMPARE(store.readString(kMqtt, QStringLiteral("Password"), &isString), text);
    QCOMPARE(isString, found);
    QVERIFY(store.holds(kMqtt, QStringLiteral("Password")));
    // The lines around it are whole: the continuation took only what it should.
    QCOMPARE(store.readString(kMqtt, QStringLiteral("Host")), QStringLiteral("before"));
    QCOMPARE(store.readString(kMqtt, QStringLiteral("Topic")), QStringLiteral("after"));
    // Where Qt's reader takes the value for a string, it reads the same.
    const QtReading qt = qtReading(path, QStringLiteral("MQTT/Password"));
    if (qt.kind == QtReading::String && !line.contains(';')) {
        QCOMPARE(text, qt.text);
    }
    QCOMPARE(qt.kind == QtReading::Other, !found);

    // Another value written leaves the line as it was; the value itself written goes back
    // in Qt's form, quoted where it must be, and reads back as it was meant.
    store.writeString(kMqtt, QStringLiteral("Topic"), QStringLiteral("changed"));
    QVERIFY(store.flush());
    QVERIFY(test::readFile(path).contains("\nPassword=" + line + "\n"));
    if (found) {
        store.writeString(kMqtt, QStringLiteral("Password"), text);
        QVERIFY(store.flush());
        const QtReading back = qtReading(path, QStringLiteral("MQTT/Password"));
        QCOMPARE(back.kind, QtReading::String);
        QCOMPARE(back.text, text);
        QCOMPARE(SettingsStore(path).readString(kMqtt, QStringLiteral("Password")), text);
    }
}

void TestSettingsStore::byteOrderMarkIsSkippedAndKept() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const QByteArray original =
        "\xef\xbb\xbf[Signal]\r\nDetect Type=2\r\n\r\n[General]\r\nPort=/dev/pts/9\r\n";
    QVERIFY(writeBytes(path, original));
    SettingsStore store(path);
    QCOMPARE(store.loadState(), SettingsStore::Load::Read);
    QCOMPARE(store.readString(kSignal, QStringLiteral("Detect Type")), QStringLiteral("2"));
    QCOMPARE(store.readString(QString(), QStringLiteral("Port")), QStringLiteral("/dev/pts/9"));
    store.writeString(kSignal, QStringLiteral("Close after"), QStringLiteral("20"));
    QVERIFY(store.flush());
    // The mark and the file's line ends stay; the new line takes the file's line end.
    QCOMPARE(test::readFile(path),
             QByteArray("\xef\xbb\xbf[Signal]\r\nDetect Type=2\r\nClose%20after=20\r\n\r\n"
                        "[General]\r\nPort=/dev/pts/9\r\n"));
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Signal/Close after")).toString(), QStringLiteral("20"));
    QCOMPARE(ini.value(QStringLiteral("Signal/Detect Type")).toString(), QStringLiteral("2"));
}

void TestSettingsStore::qtReaderAgreesOnGeneratedValues() {
    // Values as people and programs write them, through Qt's writer into this reader and
    // through this writer into Qt's reader.
    static const QStringList pieces = {
        QStringLiteral("a"),        QStringLiteral("Z"),
        QStringLiteral("0"),        QStringLiteral("7"),
        QStringLiteral(" "),        QStringLiteral("\t"),
        QStringLiteral("\""),       QStringLiteral("\\"),
        QStringLiteral(","),        QStringLiteral(";"),
        QStringLiteral("="),        QStringLiteral("@"),
        QStringLiteral("("),        QStringLiteral(")"),
        QStringLiteral("x"),        QStringLiteral("%"),
        QStringLiteral("#"),        QStringLiteral("["),
        QStringLiteral("]"),        QStringLiteral("\n"),
        QStringLiteral("\r"),       QStringLiteral("Ж"),
        QStringLiteral("звонок"),   QStringLiteral("📞"),
        QString(QChar(0)),          QString(QChar(1)),
        QStringLiteral("@String("), QStringLiteral("/dev/ttyUSB0"),
        QStringLiteral("AT &F E0"),
    };
    QRandomGenerator random(20240522);
    QTemporaryDir dir;
    // Many values a file, under names of the program's and of others.
    for (int round = 0; round < 20; ++round) {
        QStringList values;
        for (int v = 0; v < 40; ++v) {
            QString value;
            const int length = random.bounded(0, 8);
            for (int i = 0; i < length; ++i) {
                value += pieces.at(random.bounded(pieces.size()));
            }
            values << value;
        }
        auto name = [](int v) { return QStringLiteral("Ring Sound %1").arg(v); };
        const QString theirs = dir.filePath(QStringLiteral("theirs%1.conf").arg(round));
        {
            QSettings write(theirs, QSettings::IniFormat);
            for (int v = 0; v < values.size(); ++v) {
                write.setValue(QStringLiteral("Signal/") + name(v), values[v]);
                write.setValue(name(v), values[v]);
            }
        }
        const SettingsStore store(theirs);
        const QString ours = dir.filePath(QStringLiteral("ours%1.conf").arg(round));
        SettingsStore write(ours);
        for (int v = 0; v < values.size(); ++v) {
            bool found = false;
            QCOMPARE(store.readString(kSignal, name(v), &found), values[v]);
            QVERIFY(found);
            QCOMPARE(store.readString(QString(), name(v)), values[v]);
            write.writeString(kSignal, name(v), values[v]);
        }
        QVERIFY(write.flush());
        const QSettings read(ours, QSettings::IniFormat);
        QCOMPARE(read.status(), QSettings::NoError);
        for (int v = 0; v < values.size(); ++v) {
            QCOMPARE(read.value(QStringLiteral("Signal/") + name(v)).toString(), values[v]);
        }
    }
}

void TestSettingsStore::qtReaderAgreesOnGeneratedLines() {
    // Lines written by hand, of the characters that mean something in the format. Where
    // Qt's reader takes the value for a string, this one reads the same; where it takes
    // it for a list, this one reads it as text; where for another type, as no string.
    static const QByteArray bytes = QByteArrayLiteral("aZ09 \t\"\\,=@()xU%#[]\xd0\x96");
    QRandomGenerator random(7);
    QTemporaryDir dir;
    int strings = 0;
    int lists = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray value;
        if (random.bounded(4) == 0) {
            static const char* const forms[] = {"@String(", "@ByteArray(", "@Rect(", "@@"};
            value += forms[random.bounded(4)];
        }
        const int length = random.bounded(0, 10);
        for (int i = 0; i < length; ++i) {
            value += bytes.at(random.bounded(bytes.size()));
        }
        if (random.bounded(3) == 0) {
            value += ')';
        }
        // The line comes last: a quote left open runs to the end of the file in both.
        const QString path = dir.filePath(QStringLiteral("line%1.conf").arg(round));
        QVERIFY(writeBytes(path, "[Signal]\nOther=1\nRing%20Sound=" + value));
        const SettingsStore store(path);
        bool found = false;
        const QString text = store.readString(kSignal, QStringLiteral("Ring Sound"), &found);
        const QtReading qt = qtReading(path, QStringLiteral("Signal/Ring Sound"));
        switch (qt.kind) {
            case QtReading::String:
                ++strings;
                QVERIFY2(found && text == qt.text,
                         (value.toHex(' ') + " / " + text.toUtf8().toHex(' ') + " / " +
                          qt.text.toUtf8().toHex(' '))
                             .constData());
                break;
            case QtReading::List:
                // The text written, unless it is one of the typed forms as a whole.
                QVERIFY2(found ? text.contains(QLatin1Char(','))
                               : value.startsWith("@ByteArray(") || value.startsWith("@Rect("),
                         value.constData());
                lists += found ? 1 : 0;
                break;
            case QtReading::Other:
                QVERIFY2(!found, value.constData());
                break;
        }
        QCOMPARE(store.readString(kSignal, QStringLiteral("Other")), QStringLiteral("1"));
    }
    QVERIFY(strings > 500 && lists > 100);
}

void TestSettingsStore::editsMadeMeanwhileSurviveAWrite() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    QVERIFY(writeBytes(path,
                       "[General]\nInit%20String=AT &F E0\nDblclick=0\n"
                       "[Signal]\nClose%20after=10\nCallerID=0\n"));
    SettingsStore store(path);  // the program starts
    // The user edits the file while the program runs: a value changed, a section added, a
    // comment, a value the program does not know.
    const QByteArray edited =
        "[General]\n; my modem\nInit%20String=ATZ\nDblclick=0\n"
        "[Signal]\nClose%20after=10\nCallerID=1\nMine=keep\n"
        "[MQTT]\nHost=broker.local\n";
    QVERIFY(writeBytes(path, edited));
    // The program's own change, made through its dialog, is written at exit.
    store.writeString(kSignal, QStringLiteral("Close after"), QStringLiteral("25"));
    QVERIFY(store.flush());
    QByteArray expected = edited;
    expected.replace("Close%20after=10", "Close%20after=25");
    QCOMPARE(test::readFile(path), expected);
    // And it now reads what the user wrote.
    QCOMPARE(store.readString(QString(), QStringLiteral("Init String")), QStringLiteral("ATZ"));
    QCOMPARE(store.readString(kMqtt, QStringLiteral("Host")), QStringLiteral("broker.local"));
}

void TestSettingsStore::twoStoresKeepEachOthersChanges() {
    // Two instances (two displays) on one settings folder, each with its own change.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    QVERIFY(writeBytes(path, "[Signal]\nClose%20after=10\nRespond%20after=0\n"));
    SettingsStore first(path);
    SettingsStore second(path);
    first.writeString(kSignal, QStringLiteral("Close after"), QStringLiteral("30"));
    first.writeString(kMqtt, QStringLiteral("Host"), QStringLiteral("first.local"));
    second.writeString(kSignal, QStringLiteral("Respond after"), QStringLiteral("2"));
    QVERIFY(first.flush());
    QVERIFY(second.flush());
    QCOMPARE(
        test::readFile(path),
        QByteArray("[Signal]\nClose%20after=30\nRespond%20after=2\n\n[MQTT]\nHost=first.local\n"));
}

void TestSettingsStore::twoProcessesWritingAtOnceLoseNothing() {
    // Two processes read the same file, then write their changes at the same moment, again
    // and again: whichever comes second must carry the first one's change.
    QTemporaryDir dir;
    for (int round = 0; round < 25; ++round) {
        const QString path = dir.filePath(QStringLiteral("k%1.conf").arg(round));
        QVERIFY(writeBytes(path, "[Signal]\nClose%20after=10\n"));
        int go[2];
        QCOMPARE(::pipe(go), 0);
        pid_t children[2] = {-1, -1};
        for (int child = 0; child < 2; ++child) {
            children[child] = ::fork();
            if (children[child] == 0) {
                ::close(go[1]);
                SettingsStore store(path);
                store.writeString(kSignal, QStringLiteral("Writer%1").arg(child),
                                  QStringLiteral("done"));
                char byte = 0;
                [[maybe_unused]] const ssize_t n = ::read(go[0], &byte, 1);
                ::_exit(store.flush() ? 0 : 1);
            }
            QVERIFY(children[child] > 0);
        }
        ::close(go[0]);
        ::close(go[1]);  // both start at once
        for (const pid_t child : children) {
            int status = -1;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const SettingsStore result(path);
        QCOMPARE(result.readString(kSignal, QStringLiteral("Writer0")), QStringLiteral("done"));
        QCOMPARE(result.readString(kSignal, QStringLiteral("Writer1")), QStringLiteral("done"));
        QCOMPARE(result.readString(kSignal, QStringLiteral("Close after")), QStringLiteral("10"));
    }
    // No lock file and no temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".k")),
             QStringList());
}

void TestSettingsStore::nothingToChangeLeavesTheFileUntouched() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    QVERIFY(writeBytes(path, "[General]\nLogging=0\n"));
    // A write replaces the file by a new one: the same inode means no write.
    auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    SettingsStore store(path);
    QVERIFY(store.flush());  // nothing asked
    store.writeStringIfMissing(QString(), QStringLiteral("Logging"), QStringLiteral("1"));
    store.writeString(QString(), QStringLiteral("Logging"), QStringLiteral("0"));
    QVERIFY(store.flush());  // asked, but it changes nothing
    QCOMPARE(inode(), before);
    QCOMPARE(test::readFile(path), QByteArray("[General]\nLogging=0\n"));
    // A missing file with nothing to put in it is not made.
    SettingsStore none(dir.filePath(QStringLiteral("none.conf")));
    none.remove(QString(), QStringLiteral("Logging"));
    QVERIFY(none.flush());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.conf"))));
}

void TestSettingsStore::reloadSeesEditsAndKeepsPendingChanges() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    QVERIFY(writeBytes(path, "[General]\nPort=COM2\nLog%20rewrite=0\n"));
    SettingsStore store(path);
    store.writeString(QString(), QStringLiteral("Log rewrite"), QStringLiteral("1"));
    QVERIFY(writeBytes(path, "[General]\nPort=/dev/ttyACM0\nLog%20rewrite=0\n"));
    store.reload();
    QCOMPARE(store.readString(QString(), QStringLiteral("Port")), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(store.readString(QString(), QStringLiteral("Log rewrite")), QStringLiteral("1"));
    // A file that cannot be read now leaves what was read.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    store.reload();
    QCOMPARE(store.readString(QString(), QStringLiteral("Port")), QStringLiteral("/dev/ttyACM0"));
}

void TestSettingsStore::interruptedWritesAreRemovedOnlyWhenNobodyWrites() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Korvanel.conf"));
    QVERIFY(writeBytes(path, "[General]\nLogging=1\n"));
    // What a writer killed in the middle leaves: its temporary file, named in the lock file.
    const QString left = dir.filePath(QStringLiteral(".Korvanel.conf.korvanel-part-Qw3rTy"));
    QVERIFY(writeBytes(left, "[General]\nLog"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral(".Korvanel.conf.lock")),
                       ".Korvanel.conf.korvanel-part-Qw3rTy\n"));
    // The user's own copies, under names a person chooses.
    const QStringList users{QStringLiteral(".Korvanel.conf.backup"),
                            QStringLiteral(".Korvanel.conf.bak123"),
                            QStringLiteral(".Korvanel.conf.orig01")};
    for (const QString& name : users) {
        QVERIFY(writeBytes(dir.filePath(name), "[General]\nLogging=0\n"));
    }
    // While a writer holds the file, its temporary file may be the one in the folder.
    {
        int ready[2];
        int release[2];
        QCOMPARE(::pipe(ready), 0);
        QCOMPARE(::pipe(release), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const platform::FileLock lock(dir.filePath(QStringLiteral(".Korvanel.conf.lock")),
                                          5000);
            [[maybe_unused]] ssize_t n = ::write(ready[1], lock.isHeld() ? "1" : "0", 1);
            char byte = 0;
            n = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char held = 0;
        QCOMPARE(::read(ready[0], &held, 1), ssize_t(1));
        QCOMPARE(held, '1');
        QCOMPARE(SettingsStore(path).removeInterruptedWrites(), 0);
        QVERIFY(QFile::exists(left));
        ::close(release[1]);
        ::waitpid(writer, nullptr, 0);
        ::close(ready[0]);
    }
    SettingsStore store(path);
    QCOMPARE(store.removeInterruptedWrites(), 1);
    QVERIFY(!QFile::exists(left));
    QStringList expected = users;
    expected << QStringLiteral("Korvanel.conf");
    expected.sort();
    QStringList names = QDir(dir.path()).entryList(QDir::Hidden | QDir::Files);
    names.sort();
    QCOMPARE(names, expected);
    // Killed again while the program runs: the next write takes its leftover away too.
    QVERIFY(writeBytes(left, "[General]\nLog"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral(".Korvanel.conf.lock")),
                       ".Korvanel.conf.korvanel-part-Qw3rTy\n"));
    store.writeString(QString(), QStringLiteral("Logging"), QStringLiteral("0"));
    QVERIFY(store.flush());
    names = QDir(dir.path()).entryList(QDir::Hidden | QDir::Files);
    names.sort();
    QCOMPARE(names, expected);
    // No settings folder yet: nothing to do, and nothing made.
    SettingsStore fresh(dir.filePath(QStringLiteral("new/Korvanel.conf")));
    QCOMPARE(fresh.removeInterruptedWrites(), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
}

void TestSettingsStore::danglingLinkIsWrittenThrough() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Korvanel.conf"));
    const QString target = dir.filePath(QStringLiteral("dotfiles/korvanel.conf"));
    QVERIFY(QFile::link(target, path));
    SettingsStore store(path);
    QCOMPARE(store.loadState(), SettingsStore::Load::Missing);
    store.writeString(QString(), QStringLiteral("Logging"), QStringLiteral("0"));
    QVERIFY(store.flush());
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(test::readFile(target), QByteArray("[General]\nLogging=0\n"));
    // The temporary file and the lock lived beside the target, and are gone.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("dotfiles"))).entryList(QDir::Hidden | QDir::Files),
             QStringList{QStringLiteral("korvanel.conf")});
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
