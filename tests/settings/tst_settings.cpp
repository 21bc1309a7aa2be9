// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/callmonitor.h"
#include "platform/settingsstore.h"
#include "readonlyfolder.h"
#include "settings/settings.h"
#include "testsupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

using namespace korvanel;
using namespace korvanel::settings;
using platform::SettingsStore;

namespace {

// Creates any missing parent folders, then writes the bytes unchanged. Returns true only if the
// file opened and every byte was written.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Settings are read in two phases into one object, BeforeLog then AfterLog; only both together
// fill every member.
Settings readAll(const SettingsStore& store) {
    Settings settings;
    readSettings(store, ReadPhase::BeforeLog, settings);
    readSettings(store, ReadPhase::AfterLog, settings);
    return settings;
}

// Every Setting away from its default, each to a value of its own.
Settings unusualSettings() {
    // Each member gets a value other than its default. The strings hold separators, quotes, equals
    // signs and Cyrillic letters so that quoting on write and unquoting on read are both
    // exercised.
    Settings s;
    s.Logging = false;
    s.VerboseLog = true;
    s.DblClickAction = 2;
    s.ReadTimeout = 450;
    s.CloseAfter = 35;
    s.RespondAfter = 4;
    s.FlashIcon = false;
    s.BeepSignal = false;
    s.FreePort = true;
    s.PopupDialog = false;
    s.RingSound = QStringLiteral("/home/Иван/Звуки/ring; \"1\".wav");
    s.InitString = QStringLiteral("ATZ, E1 = x");
    s.DetectType = 1;
    return s;
}

// The rows where the settings differ from the defaults, as if the dialog had set them.
ChangedRows changedFromDefaults(const Settings& settings) {
    // noteChanges compares the defaults with the given settings and records each differing row,
    // the form writeSettings takes for what the dialog changed.
    ChangedRows changed;
    noteChanges(Settings(), settings, changed);
    return changed;
}

// The stored names as the system knows them, read by an independent INI reader.
struct StoredName {
    const char* key;  // QSettings key: "Signal/Close after"
    // Formats the matching member as QSettings returns it as text, so a stored file can be checked
    // without the program's own reader.
    QString (*text)(const Settings&);
};
// Booleans are expected in the file as "1" or "0".
QString flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
// The thirteen values always stored, under the names QSettings uses. Root keys live in the General
// section, the rest under Signal, and QSettings decodes %20 in the file to a space.
const StoredName kStoredNames[] = {
    {"Logging", [](const Settings& s) { return flag(s.Logging); }},
    {"VerbousLog", [](const Settings& s) { return flag(s.VerboseLog); }},
    {"Dblclick", [](const Settings& s) { return QString::number(s.DblClickAction); }},
    {"Init String", [](const Settings& s) { return s.InitString; }},
    {"Signal/TimeOut", [](const Settings& s) { return QString::number(s.ReadTimeout); }},
    {"Signal/Close after", [](const Settings& s) { return QString::number(s.CloseAfter); }},
    {"Signal/Respond after", [](const Settings& s) { return QString::number(s.RespondAfter); }},
    {"Signal/Flash icon", [](const Settings& s) { return flag(s.FlashIcon); }},
    {"Signal/Beep signal", [](const Settings& s) { return flag(s.BeepSignal); }},
    {"Signal/FreePort", [](const Settings& s) { return flag(s.FreePort); }},
    {"Signal/Popup Dialog", [](const Settings& s) { return flag(s.PopupDialog); }},
    {"Signal/Ring Sound", [](const Settings& s) { return s.RingSound; }},
    {"Signal/Detect Type", [](const Settings& s) { return QString::number(s.DetectType); }},
};

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseInteger_data();
    void parseInteger();
    void parseBoolean_data();
    void parseBoolean();
    void defaultsOnCleanAccount();
    void allThirteenValuesRoundTrip();
    void addedValuesAreStoredOnlyWhileSet();
    void eachValueIsStoredUnderItsOwnName_data();
    void eachValueIsStoredUnderItsOwnName();
    void storedValuesAreRead();
    void wronglyTypedValueReadsDefault();
    void ownNumbersWrittenByHandKeepTheirCommas();
    void timeoutCountsAtMostTheBound_data();
    void timeoutCountsAtMostTheBound();
    void namesMatchWithoutCaseAndChangedOnesAreWrittenInTheirOwnSpelling();
    void theOtherIniReaderAgrees_data();
    void theOtherIniReaderAgrees();
    void damagedLinesStayAsTheyWere();
    void booleansReadInEveryCommonForm();
    void specialFileIsNeverOpened();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void fullDiskKeepsTheOldFile();
    void logRewriteAndPortLiveOnlyInTheStore();
};

