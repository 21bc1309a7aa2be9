// SPDX-License-Identifier: GPL-3.0-or-later
#include "version/versioninfo.h"

#include <QRegularExpression>
#include <QTest>

using namespace korvanel::version;

class TestVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compiledInValues();
    void versionText_data();
    void versionText();
};

// Checks the values compiled into the program's version resource. The FileVersion text must match
// its fixed numbers, Update must be digits in a dd.dd.dddd shape, and the contact entries must
// start with their schemes.
void TestVersion::compiledInValues() {
    const VersionInfo info = programVersion();
    // The resource's own version, whatever the package's: its text and its numbers agree.
    QCOMPARE(info.value(QStringLiteral("FileVersion")), QStringLiteral("1.5.1.0"));
    QVERIFY(info.fixed.has_value());
    QCOMPARE(QStringLiteral("%1.%2.%3.%4")
                 .arg(info.fixed->major)
                 .arg(info.fixed->minor)
                 .arg(info.fixed->release)
                 .arg(info.fixed->build),
             info.value(QStringLiteral("FileVersion")));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"))
                .match(info.value(QStringLiteral("Update")))
                .hasMatch());
    QVERIFY(info.value(QStringLiteral("E-Mail")).startsWith(QLatin1String("mailto:")));
    QVERIFY(info.value(QStringLiteral("HomePage")).startsWith(QLatin1String("https://")));
    QVERIFY(info.value(QStringLiteral("ICQ")).startsWith(QLatin1String("https://")));
    QCOMPARE(makerLine(info), QStringLiteral("Quillmark © 2005-2026"));
    // Asking for a key the resource lacks returns an empty string rather than failing.
    QVERIFY(info.value(QStringLiteral("no such value")).isEmpty());
}

// The rows cover all four combinations of fixed numbers present or absent and a FileVersion string
// present or absent.
void TestVersion::versionText_data() {
    QTest::addColumn<bool>("hasFixed");
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QString>("expected");
    QTest::newRow("string value wins") << true << "1.5.1.0"
                                       << "1.5.1.0";
    QTest::newRow("fixed numbers without the string") << true << ""
                                                      << "2.0.3.17";
    QTest::newRow("no version data") << false << ""
                                     << "";
    QTest::newRow("string without fixed numbers") << false << "3.1"
                                                  << "3.1";
}

void TestVersion::versionText() {
    QFETCH(bool, hasFixed);
    QFETCH(QString, fileVersion);
    QFETCH(QString, expected);
    // Starts from an empty VersionInfo. An empty fileVersion means the key is not inserted at all,
    // so "absent" is tested rather than "empty".
    VersionInfo info;
    if (hasFixed) {
        info.fixed = FixedVersion{2, 0, 3, 17};
    }
    if (!fileVersion.isEmpty()) {
        info.strings.insert(QStringLiteral("FileVersion"), fileVersion);
    }
    QCOMPARE(korvanel::version::versionText(info), expected);
}

// No GUI is needed, so a core application object suffices.
QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
