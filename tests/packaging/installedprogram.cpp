// SPDX-License-Identifier: GPL-3.0-or-later
#include "installedprogram.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace korvanel::test {

void exerciseInstalledProgram(const QString& prefix) {
    const QString launcher = prefix + QStringLiteral("/" KORVANEL_BINDIR "/korvanel");
    QVERIFY2(QFileInfo(launcher).isExecutable(), qPrintable(launcher));
    const QDir bin = QFileInfo(launcher).dir();
    const QStringList installedBin = bin.entryList(QDir::Files);
    // Only the private folder holds the library: the launcher must find it there.
    QVERIFY(!installedBin.contains(QStringLiteral("libkorvanel.so")));

    Sandbox box(launcher);
    box.useAbsentPort();
    const QString errors = box.root() + QStringLiteral("/stderr.txt");
    box.setErrorFile(errors);

    // A program bound to the incoming call, in the program list of the data folder.
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    QVERIFY(!touch.isEmpty());
    const QString marker = box.root() + QStringLiteral("/called");
    QVERIFY(QDir().mkpath(box.dataFolder()));
    QFile list(box.dataFolder() + QStringLiteral("/exec.lst"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(QFile::encodeName(touch) + "\r\n" + QFile::encodeName(marker) + "\r\n1\r\n");
    list.close();

    auto instance = box.startInstance();
    QVERIFY2(instance, qPrintable(QString::fromLocal8Bit(readFile(errors))));
    QCOMPARE(box.runMessenger({QStringLiteral("toggle")}), 1);
    QCOMPARE(box.runMessenger({QStringLiteral("simulate")}), 0);
    QVERIFY2(waitFor([&] { return QFile::exists(marker); }), "the bound program did not run");
    QCOMPARE(box.runMessenger({QStringLiteral("stopsignal")}), 0);
    QCOMPARE(box.runMessenger({QStringLiteral("help")}), 0);
    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(instance->exitCode(), 0);

    const QString log = QString::fromUtf8(box.readLog());
    QVERIFY2(!log.isEmpty(), qPrintable(box.logFile()));
    qsizetype at = 0;
    for (const char* line :
         {"] Программа запущена (Windows Unknown)\r\n", "] Поступил запрос на переключение\r\n",
          "] Симуляция звонка\r\n", "] Поступил звонок\r\n",
          "] Пользователь отреагировал на вызов\r\n", "] Программа выгружена\r\n\r\n"}) {
        const qsizetype found = log.indexOf(QString::fromUtf8(line), at);
        QVERIFY2(found >= 0, qPrintable(QString::fromUtf8(line) + QStringLiteral(" in\n") + log));
        at = found;
    }
    QVERIFY2(log.endsWith(QStringLiteral("] Программа выгружена\r\n\r\n")), qPrintable(log));
    // Nothing of the user's lands in the shared folder, not even where it could be written.
    QCOMPARE(bin.entryList(QDir::Files), installedBin);

    // Offscreen there is no desktop to open the page, so the platform names what it was given.
    const QString page = prefix + QStringLiteral("/" KORVANEL_HELPDIR "/korvanel.html");
    QVERIFY(QFile::exists(page));
    const QString said = QString::fromLocal8Bit(readFile(errors));
    QVERIFY2(said.contains(QUrl::fromLocalFile(QFileInfo(page).canonicalFilePath()).toString()),
             qPrintable(said));
}

}  // namespace korvanel::test
