// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/shapedbutton.h"
#include "dialogs/about.h"
#include "platform/modality.h"
#include "testservices.h"
#include "testsupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QTimer>

using namespace korvanel;
using dialogs::TAboutForm;

// Qt Test case for the about dialog: each private slot runs as one test, and each slot ending in
// _data supplies the rows for the test of the same name.
class TestAbout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ramp_data();
    void ramp();
    void paintedRampAndFrame();
    void textsFromTheProgramVersion();
    void textsWithoutTheVersionString_data();
    void textsWithoutTheVersionString();
    void linksTurnBlueUnderThePointer();
    void clickOpensTheLinkWithTheDesktop();
    void okAndEnterCloseEscDoesNot();
    void onlyOneAtATime();

private:
    // Shared by every test function, so its opened list keeps growing across them; the exact
    // comparison in clickOpensTheLinkWithTheDesktop holds only while no earlier test opens a link.
    test::RecordingDesktop m_desktop;
};

// Rows pair a column of a 400-pixel-wide box with its expected grey. The row names record the half
// steps: column 7 is 4.5 above the left edge's 75 and must round to 4 (79), while column 21 is
// 13.5 above and must round to 14 (89). A change in rounding shows up here.
void TestAbout::ramp_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QColor>("colour");
    auto grey = [](int g) { return QColor(g, g, g); };
    QTest::newRow("left edge") << 0 << grey(75);
    QTest::newRow("7: 4.5 rounds to 4") << 7 << grey(79);
    QTest::newRow("21: 13.5 rounds to 14") << 21 << grey(89);
    QTest::newRow("280: the end of the ramp") << 280 << grey(255);
    QTest::newRow("281: white") << 281 << grey(255);
    QTest::newRow("399: white") << 399 << grey(255);
}

void TestAbout::ramp() {
    QFETCH(int, column);
    QFETCH(QColor, colour);
    // With a 400-pixel box the ramp ends at column 280, so the rows at 281 and 399 fall into the
    // plain white part.
    QCOMPARE(dialogs::rampLength(400), 280);
    QCOMPARE(dialogs::rampColour(column, 400), colour);
}

// Grabs what the widget really paints and compares sampled columns with rampColour, so the
// painting and the helper cannot drift apart.
void TestAbout::paintedRampAndFrame() {
    TAboutForm form(m_desktop);
    QCOMPARE(form.PaintBox1->geometry(), QRect(7, 5, 400, 65));
    const QImage box = form.PaintBox1->grab().toImage();
    QCOMPARE(box.size(), QSize(400, 65));
    for (int column : {7, 21, 140, 280, 281, 350}) {
        QCOMPARE(box.pixelColor(column, 30), dialogs::rampColour(column, 400));
    }
    QCOMPARE(box.pixelColor(7, 30), QColor(79, 79, 79));
    QCOMPARE(box.pixelColor(21, 30), QColor(89, 89, 89));
    QCOMPARE(box.pixelColor(281, 30), QColor(Qt::white));
    // The sunken frame.
    QCOMPARE(box.pixelColor(100, 0), QColor(Qt::black));
    // The top row and left column are black, while the bottom row and right column are white: a
    // one-pixel sunken edge around the box.
    QCOMPARE(box.pixelColor(0, 30), QColor(Qt::black));
    QCOMPARE(box.pixelColor(100, 64), QColor(Qt::white));
    QCOMPARE(box.pixelColor(399, 30), QColor(Qt::white));
    QCOMPARE(box.pixelColor(100, 63), QColor(139, 139, 139));  // the ramp reaches the frame
}

