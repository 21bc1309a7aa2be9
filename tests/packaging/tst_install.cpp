// SPDX-License-Identifier: GPL-3.0-or-later
// The program as cmake --install lays it out in a prefix of its own, and the installed
// launcher run as a throw-away user.
#include "app/commandwords.h"
#include "installedprogram.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace korvanel::test;

// Installs the build once into a private temporary prefix in initTestCase, and every other slot
// then reads that same tree through installed(); if the install fails, QtTest runs none of the
// remaining slots, so a broken install shows up as a single failure.
class TestInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installsTheFilesOfADesktopProgram_data();
    void installsTheFilesOfADesktopProgram();
    void menuIconsHaveTheirSizes();
    void desktopEntryAndMetadataValidate();
    void manualPageNamesEveryCommandAndVariable();
    void licenceIsStatedEverywhere();
    void metadataListsTheChangelogsReleases();
    void completionOffersTheWordsAndOptions();
    void installedProgramRunsFromItsPrefix();

private:
    // Joins a path relative to the prefix, e.g. "share/man/man1/korvanel.1.gz", onto the temporary
    // folder.
    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }
    QString tool(const char* name) const;

    QTemporaryDir m_prefix;
};

// Searches PATH and returns an empty string when nothing is found; callers then either skip the
// test or fail it.
QString TestInstall::tool(const char* name) const {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The temporary folder must exist before cmake can install into it.
void TestInstall::initTestCase() {
    QVERIFY(m_prefix.isValid());
    // Runs cmake --install on the configured build folder with the prefix overridden, so nothing
    // is written outside the temporary tree.
    const ToolRun install =
        runTool(QStringLiteral(KORVANEL_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(KORVANEL_BUILD_DIR),
                 QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(install.exitCode == 0, install.errors.constData());
}

// Each row names one installed path that must exist; the application id is substituted through %1
// so that the row names stay readable.
void TestInstall::installsTheFilesOfADesktopProgram_data() {
    QTest::addColumn<QString>("path");
    const QString id = QStringLiteral(KORVANEL_APP_ID);
    QTest::newRow("launcher") << QStringLiteral(KORVANEL_BINDIR "/korvanel");
    QTest::newRow("library") << QStringLiteral(KORVANEL_LIBRARYDIR "/libkorvanel.so");
    QTest::newRow("help page") << QStringLiteral(KORVANEL_HELPDIR "/korvanel.html");
    QTest::newRow("menu entry")
        << QStringLiteral(KORVANEL_DATAROOTDIR "/applications/%1.desktop").arg(id);
    QTest::newRow("metainfo")
        << QStringLiteral(KORVANEL_DATAROOTDIR "/metainfo/%1.metainfo.xml").arg(id);
    QTest::newRow("scalable icon")
        << QStringLiteral(KORVANEL_DATAROOTDIR "/icons/hicolor/scalable/apps/%1.svg").arg(id);
    QTest::newRow("manual page") << QStringLiteral(KORVANEL_MANDIR "/man1/korvanel.1.gz");
    QTest::newRow("copyright") << QStringLiteral(KORVANEL_DOCDIR "/copyright");
    QTest::newRow("changelog") << QStringLiteral(KORVANEL_DOCDIR "/changelog.gz");
    QTest::newRow("completion") << QStringLiteral(KORVANEL_DATAROOTDIR
                                                  "/bash-completion/completions/korvanel");
}

void TestInstall::installsTheFilesOfADesktopProgram() {
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(installed(path)), qPrintable(path));
}

void TestInstall::menuIconsHaveTheirSizes() {
    // Each fixed hicolor size must have its own PNG, and its pixel dimensions must equal the size
    // of the folder it sits in.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = installed(
            QStringLiteral(KORVANEL_DATAROOTDIR "/icons/hicolor/%1x%1/apps/" KORVANEL_APP_ID ".png")
                .arg(size));
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        // The picture, not an empty square: its middle is drawn and its corners are clear.
        QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) == 255);
        QVERIFY(qAlpha(icon.pixel(0, 0)) == 0);
    }
}

