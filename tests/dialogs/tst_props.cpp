// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/shapedbutton.h"
#include "dialogs/exprops.h"
#include "dialogs/props.h"
#include "dialogs/radiogroup.h"
#include "dialogs/spinedit.h"
#include "platform/filedialogs.h"
#include "platform/messageboxes.h"
#include "platform/modality.h"
#include "platform/sound.h"
#include "recordinghost.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace korvanel;
using dialogs::TProperties;

namespace {

// COM1 to COM10 head the port list in every row of the port test, whatever ports the system
// reports.
const QStringList kComPorts = {
    QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
    QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
    QStringLiteral("COM9"), QStringLiteral("COM10")};

// Item texts in list order, so the port test compares both which ports are offered and their
// order.
QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

}  // namespace

// Each private slot is one QtTest case for the settings dialog; init gives each case a fresh
// recording host.
class TestProps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void layoutOfTheWindow();
    void showLoadsTheSettings();
    void showBringsStoredValuesIntoTheRanges();
    void portListOffersTheStoredPortAndTheSystemPorts_data();
    void portListOffersTheStoredPortAndTheSystemPorts();
    void acceptHandsBackEveryControlAndDoesNothingElse();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void typedValueAcceptedWithEnterIsTakenAsTyped();
    void typedValueLeftBeforeAcceptingIsClamped();
    void timeoutAndNonNumbers_data();
    void timeoutAndNonNumbers();
    void storedTimeoutIsShownWithinItsBound();
    void loggingOffDisablesItsControls();
    void routerInPlaceOfTheModem();
    void portChoiceIsHandedBack_data();
    void portChoiceIsHandedBack();
    void soundChoiceAndPreview();
    void fileChoiceStartsBesideTheCurrentFile_data();
    void fileChoiceStartsBesideTheCurrentFile();
    void previewOfABadSoundFilePlaysTheBuiltInSound_data();
    void previewOfABadSoundFilePlaysTheBuiltInSound();
    void defaultInitStringTakesEffectOnlyOnAccept();
    void logButtonRunsTheTrayCommandAndStaysOpen();
    void editorButtonOpensTheEditorOverTheDialog();
    void blockListOpensInTheEditor();

private:
    std::unique_ptr<TProperties> openDialog();
    void changeEveryControl(TProperties& dialog);

    QTemporaryDir m_dir;
    test::RecordingHost m_host;
    test::RecordingMessageBoxes* m_boxes = nullptr;
    test::RecordingOpenFileDialogs* m_files = nullptr;
};

// No list file is written here; the path is only set so the list editor, opened from this dialog,
// has a file to read.
void TestProps::init() {
    m_host = test::RecordingHost();
    m_host.taskFileName = m_dir.filePath(QStringLiteral("exec.lst"));
    m_boxes = &m_host.fakes->boxes;
    m_files = &m_host.fakes->fileDialogs;
}

std::unique_ptr<TProperties> TestProps::openDialog() {
    auto dialog = std::make_unique<TProperties>(m_host);
    // show() returns at once, unlike a modal run, so the cases drive the open dialog and then read
    // result() and values().
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    if (!QTest::qWaitForWindowActive(dialog.get(), 30000)) {
        qWarning("the dialog did not become active");
    }
    return dialog;
}

// Sets every control to a value other than its default. Several texts carry extra blanks to check
// that accepting trims them. For example " 5551234,  5559876 " comes back as "5551234, 5559876",
// and "ua" comes back as "UA".
void TestProps::changeEveryControl(TProperties& d) {
    d.SpinEdit1->setValue(25);
    d.ResponseSpin->setValue(3);
    d.CheckBox1->setChecked(false);
    d.CheckBox2->setChecked(false);
    d.Log->setChecked(true);
    d.RewriteLog->setChecked(true);
    d.Verbous->setChecked(true);
    d.freeRes->setChecked(true);
    d.TimeOutSpin->setText(QStringLiteral("350"));
    // Button 2 of the device choice is the named-port mode, the only mode in which DeviceList is
    // enabled, so the port typed next counts.
    d.DeviceSelType->button(2)->click();
    d.DeviceList->setCurrentText(QStringLiteral("ttyUSB0"));
    d.DblClkAction->button(2)->click();
    d.SgnMsg->setChecked(false);
    d.InitEdit->setText(QStringLiteral("ATZ"));
    d.RSound->setText(QStringLiteral("/home/u/Звуки/звонок 1.wav"));
    d.LoadWin->setChecked(true);
    d.CallerID->setChecked(true);
    d.ContactsFile->setText(QStringLiteral(" /home/u/Контакты/все.vcf "));
    d.RegionEdit->setText(QStringLiteral("ua"));
    d.MqttHost->setText(QStringLiteral(" broker.local "));
    d.MqttPort->setText(QStringLiteral("8883"));
    d.MqttUser->setText(QStringLiteral("дом"));
    d.MqttPassword->setText(QStringLiteral("s3cret"));
    d.MqttTLS->setChecked(true);
    d.MqttCAFile->setText(QStringLiteral("/etc/ssl/house-ca.crt"));
    d.MqttTopic->setText(QStringLiteral("korvanel/hall"));
    d.MqttFollow->setText(QStringLiteral("korvanel/kitchen"));
    d.RouterHost->setEditText(QStringLiteral(" fritz.box "));
    d.RouterPort->setText(QStringLiteral("1013"));
    d.RouterNumbers->setText(QStringLiteral(" 5551234,  5559876 "));
    d.RouterMachines->setText(QStringLiteral(" 40-44,  50 "));
    d.BlockedFile->setText(QStringLiteral(" спам.txt "));
    d.BlockWithheld->setChecked(true);
    d.HangUpBlocked->setChecked(true);
}

