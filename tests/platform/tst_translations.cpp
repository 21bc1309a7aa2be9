// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/translations.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

using namespace korvanel;

class TestTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void standardTextsFollowTheLocale_data();
    void standardTextsFollowTheLocale();
};

void TestTranslations::standardTextsFollowTheLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia)
                             << QStringLiteral("Отмена");
    // Without a catalogue of its own a locale speaks Russian, like the program's own texts.
    QTest::newRow("C") << QLocale::c() << QStringLiteral("Отмена");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                            << QStringLiteral("Abbrechen");
}

void TestTranslations::standardTextsFollowTheLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, cancel);
    for (QTranslator* installed : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    QVERIFY(platform::loadQtTranslations(locale));
    // The button text of the standard dialogs and message boxes.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