void TestInstall::desktopEntryAndMetadataValidate() {
    const QString desktopValidate = tool("desktop-file-validate");
    const QString appstream = tool("appstreamcli");
    // These validators are optional on a developer machine, so the test is skipped rather than
    // failed when either one is absent.
    if (desktopValidate.isEmpty() || appstream.isEmpty()) {
        QSKIP("desktop-file-validate or appstreamcli is missing (scripts/setup.sh installs them)");
    }
    const QString entry =
        installed(QStringLiteral(KORVANEL_DATAROOTDIR "/applications/" KORVANEL_APP_ID ".desktop"));
    const ToolRun desktop = runTool(desktopValidate, {entry});
    // A zero exit status is not enough: any printed hint counts as a failure too.
    QVERIFY2(desktop.exitCode == 0 && desktop.output.isEmpty(),
             (desktop.output + desktop.errors).constData());
    // --no-net keeps the validation offline, and --pedantic also reports minor issues, any of
    // which fails the check through a non-zero exit status.
    const ToolRun metainfo = runTool(
        appstream,
        {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
         installed(
             QStringLiteral(KORVANEL_DATAROOTDIR "/metainfo/" KORVANEL_APP_ID ".metainfo.xml"))});
    QVERIFY2(metainfo.exitCode == 0, (metainfo.output + metainfo.errors).constData());

    // The entry starts the launcher by name and shows the installed icon.
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Both lines are matched between newlines, so an Exec line that carries arguments, or an icon
    // given as a file path, does not match.
    QVERIFY(text.contains("\nExec=korvanel\n"));
    QVERIFY(text.contains("\nIcon=" KORVANEL_APP_ID "\n"));
}

void TestInstall::manualPageNamesEveryCommandAndVariable() {
    const QString man = tool("man");
    if (man.isEmpty()) {
        QSKIP("man is missing (scripts/setup.sh installs man-db)");
    }
    const QString page = installed(QStringLiteral(KORVANEL_MANDIR "/man1/korvanel.1.gz"));
    // A fixed UTF-8 C locale and an 80-column width make the rendered layout predictable, which
    // the indentation regex further down depends on.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.insert(QStringLiteral("MANROFFSEQ"), QString());
    // groff's own complaints, as Debian's checks ask for them.
    const ToolRun warnings =
        runTool(man,
                {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                 QStringLiteral("-l"), QStringLiteral("-Tutf8"), QStringLiteral("-Z"), page},
                env);
    // groff warnings go to stderr, so an empty stderr together with exit status 0 means the page
    // produced no complaints.
    QCOMPARE(warnings.exitCode, 0);
    QVERIFY2(warnings.errors.isEmpty(), warnings.errors.constData());

    // The cat pager turns the page into plain text on stdout, and -l reads the compressed file
    // directly.
    const ToolRun rendered = runTool(
        man, {QStringLiteral("-P"), QStringLiteral("cat"), QStringLiteral("-l"), page}, env);
    QCOMPARE(rendered.exitCode, 0);
    const QString text = QString::fromUtf8(rendered.output);
    // Every command word and exit code opens an entry of its own.
    for (const char* entry :
         {"on", "off", "toggle", "about", "simulate", "stopsignal", "help", "0", "1", "2"}) {
        // An entry tag begins a line after exactly seven spaces and is followed by a newline or a
        // space, e.g. "\n       on\n"; a word that only appears inside running text does not
        // match.
        const QRegularExpression start(
            QStringLiteral("\\n {7}%1(\\n| )").arg(QString::fromLatin1(entry)));
        QVERIFY2(text.contains(start), entry);
    }
    // Section headings, variables, file paths, the version string and the options must all appear
    // somewhere in the rendered text.
    for (const char* expected :
         {"EXIT STATUS", "FILES", "ENVIRONMENT", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
          "XDG_RUNTIME_DIR", "KORVANEL_MESSAGE_BOXES", "KORVANEL_TTY_CLASS", "PATHEXT",
          "Quillmark/Korvanel.conf", "Korvanel/korvanel.log", "Korvanel/exec.lst",
          "autostart/Tellwarden.desktop", "Korvanel " KORVANEL_PROJECT_VERSION, "--help",
          "--version", "COPYRIGHT", "GNU General Public License"}) {
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    }
}