void TestProps::layoutOfTheWindow() {
    const auto d = openDialog();
    QCOMPARE(d->windowTitle(), QStringLiteral("Настройки"));
    // Taller than the original form, for the caller-ID box, the phone book and the router.
    QCOMPARE(d->size(), QSize(400, 424));
    // Equal minimum and maximum sizes make the window fixed in size.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(d->windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(d->isModal());
    // Listed in task bars and switchers, as utility windows are not.
    QCOMPARE(d->windowType(), Qt::Window);

    QCOMPARE(d->PageControl1->count(), 4);
    QCOMPARE(d->PageControl1->tabText(0), QStringLiteral("Основное"));
    QCOMPARE(d->PageControl1->tabText(1), QStringLiteral("Сигнализация"));
    QCOMPARE(d->PageControl1->tabText(2), QStringLiteral("Модем"));
    QCOMPARE(d->PageControl1->tabText(3), QStringLiteral("Сеть"));
    QCOMPARE(d->MqttPassword->echoMode(), QLineEdit::Password);
    // The dialog opens on TabSheet2 in the outer tabs and TabSheet4 in the inner ones; several
    // cases switch pages before typing so the target field can take focus.
    QCOMPARE(d->PageControl1->currentWidget(), d->TabSheet2);
    QCOMPARE(d->PageControl1->geometry(), QRect(0, 0, 279, 424));
    QCOMPARE(d->PageControl2->tabPosition(), QTabWidget::South);
    QCOMPARE(d->PageControl2->tabText(0), QStringLiteral("Сигнализаторы"));
    QCOMPARE(d->PageControl2->tabText(1), QStringLiteral("Дополнительно"));
    QCOMPARE(d->PageControl2->currentWidget(), d->TabSheet4);

    // Designed position and size of each control. The position and height must match exactly; the
    // width may differ only as allowed below.
    const QList<std::pair<QWidget*, QRect>> placed = {
        {d->Bevel1, {285, 344, 110, 74}},       {d->Button1, {296, 352, 88, 28}},
        {d->Button2, {296, 384, 88, 28}},       {d->CallerID, {6, 227, 220, 17}},
        {d->ContactsFile, {70, 251, 162, 21}},  {d->ContactsButton, {238, 250, 26, 23}},
        {d->RegionEdit, {110, 278, 36, 21}},    {d->Log, {7, 10, 140, 17}},
        {d->RewriteLog, {7, 33, 150, 17}},      {d->Verbous, {7, 57, 163, 17}},
        {d->Button5, {8, 81, 132, 27}},         {d->DblClkAction, {5, 115, 237, 76}},
        {d->LoadWin, {6, 202, 173, 17}},        {d->SgnMsg, {6, 5, 176, 15}},
        {d->CheckBox1, {6, 27, 205, 15}},       {d->CheckBox2, {6, 48, 86, 15}},
        {d->ExecListBtn, {40, 76, 182, 27}},    {d->SpinEdit1, {4, 23, 55, 22}},
        {d->ResponseSpin, {4, 72, 55, 22}},     {d->RSound, {4, 119, 181, 21}},
        {d->ShapedButton1, {191, 118, 30, 24}}, {d->ShapedButton5, {227, 118, 30, 24}},
        {d->freeRes, {4, 154, 248, 15}},        {d->DeviceSelType, {3, 4, 263, 84}},
        {d->DeviceList, {194, 62, 62, 21}},     {d->GroupBox3, {3, 92, 263, 47}},
        {d->InitEdit, {9, 18, 150, 21}},        {d->ShapedButton2, {166, 17, 88, 23}},
        {d->GroupBox4, {3, 145, 263, 76}},      {d->TimeOutSpin, {9, 19, 80, 22}},
        {d->GroupBox5, {3, 304, 263, 92}},      {d->Label6, {7, 45, 233, 26}},
    };
    for (const auto& [widget, rect] : placed) {
        QVERIFY2(widget->pos() == rect.topLeft() && widget->height() == rect.height(),
                 qPrintable(widget->objectName()));
        // A caption wider than the designed width in this font widens its box, no more.
        const bool fits =
            widget->width() == rect.width() ||
            (qobject_cast<QCheckBox*>(widget) && widget->width() == widget->sizeHint().width() &&
             widget->width() > rect.width());
        // The failing control's object name is printed, so a mismatch shows which control is
        // misplaced.
        QVERIFY2(fits, qPrintable(widget->objectName()));
    }
    QCOMPARE(d->Image1->pos(), QPoint(298, 9));
    QCOMPARE(d->Label5->pos(), QPoint(4, 5));
    QCOMPARE(d->Label2->text(), QStringLiteral("мс"));

    QCOMPARE(d->Button1->Caption(), QStringLiteral("Принять"));
    QCOMPARE(d->Button1->ModalResult(), 1);
    QCOMPARE(d->Button1->GlyphNum(), 2);
    QCOMPARE(d->Button1->Spacing(), 6);
    QCOMPARE(d->Button1->Rounding(), 1799);
    QCOMPARE(d->Button1->Color_Off(), 13160660);
    QCOMPARE(d->Button2->Caption(), QStringLiteral("Отмена"));
    QCOMPARE(d->Button2->ModalResult(), 2);
    QCOMPARE(d->Button2->FontColor(), 0x000080);
    QCOMPARE(d->Button2->Color_HotTrack(), 0x0000FF);
    QCOMPARE(d->Button5->Rounding(), 1285);
    QCOMPARE(d->Button5->DownLevel(), 2);
    QVERIFY(!d->Button5->HotTrack());
    QCOMPARE(d->ShapedButton1->toolTip(), QStringLiteral("Выбор звука сигнализации"));
    QCOMPARE(d->ShapedButton5->toolTip(), QStringLiteral("Прослушать звук"));
    QCOMPARE(d->ShapedButton2->Caption(), QStringLiteral("По умолчанию"));
    QVERIFY(!d->ShapedButton2->Transparent());
}