// The fixed labels expect the built-in version data. The three link labels are compared with that
// same data, so they follow whatever values it carries.
void TestAbout::textsFromTheProgramVersion() {
    TAboutForm form(m_desktop);
    const version::VersionInfo info = version::programVersion();
    QCOMPARE(form.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(form.size(), QSize(414, 166));
    // Listed in task bars and switchers, as utility windows are not.
    QCOMPARE(form.windowType(), Qt::Window);
    QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(form.Label1->text(), QStringLiteral("Korvanel"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Quillmark © 2005-2026"));
    QCOMPARE(form.Label4->text(), QStringLiteral("Версия: 1.5.1.0"));
    QCOMPARE(form.Label5->text(), QStringLiteral("Обновление: 16.12.2026"));
    QCOMPARE(form.Label2->text(), QStringLiteral("WWW"));
    QCOMPARE(form.Label6->text(), QStringLiteral("E-Mail"));
    QCOMPARE(form.Label7->text(), QStringLiteral("ICQ"));
    QCOMPARE(form.WWWLabel->text(), info.value(QStringLiteral("HomePage")));
    QCOMPARE(form.EMailLabel->text(), info.value(QStringLiteral("E-Mail")));
    QCOMPARE(form.ICQLabel->text(), info.value(QStringLiteral("ICQ")));
    // The mail link carries its scheme, so a click can hand the text to the desktop unchanged.
    QVERIFY(form.EMailLabel->text().startsWith(QLatin1String("mailto:")));
    QCOMPARE(form.ShapedButton2->Caption(), QStringLiteral("OK"));
    QCOMPARE(form.ShapedButton2->geometry(), QRect(326, 134, 74, 25));
    QCOMPARE(form.ShapedButton2->Glyph().size(), QSize(36, 18));
    QCOMPARE(form.ShapedButton2->GlyphNum(), 2);
}

// With fixed numbers only, the version label joins the four numbers with dots. With no data at
// all, only the prefix is left.
void TestAbout::textsWithoutTheVersionString_data() {
    QTest::addColumn<bool>("hasFixed");
    QTest::addColumn<QString>("version");
    QTest::newRow("fixed numbers only") << true << "Версия: 2.0.3.17";
    QTest::newRow("no version data") << false << "Версия: ";
}

void TestAbout::textsWithoutTheVersionString() {
    QFETCH(bool, hasFixed);
    QFETCH(QString, version);
    version::VersionInfo info;
    if (hasFixed) {
        info.fixed = version::FixedVersion{2, 0, 3, 17};
    }
    // Passing info replaces programVersion, so the empty string table leaves every link label
    // empty.
    TAboutForm form(m_desktop, nullptr, info);
    QCOMPARE(form.Label4->text(), version);
    QCOMPARE(form.Label5->text(), QStringLiteral("Обновление: "));
    QVERIFY(form.WWWLabel->text().isEmpty());
    QVERIFY(form.EMailLabel->text().isEmpty());
    QVERIFY(form.ICQLabel->text().isEmpty());
}

void TestAbout::linksTurnBlueUnderThePointer() {
    TAboutForm form(m_desktop);
    // Each link is navy when idle and blue under the pointer, and it stays underlined in both
    // states, so colour alone marks the hover.
    for (dialogs::TLinkLabel* link : {form.WWWLabel, form.EMailLabel, form.ICQLabel}) {
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link->colour(), QColor(0, 0, 128));
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(link, &enter);
        QCOMPARE(link->colour(), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        QCOMPARE(link->colour(), QColor(0, 0, 128));
        QVERIFY(link->font().underline());
    }
}

void TestAbout::clickOpensTheLinkWithTheDesktop() {
    {
        TAboutForm form(m_desktop);
        QTest::mouseClick(form.WWWLabel, Qt::LeftButton);
        QTest::mouseClick(form.EMailLabel, Qt::LeftButton);
        QTest::mouseClick(form.ICQLabel, Qt::LeftButton);
        // Label2 is not a link, so the comparison below expects exactly the three link texts, in
        // click order.
        QTest::mouseClick(form.Label2, Qt::LeftButton);  // no link
        QCOMPARE(m_desktop.opened, (QStringList{form.WWWLabel->text(), form.EMailLabel->text(),
                                                form.ICQLabel->text()}));
    }

    // With the real desktop but without any handler, or without a text, a click does
    // nothing visible.
    platform::SystemDesktop desktop;
    version::VersionInfo info;
    info.strings.insert(QStringLiteral("HomePage"), QStringLiteral("nosuchscheme://x"));
    // Only HomePage is set, and its scheme has no handler, while EMailLabel stays empty. Nothing
    // is compared: the clicks only have to return.
    TAboutForm bare(desktop, nullptr, info);
    QTest::mouseClick(bare.WWWLabel, Qt::LeftButton);
    QTest::mouseClick(bare.EMailLabel, Qt::LeftButton);
}

void TestAbout::okAndEnterCloseEscDoesNot() {
    {
        TAboutForm form(m_desktop);
        // exec() blocks in its own event loop, so the click is queued with a zero timer and runs
        // inside that loop.
        QTimer::singleShot(0, &form,
                           [&] { QTest::mouseClick(form.ShapedButton2, Qt::LeftButton); });
        QCOMPARE(form.exec(), 1);
    }
    {
        TAboutForm form(m_desktop);
        bool openAfterEsc = false;
        QTimer::singleShot(0, &form, [&] {
            // Escape must leave the window open. The state is read between the two keys, and
            // Return then accepts with 1.
            QTest::keyClick(&form, Qt::Key_Escape);
            openAfterEsc = form.isVisible();
            QTest::keyClick(&form, Qt::Key_Return);
        });
        QCOMPARE(form.exec(), 1);
        QVERIFY(openAfterEsc);
    }
}

// showAboutForm runs the dialog modally and returns only after it closes, so the checks and the
// second request happen in a timer callback inside that run. AboutForm is the slot that
// showAboutForm fills while the dialog is open and clears afterwards.
void TestAbout::onlyOneAtATime() {
    QWidget owner;
    owner.show();
    QPointer<TAboutForm> AboutForm;
    QPointer<TAboutForm> seen;
    bool secondReturnedAtOnce = false;
    QTimer::singleShot(0, &owner, [&] {
        seen = AboutForm;
        QVERIFY(seen);
        QCOMPARE(seen->parentWidget(), &owner);
        QVERIFY(platform::blockedByModalRun(&owner));  // the window on screen waits for it
        // A second request while the window is open (as a remote "about" would make).
        dialogs::showAboutForm(&owner, AboutForm, m_desktop);
        // The second call must come back at once and leave the same window in the slot, rather
        // than open another.
        secondReturnedAtOnce = AboutForm == seen;
        // Clicking OK ends the outer modal run, so the first showAboutForm call returns.
        QTest::mouseClick(AboutForm->ShapedButton2, Qt::LeftButton);
    });
    dialogs::showAboutForm(&owner, AboutForm, m_desktop);
    QVERIFY(secondReturnedAtOnce);
    QVERIFY(!platform::blockedByModalRun(&owner));
    QVERIFY(AboutForm.isNull());
    QVERIFY(seen.isNull());  // freed once closed
    QCOMPARE(owner.findChildren<TAboutForm*>().size(), 0);
}

// Builds main() around a QApplication. The moc include is needed because Q_OBJECT is declared in
// this .cpp file.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
