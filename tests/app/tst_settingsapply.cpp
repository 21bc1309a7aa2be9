// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the settings: reading a damaged file, applying what the
// settings dialog hands back, and telling every failed write.
#include "app/determiner.h"
#include "dialogs/propshost.h"
#include "execvalue.h"
#include "platform/autostart.h"
#include "platform/locations.h"
#include "platform/messageboxes.h"
#include "platform/settingsstore.h"
#include "readonlyfolder.h"
#include "testservices.h"
#include "testsupport.h"
#include "windowparts.h"

#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using namespace korvanel::app;
using namespace korvanel::test;
using platform::SettingsStore;

namespace {

// Each Fixture owns a fresh temporary directory with a bin folder for the executable and log, and
// a config folder holding the settings file.
struct Fixture {
    QTemporaryDir dir;
    QString configFolder() const { return dir.filePath(QStringLiteral("config/Quillmark")); }
    QString settingsFile() const { return configFolder() + QStringLiteral("/Korvanel.conf"); }
    QString logFile() const { return dir.filePath(QStringLiteral("bin/korvanel.log")); }
    QString executable() const { return dir.filePath(QStringLiteral("bin/korvanel")); }

    // A fixed port that does not exist: no machine port is ever opened.
    explicit Fixture(const QByteArray& ini =
                         "[General]\nPort=/nonexistent/korvanel-test\n"
                         "[Signal]\nDetect%20Type=2\n") {
        // The log sits beside the executable, so bin must exist before start-up writes to it.
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir().mkpath(configFolder());
        QFile file(settingsFile());
        // The file holds the given INI bytes verbatim, so tests can pass damaged or hand-spelt
        // content.
        if (file.open(QIODevice::WriteOnly)) {
            file.write(ini);
        }
    }
    // The TDeterminer is built from a StartContext holding the fake services, Locations
    // (executable path and data dir), the settings file path and an empty QByteArray. Constructing
    // it runs start-up, which reads settings and creates the log, as the later checks show.
    std::unique_ptr<TDeterminer> start(const platform::Services& services) const {
        StartContext context{
            services, platform::Locations(executable(), dir.filePath(QStringLiteral("data"))),
            settingsFile(), QByteArray()};
        return std::make_unique<TDeterminer>(context);
    }
    // The raw log is split by logEvents into lines of the form "<digit> <text>", the form the
    // comparisons below use.
    QStringList log() const { return logEvents(test::readFile(logFile())); }
};

}  // namespace

class TestSettingsApply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void acceptAppliesInTheOrderOfTheSteps();
    void loggingOffRemovesTheLogAndItsViewer();
    void portIsStoredOnlyForTheNamedPortChoice_data();
    void portIsStoredOnlyForTheNamedPortChoice();
    void unwritableStoreIsToldOnceAndThePortIsAcquiredAnyway();
    void unwritableAutostartFolderIsTold();
    void autostartOfAnotherContentShowsChecked();
    void failedWriteAtShutdownIsToldAndLogged();
    void damagedFileIsReadAndItsLinesKept();
    void editsMadeDuringTheRunSurviveExit();
    void acceptSavesAtOnceAndExitOnlyWhatChangedLater();
    void twoDesktopsKeepEachOthersChanges();
    void malformedBooleanIsLoggedOnceByName();
    void specialFileWhereTheSettingsBelong();

private:
    QString autostartFile() const;
    // Starts the main window; what start-up itself shows (this system has no serial ports)
    // is no concern here.
    std::unique_ptr<TDeterminer> start(const Fixture& fixture);

    // One directory serves the whole test object as XDG_CONFIG_HOME, so anything left in it
    // carries over between tests unless cleanup() removes it.
    QTemporaryDir m_config;
    std::unique_ptr<test::TestServices> m_fakes;
    // m_boxes points into m_fakes and is valid only while m_fakes lives. init() replaces both, so
    // each test starts with no recorded boxes.
    test::RecordingMessageBoxes* m_boxes = nullptr;
};

