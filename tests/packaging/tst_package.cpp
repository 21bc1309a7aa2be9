// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as debian/rules makes it from this build (the binary half of
// dpkg-buildpackage, on the tests' own build instead of a build of its own): its control
// data, its files, the program unpacked from it, and what Debian's own checker says of it.
#include "installedprogram.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel::test;

class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void holdsExactlyTheProgramsFiles();
    void unpackedProgramFindsItsLibrary();
    void lintianFindsNothingToMend();
    void everyNewerBuildUpgrades();

private:
    QTemporaryDir m_work;
    QString m_package;
    QString m_dpkgDeb;
};

void TestPackage::initTestCase() {
    m_dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    if (m_dpkgDeb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dh")).isEmpty()) {
        QSKIP("dpkg-deb or dh is missing (scripts/setup-build.sh installs dpkg-dev and debhelper)");
    }
    QVERIFY(m_work.isValid());
    // A source tree of debian/ alone whose build step counts as done: its build folder is
    // this build, so dh goes straight to installing and packaging it.
    const QString tree = m_work.filePath(QStringLiteral("korvanel"));
    QVERIFY(QDir().mkpath(tree));
    const ToolRun copy =
        runTool(QStringLiteral("cp"),
                {QStringLiteral("-a"), QStringLiteral(KORVANEL_SOURCE_DIR "/debian"), tree});
    QVERIFY2(copy.exitCode == 0, copy.errors.constData());
    // The version of this build, as scripts/package.sh gives it to the package.
    const ToolRun version = runTool(
        QStringLiteral("bash"),
        {QStringLiteral(KORVANEL_SOURCE_DIR "/scripts/version.sh"), QStringLiteral("--changelog"),
         tree + QStringLiteral("/debian/changelog"), QStringLiteral(KORVANEL_SOURCE_DIR)});
    QVERIFY2(version.exitCode == 0, version.errors.constData());
    QCOMPARE(version.output.trimmed(), QByteArray(KORVANEL_BUILD_VERSION));
    // dh's record of the packages whose build is done.
    QFile stamp(tree + QStringLiteral("/debian/debhelper-build-stamp"));
    QVERIFY(stamp.open(QIODevice::WriteOnly));
    stamp.write("korvanel\n");
    stamp.close();
    const ToolRun triplet =
        runTool(QStringLiteral("dpkg-architecture"), {QStringLiteral("-qDEB_HOST_GNU_TYPE")});
    QCOMPARE(triplet.exitCode, 0);
    QVERIFY(QFile::link(
        QStringLiteral(KORVANEL_BUILD_DIR),
        tree + QStringLiteral("/obj-") + QString::fromLatin1(triplet.output.trimmed())));

    const QStringList binaryTarget = {QStringLiteral("-C"), tree, QStringLiteral("-f"),
                                      QStringLiteral("debian/rules"), QStringLiteral("binary")};
    // First only what dh would do: it must not configure or build this build folder anew.
    QProcessEnvironment dryRun = QProcessEnvironment::systemEnvironment();
    dryRun.insert(QStringLiteral("DH_NO_ACT"), QStringLiteral("1"));
    const ToolRun plan = runTool(QStringLiteral("make"), binaryTarget, dryRun);
    QVERIFY2(plan.exitCode == 0 && plan.output.contains("override_dh_auto_install") &&
                 !plan.output.contains("dh_auto_configure") &&
                 !plan.output.contains("dh_auto_build"),
             (plan.output + plan.errors).constData());
    const ToolRun binary = runTool(QStringLiteral("make"), binaryTarget);
    QVERIFY2(binary.exitCode == 0, (binary.output + binary.errors).constData());
    const QStringList made = QDir(m_work.path()).entryList({QStringLiteral("korvanel_*.deb")});
    QCOMPARE(made.size(), 1);
    m_package = m_work.filePath(made.first());
    // Debugging symbols go to a package of their own.
    QCOMPARE(QDir(m_work.path()).entryList({QStringLiteral("korvanel-dbgsym_*.deb")}).size(), 1);
}