void TestProps::showLoadsTheSettings() {
    // A reference into the host's values: everything set here is what the dialog reads when it is
    // shown.
    settings::Settings& s = m_host.values.settings;
    s.Logging = true;
    s.VerboseLog = true;
    s.DblClickAction = 2;
    s.ReadTimeout = 150;
    s.CloseAfter = 15;
    s.RespondAfter = 2;
    // FlashIcon false and BeepSignal true are shown as CheckBox1 unchecked and CheckBox2 checked,
    // and PopupDialog false as SgnMsg unchecked.
    s.FlashIcon = false;
    s.BeepSignal = true;
    s.FreePort = true;
    s.PopupDialog = false;
    s.RingSound = QStringLiteral("/snd/ring.wav");
    s.InitString = QStringLiteral("ATZ \"x\"");
    s.DetectType = 1;
    m_host.values.logRewrite = true;
    m_host.values.autostart = true;
    const auto d = openDialog();
    QCOMPARE(d->SpinEdit1->text(), QStringLiteral("15"));
    QCOMPARE(d->ResponseSpin->text(), QStringLiteral("2"));
    QVERIFY(!d->CheckBox1->isChecked());
    QVERIFY(d->CheckBox2->isChecked());
    QVERIFY(d->Log->isChecked());
    QVERIFY(d->freeRes->isChecked());
    QCOMPARE(d->TimeOutSpin->text(), QStringLiteral("150"));
    // DetectType 1 selects the second mode, and DeviceList stays disabled because only mode 2
    // enables it.
    QCOMPARE(d->DeviceSelType->ItemIndex(), 1);
    QVERIFY(!d->DeviceList->isEnabled());
    QVERIFY(d->Verbous->isChecked());
    QCOMPARE(d->DblClkAction->ItemIndex(), 2);
    QVERIFY(!d->SgnMsg->isChecked());
    QCOMPARE(d->InitEdit->text(), QStringLiteral("ATZ \"x\""));
    QCOMPARE(d->RSound->text(), QStringLiteral("/snd/ring.wav"));
    QVERIFY(d->RewriteLog->isChecked());
    QVERIFY(d->RewriteLog->isEnabled() && d->Verbous->isEnabled() && d->Button5->isEnabled());
    QVERIFY(d->LoadWin->isChecked());
    // Showing the dialog only reads the settings; it asks the host for nothing.
    QVERIFY(m_host.calls.isEmpty());
}

void TestProps::showBringsStoredValuesIntoTheRanges() {
    settings::Settings& s = m_host.values.settings;
    // Stored values outside the controls' ranges are brought into them: CloseAfter 100 → 60,
    // RespondAfter 9 → 6, DetectType 7 → 2, and DblClickAction −3 → −1, which is no choice.
    // ReadTimeout −40 is shown as stored.
    s.CloseAfter = 100;
    s.RespondAfter = 9;
    s.ReadTimeout = -40;
    s.DetectType = 7;
    s.DblClickAction = -3;
    const auto d = openDialog();
    QCOMPARE(d->SpinEdit1->text(), QStringLiteral("60"));
    QCOMPARE(d->ResponseSpin->text(), QStringLiteral("6"));
    QCOMPARE(d->TimeOutSpin->text(), QStringLiteral("-40"));
    QCOMPARE(d->DeviceSelType->ItemIndex(), 2);
    QVERIFY(d->DeviceList->isEnabled());
    QCOMPARE(d->DblClkAction->ItemIndex(), -1);
    // Click() accepts without a mouse event; the values handed back are the adjusted ones, not the
    // stored ones.
    d->Button1->Click();
    QCOMPARE(d->values().settings.CloseAfter, 60);
    QCOMPARE(d->values().settings.RespondAfter, 6);
    QCOMPARE(d->values().settings.ReadTimeout, -40);
    QCOMPARE(d->values().settings.DblClickAction, -1);
}