// Each row calls parseInteger with the fallback 7. Letters, trailing junk and text beyond int's
// range all give the fallback rather than a partial number.
void TestSettings::parseInteger_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("expected");
    // Both "missing" and "empty" pass a null string; only the found flag differs, and either way
    // the fallback 7 comes back.
    QTest::newRow("missing") << QString() << false << 7;
    QTest::newRow("empty") << QString() << true << 7;
    QTest::newRow("decimal") << QStringLiteral("250") << true << 250;
    QTest::newRow("negative") << QStringLiteral("-5") << true << -5;
    QTest::newRow("letters") << QStringLiteral("abc") << true << 7;
    QTest::newRow("trailing junk") << QStringLiteral("12x") << true << 7;
    QTest::newRow("overflow") << QStringLiteral("99999999999") << true << 7;
}

void TestSettings::parseInteger() {
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(int, expected);
    QCOMPARE(settings::parseInteger(text, found, 7), expected);
}

// Any whole number reads as a boolean, non-zero as true. So do true/false, yes/no and on/off in
// any letter case with outer blanks. A single letter, extra words or trailing junk are no boolean.
void TestSettings::parseBoolean_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");  // 0, 1, or -1 for text that is no boolean
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("one") << QStringLiteral("1") << 1;
    QTest::newRow("two reads true") << QStringLiteral("2") << 1;
    QTest::newRow("negative reads true") << QStringLiteral("-1") << 1;
    QTest::newRow("true") << QStringLiteral("true") << 1;
    QTest::newRow("TRUE") << QStringLiteral("TRUE") << 1;
    QTest::newRow("False") << QStringLiteral("False") << 0;
    QTest::newRow("yes") << QStringLiteral("Yes") << 1;
    QTest::newRow("no") << QStringLiteral("NO") << 0;
    QTest::newRow("on with blanks") << QStringLiteral(" on ") << 1;
    QTest::newRow("off") << QStringLiteral("oFF") << 0;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("maybe") << QStringLiteral("maybe") << -1;
    QTest::newRow("letter") << QStringLiteral("y") << -1;
    QTest::newRow("number and junk") << QStringLiteral("1x") << -1;
    QTest::newRow("two words") << QStringLiteral("on off") << -1;
}

void TestSettings::parseBoolean() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    const std::optional<bool> value = settings::parseBoolean(text);
    // The optional is flattened to -1 when empty, so a single int column holds all three outcomes.
    QCOMPARE(value.has_value() ? int(*value) : -1, expected);
}

// A file that does not exist loads as Missing. Reading replaces every member with its default,
// even one set beforehand. Writing the defaults with no changed rows still puts all thirteen
// values in the file: four at the root and nine under Signal.
void TestSettings::defaultsOnCleanAccount() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmark/Korvanel.conf"));
    {
        SettingsStore store(path);
        QCOMPARE(store.loadState(), SettingsStore::Load::Missing);
        Settings settings;
        settings.Logging = false;  // must be replaced by the default
        readSettings(store, ReadPhase::BeforeLog, settings);
        readSettings(store, ReadPhase::AfterLog, settings);
        QCOMPARE(settings.Logging, true);
        QCOMPARE(settings.InitString, QStringLiteral("AT &F E0"));
        QCOMPARE(settings.ReadTimeout, 200);
        QVERIFY(settings == Settings());
        // An empty set of changed rows: nothing counts as changed, yet values absent from the file
        // are still added.
        writeSettings(store, settings, {});
        QVERIFY(store.flush());
    }
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.status(), QSettings::NoError);
    QStringList root = ini.childKeys();
    root.sort();
    QCOMPARE(root, (QStringList{QStringLiteral("Dblclick"), QStringLiteral("Init String"),
                                QStringLiteral("Logging"), QStringLiteral("VerbousLog")}));
    ini.beginGroup(QStringLiteral("Signal"));
    QCOMPARE(ini.childKeys().size(), 9);
    ini.endGroup();
    for (const StoredName& name : kStoredNames) {
        QCOMPARE(ini.value(QLatin1String(name.key)).toString(), name.text(Settings()));
    }
    // The log rewrite flag and the port are not members of Settings, so writeSettings does not
    // store them.
    QVERIFY(!ini.contains(QStringLiteral("Log rewrite")));
    QVERIFY(!ini.contains(QStringLiteral("Port")));
}

