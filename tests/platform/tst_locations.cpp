// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locations.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using korvanel::platform::Locations;

class TestLocations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filesLiveBesideAWritableExecutable();
    void unwritableFolderFallsBackToTheDataFolder();
    void installedProgramKeepsItsFilesInTheDataFolder();
};

// The executable's folder can be written, so every file sits beside it. For example, "korvanel"
// with ".log" gives "korvanel.log" in the same folder.
void TestLocations::filesLiveBesideAWritableExecutable() {
    QTemporaryDir dir;
    const Locations locations(dir.filePath(QStringLiteral("korvanel")),
                              dir.filePath(QStringLiteral("data")));
    QCOMPARE(locations.besideExecutable(QStringLiteral(".log")),
             dir.filePath(QStringLiteral("korvanel.log")));
    QCOMPARE(locations.fileNamed(QStringLiteral("exec.lst")),
             dir.filePath(QStringLiteral("exec.lst")));
    QCOMPARE(locations.helpPage(), dir.filePath(QStringLiteral("korvanel.html")));
    // Only the last extension is replaced.
    const Locations dotted(dir.filePath(QStringLiteral("k.v2.bin")), QString());
    QCOMPARE(dotted.besideExecutable(QStringLiteral(".log")),
             dir.filePath(QStringLiteral("k.v2.log")));
}

void TestLocations::unwritableFolderFallsBackToTheDataFolder() {
    QTemporaryDir dir;
    // A folder that cannot be written, even by root: it does not exist.
    const QString fallback = dir.filePath(QStringLiteral("data/Quillmark/Korvanel"));
    // The executable's folder cannot exist, so all files go to the fallback, and the fallback is
    // created, as the next checks show.
    const Locations locations(QStringLiteral("/nonexistent-korvanel/bin/korvanel"), fallback);
    QCOMPARE(locations.dataFolder(), fallback);
    QVERIFY(QDir(fallback).exists());
    QCOMPARE(locations.besideExecutable(QStringLiteral(".log")),
             fallback + QStringLiteral("/korvanel.log"));
    QCOMPARE(locations.fileNamed(QStringLiteral("exec.lst")),
             fallback + QStringLiteral("/exec.lst"));
    QCOMPARE(locations.helpPage(), fallback + QStringLiteral("/korvanel.html"));
}

void TestLocations::installedProgramKeepsItsFilesInTheDataFolder() {
    // A prefix the user owns: its bin folder can be written, yet it is not the program's own.
    QTemporaryDir prefix;
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    const QString fallback = prefix.filePath(QStringLiteral("home/data/Quillmark/Korvanel"));
    const QString executable = prefix.filePath(QStringLiteral("bin/korvanel"));
    // Layout::Installed uses the data folder even though bin can be written.
    const Locations locations(executable, fallback, Locations::Layout::Installed);
    QCOMPARE(locations.dataFolder(), fallback);
    QCOMPARE(locations.besideExecutable(QStringLiteral(".log")),
             fallback + QStringLiteral("/korvanel.log"));
    QCOMPARE(locations.fileNamed(QStringLiteral("exec.lst")),
             fallback + QStringLiteral("/exec.lst"));

    // The help page is found among the installed shared data.
    QCOMPARE(locations.helpPage(), fallback + QStringLiteral("/korvanel.html"));
    const QString shared =
        QDir::cleanPath(prefix.filePath(QStringLiteral("bin/" KORVANEL_DATA_FROM_BIN)));
    QVERIFY(QDir().mkpath(shared));
    QFile page(shared + QStringLiteral("/korvanel.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    // Once the shared page exists, it is chosen over the data folder.
    QCOMPARE(locations.helpPage(), page.fileName());
}

QTEST_GUILESS_MAIN(TestLocations)
#include "tst_locations.moc"