void TestProps::portListOffersTheStoredPortAndTheSystemPorts_data() {
    QTest::addColumn<QStringList>("systemPorts");
    QTest::addColumn<QStringList>("portsById");
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    const QString byId =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // The stored "com3" matches "COM3" ignoring case, so the fixed entry is selected and no second
    // entry is added.
    QTest::newRow("no system ports, case-insensitive match")
        << QStringList() << QStringList() << QStringLiteral("com3") << kComPorts
        << QStringLiteral("COM3");
    QTest::newRow("USB modem stored")
        << QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")} << QStringList()
        << QStringLiteral("ttyUSB0")
        << kComPorts + QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")}
        << QStringLiteral("ttyUSB0");
    // "com2" matches COM2 ignoring case, so it is not offered a second time, while ttyACM0 is
    // added after the fixed list.
    QTest::newRow("a name offered once")
        << QStringList{QStringLiteral("com2"), QStringLiteral("ttyACM0")} << QStringList()
        << QStringLiteral("COM1") << kComPorts + QStringList{QStringLiteral("ttyACM0")}
        << QStringLiteral("COM1");
    // The names under by-id are offered after the system ports.
    QTest::newRow("stable names offered")
        << QStringList{QStringLiteral("ttyUSB0")} << QStringList{byId} << QStringLiteral("COM2")
        << kComPorts + QStringList{QStringLiteral("ttyUSB0"), byId} << QStringLiteral("COM2");
    // A stored path that neither list contains is still added and selected, so accepting keeps it.
    QTest::newRow("stored path of an absent device is kept")
        << QStringList() << QStringList() << byId << kComPorts + QStringList{byId} << byId;
    QTest::newRow("stored pseudo-terminal is kept")
        << QStringList{QStringLiteral("ttyS0")} << QStringList() << QStringLiteral("/dev/pts/4")
        << kComPorts + QStringList{QStringLiteral("ttyS0"), QStringLiteral("/dev/pts/4")}
        << QStringLiteral("/dev/pts/4");
    QTest::newRow("nothing stored")
        << QStringList() << QStringList() << QString() << kComPorts << QString();
}

void TestProps::portListOffersTheStoredPortAndTheSystemPorts() {
    QFETCH(QStringList, systemPorts);
    QFETCH(QStringList, portsById);
    QFETCH(QString, storedPort);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    m_host.systemPorts = systemPorts;
    m_host.portsById = portsById;
    m_host.values.port = storedPort;
    // Mode 2 enables the port list, so what is shown is also what the user could change.
    m_host.values.settings.DetectType = 2;
    const auto d = openDialog();
    QCOMPARE(itemsOf(d->DeviceList), items);
    QCOMPARE(d->DeviceList->currentIndex() < 0 ? QString() : d->DeviceList->currentText(),
             selected);
    QVERIFY(d->DeviceList->isEnabled());
    // Accepting without touching the list keeps the port as it is.
    d->Button1->Click();
    // Accepting without touching the list hands back the selected text, or an empty string when
    // nothing is selected.
    QCOMPARE(d->values().port, selected);
    QCOMPARE(d->values().settings.DetectType, 2);
}

void TestProps::acceptHandsBackEveryControlAndDoesNothingElse() {
    m_host.systemPorts = {QStringLiteral("ttyUSB0")};
    const auto d = openDialog();
    changeEveryControl(*d);
    // A real mouse click on Accept, so the dialog closes through its own button handling, as a
    // user's click does.
    QTest::mouseClick(d->Button1, Qt::LeftButton);

    QCOMPARE(d->result(), 1);
    QVERIFY(!d->isVisible());
    dialogs::PropsValues expected;
    settings::Settings& s = expected.settings;
    s.CloseAfter = 25;
    s.RespondAfter = 3;
    s.FlashIcon = false;
    s.BeepSignal = false;
    s.Logging = true;
    s.FreePort = true;
    s.ReadTimeout = 350;
    s.DetectType = 2;
    s.DblClickAction = 2;
    s.VerboseLog = true;
    s.PopupDialog = false;
    s.InitString = QStringLiteral("ATZ");
    s.RingSound = QStringLiteral("/home/u/Звуки/звонок 1.wav");
    s.CallerID = true;
    s.Contacts = QStringLiteral("/home/u/Контакты/все.vcf");
    s.Region = QStringLiteral("UA");
    s.MqttHost = QStringLiteral("broker.local");
    s.MqttPort = 8883;
    s.MqttUser = QStringLiteral("дом");
    s.MqttPassword = QStringLiteral("s3cret");
    s.MqttTLS = true;
    s.MqttCAFile = QStringLiteral("/etc/ssl/house-ca.crt");
    s.MqttTopic = QStringLiteral("korvanel/hall");
    s.MqttFollow = QStringLiteral("korvanel/kitchen");
    s.RouterHost = QStringLiteral("fritz.box");
    s.RouterPort = 1013;
    s.RouterNumbers = QStringLiteral("5551234, 5559876");
    s.RouterMachines = QStringLiteral("40-44, 50");
    s.Blocked = QStringLiteral("спам.txt");
    s.BlockWithheld = true;
    s.HangUpBlocked = true;
    expected.logRewrite = true;
    expected.autostart = true;
    // ttyUSB0 comes back as the port because it was both offered from the system ports and typed
    // into the named-port field.
    expected.port = QStringLiteral("ttyUSB0");
    QVERIFY(d->values() == expected);
    // The main window applies them; the dialog itself changes nothing.
    QVERIFY(m_host.calls.isEmpty());
    // Accepting shows no message box either.
    QVERIFY(m_boxes->shown.empty());
}

void TestProps::cancelChangesNothing_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Отмена") << false;
    QTest::newRow("Esc") << true;
}

void TestProps::cancelChangesNothing() {
    QFETCH(bool, byEscape);
    // A stored init string other than the default, so the Default button below makes a visible
    // change.
    m_host.values.settings.InitString = QStringLiteral("ATX");
    const dialogs::PropsValues before = m_host.values;

    const auto d = openDialog();
    changeEveryControl(*d);
    d->Log->setChecked(false);
    d->ShapedButton2->Click();
    // The Default button fills in the field at once; the cancel below must still discard it
    // together with every other change.
    QCOMPARE(d->InitEdit->text(), QStringLiteral("AT &F E0"));
    if (byEscape) {
        QTest::keyClick(d->InitEdit, Qt::Key_Escape);
    } else {
        QTest::mouseClick(d->Button2, Qt::LeftButton);
    }
    // Whether closed by Escape or by the Cancel button, the result is 2, and values() still holds
    // the values as shown.
    QCOMPARE(d->result(), 2);
    QVERIFY(!d->isVisible());
    QVERIFY(m_host.calls.isEmpty());
    QVERIFY(d->values() == before);
}