void TestPackage::controlFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");
    const auto row = [](const char* name, const char* field, const QString& pattern) {
        QTest::newRow(name) << QString::fromLatin1(field) << pattern;
    };
    const ToolRun arch = runTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    row("name", "Package", QStringLiteral("^korvanel$"));
    // The program's own version, the release's or one that names the commit after it.
    row("version", "Version",
        QStringLiteral("^%1$").arg(
            QRegularExpression::escape(QStringLiteral(KORVANEL_BUILD_VERSION))));
    row("release", "Version",
        QStringLiteral("^%1(\\+git\\d{8}\\.\\d{6}\\.[0-9a-f]{7,})?$")
            .arg(QRegularExpression::escape(QStringLiteral(KORVANEL_PROJECT_VERSION))));
    row("architecture", "Architecture",
        QStringLiteral("^%1$").arg(QString::fromLatin1(arch.output.trimmed())));
    row("maintainer", "Maintainer", QStringLiteral("^\\S.* <[^@ ]+@[^@ ]+>$"));
    row("section", "Section", QStringLiteral("^comm$"));
    row("home page", "Homepage", QStringLiteral("^https://"));
    // Computed from the binaries, plus what the program runs. The serial line is driven
    // without the toolkit's serial port library.
    for (const char* package : {"libc6", "libstdc\\+\\+6", "libqt6core6", "libqt6widgets6",
                                "libqt6multimedia6", "xdg-utils",
                                // The font the windows are laid out for, and the one
                                // of the about window and of the menus.
                                "fonts-liberation2", "fonts-dejavu-core"}) {
        row(package, "Depends",
            QStringLiteral("(^|, )%1( |,|$)").arg(QString::fromLatin1(package)));
    }
    // Qt's own Russian texts (the standard buttons) are wanted, not needed.
    row("translations", "Recommends", QStringLiteral("(^|, )qt6-translations-l10n(,|$)"));
    // A Wayland session without Xwayland runs the program on Qt's own Wayland plug-in.
    row("wayland", "Recommends", QStringLiteral("(^|, )qt6-wayland(,|$)"));
    row("synopsis", "Description", QStringLiteral("^tray alarm for incoming telephone calls"));
    row("English", "Description", QStringLiteral("\n Korvanel sits in the system tray"));
    row("Russian", "Description", QStringLiteral("\n Korvanel живёт в области уведомлений"));
}

void TestPackage::controlFields() {
    QFETCH(QString, field);
    QFETCH(QString, pattern);
    const ToolRun show = runTool(m_dpkgDeb, {QStringLiteral("-f"), m_package, field});
    QCOMPARE(show.exitCode, 0);
    const QString value = QString::fromUtf8(show.output).trimmed();
    QVERIFY2(value.contains(QRegularExpression(pattern)), qPrintable(field + ": " + value));
}

void TestPackage::holdsExactlyTheProgramsFiles() {
    const ToolRun list = runTool(m_dpkgDeb, {QStringLiteral("-c"), m_package});
    QCOMPARE(list.exitCode, 0);
    QSet<QString> files;
    for (const QByteArray& line : list.output.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // "-rw-r--r-- root/root 123 2026-12-16 12:00 ./usr/bin/korvanel"
        const QStringList columns =
            QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(columns.size() == 6, line.constData());
        QCOMPARE(columns.at(1), QStringLiteral("root/root"));
        if (columns.at(5) == QStringLiteral("./")) {
            continue;
        }
        QVERIFY2(columns.at(5).startsWith(QStringLiteral("./usr/")), line.constData());
        if (!columns.at(0).startsWith(QLatin1Char('d'))) {
            files.insert(columns.at(5).mid(6));
        }
    }
    const QString id = QStringLiteral(KORVANEL_APP_ID);
    QSet<QString> expected = {
        QStringLiteral("bin/korvanel"),
        QStringLiteral(KORVANEL_LIBRARYDIR "/libkorvanel.so"),
        QStringLiteral(KORVANEL_HELPDIR "/korvanel.html"),
        QStringLiteral("share/applications/%1.desktop").arg(id),
        QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id),
        QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id),
        QStringLiteral("share/man/man1/korvanel.1.gz"),
        QStringLiteral("share/bash-completion/completions/korvanel"),
        QStringLiteral("share/doc/korvanel/copyright"),
        QStringLiteral("share/doc/korvanel/changelog.gz"),
        QStringLiteral("share/lintian/overrides/korvanel"),
    };
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        expected.insert(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id));
    }
    QCOMPARE(files, expected);
}

void TestPackage::unpackedProgramFindsItsLibrary() {
    QTemporaryDir root;
    const ToolRun unpack = runTool(m_dpkgDeb, {QStringLiteral("-x"), m_package, root.path()});
    QVERIFY2(unpack.exitCode == 0, unpack.errors.constData());
    exerciseInstalledProgram(root.filePath(QStringLiteral("usr")));
}

void TestPackage::lintianFindsNothingToMend() {
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty()) {
        QSKIP("lintian is missing (scripts/setup.sh installs it)");
    }
    // Pedantic tags count too; only informational ones may stay (this build is not hardened
    // as Debian's is, which lintian notes as information).
    const ToolRun check =
        runTool(lintian, {QStringLiteral("--pedantic"), QStringLiteral("--tag-display-limit"),
                          QStringLiteral("0"), QStringLiteral("--fail-on"),
                          QStringLiteral("error,warning,pedantic"), m_package});
    const QString said = QString::fromUtf8(check.output + check.errors);
    QVERIFY2(check.exitCode == 0, qPrintable(said));
    QVERIFY2(!said.contains(QRegularExpression(QStringLiteral("(^|\\n)[EWP]: "))),
             qPrintable(said));
}