void TestSettingsApply::initTestCase() {
    // Failures are told in a box even without a display; the tests record the boxes.
    qputenv("KORVANEL_MESSAGE_BOXES", "stderr");
    // This must be set before the first AutostartEntry::defaultFilePath() call. The comparison
    // then confirms that the autostart entry lands inside the temporary folder and not in the real
    // configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QCOMPARE(platform::AutostartEntry::defaultFilePath(), autostartFile());
}

void TestSettingsApply::init() {
    m_fakes = std::make_unique<test::TestServices>();
    m_boxes = &m_fakes->boxes;
}

// m_config outlives single tests, so an autostart entry created by one test would otherwise show
// as checked in the next.
void TestSettingsApply::cleanup() {
    QFile::remove(autostartFile());
}

std::unique_ptr<TDeterminer> TestSettingsApply::start(const Fixture& fixture) {
    auto determiner = fixture.start(m_fakes->services());
    // Boxes shown during start-up are dropped, so the count only covers what the test does
    // afterwards.
    m_boxes->shown.clear();
    return determiner;
}

QString TestSettingsApply::autostartFile() const {
    return m_config.path() + QStringLiteral("/autostart/Tellwarden.desktop");
}

// The settings change, the port is reopened, the autostart entry is created, and logging stays on.
// The log then gains exactly three lines, in this order: the settings change, the port opening,
// and the port error. The port is therefore handled after the settings are applied.
void TestSettingsApply::acceptAppliesInTheOrderOfTheSteps() {
    Fixture fixture;
    auto determiner = start(fixture);
    dialogs::PropsValues values = determiner->currentProperties();
    QCOMPARE(values.port, QStringLiteral("/nonexistent/korvanel-test"));
    QVERIFY(!values.logRewrite && !values.autostart);
    values.settings.VerboseLog = true;
    values.settings.DblClickAction = 2;
    values.settings.CloseAfter = 45;
    values.logRewrite = true;
    values.autostart = true;
    values.port = QStringLiteral("/nonexistent/other port");
    const qsizetype before = fixture.log().size();
    determiner->ApplyProperties(values);

    // The values held by the main window must equal what the dialog handed back.
    QVERIFY(determiner->settings() == values.settings);
    QCOMPARE(fixture.log().mid(before),
             (QStringList{QStringLiteral("2 Изменение настроек"),
                          QStringLiteral("2 Открытие порта: /nonexistent/other port"),
                          QStringLiteral("5 Ошибка порта: /nonexistent/other port")}));
    QCOMPARE(trayMenu(*determiner)->defaultAction(), menuItem(*determiner, "N1"));
    QVERIFY(menuItem(*determiner, "N7")->isEnabled());
    // "Log rewrite", "Port" and the autostart entry are stored at once ...
    const QByteArray stored = test::readFile(fixture.settingsFile());
    QVERIFY2(stored.contains("\nLog%20rewrite=1\n"), stored.constData());
    QVERIFY2(stored.contains("\nPort=/nonexistent/other port\n"), stored.constData());
    QVERIFY2(stored.contains("\nClose%20after=45\n"), stored.constData());
    QCOMPARE(test::splitExecValue(platform::AutostartEntry(autostartFile()).execValue()),
             QStringList{fixture.executable()});
    // Destroying the determiner is the program's exit. The accepted Close after is still on disk
    // afterwards, and no failure box was shown.
    determiner.reset();
    QVERIFY(test::readFile(fixture.settingsFile()).contains("\nClose%20after=45\n"));
    QVERIFY(m_boxes->shown.empty());

    // Unchecked, the entry goes.
    determiner = start(fixture);
    values = determiner->currentProperties();
    // A fresh start reads both back: autostart from the entry file, log rewrite from the settings
    // file.
    QVERIFY(values.autostart && values.logRewrite);
    values.autostart = false;
    determiner->ApplyProperties(values);
    QVERIFY(!QFile::exists(autostartFile()));
}