// Writes every value away from its default and checks it under each stored name and by reading it
// back into Settings. Exactly thirteen keys exist, so nothing beyond them is written.
void TestSettings::allThirteenValuesRoundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const Settings written = unusualSettings();
    {
        SettingsStore store(path);
        writeSettings(store, written, changedFromDefaults(written));
        QVERIFY(store.flush());
    }
    // Under the system's names, as another reader sees them ...
    QSettings ini(path, QSettings::IniFormat);
    for (const StoredName& name : kStoredNames) {
        QCOMPARE(ini.value(QLatin1String(name.key)).toString(), name.text(written));
    }
    QCOMPARE(ini.allKeys().size(), 13);
    // ... and back into every member.
    QVERIFY(readAll(SettingsStore(path)) == written);
}

// The eighteen added values are stored only while away from their defaults. The file then holds
// thirteen plus eighteen keys and is limited to its owner. Set back, the added ones are removed
// and the thirteen remain.
void TestSettings::addedValuesAreStoredOnlyWhileSet() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    Settings written = unusualSettings();
    written.CallerID = true;
    written.Contacts = QStringLiteral("/home/u/Контакты/все.vcf");
    written.Region = QStringLiteral("RU");
    written.MqttHost = QStringLiteral("broker.local");
    written.MqttPort = 8883;
    written.MqttUser = QStringLiteral("дом");
    written.MqttPassword = QStringLiteral("s3cret = \"x\"");
    written.MqttTLS = true;
    written.MqttCAFile = QStringLiteral("/etc/ssl/house ca.crt");
    written.MqttTopic = QStringLiteral("korvanel/hall");
    written.MqttFollow = QStringLiteral("korvanel/kitchen");
    written.RouterHost = QStringLiteral("fritz.box");
    written.RouterPort = 1013;
    written.RouterNumbers = QStringLiteral("5551234, 030 5559876");
    written.RouterMachines = QStringLiteral("40-44, 50");
    // Blocked set to an empty string is still stored, as an empty value and one of the eighteen
    // keys, so it is treated as away from its default.
    written.Blocked = QString();
    written.BlockWithheld = true;
    written.HangUpBlocked = true;
    {
        SettingsStore store(path);
        writeSettings(store, written, changedFromDefaults(written));
        QVERIFY(store.flush());
    }
    {
        QSettings ini(path, QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Signal/CallerID")).toString(), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("Signal/Contacts")).toString(), written.Contacts);
        QCOMPARE(ini.value(QStringLiteral("Signal/Region")).toString(), written.Region);
        QCOMPARE(ini.value(QStringLiteral("MQTT/Host")).toString(), written.MqttHost);
        QCOMPARE(ini.value(QStringLiteral("MQTT/Port")).toString(), QStringLiteral("8883"));
        QCOMPARE(ini.value(QStringLiteral("MQTT/CA file")).toString(), written.MqttCAFile);
        QCOMPARE(ini.value(QStringLiteral("MQTT/Follow")).toString(), written.MqttFollow);
        QCOMPARE(ini.value(QStringLiteral("Router/Host")).toString(), written.RouterHost);
        QCOMPARE(ini.value(QStringLiteral("Router/Port")).toString(), QStringLiteral("1013"));
        QCOMPARE(ini.value(QStringLiteral("Router/Numbers")).toString(), written.RouterNumbers);
        QCOMPARE(ini.value(QStringLiteral("Router/Machines")).toString(), written.RouterMachines);
        QCOMPARE(ini.value(QStringLiteral("Signal/Blocked")).toString(), QString());
        QCOMPARE(ini.value(QStringLiteral("Signal/Block withheld")).toString(),
                 QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("Signal/Hang up blocked")).toString(),
                 QStringLiteral("1"));
        // 13 base keys plus the 18 added values set above.
        QCOMPARE(ini.allKeys().size(), 13 + 18);
    }
    QVERIFY(readAll(SettingsStore(path)) == written);
    // With a password in it, the file is its owner's alone.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Only the owner's read and write bits may remain among the permission bits.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));

    // Set back to their defaults they leave the file, and the thirteen stay.
    {
        SettingsStore store(path);
        ChangedRows changed;
        // Going from written back to unusualSettings marks exactly the eighteen added rows, whose
        // values have returned to default, so writeSettings removes their keys.
        noteChanges(written, unusualSettings(), changed);
        writeSettings(store, unusualSettings(), changed);
        QVERIFY(store.flush());
    }
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.allKeys().size(), 13);
    QVERIFY(!ini.contains(QStringLiteral("MQTT/Password")));
}