void TestProps::typedValueAcceptedWithEnterIsTakenAsTyped() {
    const auto d = openDialog();
    // Switches to the page holding SpinEdit1 so the field can take focus; a hidden page's widget
    // would not.
    d->PageControl1->setCurrentWidget(d->TabSheet1);
    d->PageControl2->setCurrentWidget(d->TabSheet6);
    d->SpinEdit1->setFocus();
    QTRY_VERIFY(d->SpinEdit1->hasFocus());
    d->SpinEdit1->selectAll();
    QTest::keyClicks(d->SpinEdit1, QStringLiteral("99"));
    // Enter accepts while the field still has focus, before the range is applied on leaving it, so
    // 99 is handed back although it is above 60.
    QTest::keyClick(d->SpinEdit1, Qt::Key_Return);
    QCOMPARE(d->result(), 1);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->values().settings.CloseAfter, 99);
}

void TestProps::typedValueLeftBeforeAcceptingIsClamped() {
    const auto d = openDialog();
    d->PageControl1->setCurrentWidget(d->TabSheet1);
    d->PageControl2->setCurrentWidget(d->TabSheet6);
    d->SpinEdit1->setFocus();
    QTRY_VERIFY(d->SpinEdit1->hasFocus());
    d->SpinEdit1->selectAll();
    QTest::keyClicks(d->SpinEdit1, QStringLiteral("99"));
    // Moving focus away applies the range, so the typed 99 becomes 60 before Accept is clicked.
    d->ResponseSpin->setFocus();
    QTRY_VERIFY(d->ResponseSpin->hasFocus());
    QTest::mouseClick(d->Button1, Qt::LeftButton);
    QCOMPARE(d->values().settings.CloseAfter, 60);
}

void TestProps::timeoutAndNonNumbers_data() {
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("rings");
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<int>("respondAfter");
    // The time-out has an upper bound of 10000 but keeps a negative value. Texts that are not
    // numbers, or empty, give 0. Values put in with setText are not brought into range, so 42
    // rings come back as 42.
    QTest::newRow("negative time-out") << QStringLiteral("-5") << QStringLiteral("4") << -5 << 4;
    QTest::newRow("time-out beyond the bound")
        << QStringLiteral("100000") << QStringLiteral("6") << 10000 << 6;
    QTest::newRow("time-out at the bound")
        << QStringLiteral("10000") << QStringLiteral("6") << 10000 << 6;
    QTest::newRow("words") << QStringLiteral("abc") << QStringLiteral("два") << 0 << 0;
    QTest::newRow("empty") << QString() << QString() << 0 << 0;
    QTest::newRow("typed beyond the range")
        << QStringLiteral("7") << QStringLiteral("42") << 7 << 42;
}

void TestProps::timeoutAndNonNumbers() {
    QFETCH(QString, timeout);
    QFETCH(QString, rings);
    QFETCH(int, readTimeout);
    QFETCH(int, respondAfter);
    const auto d = openDialog();
    d->TimeOutSpin->setText(timeout);
    d->ResponseSpin->setText(rings);
    // An emptied init string comes back empty; the default is not put in its place.
    d->InitEdit->clear();
    d->Button1->Click();
    QCOMPARE(d->values().settings.ReadTimeout, readTimeout);
    QCOMPARE(d->values().settings.RespondAfter, respondAfter);
    QCOMPARE(d->values().settings.InitString, QString());
}

void TestProps::storedTimeoutIsShownWithinItsBound() {
    // The stored 25000 is above the 10000 bound, so it is shown as 10000.
    m_host.values.settings.ReadTimeout = 25000;
    auto d = openDialog();
    QCOMPARE(d->TimeOutSpin->text(), QStringLiteral("10000"));
    // The arrows and leaving the field keep the bound too.
    d->TimeOutSpin->stepBy(5);
    // Stepping up from the bound stays at 10000.
    QCOMPARE(d->TimeOutSpin->text(), QStringLiteral("10000"));
    d->PageControl1->setCurrentWidget(d->TabSheet3);
    d->TimeOutSpin->setFocus();
    QTRY_VERIFY(d->TimeOutSpin->hasFocus());
    d->TimeOutSpin->setText(QStringLiteral("12345"));
    d->InitEdit->setFocus();
    QTRY_VERIFY(d->InitEdit->hasFocus());
    // The typed 12345 is brought back to 10000 when focus leaves the field.
    QCOMPARE(d->TimeOutSpin->text(), QStringLiteral("10000"));
    d->Button1->Click();
    QCOMPARE(d->values().settings.ReadTimeout, 10000);
}

void TestProps::loggingOffDisablesItsControls() {
    m_host.values.settings.Logging = true;
    m_host.values.settings.VerboseLog = true;
    m_host.values.logRewrite = true;
    const auto d = openDialog();
    // Unchecking Log also unchecks and disables the two boxes that depend on it and disables
    // Button5, so accepting hands back all three as off.
    QTest::mouseClick(d->Log, Qt::LeftButton);
    QVERIFY(!d->Log->isChecked());
    QVERIFY(!d->RewriteLog->isEnabled() && !d->RewriteLog->isChecked());
    QVERIFY(!d->Verbous->isEnabled() && !d->Verbous->isChecked());
    QVERIFY(!d->Button5->isEnabled());
    d->Button1->Click();
    QVERIFY(!d->values().settings.Logging);
    QVERIFY(!d->values().settings.VerboseLog);
    QVERIFY(!d->values().logRewrite);

    // Shown with logging off: the dependent boxes come up unchecked and disabled.
    m_host.values = d->values();
    // Only logRewrite is switched back on. With Logging off it must still be shown unchecked and
    // disabled.
    m_host.values.logRewrite = true;
    const auto again = openDialog();
    QVERIFY(!again->Log->isChecked());
    QVERIFY(!again->RewriteLog->isChecked() && !again->RewriteLog->isEnabled());
}