void TestPackage::everyNewerBuildUpgrades() {
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty()) {
        QSKIP("git is missing (scripts/setup-build.sh installs it)");
    }
    const QString script = QStringLiteral(KORVANEL_SOURCE_DIR "/scripts/version.sh");
    // A history of its own: releases tagged, builds between them, two commits in one day.
    QTemporaryDir repo;
    QVERIFY(repo.isValid());
    QVERIFY(QDir().mkpath(repo.filePath(QStringLiteral("debian"))));
    QVERIFY(QFile::copy(QStringLiteral(KORVANEL_SOURCE_DIR "/debian/control"),
                        repo.filePath(QStringLiteral("debian/control"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), repo.path());
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    for (const char* who : {"AUTHOR", "COMMITTER"}) {
        env.insert(QStringLiteral("GIT_%1_NAME").arg(QLatin1String(who)), QStringLiteral("T"));
        env.insert(QStringLiteral("GIT_%1_EMAIL").arg(QLatin1String(who)),
                   QStringLiteral("t@example.org"));
    }
    const auto gitIn = [&](const QStringList& args) {
        const ToolRun run =
            runTool(git, QStringList{QStringLiteral("-C"), repo.path()} + args, env);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
    };
    QByteArray changelog;
    // A commit at a given time; with a release, its changelog entry, and the release's tag.
    const auto commit = [&](const QString& when, const QByteArray& release = {}) {
        if (!release.isEmpty()) {
            changelog.prepend("korvanel (" + release +
                              ") unstable; urgency=medium\n\n  * A release.\n\n"
                              " -- T <t@example.org>  Wed, 16 Dec 2026 12:00:00 +0000\n\n");
            QFile file(repo.filePath(QStringLiteral("debian/changelog")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(changelog);
        }
        env.insert(QStringLiteral("GIT_AUTHOR_DATE"), when);
        env.insert(QStringLiteral("GIT_COMMITTER_DATE"), when);
        gitIn({QStringLiteral("add"), QStringLiteral(".")});
        gitIn({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
               QStringLiteral("-m"), when});
        if (!release.isEmpty()) {
            gitIn({QStringLiteral("tag"), QStringLiteral("v") + QString::fromLatin1(release)});
        }
    };
    const auto version = [&](const QString& tree) {
        const ToolRun run = runTool(QStringLiteral("bash"), {script, tree}, env);
        return QString::fromUtf8(run.output.trimmed());
    };
    gitIn({QStringLiteral("init"), QStringLiteral("-q")});
    QStringList builds;
    commit(QStringLiteral("2026-12-16T12:00:00+00:00"), "1.5.1");
    builds << version(repo.path());
    QCOMPARE(builds.last(), QStringLiteral("1.5.1"));
    // The date and time of the commit, in UTC, never the clock's; the same commit, the same
    // version.
    commit(QStringLiteral("2026-12-17T23:30:00+03:00"));
    builds << version(repo.path());
    QVERIFY2(builds.last().startsWith(QStringLiteral("1.5.1+git20261217.203000.")),
             qPrintable(builds.last()));
    QCOMPARE(version(repo.path()), builds.last());
    commit(QStringLiteral("2026-12-17T21:00:00+00:00"));
    builds << version(repo.path());
    commit(QStringLiteral("2026-12-18T09:00:00+00:00"));
    builds << version(repo.path());
    commit(QStringLiteral("2026-12-18T10:00:00+00:00"), "1.6.0");
    builds << version(repo.path());
    QCOMPARE(builds.last(), QStringLiteral("1.6.0"));
    commit(QStringLiteral("2026-12-18T11:00:00+00:00"));
    builds << version(repo.path());
    for (qsizetype i = 1; i < builds.size(); ++i) {
        const ToolRun compare =
            runTool(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), builds.at(i - 1),
                                             QStringLiteral("lt"), builds.at(i)});
        QVERIFY2(compare.exitCode == 0,
                 qPrintable(builds.at(i - 1) + QStringLiteral(" < ") + builds.at(i)));
    }
    // A copy without git, as packaging makes it, builds as its changelog says; the entry
    // written there for a build between releases gives the package that very version.
    QTemporaryDir copy;
    QVERIFY(QDir().mkpath(copy.filePath(QStringLiteral("debian"))));
    const QString copied = copy.filePath(QStringLiteral("debian/changelog"));
    const ToolRun entry = runTool(QStringLiteral("bash"),
                                  {script, QStringLiteral("--changelog"), copied, repo.path()});
    QCOMPARE(QString::fromUtf8(entry.output.trimmed()), builds.last());
    QVERIFY(QFile::copy(repo.filePath(QStringLiteral("debian/control")),
                        copy.filePath(QStringLiteral("debian/control"))));
    QCOMPARE(version(copy.path()), builds.last());
    for (const auto& [field, value] :
         {std::pair{"Version", builds.last().toUtf8()},
          std::pair{"Date", QByteArray("Fri, 18 Dec 2026 11:00:00 +0000")}}) {
        const ToolRun parsed =
            runTool(QStringLiteral("dpkg-parsechangelog"),
                    {QStringLiteral("-l"), copied, QStringLiteral("-S"), QLatin1String(field)});
        QCOMPARE(parsed.output.trimmed(), value);
    }
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