void TestSettings::eachValueIsStoredUnderItsOwnName_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kStoredNames)); ++i) {
        QTest::newRow(kStoredNames[i].key) << i;
    }
}

void TestSettings::eachValueIsStoredUnderItsOwnName() {
    // One value away from its default changes exactly its own name, so that two names
    // swapped between two values with the same text cannot pass.
    QFETCH(int, index);
    const StoredName& changed = kStoredNames[index];
    const Settings unusual = unusualSettings();
    Settings settings;
    // For each row, a fresh probe with only that member changed shows whether the chosen stored
    // name depends on it. Only such members are copied into settings, leaving all others at
    // default. row.member is a variant of member pointers, hence std::visit.
    for (const SettingRow& row : settingRows()) {
        std::visit(
            [&](auto member) {
                Settings probe;
                probe.*member = unusual.*member;
                if (changed.text(probe) != changed.text(Settings())) {
                    settings.*member = unusual.*member;
                }
            },
            row.member);
    }
    // At least one member must have changed, or the file would equal the defaults and prove
    // nothing.
    QVERIFY(!(settings == Settings()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    {
        SettingsStore store(path);
        writeSettings(store, settings, changedFromDefaults(settings));
        QVERIFY(store.flush());
    }
    QSettings ini(path, QSettings::IniFormat);
    for (const StoredName& name : kStoredNames) {
        // Only the chosen name may show the unusual text; every other name must keep the default
        // text.
        const QString expected = (&name == &changed ? name.text(unusual) : name.text(Settings()));
        QCOMPARE(ini.value(QLatin1String(name.key)).toString(), expected);
    }
    QVERIFY(readAll(SettingsStore(path)) == settings);
}

// Values written by QSettings are read back by the program. Non-numeric Dblclick falls back to 0,
// Flash icon "2" is non-zero and reads true, and the negative timeout is kept as it is.
void TestSettings::storedValuesAreRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Dblclick"), QStringLiteral("abc"));
        ini.setValue(QStringLiteral("Logging"), QStringLiteral("0"));
        ini.setValue(QStringLiteral("Init String"), QStringLiteral("ATZ; \"x\""));
        ini.setValue(QStringLiteral("Signal/Flash icon"), QStringLiteral("2"));
        ini.setValue(QStringLiteral("Signal/TimeOut"), QStringLiteral("-40"));
        ini.setValue(QStringLiteral("Signal/Ring Sound"), QStringLiteral("/tmp/звонок 1.wav"));
    }
    const SettingsStore store(path);
    QCOMPARE(store.loadState(), SettingsStore::Load::Read);
    const Settings settings = readAll(store);
    QCOMPARE(settings.DblClickAction, 0);
    QCOMPARE(settings.Logging, false);
    QCOMPARE(settings.FlashIcon, true);
    QCOMPARE(settings.ReadTimeout, -40);
    QCOMPARE(settings.InitString, QStringLiteral("ATZ; \"x\""));
    QCOMPARE(settings.RingSound, QStringLiteral("/tmp/звонок 1.wav"));
}

// Values QSettings itself would read as a list, a serialized variant or a byte array are not taken
// as plain numbers or booleans, so each reads its default: 0, false and 10.
void TestSettings::wronglyTypedValueReadsDefault() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    // A list is text but no number; a serialized variant and a byte array are no strings.
    QVERIFY(writeBytes(path,
                       "[General]\nDblclick=1, 2\nVerbousLog=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0)\n"
                       "[Signal]\nClose%20after=@ByteArray(5)\n"));
    const SettingsStore store(path);
    QCOMPARE(store.loadState(), SettingsStore::Load::Read);
    const Settings settings = readAll(store);
    QCOMPARE(settings.DblClickAction, 0);
    QCOMPARE(settings.VerboseLog, false);
    QCOMPARE(settings.CloseAfter, 10);
}