// With Logging and VerboseLog off, applying deletes the log file at once and disables N7. After
// exit the log is still absent and the file holds Logging=0, so exit writes no closing log line.
void TestSettingsApply::loggingOffRemovesTheLogAndItsViewer() {
    Fixture fixture;
    auto determiner = start(fixture);
    QVERIFY(QFile::exists(fixture.logFile()));
    dialogs::PropsValues values = determiner->currentProperties();
    values.settings.Logging = false;
    values.settings.VerboseLog = false;
    determiner->ApplyProperties(values);
    QVERIFY(!QFile::exists(fixture.logFile()));
    QVERIFY(!menuItem(*determiner, "N7")->isEnabled());
    // And no further line is written, at exit neither.
    determiner.reset();
    QVERIFY(!QFile::exists(fixture.logFile()));
    QVERIFY(test::readFile(fixture.settingsFile()).contains("\nLogging=0\n"));
}

// With DetectType 2 the chosen port is stored, and an empty choice stores an empty port. With
// DetectType 1 the choice "COM4" is ignored and the fixture's stored port stays.
void TestSettingsApply::portIsStoredOnlyForTheNamedPortChoice_data() {
    QTest::addColumn<int>("detectType");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("stored");
    QTest::newRow("named port") << 2 << QStringLiteral("COM4") << QStringLiteral("COM4");
    QTest::newRow("named port, none chosen") << 2 << QString() << QString();
    QTest::newRow("set of ports") << 1 << QStringLiteral("COM4")
                                  << QStringLiteral("/nonexistent/korvanel-test");
}

void TestSettingsApply::portIsStoredOnlyForTheNamedPortChoice() {
    QFETCH(int, detectType);
    QFETCH(QString, chosen);
    QFETCH(QString, stored);
    Fixture fixture;
    auto determiner = start(fixture);
    dialogs::PropsValues values = determiner->currentProperties();
    values.settings.DetectType = detectType;
    values.port = chosen;
    determiner->ApplyProperties(values);
    // currentProperties() reports the stored port, so this reads back what ApplyProperties kept.
    QCOMPARE(determiner->currentProperties().port, stored);
}

// While the config folder is read-only, applying shows exactly one error box. Its text goes to the
// log prefixed "5 ", ahead of the port lines, so the failed write does not stop the port from
// being reopened. The file bytes are unchanged, and the port reaches disk only at exit.
void TestSettingsApply::unwritableStoreIsToldOnceAndThePortIsAcquiredAnyway() {
    Fixture fixture;
    auto determiner = start(fixture);
    const QByteArray before = test::readFile(fixture.settingsFile());
    dialogs::PropsValues values = determiner->currentProperties();
    values.logRewrite = true;
    values.port = QStringLiteral("/nonexistent/third");
    const qsizetype mark = fixture.log().size();
    {
        test::ReadOnlyFolder readOnly(fixture.configFolder());
        if (!readOnly.isActive()) {
            // The test is skipped where ReadOnlyFolder reports that it could not make the folder
            // read-only.
            QSKIP("cannot make a folder read-only here");
        }
        determiner->ApplyProperties(values);
    }
    QCOMPARE(m_boxes->shown.size(), size_t(1));
    const QString text = m_boxes->shown.front().text;
    QVERIFY2(text.startsWith(QStringLiteral("Не удалось записать настройки в файл ") +
                             fixture.settingsFile()),
             qPrintable(text));
    QCOMPARE(m_boxes->shown.front().icon, platform::BoxIcon::Error);
    QCOMPARE(fixture.log().mid(mark),
             (QStringList{QStringLiteral("5 ") + text,
                          QStringLiteral("2 Открытие порта: /nonexistent/third"),
                          QStringLiteral("5 Ошибка порта: /nonexistent/third")}));
    QCOMPARE(test::readFile(fixture.settingsFile()), before);
    // The Settings in memory stand; they are written at exit once the folder allows it.
    determiner.reset();
    QVERIFY(test::readFile(fixture.settingsFile()).contains("\nPort=/nonexistent/third\n"));
}

