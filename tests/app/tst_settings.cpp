/*
 * Tests the settings layer: text parsers that fall back to a default, reading fields from a
 * platform::SettingsStore, writing them back, and what a clean, wrongly typed or unparsable file
 * yields. Each store test works in its own QTemporaryDir. It prepares the INI file with QSettings
 * or raw bytes, constructs a SettingsStore on that path, then reads in two passes,
 * firstReadFields() followed by laterReadFields(). Writes reach disk only through
 * writeAllSettings() or the write functions followed by flush(). "Log rewrite" and "Port" go
 * through their own read/write functions and never through Settings.
 */
#include "app/settings.h"
#include "platform/settingsstore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using namespace korvanel::app;

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseInteger_data();
    void parseInteger();
    void parseBoolean_data();
    void parseBoolean();
    void defaultsOnCleanAccount();
    void storedValuesAreRead();
    void wronglyTypedValueReadsDefault();
    void unparsableFileGivesDefaultsAndIsKept();
    void logRewriteAndPortLiveOnlyInTheStore();
};

// Every row uses the fallback 7. "missing" and "empty" both pass a null QString and differ only in
// found, yet both give 7. "12x" gives 7 rather than 12, so trailing characters reject the whole
// value. "99999999999" is beyond int range, so it gives 7 instead of a wrapped number.
void TestSettings::parseInteger_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("expected");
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
    QCOMPARE(app::parseInteger(text, found, 7), expected);
}

// "0" reads false even with a default of true, and any other integer, "2" or "-1", reads true.
// Words are not recognised: "true" and "yes" each read as whatever default the row passes.
void TestSettings::parseBoolean_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("zero") << QStringLiteral("0") << true << false;
    QTest::newRow("one") << QStringLiteral("1") << false << true;
    QTest::newRow("two reads true") << QStringLiteral("2") << false << true;
    QTest::newRow("negative reads true") << QStringLiteral("-1") << false << true;
    QTest::newRow("word reads default true") << QStringLiteral("true") << true << true;
    QTest::newRow("word reads default false") << QStringLiteral("yes") << false << false;
}

void TestSettings::parseBoolean() {
    QFETCH(QString, text);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    // found is fixed to true, so every row tests a value that is present.
    QCOMPARE(app::parseBoolean(text, true, defaultValue), expected);
}

// The path lies in a "Quillmark" subfolder that a fresh temporary directory lacks, so the later
// QSettings read only finds keys if flush() created that folder.
void TestSettings::defaultsOnCleanAccount() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmark/Korvanel.conf"));
    {
        platform::SettingsStore store(path);
        Settings settings;
        settings.Logging = false;  // must be replaced by the default
        readFields(store, firstReadFields(), settings);
        readFields(store, laterReadFields(), settings);
        const Settings defaults;
        QCOMPARE(settings.Logging, true);
        QCOMPARE(settings.InitString, defaults.InitString);
        QCOMPARE(settings.ReadTimeout, 200);
        writeAllSettings(store, settings);
        QVERIFY(store.flush());
    }
    // Exactly these four root keys are written: writeAllSettings leaves out "Log rewrite" and
    // "Port", as checked at the end.
    QSettings ini(path, QSettings::IniFormat);
    QStringList root = ini.childKeys();
    root.sort();
    QCOMPARE(root, (QStringList{QStringLiteral("Dblclick"), QStringLiteral("Init String"),
                                QStringLiteral("Logging"), QStringLiteral("VerbousLog")}));
    ini.beginGroup(QStringLiteral("Signal"));
    QCOMPARE(ini.childKeys().size(), 9);
    QCOMPARE(ini.value(QStringLiteral("Close after")).toString(), QStringLiteral("10"));
    QCOMPARE(ini.value(QStringLiteral("Flash icon")).toString(), QStringLiteral("1"));
    // An unset ring sound is still written, as an empty value.
    QCOMPARE(ini.value(QStringLiteral("Ring Sound")).toString(), QString());
    ini.endGroup();
    QCOMPARE(ini.value(QStringLiteral("Init String")).toString(), QStringLiteral("AT &F E0"));
    QVERIFY(!ini.contains(QStringLiteral("Log rewrite")));
    QVERIFY(!ini.contains(QStringLiteral("Port")));
}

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
    platform::SettingsStore store(path);
    Settings settings;
    readFields(store, firstReadFields(), settings);
    readFields(store, laterReadFields(), settings);
    // "abc" does not parse, so DblClickAction falls back to 0, and "-40" is kept as it is: the
    // read does no range check.
    QCOMPARE(settings.DblClickAction, 0);
    QCOMPARE(settings.Logging, false);
    QCOMPARE(settings.FlashIcon, true);
    QCOMPARE(settings.ReadTimeout, -40);
    QCOMPARE(settings.InitString, QStringLiteral("ATZ; \"x\""));
    QCOMPARE(settings.RingSound, QStringLiteral("/tmp/звонок 1.wav"));
}

// QSettings reads "1, 2" as a list, and the @Variant and @ByteArray forms as non-string types.
// Each falls back to its default (0, false, 10) rather than being converted.
void TestSettings::wronglyTypedValueReadsDefault() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A list and a serialized variant are not strings.
    file.write(
        "[General]\nDblclick=1, 2\nVerbousLog=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0)\n"
        "[Signal]\nClose%20after=@ByteArray(5)\n");
    file.close();
    platform::SettingsStore store(path);
    Settings settings;
    readFields(store, firstReadFields(), settings);
    readFields(store, laterReadFields(), settings);
    QCOMPARE(settings.DblClickAction, 0);
    QCOMPARE(settings.VerboseLog, false);
    QCOMPARE(settings.CloseAfter, 10);
}

// The header misses its bracket and the file holds control bytes. The store reports
// !parsedCleanly(), Logging keeps its default true despite "Logging=0", and the original bytes are
// copied unchanged to path + ".unreadable". Writing and flushing afterwards must still succeed.
void TestSettings::unparsableFileGivesDefaultsAndIsKept() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    const QByteArray garbage("[General\nLogging=0\n\x01\x02\xff[[[\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();
    platform::SettingsStore store(path);
    Settings settings;
    readFields(store, firstReadFields(), settings);
    QVERIFY(!store.parsedCleanly());
    {
        QCOMPARE(settings.Logging, true);
        QFile kept(path + QStringLiteral(".unreadable"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
    }
    writeAllSettings(store, settings);
    QVERIFY(store.flush());
}

void TestSettings::logRewriteAndPortLiveOnlyInTheStore() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.conf"));
    platform::SettingsStore store(path);
    // On a file that does not exist yet, these read false and "COM1".
    QCOMPARE(readLogRewrite(store), false);
    QCOMPARE(readPort(store), QStringLiteral("COM1"));
    writeLogRewrite(store, true);
    writePort(store, QStringLiteral("/dev/pts/7"));
    QVERIFY(store.flush());
    // A second store on the same path proves that the values reached disk and were not just held
    // by the first store.
    platform::SettingsStore again(path);
    QCOMPARE(readLogRewrite(again), true);
    QCOMPARE(readPort(again), QStringLiteral("/dev/pts/7"));
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Log rewrite")).toString(), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