// Hand-written comma lists stay single strings, so the program's own parsers split them. The port
// "1013, 1014" is no number and falls back to 1012.
void TestSettings::ownNumbersWrittenByHandKeepTheirCommas() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    // Unquoted, another INI reader takes the numbers for a list; they are meant as they stand.
    QVERIFY(writeBytes(path,
                       "[Router]\nHost=fritz.box\nNumbers=5551234, 0305557777\n"
                       "Port=1013, 1014\nMachines=40-44,50\n"));
    const SettingsStore store(path);
    QCOMPARE(store.loadState(), SettingsStore::Load::Read);
    Settings settings = readAll(store);
    QCOMPARE(settings.RouterHost, QStringLiteral("fritz.box"));
    QCOMPARE(monitor::parseOwnNumbers(settings.RouterNumbers),
             (QStringList{QStringLiteral("5551234"), QStringLiteral("0305557777")}));
    // The machine list "40-44,50" parses into the ranges 40 to 44 and 50 to 50.
    QCOMPARE(monitor::parseExtensions(settings.RouterMachines).ranges,
             (QList<std::pair<quint32, quint32>>{{40, 44}, {50, 50}}));
    // A list is no number.
    QCOMPARE(settings.RouterPort, 1012);
    // Written back, they are quoted and read the same by any reader.
    settings.RouterNumbers += QStringLiteral(", 5550000");
    {
        SettingsStore again(path);
        writeSettings(again, settings, changedFromDefaults(settings));
        QVERIFY(again.flush());
    }
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Router/Numbers")).toString(), settings.RouterNumbers);
    QCOMPARE(readAll(SettingsStore(path)).RouterNumbers, settings.RouterNumbers);
}

// ReadTimeout is capped at 10000 when read: 10001 and 2000000000 both give 10000, while negative
// values are not raised.
void TestSettings::timeoutCountsAtMostTheBound_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("below") << QByteArray("9999") << 9999;
    QTest::newRow("at") << QByteArray("10000") << 10000;
    QTest::newRow("above") << QByteArray("10001") << 10000;
    QTest::newRow("far above") << QByteArray("2000000000") << 10000;
    QTest::newRow("negative stays") << QByteArray("-5") << -5;
}

void TestSettings::timeoutCountsAtMostTheBound() {
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    QVERIFY(writeBytes(path, "[Signal]\nTimeOut=" + stored + "\n"));
    SettingsStore store(path);
    const Settings settings = readAll(store);
    QCOMPARE(settings.ReadTimeout, expected);
    // bounded applies the same cap directly to the parsed number and must agree with the value
    // read.
    QCOMPARE(bounded(&Settings::ReadTimeout, stored.toInt()), expected);
    // The other integers keep what is stored; only the dialog's fields offer a range.
    QCOMPARE(bounded(&Settings::CloseAfter, 100), 100);
    QCOMPARE(rangeOf(&Settings::CloseAfter).maximum, 60);
    // What the user wrote stays, even where it counts for less.
    writeSettings(store, settings, {});
    QVERIFY(store.flush());
    QVERIFY(test::readFile(path).startsWith("[Signal]\nTimeOut=" + stored + "\n"));
}

// Section and key names match regardless of letter case and %20 escapes. Where a name repeats, the
// last line counts: LOGGING=0 over logging=1, and the second signal section's 26 over 25.
void TestSettings::namesMatchWithoutCaseAndChangedOnesAreWrittenInTheirOwnSpelling() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    QVERIFY(writeBytes(path,
                       "; kept as it is\n"
                       "[general]\n"
                       "logging=1\n"
                       "DBLCLICK=2\n"
                       "LOGGING=0\n"
                       "Other%20Program=keep me\n"
                       "[SIGNAL]\n"
                       "close after=25\n"
                       "TIMEOUT = 300 \n"
                       "[signal]\n"
                       "Close%20After=26\n"));
    SettingsStore store(path);
    QCOMPARE(store.loadState(), SettingsStore::Load::Read);
    const Settings read = readAll(store);
    QCOMPARE(read.Logging, false);  // the later line counts
    QCOMPARE(read.DblClickAction, 2);
    QCOMPARE(read.CloseAfter, 26);
    QCOMPARE(read.ReadTimeout, 300);
    // Only Logging and CloseAfter differ from what was read, so only their lines are rewritten;
    // the other rows are filled in where missing.
    Settings settings = read;
    settings.Logging = true;
    settings.CloseAfter = 40;
    ChangedRows changed;
    noteChanges(read, settings, changed);
    writeSettings(store, settings, changed);
    QVERIFY(store.flush());

    // A changed value takes the place of the line that counted, in the program's spelling,
    // and the lines it overrode go; the rest stays as it was; what was missing joins the
    // last section of its group.
    QCOMPARE(test::readFile(path), QByteArray("; kept as it is\n"
                                              "[general]\n"
                                              "DBLCLICK=2\n"
                                              "Logging=1\n"
                                              "Other%20Program=keep me\n"
                                              "VerbousLog=0\n"
                                              "Init%20String=AT &F E0\n"
                                              "[SIGNAL]\n"
                                              "TIMEOUT = 300 \n"
                                              "[signal]\n"
                                              "Close%20after=40\n"
                                              "Respond%20after=0\n"
                                              "Flash%20icon=1\n"
                                              "Beep%20signal=1\n"
                                              "FreePort=0\n"
                                              "Detect%20Type=0\n"
                                              "Popup%20Dialog=1\n"
                                              "Ring%20Sound=\n"));
    // The rewritten file reads back as the changed settings in the program. QSettings finds 40
    // under the lowercase section and still decodes the untouched Other Program key.
    QVERIFY(readAll(SettingsStore(path)) == settings);
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.status(), QSettings::NoError);
    QCOMPARE(ini.value(QStringLiteral("signal/Close after")).toString(), QStringLiteral("40"));
    QCOMPARE(ini.value(QStringLiteral("Other Program")).toString(), QStringLiteral("keep me"));
}