void TestProps::routerInPlaceOfTheModem() {
    settings::Settings& s = m_host.values.settings;
    s.DetectType = 2;
    s.RouterHost = QStringLiteral("192.168.178.1");
    // A named router: the modem's controls, listed below, are disabled while it is set.
    s.RouterPort = 1012;
    s.RouterNumbers = QStringLiteral("5551234");
    s.RouterMachines = QStringLiteral("40-44");
    const auto d = openDialog();
    QCOMPARE(d->RouterHost->currentText(), QStringLiteral("192.168.178.1"));
    QCOMPARE(d->RouterPort->text(), QStringLiteral("1012"));
    QCOMPARE(d->RouterNumbers->text(), QStringLiteral("5551234"));
    QCOMPARE(d->RouterMachines->text(), QStringLiteral("40-44"));
    // The router port accepts only 1 to 65535.
    QCOMPARE(d->RouterPort->MinValue(), 1);
    QCOMPARE(d->RouterPort->MaxValue(), 65535);
    // The modem's controls do not count while a router is named.
    const QList<QWidget*> modem = {d->DeviceSelType, d->DeviceList, d->GroupBox3, d->GroupBox4,
                                   d->CallerID};
    // Each disabled control is named if the check fails.
    for (QWidget* control : modem) {
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }
    // The field offers the name most home routers answer to.
    QCOMPARE(d->RouterHost->itemText(0), QStringLiteral("fritz.box"));
    // Switches to the page holding the router field so the Delete key reaches its line edit.
    d->PageControl1->setCurrentWidget(d->TabSheet3);
    d->RouterHost->lineEdit()->selectAll();
    QTest::keyClick(d->RouterHost->lineEdit(), Qt::Key_Delete);
    // With the host field emptied, every modem control is enabled again.
    for (QWidget* control : modem) {
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    }
    // Choosing the offered name counts as naming a router just as typing one does, so GroupBox3 is
    // disabled again.
    d->RouterHost->setCurrentIndex(0);
    QCOMPARE(d->RouterHost->currentText(), QStringLiteral("fritz.box"));
    QVERIFY(!d->GroupBox3->isEnabled());
    d->Button1->Click();
    QCOMPARE(d->values().settings.RouterHost, QStringLiteral("fritz.box"));
    // The modem's settings are kept for when the router goes.
    QCOMPARE(d->values().settings.DetectType, 2);

    // Blanks alone name no router.
    s.RouterHost = QString();
    // The host field is now empty, so this dialog opens with the modem controls enabled.
    const auto again = openDialog();
    QVERIFY(again->GroupBox3->isEnabled() && again->DeviceList->isEnabled());
    // Blanks only leave the modem controls enabled, and the host comes back as an empty string.
    again->RouterHost->setEditText(QStringLiteral("   "));
    QVERIFY(again->GroupBox3->isEnabled());
    again->Button1->Click();
    QCOMPARE(again->values().settings.RouterHost, QString());
}

void TestProps::portChoiceIsHandedBack_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("portItem");
    QTest::addColumn<QString>("port");
    // In named-port mode with nothing selected the port comes back empty. In the other modes the
    // list is disabled, but the item selected in code is still handed back.
    QTest::newRow("named port, none selected") << 2 << -1 << QString();
    QTest::newRow("named port, COM4") << 2 << 3 << QStringLiteral("COM4");
    QTest::newRow("set of ports") << 1 << 3 << QStringLiteral("COM4");
    QTest::newRow("system list") << 0 << 3 << QStringLiteral("COM4");
}

void TestProps::portChoiceIsHandedBack() {
    QFETCH(int, choice);
    QFETCH(int, portItem);
    QFETCH(QString, port);
    // A port the lists do not hold, so it is added to the list and selected when the dialog is
    // shown.
    m_host.values.port = QStringLiteral("/dev/pts/9");
    const auto d = openDialog();
    QCOMPARE(d->DeviceList->currentText(), QStringLiteral("/dev/pts/9"));
    d->PageControl1->setCurrentWidget(d->TabSheet3);
    // Clicks six pixels in from the left, on the radio indicator rather than its caption.
    QTest::mouseClick(d->DeviceSelType->button(choice), Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, d->DeviceSelType->button(choice)->height() / 2));
    QCOMPARE(d->DeviceSelType->ItemIndex(), choice);
    QCOMPARE(d->DeviceList->isEnabled(), choice == 2);
    d->DeviceList->setCurrentIndex(portItem);
    d->Button1->Click();
    QCOMPARE(d->values().settings.DetectType, choice);
    QCOMPARE(d->values().port, port);
}