void TestInstall::licenceIsStatedEverywhere() {
    // The machine-readable copyright file of Debian's format, under the one licence.
    QFile copyright(installed(QStringLiteral(KORVANEL_DOCDIR "/copyright")));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(copyright.readAll());
    // The Format line has to be the very first line of the file, not merely present somewhere in
    // it.
    QVERIFY2(text.startsWith(QStringLiteral(
                 "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\nFiles: *\n")));
    QVERIFY(text.contains(QStringLiteral("\nLicense: GPL-3+\n")));
    QVERIFY(text.contains(QStringLiteral("/usr/share/common-licenses/GPL-3")));
    QVERIFY(!text.contains(QStringLiteral("All rights reserved"), Qt::CaseInsensitive));

    QFile metainfo(installed(
        QStringLiteral(KORVANEL_DATAROOTDIR "/metainfo/" KORVANEL_APP_ID ".metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    // The licence is compared as raw bytes against the exact element, so any whitespace inside the
    // tag breaks the match.
    QVERIFY(metainfo.readAll().contains("<project_license>GPL-3.0-or-later</project_license>"));
}

void TestInstall::metadataListsTheChangelogsReleases() {
    // The changelog: "korvanel (1.5.1) unstable; ..." heads each entry, " -- who  date" ends it.
    QFile changelog(QStringLiteral(KORVANEL_SOURCE_DIR "/debian/changelog"));
    QVERIFY(changelog.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(changelog.readAll());
    QStringList fromChangelog;
    // The lazy .*? pairs each header with the nearest trailer below it. The groups capture the
    // version, the day, the month abbreviation and the year.
    const QRegularExpression entry(
        QStringLiteral(
            "^korvanel \\(([^)]+)\\).*?^ -- [^\\n]*>  \\w{3}, (\\d{1,2}) (\\w{3}) (\\d{4}) "),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch& m : entry.globalMatch(log)) {
        // "16" + "Dec" + "2026" gives "16Dec2026", which the C locale reads with English month
        // names regardless of the system locale, producing "1.5.1 2026-12-16".
        const QDate date = QLocale::c().toDate(m.captured(2) + m.captured(3) + m.captured(4),
                                               QStringLiteral("dMMMyyyy"));
        QVERIFY2(date.isValid(), qPrintable(m.captured(0)));
        fromChangelog << m.captured(1) + QLatin1Char(' ') + date.toString(Qt::ISODate);
    }
    QVERIFY(!fromChangelog.isEmpty());
    // The newest changelog entry is first, and it must be the version being built; the trailing
    // space keeps "1.5" from matching "1.5.1".
    QVERIFY2(fromChangelog.first().startsWith(QStringLiteral(KORVANEL_PROJECT_VERSION " ")),
             qPrintable(fromChangelog.first()));

    QFile metainfo(installed(
        QStringLiteral(KORVANEL_DATAROOTDIR "/metainfo/" KORVANEL_APP_ID ".metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&metainfo);
    QStringList fromMetadata;
    int releasesWithNotes = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        // Each release becomes a "version date" string, in the same shape as the strings built
        // from the changelog above.
        if (reader.name() == QLatin1String("release")) {
            fromMetadata << reader.attributes().value(QLatin1String("version")).toString() +
                                QLatin1Char(' ') +
                                reader.attributes().value(QLatin1String("date")).toString();
        } else if (reader.name() == QLatin1String("description") && !fromMetadata.isEmpty() &&
                   !reader.readElementText(QXmlStreamReader::IncludeChildElements)
                        .trimmed()
                        .isEmpty()) {
            // Each release says in a few words what it brought.
            ++releasesWithNotes;
        }
    }
    QVERIFY(!reader.hasError());
    // The release lists must match in both order and content, newest first.
    QCOMPARE(fromMetadata, fromChangelog);
    // Only the totals are compared: there must be as many non-empty descriptions as there are
    // releases.
    QCOMPARE(releasesWithNotes, fromMetadata.size());
}

void TestInstall::completionOffersTheWordsAndOptions() {
    const QString bash = tool("bash");
    // bash is required here, so its absence fails the test instead of skipping it.
    QVERIFY(!bash.isEmpty());
    const QString completion =
        installed(QStringLiteral(KORVANEL_DATAROOTDIR "/bash-completion/completions/korvanel"));
    // The shell's own completion call, as the first and as a later argument.
    const QString script = QStringLiteral(
        "source \"$1\"; complete -p korvanel >/dev/null || exit 3;"
        "COMP_WORDS=(korvanel \"$2\"); COMP_CWORD=1; _korvanel; printf '%s\\n' \"${COMPREPLY[@]}\";"
        "COMP_WORDS=(korvanel on \"\"); COMP_CWORD=2; _korvanel; echo \"after: ${#COMPREPLY[@]}\"");
    // stderr is merged into the lines so that any shell error becomes an extra entry and breaks
    // the comparison; "bash" fills $0.
    const auto offers = [&](const QString& typed) {
        const ToolRun run = runTool(
            bash, {QStringLiteral("-c"), script, QStringLiteral("bash"), completion, typed});
        return QString::fromUtf8(run.output + run.errors)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    QStringList expected;
    // The expected words come from the program's own word tables, so adding a command word without
    // updating the completion fails this test.
    for (const std::string_view word : korvanel::app::SwitchWords) {
        expected << QString::fromLatin1(word.data(), qsizetype(word.size()));
    }
    for (const std::string_view word : korvanel::app::CommandWords) {
        expected << QString::fromLatin1(word.data(), qsizetype(word.size()));
    }
    expected << QStringLiteral("--help") << QStringLiteral("--version");
    QStringList all = offers(QString());
    // The count printed after "on" is the last line and must be zero; takeLast removes it before
    // the sort.
    QCOMPARE(all.takeLast(), QStringLiteral("after: 0"));
    all.sort();
    expected.sort();
    QCOMPARE(all, expected);
    // Only the two words starting with "s" may be offered, in the order the script prints them.
    QCOMPARE(offers(QStringLiteral("s")),
             (QStringList{QStringLiteral("simulate"), QStringLiteral("stopsignal"),
                          QStringLiteral("after: 0")}));
}

void TestInstall::installedProgramRunsFromItsPrefix() {
    exerciseInstalledProgram(m_prefix.path());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
