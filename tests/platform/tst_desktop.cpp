// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using korvanel::platform::openWithDesktop;

namespace {

// Stands in for the desktop's handlers.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Called by QDesktopServices for each registered scheme; the list keeps the order in which
    // addresses arrived.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressesAndFilesReachTheirHandler();
};

void TestDesktop::addressesAndFilesReachTheirHandler() {
    QTemporaryDir dir;
    // The file name holds a colon, a blank and Cyrillic letters, so openWithDesktop must take it
    // as a local path and not read "name:" as a scheme.
    const QString page = dir.filePath(QStringLiteral("korvanel: справка.html"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    UrlCatcher catcher;
    for (const char* scheme : {"https", "mailto", "file"}) {
        // These handlers send every request for the three schemes to the catcher instead of the
        // real desktop.
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    QVERIFY(openWithDesktop(QStringLiteral("https://korvanel.example.org/")));
    QVERIFY(openWithDesktop(QStringLiteral("mailto:support@korvanel.example.org")));
    QVERIFY(openWithDesktop(page));  // a colon in a path is no scheme
    // Nothing to open: no handler is asked.
    QVERIFY(!openWithDesktop(QString()));
    // A missing file is refused as well, and the comparison below shows that it never reached a
    // handler.
    QVERIFY(!openWithDesktop(dir.filePath(QStringLiteral("missing.html"))));
    // Exactly three addresses, in call order, with the page turned into a file URL.
    QCOMPARE(catcher.opened,
             (QList<QUrl>{QUrl(QStringLiteral("https://korvanel.example.org/")),
                          QUrl(QStringLiteral("mailto:support@korvanel.example.org")),
                          QUrl::fromLocalFile(page)}));
    // Removes the handlers set above, which QDesktopServices would otherwise keep after the
    // catcher is gone.
    for (const char* scheme : {"https", "mailto", "file"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