void TestProps::soundChoiceAndPreview() {
    m_host.values.settings.RingSound = QStringLiteral("/old/ring.wav");
    const auto d = openDialog();
    // The next file request is answered with a name holding a space and non-ASCII letters.
    m_files->answers = {m_dir.filePath(QStringLiteral("Мой звонок.wav"))};
    d->ShapedButton1->Click();
    QCOMPARE(m_files->requests.size(), size_t(1));
    QCOMPARE(m_files->requests.front().filter, QStringLiteral("Microsoft Wave файлы (*.wav)"));
    // The request is owned by the settings dialog, so the file dialog opens over it.
    QCOMPARE(m_files->requests.front().owner, d.get());
    QCOMPARE(d->RSound->text(), m_dir.filePath(QStringLiteral("Мой звонок.wav")));
    // No answer is queued now, so this request counts as cancelled and the field keeps the first
    // choice.
    d->ShapedButton1->Click();  // cancelled
    QCOMPARE(d->RSound->text(), m_dir.filePath(QStringLiteral("Мой звонок.wav")));

    // Preview passes the field's current text, with flags 1, to the host each time: the chosen
    // file, an empty string, and a path to no file. The dialog stays open, and the stored sound
    // changes only on accept.
    d->ShapedButton5->Click();
    d->RSound->clear();
    d->ShapedButton5->Click();
    d->RSound->setText(QStringLiteral("/no/such/file.wav"));
    d->ShapedButton5->Click();
    QCOMPARE(m_host.calls, (QStringList{QStringLiteral("PlaySignal(%1,1)")
                                            .arg(m_dir.filePath(QStringLiteral("Мой звонок.wav"))),
                                        QStringLiteral("PlaySignal(,1)"),
                                        QStringLiteral("PlaySignal(/no/such/file.wav,1)")}));
    QVERIFY(d->isVisible());
    QCOMPARE(d->values().settings.RingSound, QStringLiteral("/old/ring.wav"));
}

namespace {

// A host that plays through the program's real sound player.
class SoundingHost : public test::RecordingHost {
public:
    // Sends the sound to the program's SignalSound instead of recording the call, so a case can
    // read which source was played and whether it loops.
    void PlaySignal(const QString& fileName, quint32 flags) override {
        sound.PlaySignal(fileName, flags);
    }
    // Public so that a case can read source() and isLooping() and stop the sound at the end.
    platform::SignalSound sound;
};

}  // namespace

void TestProps::fileChoiceStartsBesideTheCurrentFile_data() {
    QTest::addColumn<bool>("contacts");
    QTest::addColumn<QStringList>("patterns");
    // Each row names the patterns the filter must contain for that field.
    QTest::newRow("certificate") << false << QStringList{"*.crt", "*.pem"};
    QTest::newRow("contacts") << true << QStringList{"*.vcf", "*.csv"};
}

void TestProps::fileChoiceStartsBesideTheCurrentFile() {
    QFETCH(bool, contacts);
    QFETCH(QStringList, patterns);
    // A pointer to the Settings field this row covers, so one body serves both the CA certificate
    // and the contacts file.
    QString settings::Settings::*member =
        contacts ? &settings::Settings::Contacts : &settings::Settings::MqttCAFile;
    m_host.values.settings.*member = m_dir.filePath(QStringLiteral("old/file"));
    m_host.values.settings.Region = QStringLiteral("DE");
    const auto d = openDialog();
    QLineEdit* field = contacts ? d->ContactsFile : d->MqttCAFile;
    QPushButton* button = contacts ? d->ContactsButton : d->MqttCAFileButton;
    QCOMPARE(field->text(), m_host.values.settings.*member);
    QCOMPARE(d->RegionEdit->text(), QStringLiteral("DE"));
    const QString chosen = m_dir.filePath(QStringLiteral("Мой файл"));
    m_files->answers = {chosen};
    button->click();
    QCOMPARE(m_files->requests.size(), size_t(1));
    const platform::OpenFileRequest& request = m_files->requests.front();
    QCOMPARE(request.owner, d.get());
    QCOMPARE(request.caption, QStringLiteral("Открыть"));
    // The file dialog opens in the folder of the current file: ".../old/file" gives ".../old".
    QCOMPARE(request.folder, m_dir.filePath(QStringLiteral("old")));
    for (const QString& pattern : patterns) {
        QVERIFY2(request.filter.contains(pattern), qPrintable(request.filter));
    }
    QCOMPARE(field->text(), chosen);
    // No answer is queued for the second click, so it counts as cancelled.
    button->click();  // cancelled: the choice stays
    QCOMPARE(field->text(), chosen);
    d->Button1->Click();
    QCOMPARE(d->values().settings.*member, chosen);
}

void TestProps::previewOfABadSoundFilePlaysTheBuiltInSound_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("builtIn");
    // The first three rows must fall back to the built-in ring sound: an empty field, a missing
    // file, and text saved under a .wav name. Only a real wave file is played from its own path.
    QTest::newRow("empty field") << QString() << QByteArray() << true;
    QTest::newRow("missing file") << QStringLiteral("нет такого.wav") << QByteArray() << true;
    QTest::newRow("text named .wav")
        << QStringLiteral("text.wav") << QByteArray("RING\r\n") << true;
    QTest::newRow("a wave file") << QStringLiteral("звонок 2.wav") << QByteArray("copy") << false;
}