// Values with separators, quotes, backslashes, edge blanks, control characters, a leading at sign
// and a character beyond the BMP exercise quoting in both directions.
void TestSettings::theOtherIniReaderAgrees_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("AT &F E0");
    QTest::newRow("empty") << QString();
    QTest::newRow("separators") << QStringLiteral("a;b,c=d");
    QTest::newRow("quotes and backslashes") << QStringLiteral("C:\\dir\\\"x\" \\\\srv");
    QTest::newRow("blanks around") << QStringLiteral("  padded  ");
    QTest::newRow("Cyrillic") << QStringLiteral("/home/Иван/звонок.wav");
    // QSettings reads a leading @ as a serialized type, so a plain string starting with it must be
    // escaped to survive.
    QTest::newRow("at sign") << QStringLiteral("@ByteArray(x)");
    // The literal is split after \x01 so the following "1" is not swallowed into the hex escape.
    QTest::newRow("control characters") << QStringLiteral(
        "a\tb\nc\r\x01"
        "1");
    QTest::newRow("beyond the BMP") << QStringLiteral("звонок 📞");
}

void TestSettings::theOtherIniReaderAgrees() {
    // Files stay readable both ways with the INI format of Qt's settings.
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.conf"));
    {
        SettingsStore store(ours);
        // An empty section name writes to the root, which QSettings reads with no group prefix.
        store.writeString(QString(), QStringLiteral("Init String"), value);
        store.writeString(QStringLiteral("Signal"), QStringLiteral("Ring Sound"), value);
        QVERIFY(store.flush());
    }
    QSettings read(ours, QSettings::IniFormat);
    QCOMPARE(read.status(), QSettings::NoError);
    QCOMPARE(read.value(QStringLiteral("Init String")).toString(), value);
    QCOMPARE(read.value(QStringLiteral("Signal/Ring Sound")).toString(), value);

    const QString theirs = dir.filePath(QStringLiteral("theirs.conf"));
    {
        QSettings write(theirs, QSettings::IniFormat);
        write.setValue(QStringLiteral("Init String"), value);
        write.setValue(QStringLiteral("Signal/Ring Sound"), value);
    }
    const SettingsStore store(theirs);
    QCOMPARE(store.loadState(), SettingsStore::Load::Read);
    bool found = false;
    QCOMPARE(store.readString(QString(), QStringLiteral("Init String"), &found), value);
    QVERIFY(found);
    // Section and key are given in lower case here, so lookup must ignore case for values
    // QSettings wrote.
    QCOMPARE(store.readString(QStringLiteral("signal"), QStringLiteral("ring sound")), value);
}

