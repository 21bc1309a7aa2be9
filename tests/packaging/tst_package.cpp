// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as CPack makes it from this build: its control data, its files, the
// program unpacked from it, and what Debian's own checker says of it.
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
    void lintianFindsNoError();

private:
    QTemporaryDir m_work;
    QString m_package;
    QString m_dpkgDeb;
};

void TestPackage::initTestCase() {
    m_dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    if (m_dpkgDeb.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty()) {
        QSKIP("dpkg-deb or dpkg-shlibdeps is missing (scripts/setup.sh installs dpkg-dev)");
    }
    QVERIFY(m_work.isValid());
    const ToolRun cpack =
        runTool(QStringLiteral(KORVANEL_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(KORVANEL_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                 m_work.path()});
    QVERIFY2(cpack.exitCode == 0, (cpack.output + cpack.errors).constData());
    const QStringList made = QDir(m_work.path()).entryList({QStringLiteral("*.deb")});
    QCOMPARE(made.size(), 1);
    m_package = m_work.filePath(made.first());
}

void TestPackage::controlFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");
    const auto row = [](const char* name, const char* field, const QString& pattern) {
        QTest::newRow(name) << QString::fromLatin1(field) << pattern;
    };
    const ToolRun arch = runTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    row("name", "Package", QStringLiteral("^korvanel$"));
    row("version", "Version",
        QStringLiteral("^%1$").arg(
            QRegularExpression::escape(QStringLiteral(KORVANEL_PROJECT_VERSION))));
    row("architecture", "Architecture",
        QStringLiteral("^%1$").arg(QString::fromLatin1(arch.output.trimmed())));
    row("maintainer", "Maintainer", QStringLiteral("^\\S.* <[^@ ]+@[^@ ]+>$"));
    row("section", "Section", QStringLiteral("^comm$"));
    row("home page", "Homepage", QStringLiteral("^https://"));
    // Computed from the binaries, plus what the program runs. The serial line is driven
    // without the toolkit's serial port library.
    for (const char* package : {"libc6", "libstdc\\+\\+6", "libqt6core6", "libqt6widgets6",
                                "libqt6multimedia6", "xdg-utils"}) {
        row(package, "Depends",
            QStringLiteral("(^|, )%1( |,|$)").arg(QString::fromLatin1(package)));
    }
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
        QStringLiteral("share/doc/korvanel/copyright"),
        QStringLiteral("share/doc/korvanel/changelog.gz"),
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

void TestPackage::lintianFindsNoError() {
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty()) {
        QSKIP("lintian is missing (scripts/setup.sh installs it)");
    }
    const ToolRun check =
        runTool(lintian, {QStringLiteral("--tag-display-limit"), QStringLiteral("0"),
                          QStringLiteral("--fail-on"), QStringLiteral("error"), m_package});
    const QString said = QString::fromUtf8(check.output + check.errors);
    QVERIFY2(check.exitCode == 0, qPrintable(said));
    QVERIFY2(!said.contains(QRegularExpression(QStringLiteral("(^|\\n)E: "))), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