void TestProps::previewOfABadSoundFilePlaysTheBuiltInSound() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, builtIn);
    const QString path = fileName.isEmpty() ? QString() : m_dir.filePath(fileName);
    QFile::remove(path);
    // "copy" in the content column asks for the program's built-in wave resource to be copied to
    // the path, giving a real wave file.
    if (content == "copy") {
        QVERIFY(QFile::copy(QStringLiteral(":/sound/PHONE.wav"), path));
    } else if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A host of its own with the real player, not the recording m_host.
    SoundingHost host;
    TProperties dialog(host);
    dialog.show();
    dialog.RSound->setText(path);
    dialog.ShapedButton5->Click();
    QCOMPARE(host.sound.source(),
             builtIn ? platform::builtInRingSound() : QUrl::fromLocalFile(path));
    // Preview plays the sound once; it does not loop.
    QVERIFY(!host.sound.isLooping());
    QVERIFY(dialog.isVisible());
    // Stops the sound before the file is removed.
    host.sound.Stop();
    QFile::remove(path);
}

void TestProps::defaultInitStringTakesEffectOnlyOnAccept() {
    m_host.values.settings.InitString = QStringLiteral("ATQ0");
    const auto d = openDialog();
    // The Default button fills in "AT &F E0" in the field, while values() keeps "ATQ0" until
    // Accept copies the controls back.
    QTest::mouseClick(d->ShapedButton2, Qt::LeftButton);
    QCOMPARE(d->InitEdit->text(), QStringLiteral("AT &F E0"));
    QCOMPARE(d->values().settings.InitString, QStringLiteral("ATQ0"));
    d->Button1->Click();
    QCOMPARE(d->values().settings.InitString, QStringLiteral("AT &F E0"));
}

void TestProps::logButtonRunsTheTrayCommandAndStaysOpen() {
    const auto d = openDialog();
    // Button5 asks the host to show the log; the dialog neither closes nor sets a result.
    QTest::mouseClick(d->Button5, Qt::LeftButton);
    QCOMPARE(m_host.calls, QStringList{QStringLiteral("ViewLog")});
    QVERIFY(d->isVisible());
    QCOMPARE(d->result(), 0);
}

void TestProps::editorButtonOpensTheEditorOverTheDialog() {
    const auto d = openDialog();
    QPointer<dialogs::TExecProps> seen;
    bool opened = false;
    // The zero-time timer fires inside the editor's nested modal loop, started by the click on
    // ExecListBtn, which does not return until the editor closes. The checks must therefore run
    // from here, and the Cancel click ends that loop.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<dialogs::TExecProps*>(platform::currentModalDialog());
        // Over the settings dialog, which takes no input meanwhile.
        opened = seen && seen->parentWidget() == d.get() && seen->isVisible() &&
                 platform::blockedByModalRun(d.get());
        // Without an editor there is no loop to end, and opened stays false.
        if (seen) {
            seen->CancelButton->click();
        }
    });
    d->PageControl1->setCurrentWidget(d->TabSheet1);
    QTest::mouseClick(d->ExecListBtn, Qt::LeftButton);
    QVERIFY(opened);
    // It read the list as it is on disk, and "Отмена" asked for nothing more.
    QCOMPARE(m_host.calls, QStringList{QStringLiteral("LoadTasks")});
    // Closing the editor leaves the settings dialog open.
    QVERIFY(d->isVisible());
    // The editor was freed once closed.
    QVERIFY(seen.isNull());
    // The settings dialog holds no editor child any more, and it takes input again.
    QVERIFY(d->findChildren<dialogs::TExecProps*>().isEmpty());
    QVERIFY(!platform::blockedByModalRun(d.get()));
}

void TestProps::blockListOpensInTheEditor() {
    const auto d = openDialog();
    QCOMPARE(d->BlockedFile->text(), QStringLiteral("blocked.txt"));
    // A bare name is in the settings folder; a list not there yet is made, with a word on its
    // form, and handed to the desktop's editor.
    m_host.blockFolder = m_dir.filePath(QStringLiteral("Настройки"));
    // The settings folder is created first; the list file inside it is left to the dialog to
    // create.
    QVERIFY(QDir().mkpath(m_host.blockFolder));
    QTest::mouseClick(d->BlockedOpen, Qt::LeftButton);
    const QString path = m_host.blockFolder + QStringLiteral("/blocked.txt");
    // The bare name "blocked.txt" is resolved against the settings folder, and that full path goes
    // to the desktop's opener.
    QCOMPARE(m_host.fakes->desktop.opened, QStringList{path});
    QFile made(path);
    QVERIFY(made.open(QIODevice::ReadOnly));
    const QByteArray start = made.readAll();
    // The new file has a first line starting with "# " and ends with a newline.
    QVERIFY2(start.startsWith("# ") && start.endsWith('\n'), start.constData());
    // One the user has is opened as it is.
    QVERIFY(made.remove());
    // An existing file is opened as it is: its contents are not replaced by the starting text.
    QFile mine(path);
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("84951234567\n");
    mine.close();
    QTest::mouseClick(d->BlockedOpen, Qt::LeftButton);
    QCOMPARE(m_host.fakes->desktop.opened.size(), 2);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("84951234567\n"));
    // A folder that cannot be: told, and nothing opened.
    d->BlockedFile->setText(m_dir.filePath(QStringLiteral("blocked.txt/x/y.txt")));
    // A regular file named blocked.txt now sits where the folder would have to be, so the folders
    // for "x/y.txt" cannot be made.
    QVERIFY(QFile(m_dir.filePath(QStringLiteral("blocked.txt"))).open(QIODevice::WriteOnly));
    QTest::mouseClick(d->BlockedOpen, Qt::LeftButton);
    // The opener count stays at 2 and one message box is shown, so the user is told and nothing is
    // opened.
    QCOMPARE(m_host.fakes->desktop.opened.size(), 2);
    QCOMPARE(m_boxes->shown.size(), std::size_t(1));
}

QTEST_MAIN(TestProps)
#include "tst_props.moc"