// A file with lines that cannot be parsed loads as Damaged, and the readable values are still
// used. The NUL byte makes the Close after line unreadable, so it reads as its default 10.
void TestSettings::damagedLinesStayAsTheyWere() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const QByteArray original = QByteArrayLiteral(
        "[General]\n"
        "Port=/dev/serial/by-id/usb-modem\n"
        "a line without an equals sign\n"
        "=no name\n"
        "Dblclick=1\n"
        "[Signal\n"
        "Detect%20Type=2\n"
        "Close%20after=\0binary\n"
        "Respond%20after=3\n");
    // QByteArrayLiteral keeps the embedded NUL; a plain char pointer would cut the text there.
    QVERIFY(original.contains('\0'));
    QVERIFY(writeBytes(path, original));
    SettingsStore store(path);
    QCOMPARE(store.loadState(), SettingsStore::Load::Damaged);
    const Settings read = readAll(store);
    QCOMPARE(read.DblClickAction, 1);
    QCOMPARE(read.DetectType, 2);
    QCOMPARE(read.RespondAfter, 3);
    QCOMPARE(read.CloseAfter, 10);  // its line was unreadable
    // The port is read from the store directly, since Settings has no member for it.
    QCOMPARE(readPort(store), QStringLiteral("/dev/serial/by-id/usb-modem"));

    Settings settings = read;
    settings.DblClickAction = 2;
    ChangedRows changed;
    noteChanges(read, settings, changed);
    writeSettings(store, settings, changed);
    QVERIFY(store.flush());
    // The unreadable lines are where they were; the unreadable value is not taken for
    // missing, so no default shadows it.
    QCOMPARE(test::readFile(path), QByteArrayLiteral("[General]\n"
                                                     "Port=/dev/serial/by-id/usb-modem\n"
                                                     "a line without an equals sign\n"
                                                     "=no name\n"
                                                     "Dblclick=2\n"
                                                     "Logging=1\n"
                                                     "VerbousLog=0\n"
                                                     "Init%20String=AT &F E0\n"
                                                     "[Signal\n"
                                                     "Detect%20Type=2\n"
                                                     "Close%20after=\0binary\n"
                                                     "Respond%20after=3\n"
                                                     "TimeOut=200\n"
                                                     "Flash%20icon=1\n"
                                                     "Beep%20signal=1\n"
                                                     "FreePort=0\n"
                                                     "Popup%20Dialog=1\n"
                                                     "Ring%20Sound=\n"));
    const SettingsStore again(path);
    QCOMPARE(again.loadState(), SettingsStore::Load::Damaged);
    QVERIFY(readAll(again) == settings);
    // No temporary or backup file is left beside the settings file after either write.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("k.conf")});
}

// Booleans in every common form are accepted. Unclear ones are reported into malformed and take
// their default, except MQTT/TLS, which reads true.
void TestSettings::booleansReadInEveryCommonForm() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const QByteArray original =
        "[General]\nLogging=TRUE\nVerbousLog=on\nLog%20rewrite=perhaps\n"
        "[Signal]\nFlash%20icon=off\nBeep%20signal=nah\nFreePort=Yes\nPopup%20Dialog=2\n"
        "CallerID=yes\n"
        "[MQTT]\nTLS=maybe\n";
    QVERIFY(writeBytes(path, original));
    SettingsStore store(path);
    Settings settings;
    std::vector<MalformedValue> malformed;
    readSettings(store, ReadPhase::BeforeLog, settings, &malformed);
    readSettings(store, ReadPhase::AfterLog, settings, &malformed);
    // readLogRewrite reports into the same list, and its unclear value gives its default false.
    QCOMPARE(readLogRewrite(store, &malformed), false);
    QCOMPARE(settings.Logging, true);
    QCOMPARE(settings.VerboseLog, true);
    QCOMPARE(settings.FlashIcon, false);
    QCOMPARE(settings.BeepSignal, true);  // the default
    QCOMPARE(settings.FreePort, true);
    // "2" is a non-zero number, so it reads true.
    QCOMPARE(settings.PopupDialog, true);
    QCOMPARE(settings.CallerID, true);
    // In doubt, the password does not travel in clear.
    QCOMPARE(settings.MqttTLS, true);
    QStringList told;
    for (const MalformedValue& value : malformed) {
        told << malformedText(value);
    }
    // Sorted so the comparison does not depend on the order values were read in.
    told.sort();
    QCOMPARE(told,
             (QStringList{
                 QStringLiteral("Непонятное значение настройки Log rewrite: \"perhaps\" (ожидается "
                                "1 или 0, true или false, yes или no, on или off); взято значение "
                                "по умолчанию, 0"),
                 QStringLiteral("Непонятное значение настройки MQTT/TLS: \"maybe\" (ожидается 1 "
                                "или 0, true или false, yes или no, on или off); взято 1, чтобы "
                                "защита не отключилась по ошибке"),
                 QStringLiteral("Непонятное значение настройки Signal/Beep signal: \"nah\" "
                                "(ожидается 1 или 0, true или false, yes или no, on или off); "
                                "взято значение по умолчанию, 1"),
             }));
    // Nothing the user wrote goes at exit, readable or not, default or not.
    writeSettings(store, settings, {});
    QVERIFY(store.flush());
    const QByteArray written = test::readFile(path);
    // Every original line, readable or not, must still be present in the written file.
    for (const QByteArray& line : original.split('\n')) {
        QVERIFY2(written.contains(line + '\n'), line.constData());
    }
}