// The autostart write fails with one box that mentions autostart, and no entry file appears. The
// last log line is still the port error, so the port step ran after the failure.
void TestSettingsApply::unwritableAutostartFolderIsTold() {
    Fixture fixture;
    auto determiner = start(fixture);
    const QString folder = QFileInfo(autostartFile()).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    dialogs::PropsValues values = determiner->currentProperties();
    values.autostart = true;
    {
        test::ReadOnlyFolder readOnly(folder);
        if (!readOnly.isActive()) {
            QSKIP("cannot make a folder read-only here");
        }
        determiner->ApplyProperties(values);
    }
    QCOMPARE(m_boxes->shown.size(), size_t(1));
    QVERIFY2(m_boxes->shown.front().text.contains(QStringLiteral("автозапуска")),
             qPrintable(m_boxes->shown.front().text));
    QVERIFY(!QFile::exists(autostartFile()));
    QVERIFY(fixture.log().last().startsWith(QStringLiteral("5 Ошибка порта")));
}

void TestSettingsApply::autostartOfAnotherContentShowsChecked() {
    Fixture fixture;
    auto determiner = start(fixture);
    QDir().mkpath(QFileInfo(autostartFile()).absolutePath());
    QFile file(autostartFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=/usr/bin/something-else\n");
    file.close();
    dialogs::PropsValues values = determiner->currentProperties();
    // An existing entry whose Exec names another program still counts as checked. Accepting with
    // it checked rewrites Exec to this executable.
    QVERIFY(values.autostart);
    // Accepting with the box checked makes it the program's own entry again.
    determiner->ApplyProperties(values);
    QCOMPARE(test::splitExecValue(platform::AutostartEntry(autostartFile()).execValue()),
             QStringList{fixture.executable()});
}

// Replacing the folder with a plain file makes the write at exit fail. The message ends by saying
// that a file stands where the folder should be. It appears once as a box, and in the log between
// the port-release line and the final unload line.
void TestSettingsApply::failedWriteAtShutdownIsToldAndLogged() {
    Fixture fixture;
    auto determiner = start(fixture);
    // The settings folder replaced by a file.
    QVERIFY(QDir(fixture.configFolder()).removeRecursively());
    QFile blocker(fixture.configFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    determiner.reset();
    QCOMPARE(m_boxes->shown.size(), size_t(1));
    const QString text = m_boxes->shown.front().text;
    QCOMPARE(text, QStringLiteral("Не удалось записать настройки в файл %1: на месте папки "
                                  "находится файл")
                       .arg(fixture.settingsFile()));
    const QStringList log = fixture.log();
    QCOMPARE(log.mid(log.size() - 3),
             (QStringList{QStringLiteral("2 Порт освобожден"), QStringLiteral("5 ") + text,
                          QStringLiteral("1 Программа выгружена")}));
}

// Keys are matched regardless of case and of a space versus %20. Lines after the broken "[Signal"
// header are still read into Signal. Of the two spellings of Close after, the later one, 26, wins
// over 25.
void TestSettingsApply::damagedFileIsReadAndItsLinesKept() {
    const QByteArray damaged(
        "[General]\n"
        "Port=/nonexistent/korvanel-test\n"
        "DBLCLICK=1\n"
        "verbouslog=1\n"
        "this line means nothing\n"
        "[Signal\n"
        "detect type=2\n"
        "Close%20after=25\n"
        "CLOSE AFTER=26\n");
    Fixture fixture(damaged);
    auto determiner = start(fixture);
    QCOMPARE(determiner->settings().DblClickAction, 1);
    QCOMPARE(determiner->settings().VerboseLog, true);
    QCOMPARE(determiner->settings().DetectType, 2);
    QCOMPARE(determiner->settings().CloseAfter, 26);
    QStringList log = fixture.log();
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^5 "))).size(), 2);
    QVERIFY(log.at(0).startsWith(QStringLiteral("1 Программа запущена")));
    QCOMPARE(log.at(1), QStringLiteral("5 Файл настроек %1 поврежден: прочитано все, что удалось, "
                                       "остальное взято по умолчанию. Непрочитанные строки "
                                       "остаются в файле как есть.")
                            .arg(fixture.settingsFile()));
    QCOMPARE(log.at(2), QStringLiteral("2 Открытие порта: /nonexistent/korvanel-test"));
    determiner.reset();

    // Every line the user wrote is still there as it was, the one that means nothing too;
    // only what was missing is added.
    const QByteArray written = test::readFile(fixture.settingsFile());
    // At exit the user's lines are kept byte for byte, the meaningless line and the broken header
    // included.
    QVERIFY2(written.startsWith("[General]\nPort=/nonexistent/korvanel-test\nDBLCLICK=1\n"
                                "verbouslog=1\nthis line means nothing\n"),
             written.constData());
    QVERIFY2(written.contains("[Signal\ndetect type=2\nClose%20after=25\nCLOSE AFTER=26\n"),
             written.constData());
    // No canonical duplicate is added for keys the user spelt differently: neither a default
    // "Close%20after=10" nor a "Dblclick" line.
    QVERIFY(!written.contains("Close%20after=10") && !written.contains("Dblclick"));
    // No ".unreadable" copy or temporary file remains beside the settings file.
    QCOMPARE(QDir(fixture.configFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Korvanel.conf")});
}

void TestSettingsApply::editsMadeDuringTheRunSurviveExit() {
    Fixture fixture;
    auto determiner = start(fixture);
    determiner.reset();  // a file with every value, as after any first run
    determiner = start(fixture);
    // While it runs, the user edits the file by hand ...
    QByteArray edited = test::readFile(fixture.settingsFile());
    // The hand edit changes a value the program also holds and adds an MQTT group it never wrote.
    edited.replace("Init%20String=AT &F E0", "Init%20String=ATZ");
    edited += "\n[MQTT]\nHost=broker.local\nTLS=true\n";
    QFile file(fixture.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(edited) == edited.size());
    file.close();
    // ... and changes something else through the dialog, which shows its old init string.
    dialogs::PropsValues values = determiner->currentProperties();
    // The dialog still shows the value from start-up, since the program does not re-read the file
    // during the run.
    QCOMPARE(values.settings.InitString, QStringLiteral("AT &F E0"));
    values.settings.CloseAfter = 45;
    determiner->ApplyProperties(values);
    determiner.reset();
    // The dialog stores "Log rewrite" at once, whether it changed or not.
    QByteArray expected = edited;
    // Only the accepted Close after changes. The hand-edited init string and the MQTT group
    // survive, so exit does not write back the stale init string held in memory.
    expected.replace("Close%20after=10", "Close%20after=45");
    // The inserted line sits right after Init%20String=ATZ, which is the last line of General in
    // this file.
    expected.replace("Init%20String=ATZ\n", "Init%20String=ATZ\nLog%20rewrite=0\n");
    QCOMPARE(test::readFile(fixture.settingsFile()), expected);
}

// These keys are spelt with plain spaces, not %20.
void TestSettingsApply::acceptSavesAtOnceAndExitOnlyWhatChangedLater() {
    // Spelt by hand, as a person writes them.
    Fixture fixture(
        "[General]\nPort=/nonexistent/korvanel-test\nLog rewrite=0\nVerbousLog=0\n"
        "[Signal]\nDetect Type=2\nClose after=10\n");
    auto determiner = start(fixture);
    dialogs::PropsValues values = determiner->currentProperties();
    values.settings.CloseAfter = 45;
    determiner->ApplyProperties(values);
    // On disk before anything else runs, as a kill -9 right after "Принять" leaves it: the
    // accepted value in its line, every untouched line spelt as it was.
    const QByteArray accepted = test::readFile(fixture.settingsFile());
    // Right after Accept, the changed key replaces its line in place in %20 form. Every other line
    // keeps its spelling, and no encoded duplicate such as "Log%20rewrite" is added.
    QVERIFY2(accepted.contains("\nLog rewrite=0\nVerbousLog=0\n") &&
                 accepted.contains("\nDetect Type=2\nClose%20after=45\n") &&
                 !accepted.contains("Log%20rewrite") && !accepted.contains("Detect%20Type"),
             accepted.constData());

    // A hand edit after "Принять" outlives the exit; a change made later is written then.
    QByteArray edited = accepted;
    // After Accept, the user hand-edits the same key to 50.
    edited.replace("Close%20after=45", "Close after=50");
    QFile file(fixture.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(edited) == edited.size());
    file.close();
    determiner.reset();
    // Nothing changed after Accept, so exit writes nothing and the hand-edited 50 stays. The file
    // equals the edit byte for byte.
    QCOMPARE(test::readFile(fixture.settingsFile()), edited);
    QVERIFY(m_boxes->shown.empty());
}

// The second instance takes its values after the first applied its change, yet its own memory
// still holds Close after 10 from start-up. The final file keeps 45, which shows that each
// instance writes only the values it changed and does not overwrite the other's.
void TestSettingsApply::twoDesktopsKeepEachOthersChanges() {
    // Two instances on two displays share one settings folder and exit one after the other.
    Fixture fixture;
    auto first = start(fixture);
    auto second = start(fixture);
    dialogs::PropsValues values = first->currentProperties();
    values.settings.CloseAfter = 45;
    values.settings.MqttHost = QStringLiteral("broker.local");
    first->ApplyProperties(values);
    values = second->currentProperties();
    values.settings.RespondAfter = 3;
    second->ApplyProperties(values);
    first.reset();
    second.reset();
    const SettingsStore store(fixture.settingsFile());
    Settings stored;
    // These are the same two read phases as start-up, one before the log opens and one after.
    settings::readSettings(store, settings::ReadPhase::BeforeLog, stored);
    settings::readSettings(store, settings::ReadPhase::AfterLog, stored);
    QCOMPARE(stored.CloseAfter, 45);
    QCOMPARE(stored.MqttHost, QStringLiteral("broker.local"));
    QCOMPARE(stored.RespondAfter, 3);
    QCOMPARE(stored.DetectType, 2);
}

// Unparsable booleans fall back to their default, true here. Reading properties twice and exiting
// still logs each bad value once, under its group/key name and quoted text. Logging=yes is not
// among the three counted.
void TestSettingsApply::malformedBooleanIsLoggedOnceByName() {
    Fixture fixture(
        "[General]\nPort=/nonexistent/korvanel-test\nLogging=yes\nLog%20rewrite=sometimes\n"
        "[Signal]\nDetect%20Type=2\nFlash%20icon=blink\n[MQTT]\nTLS=maybe\n");
    auto determiner = start(fixture);
    QCOMPARE(determiner->settings().Logging, true);
    QCOMPARE(determiner->settings().FlashIcon, true);
    QCOMPARE(determiner->settings().MqttTLS, true);
    determiner->currentProperties();
    determiner->currentProperties();
    determiner.reset();
    const QStringList told = fixture.log().filter(QStringLiteral("Непонятное значение"));
    QCOMPARE(told.size(), 3);
    for (const char* name :
         {" Log rewrite: \"sometimes\"", " Signal/Flash icon: \"blink\"", " MQTT/TLS: \"maybe\""}) {
        QCOMPARE(told.filter(QLatin1String(name)).size(), 1);
    }
    // The MQTT/TLS notice starts with "5 ", like the other failure lines in these tests.
    QVERIFY(told.filter(QStringLiteral("MQTT/TLS")).first().startsWith(QStringLiteral("5 ")));
    // What the user wrote stays for the user to mend.
    const QByteArray written = test::readFile(fixture.settingsFile());
    // At exit the unparsable text is left in the file as written, not replaced by the default.
    QVERIFY(written.contains("\nTLS=maybe\n") && written.contains("\nFlash%20icon=blink\n") &&
            written.contains("\nLogging=yes\n"));
}

// A directory stands where the settings file belongs. Reading fails, so all settings are defaults
// and one read-failure line is logged. At exit one box reports that a folder stands where the file
// should be, and the directory is left in place.
void TestSettingsApply::specialFileWhereTheSettingsBelong() {
    Fixture fixture;
    QVERIFY(QFile::remove(fixture.settingsFile()));
    QVERIFY(QDir().mkdir(fixture.settingsFile()));
    auto determiner = start(fixture);
    QVERIFY(determiner->settings() == Settings());
    QCOMPARE(fixture.log().filter(QStringLiteral("5 Не удалось прочитать файл настроек")).size(),
             1);
    determiner.reset();
    QCOMPARE(m_boxes->shown.size(), size_t(1));
    QVERIFY(m_boxes->shown.front().text.contains(QStringLiteral("на месте файла находится папка")));
    QVERIFY(QFileInfo(fixture.settingsFile()).isDir());
}

QTEST_MAIN(TestSettingsApply)
#include "tst_settingsapply.moc"
