// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dialogs/propshost.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace korvanel::controls {
class TShapedButton;
}
namespace korvanel::dialogs {

class TRadioGroup;
class TSpinEdit;

// "Настройки": the modal settings dialog. It loads the values into its controls when shown
// and, on "Принять", hands the edited values back (values()); the main window applies them.
class TProperties : public QDialog {
    Q_OBJECT
public:
    TProperties(PropsHost& host, QWidget* owner = nullptr);
    ~TProperties() override;

    void LoadModems();
    void FormShow();

    void LogClick();
    void DeviceSelTypeClick();
    // The modem's controls count only while no router is named.
    void RouterHostChange();
    void Button5Click();
    void SpeedButton1Click();
    void ShapedButton1Click();
    void ShapedButton5Click();
    void ExecListBtnClick();
    void MqttCAFileClick();
    void ContactsButtonClick();
    void BlockedButtonClick();
    // "Открыть": the block list in the desktop's editor, made (with a word on its form) when
    // it is not there yet.
    void BlockedOpenClick();
    // "Принять": the controls into the values handed back.
    void AcceptChanges();

    // What "Принять" took from the controls; the shown values until then.
    const PropsValues& values() const { return m_values; }

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet6 = nullptr;

    QLabel* Image1 = nullptr;
    QFrame* Bevel1 = nullptr;
    controls::TShapedButton* Button1 = nullptr;
    controls::TShapedButton* Button2 = nullptr;

    QCheckBox* Log = nullptr;
    QCheckBox* RewriteLog = nullptr;
    QCheckBox* Verbous = nullptr;
    controls::TShapedButton* Button5 = nullptr;
    TRadioGroup* DblClkAction = nullptr;
    QCheckBox* LoadWin = nullptr;

    QCheckBox* SgnMsg = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* ExecListBtn = nullptr;

    QLabel* Label5 = nullptr;
    TSpinEdit* SpinEdit1 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    TSpinEdit* ResponseSpin = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* RSound = nullptr;
    controls::TShapedButton* ShapedButton1 = nullptr;
    controls::TShapedButton* ShapedButton5 = nullptr;
    QCheckBox* freeRes = nullptr;

    TRadioGroup* DeviceSelType = nullptr;
    QComboBox* DeviceList = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* InitEdit = nullptr;
    controls::TShapedButton* ShapedButton2 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    TSpinEdit* TimeOutSpin = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label6 = nullptr;
    QCheckBox* CallerID = nullptr;
    // The phone book that names callers, and the region of numbers written without a
    // country code.
    QLabel* ContactsLabel = nullptr;
    QLineEdit* ContactsFile = nullptr;
    QPushButton* ContactsButton = nullptr;
    QLabel* RegionLabel = nullptr;
    QLineEdit* RegionEdit = nullptr;
    // A router's call monitor in place of the modem.
    QGroupBox* GroupBox5 = nullptr;
    QComboBox* RouterHost = nullptr;
    TSpinEdit* RouterPort = nullptr;
    QLineEdit* RouterNumbers = nullptr;
    QLineEdit* RouterMachines = nullptr;

    // "Блокировка": the callers the user does not want to hear.
    QWidget* TabSheet7 = nullptr;
    QLineEdit* BlockedFile = nullptr;
    QPushButton* BlockedButton = nullptr;
    QPushButton* BlockedOpen = nullptr;
    QCheckBox* BlockWithheld = nullptr;
    QCheckBox* HangUpBlocked = nullptr;
    QLabel* BlockedNote = nullptr;

    // "Сеть": the house's MQTT bus.
    QWidget* TabSheet5 = nullptr;
    QLineEdit* MqttHost = nullptr;
    TSpinEdit* MqttPort = nullptr;
    QLineEdit* MqttUser = nullptr;
    QLineEdit* MqttPassword = nullptr;
    QCheckBox* MqttTLS = nullptr;
    QLineEdit* MqttCAFile = nullptr;
    QPushButton* MqttCAFileButton = nullptr;
    QLineEdit* MqttTopic = nullptr;
    QLineEdit* MqttFollow = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createGeneralPage();
    void createAlarmPages();
    void createBlockPage();
    void createModemPage();
    void createNetworkPage();
    void createButtons();
    // The file dialog "Открыть", started beside the field's file; the choice goes into it.
    void chooseFileInto(QLineEdit* field, const QString& filter);

    PropsHost& m_host;
    PropsValues m_values;
};

}  // namespace korvanel::dialogs