// A FIFO and a folder both load as Unreadable with a reason and read as defaults. Each flush fails
// with an error naming the path, and neither is replaced by a regular file.
void TestSettings::specialFileIsNeverOpened() {
    // A FIFO nobody writes to would block an open for reading; a folder cannot be read.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.conf"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.conf"));
    QVERIFY(QDir().mkdir(folder));
    for (const QString& path : {fifo, folder}) {
        SettingsStore store(path);
        QCOMPARE(store.loadState(), SettingsStore::Load::Unreadable);
        QVERIFY(!store.loadReason().isEmpty());
        QVERIFY(readAll(store) == Settings());
        writeSettings(store, Settings(), {});
        QString error;
        QVERIFY(!store.flush(&error));
        QVERIFY2(error.contains(path), qPrintable(error));
    }
    QFileInfo info(fifo);
    // The FIFO must still exist and must not have become a regular file.
    QVERIFY(!info.isFile() && info.exists());
    QVERIFY(QFileInfo(folder).isDir());
}

void TestSettings::failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<QString>("breakage");
    QTest::newRow("settings folder replaced by a file") << QStringLiteral("folder is a file");
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
}

// The write is prepared while the folder is intact and the folder is broken only afterwards, so
// the failure can come from flush alone.
void TestSettings::failedWriteKeepsTheOldFile() {
    QFETCH(QString, breakage);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quillmark"));
    const QString path = folder + QStringLiteral("/Korvanel.conf");
    const QByteArray old("[General]\nLogging=0\n");
    QVERIFY(writeBytes(path, old));
    SettingsStore store(path);
    const Settings read = readAll(store);
    Settings settings = read;
    settings.Logging = true;
    ChangedRows changed;
    noteChanges(read, settings, changed);
    writeSettings(store, settings, changed);

    // Held in a unique_ptr so its mode change is undone before the checks below and on every early
    // return.
    std::unique_ptr<test::ReadOnlyFolder> readOnly;
    if (breakage == QLatin1String("folder is a file")) {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeBytes(folder, "not a folder"));
    } else {
        readOnly = std::make_unique<test::ReadOnlyFolder>(folder);
        if (!readOnly->isActive()) {
            // ReadOnlyFolder reports inactive when neither a read-only mode nor the immutable flag
            // took effect; the case is then skipped.
            QSKIP("cannot make a folder read-only here");
        }
    }
    QString error;
    QVERIFY(!store.flush(&error));
    QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать настройки в файл ") + path),
             qPrintable(error));
    if (readOnly) {
        // Resetting restores the folder so the old file can be read and the folder listed.
        readOnly.reset();
        QCOMPARE(test::readFile(path), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Korvanel.conf")});
    } else {
        // The file standing in place of the folder must be untouched by the failed write.
        QCOMPARE(test::readFile(folder), QByteArray("not a folder"));
    }
}

// The 64-byte file-size limit cannot hold the full file, so the write fails partway. SIGXFSZ is
// ignored so exceeding the limit fails the write instead of ending the process.
void TestSettings::fullDiskKeepsTheOldFile() {
    // A full disk, made real with a file size limit (it binds root too).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const QByteArray old("[General]\nLogging=0\n");
    QVERIFY(writeBytes(path, old));
    SettingsStore store(path);
    writeSettings(store, unusualSettings(), changedFromDefaults(unusualSettings()));
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = store.flush(&error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!written);
    QVERIFY(error.contains(path));
    // The old content must be intact and no partial or temporary file left in the folder.
    QCOMPARE(test::readFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("k.conf")});
}

// The log rewrite flag and the port have their own read and write functions, defaulting to false
// and "COM1". An empty port written back reads as empty, not as the default.
void TestSettings::logRewriteAndPortLiveOnlyInTheStore() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    SettingsStore store(path);
    QCOMPARE(readLogRewrite(store), false);
    QCOMPARE(readPort(store), QStringLiteral("COM1"));
    writeLogRewrite(store, true);
    writePort(store, QStringLiteral("/dev/pts/7"));
    QVERIFY(store.flush());
    SettingsStore again(path);
    QCOMPARE(readLogRewrite(again), true);
    QCOMPARE(readPort(again), QStringLiteral("/dev/pts/7"));
    writePort(again, QString());
    QVERIFY(again.flush());
    QCOMPARE(readPort(SettingsStore(path)), QString());
    QSettings ini(path, QSettings::IniFormat);
    // The log rewrite flag is stored at the root as "1".
    QCOMPARE(ini.value(QStringLiteral("Log rewrite")).toString(), QStringLiteral("1"));
}

// No GUI is needed, so a core application object suffices.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
