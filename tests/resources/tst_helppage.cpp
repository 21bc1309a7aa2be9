// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

// The help page shipped beside the executable: well formed, complete and with working
// in-page links.
class TestHelpPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Reads the whole page once before any test function runs. If the file cannot be opened, the
    // failure message is the path.
    void initTestCase();
    void wellFormedWithWorkingLinks();
    void mentions_data();
    void mentions();

private:
    // The page's decoded UTF-8 text, shared by every test function of this class.
    QString m_text;
};

void TestHelpPage::initTestCase() {
    // KORVANEL_HELP_PAGE is a path macro defined outside this file and used both as the file name
    // and as the failure message.
    QFile file(QStringLiteral(KORVANEL_HELP_PAGE));
    QVERIFY2(file.open(QIODevice::ReadOnly), KORVANEL_HELP_PAGE);
    m_text = QString::fromUtf8(file.readAll());
}

void TestHelpPage::wellFormedWithWorkingLinks() {
    // Parses the page as XML, so markup that is not well formed stops the reader with an error.
    // Along the way it collects every id and every in-page link target.
    QXmlStreamReader reader(m_text);
    QSet<QString> ids;
    QSet<QString> targets;
    QString language;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        // The language comes from the html element's lang attribute; a second html element would
        // overwrite it.
        if (reader.name() == QLatin1String("html")) {
            language = attributes.value(QLatin1String("lang")).toString();
        }
        if (attributes.hasAttribute(QLatin1String("id"))) {
            ids.insert(attributes.value(QLatin1String("id")).toString());
        }
        const QString href = attributes.value(QLatin1String("href")).toString();
        // Only hrefs beginning with '#' count as in-page links. The '#' is stripped so the target
        // compares directly with ids: "#settings" becomes "settings".
        if (href.startsWith(QLatin1Char('#'))) {
            targets.insert(href.mid(1));
        }
    }
    // If reading stopped early, the parser's line number and message are reported.
    QVERIFY2(!reader.hasError(),
             qPrintable(
                 QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString())));
    QCOMPARE(language, QStringLiteral("ru"));
    // The page must have at least one in-page link, and every target must name an id that exists
    // somewhere in the page.
    QVERIFY(!targets.isEmpty());
    for (const QString& target : targets) {
        QVERIFY2(ids.contains(target), qPrintable(target));
    }
}

// Each row is a text that must appear verbatim in the page. The rows cover the build version, each
// command-line word, the exit code, every settings caption, the demo calls, two file names and the
// licence line.
void TestHelpPage::mentions_data() {
    QTest::addColumn<QString>("text");
    // Adjacent string literals join the version macro into one literal at compile time, so the row
    // reads "Версия " followed by the version and a full stop.
    QTest::newRow("version") << QStringLiteral("Версия " KORVANEL_BUILD_VERSION ".");
    for (const char* word : {"on", "off", "toggle", "about", "simulate", "stopsignal", "help"}) {
        // Each command word becomes a code element, for example "on" gives "<code>korvanel
        // on</code>".
        QTest::newRow(word) << QStringLiteral("<code>korvanel %1</code>").arg(QLatin1String(word));
    }
    QTest::newRow("exit code 2") << QStringLiteral("<b>2</b>");
    // Every option of the settings dialog.
    for (const char* caption : {"Вести запись журнала",
                                "Перезаписывать журнал",
                                "Подробная запись событий",
                                "Действие по двойному щелчку по иконке",
                                "Загружать вместе с Windows",
                                "Сигнализирующее сообщение",
                                "Мигать иконкой в системном лотке",
                                "Издать звук",
                                "Запуск программ по событиям",
                                "Прекращать сигнализацию через",
                                "Сигнализировать после N звонков",
                                "Звук сигнализации",
                                "Освобождать ресурс при запуске программ",
                                "Способ выбора порта модема",
                                "Автовыбор из системных настроек",
                                "Автовыбор порта из набора",
                                "Использовать указанный порт",
                                "Строка инициализации",
                                "Таймаут чтения из порта",
                                "Определять номер звонящего",
                                "Брокер MQTT",
                                "Следить за",
                                "Определен номер",
                                "Монитор вызовов роутера",
                                "Свои номера",
                                "#96*5*"}) {
        // The captions are UTF-8 bytes in the source, so they are decoded explicitly before use as
        // the row's text.
        QTest::newRow(caption) << QString::fromUtf8(caption);
    }
    QTest::newRow("demo") << QStringLiteral("scripts/demo.sh");
    QTest::newRow("router demo") << QStringLiteral("scripts/demo.sh --router");
    QTest::newRow("log file") << QStringLiteral("korvanel.log");
    QTest::newRow("program list") << QStringLiteral("exec.lst");
    QTest::newRow("licence") << QStringLiteral("GNU General Public License версии 3 или");
}

void TestHelpPage::mentions() {
    QFETCH(QString, text);
    // A plain, case-sensitive substring search over the raw markup, so a caption split by a tag
    // would not be found.
    QVERIFY2(m_text.contains(text), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestHelpPage)
#include "tst_helppage.moc"
