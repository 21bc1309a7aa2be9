// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/props.h"

#include "controls/formfont.h"
#include "controls/shapedbutton.h"
#include "dialogs/exprops.h"
#include "dialogs/radiogroup.h"
#include "dialogs/spinedit.h"
#include "platform/desktop.h"
#include "platform/filedialogs.h"
#include "platform/files.h"
#include "platform/messageboxes.h"
#include "platform/modality.h"
#include "platform/sound.h"
#include "platform/systeminfo.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvanel::dialogs {

namespace {

using controls::TColor;
using controls::TShapedButton;

// Loads from the Qt resource tree under ":/pictures/"; a name that isn't there gives a null image,
// which createButtons checks for the logo.
QImage picture(const char* name) {
    return QImage(QStringLiteral(":/pictures/") + QLatin1String(name));
}

// The field offers the range the settings table gives the value.
void setRangeOf(TSpinEdit* field, int settings::Settings::*member) {
    // The member pointer itself names the setting, so each spin edit is tied to its field in the
    // settings table rather than to a key string.
    const settings::IntRange range = settings::rangeOf(member);
    field->setRange(range.minimum, range.maximum);
}

// Only weight and colour change; family and size come from the button's current font, which it
// inherits from the dialog's form font.
void setBold(TShapedButton* button, bool bold, TColor colour) {
    QFont font = button->font();
    font.setBold(bold);
    button->setButtonFont(font);
    button->setFontColor(colour);
}

// The geometry is in the designed units; the constructor later widens, through fitCaption, any box
// whose caption outgrows w.
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                    int h) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(x, y, w, h);
    return box;
}

// Only a position is given; adjustSize then sizes the label to its caption in the dialog's font.
QLabel* label(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* text = new QLabel(caption, parent);
    text->setObjectName(QLatin1String(name));
    text->move(x, y);
    text->adjustSize();
    return text;
}

// Every shaped button is placed by absolute geometry; callers set caption, glyph and look
// afterwards.
TShapedButton* shapedButton(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* button = new TShapedButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, y, w, h);
    return button;
}

// Tabs with a little less room beside their captions, so that the four pages' tabs fit the
// original width without scroll buttons.
class CompactTabs : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Example: a style's 12-pixel horizontal tab padding becomes 12 * 2 / 3 = 8, the integer
    // division rounding down; every other metric passes through unchanged.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value * 2 / 3 : value;
    }
};

// The dialog is taller than the original form, for the caller-ID box, the phone book and the
// router's group under the modem page's groups; every original control keeps its place
// relative to the top.
constexpr int kAddedHeight = 172;

}  // namespace

// An ordinary window of the application, not a utility window: desktops list it in their task
// bars and window switchers, where a settings window hidden behind others is found again.
TProperties::TProperties(PropsHost& host, QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_host(host),
      m_values(host.CurrentValues()) {
    setObjectName(QStringLiteral("Properties"));
    setWindowTitle(QStringLiteral("Настройки"));
    // Modal although built with Qt::Window flags, so it blocks the rest of the application while
    // still showing in task bars.
    setModal(true);
    // Set before any child exists, so every control inherits the narrow form font and its caption
    // fits the designed geometry below.
    setFont(controls::formFont(font()));
    // 400 wide and 252 + 172 = 424 high; the controls are placed at absolute coordinates, so the
    // size cannot change.
    setFixedSize(400, 252 + kAddedHeight);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The tab widget takes the left 279 pixels; the strip on the right holds the logo and the two
    // buttons made in createButtons.
    PageControl1->setGeometry(0, 0, 279, 252 + kAddedHeight);
    // The proxy wraps a new instance of the current style found by its name, keeping the platform
    // look with narrower tab padding. setStyle does not take ownership, so the dialog is made the
    // style's parent to free it.
    auto* tabStyle = new CompactTabs(QStyleFactory::create(style()->name()));
    tabStyle->setParent(this);
    PageControl1->tabBar()->setStyle(tabStyle);
    // The calls add the tabs in this order. createAlarmPages must come after the tab bar gets its
    // style, because it gives the inner tab bar that same style.
    createGeneralPage();
    createAlarmPages();
    createModemPage();
    createNetworkPage();
    PageControl1->setCurrentIndex(0);
    createButtons();

    // Runs after all pages exist, so check boxes on every page, nested ones included, are widened
    // where their captions need it.
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        controls::fitCaption(box);
    }
    // Needs DeviceList from createModemPage and the stored port in m_values, which the initializer
    // list has already read from the host.
    LoadModems();
}

TProperties::~TProperties() = default;

void TProperties::createGeneralPage() {
    // Made without a parent; addTab reparents the page into the tab widget.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Основное"));

    Log = checkBox(TabSheet2, "Log", QStringLiteral("Вести запись журнала"), 7, 10, 140, 17);
    // Each toggle enables or disables the controls that only matter while logging is on.
    connect(Log, &QCheckBox::toggled, this, &TProperties::LogClick);
    RewriteLog =
        checkBox(TabSheet2, "RewriteLog", QStringLiteral("Перезаписывать журнал"), 7, 33, 150, 17);
    Verbous =
        checkBox(TabSheet2, "Verbous", QStringLiteral("Подробная запись событий"), 7, 57, 163, 17);

    // The log view button; LogClick disables it whenever logging is off.
    Button5 = shapedButton(TabSheet2, "Button5", 8, 81, 132, 27);
    Button5->setCaption(QStringLiteral("Просмотр журнала"));
    controls::applyPlainLook(Button5);
    Button5->setDownLevel(2);
    Button5->setTransparent(true);
    Button5->setGlyph(picture("glyph_logview.png"));
    Button5->setGlyphNum(2);
    connect(Button5, &TShapedButton::clicked, this, &TProperties::Button5Click);

    // The item index is what DblClickAction stores, so the order of these captions is the order of
    // the saved values 0, 1, 2.
    DblClkAction =
        new TRadioGroup(QStringLiteral("Действие по двойному щелчку по иконке"),
                        {QStringLiteral("Просмотр журнала"), QStringLiteral("Переключение режима"),
                         QStringLiteral("Окно настроек")},
                        1, TabSheet2);
    DblClkAction->setObjectName(QStringLiteral("DblClkAction"));
    DblClkAction->setGeometry(5, 115, 237, 76);

    LoadWin = checkBox(TabSheet2, "LoadWin", QStringLiteral("Загружать вместе с Windows"), 6, 202,
                       173, 17);
}

void TProperties::createAlarmPages() {
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Сигнализация"));
    // A second tab widget nested in the alarm page, with its tabs along the bottom edge.
    PageControl2 = new QTabWidget(TabSheet1);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setTabPosition(QTabWidget::South);
    // Three pages' tabs in the width of the original two.
    PageControl2->tabBar()->setStyle(PageControl1->tabBar()->style());
    // A margin-free layout makes the inner tab widget fill the whole page.
    auto* fill = new QVBoxLayout(TabSheet1);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(PageControl2);

    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl2->addTab(TabSheet4, QStringLiteral("Сигнализаторы"));
    SgnMsg =
        checkBox(TabSheet4, "SgnMsg", QStringLiteral("Сигнализирующее сообщение"), 6, 5, 176, 15);
    CheckBox1 = checkBox(TabSheet4, "CheckBox1", QStringLiteral("Мигать иконкой в системном лотке"),
                         6, 27, 205, 15);
    CheckBox2 = checkBox(TabSheet4, "CheckBox2", QStringLiteral("Издать звук"), 6, 48, 86, 15);
    ExecListBtn = new QPushButton(QStringLiteral("Запуск программ по событиям"), TabSheet4);
    ExecListBtn->setObjectName(QStringLiteral("ExecListBtn"));
    ExecListBtn->setGeometry(40, 76, 182, 27);
    // Off so that the button never becomes the dialog's default and Enter in a field does not open
    // the program editor.
    ExecListBtn->setAutoDefault(false);
    connect(ExecListBtn, &QPushButton::clicked, this, &TProperties::ExecListBtnClick);

    TabSheet6 = new QWidget;
    TabSheet6->setObjectName(QStringLiteral("TabSheet6"));
    PageControl2->addTab(TabSheet6, QStringLiteral("Дополнительно"));
    Label5 = label(TabSheet6, "Label5", QStringLiteral("Прекращать сигнализацию через"), 4, 5);
    SpinEdit1 = new TSpinEdit(TabSheet6);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setGeometry(4, 23, 55, 22);
    // The bounds come from the CloseAfter entry of the settings table.
    setRangeOf(SpinEdit1, &settings::Settings::CloseAfter);
    Label7 = label(TabSheet6, "Label7", QStringLiteral("время в секундах"), 66, 27);
    Label8 = label(TabSheet6, "Label8", QStringLiteral("Сигнализировать после N звонков"), 4, 53);
    ResponseSpin = new TSpinEdit(TabSheet6);
    ResponseSpin->setObjectName(QStringLiteral("ResponseSpin"));
    ResponseSpin->setGeometry(4, 72, 55, 22);
    setRangeOf(ResponseSpin, &settings::Settings::RespondAfter);
    Label9 = label(TabSheet6, "Label9", QStringLiteral("0 - подавать сигнал сразу"), 67, 76);
    Label1 = label(TabSheet6, "Label1", QStringLiteral("Звук сигнализации"), 4, 102);
    RSound = new QLineEdit(TabSheet6);
    RSound->setObjectName(QStringLiteral("RSound"));
    RSound->setGeometry(4, 119, 181, 21);

    // Chooses the ring sound into RSound; the next button plays whatever path RSound holds.
    ShapedButton1 = shapedButton(TabSheet6, "ShapedButton1", 191, 118, 30, 24);
    ShapedButton1->setToolTip(QStringLiteral("Выбор звука сигнализации"));
    ShapedButton1->setGlyph(picture("glyph_folder.png"));
    ShapedButton1->setDownLevel(1);
    ShapedButton1->setTransparent(true);
    connect(ShapedButton1, &TShapedButton::clicked, this, &TProperties::ShapedButton1Click);
    ShapedButton5 = shapedButton(TabSheet6, "ShapedButton5", 227, 118, 30, 24);
    ShapedButton5->setToolTip(QStringLiteral("Прослушать звук"));
    ShapedButton5->setGlyph(picture("glyph_speaker.png"));
    ShapedButton5->setDownLevel(1);
    ShapedButton5->setTransparent(true);
    connect(ShapedButton5, &TShapedButton::clicked, this, &TProperties::ShapedButton5Click);

    freeRes = checkBox(TabSheet6, "freeRes",
                       QStringLiteral("Освобождать ресурс при запуске программ"), 4, 154, 248, 15);
    // The block page becomes the third inner tab, after the two above; index 0 then shows the
    // first one.
    createBlockPage();
    PageControl2->setCurrentIndex(0);
}

// Unlike the earlier pages, this one is built with layouts instead of fixed coordinates, so the
// wrapped texts take the height they need.
void TProperties::createBlockPage() {
    TabSheet7 = new QWidget;
    TabSheet7->setObjectName(QStringLiteral("TabSheet7"));
    PageControl2->addTab(TabSheet7, QStringLiteral("Блокировка"));
    auto* explain = new QLabel(
        QStringLiteral("Звонки с номеров из списка не поднимают тревогу. В строке списка номер "
                       "или начало номеров со звездочкой (+7800*), после пробела комментарий; "
                       "строки с # не читаются."),
        TabSheet7);
    explain->setObjectName(QStringLiteral("BlockedHelp"));
    explain->setWordWrap(true);
    BlockedFile = new QLineEdit(TabSheet7);
    BlockedFile->setObjectName(QStringLiteral("BlockedFile"));
    // The placeholder shows that an empty field means no block list.
    BlockedFile->setPlaceholderText(QStringLiteral("пусто: без списка"));
    BlockedButton = new QPushButton(QStringLiteral("…"), TabSheet7);
    BlockedButton->setObjectName(QStringLiteral("BlockedButton"));
    BlockedButton->setToolTip(QStringLiteral("Выбор файла списка"));
    BlockedButton->setFixedWidth(26);
    BlockedButton->setAutoDefault(false);
    connect(BlockedButton, &QPushButton::clicked, this, &TProperties::BlockedButtonClick);
    BlockedOpen = new QPushButton(QStringLiteral("Открыть"), TabSheet7);
    BlockedOpen->setObjectName(QStringLiteral("BlockedOpen"));
    BlockedOpen->setToolTip(QStringLiteral("Править список в редакторе"));
    BlockedOpen->setAutoDefault(false);
    connect(BlockedOpen, &QPushButton::clicked, this, &TProperties::BlockedOpenClick);
    BlockWithheld = new QCheckBox(QStringLiteral("Блокировать скрытые номера"), TabSheet7);
    BlockWithheld->setObjectName(QStringLiteral("BlockWithheld"));
    HangUpBlocked = new QCheckBox(QStringLiteral("Модем сбрасывает звонок"), TabSheet7);
    HangUpBlocked->setObjectName(QStringLiteral("HangUpBlocked"));
    HangUpBlocked->setToolTip(
        QStringLiteral("Модем снимает трубку и кладет ее: звонящий слышит, что линия ответила "
                       "и разъединилась"));
    BlockedNote = new QLabel(QStringLiteral("Монитор вызовов роутера сбросить звонок не может: "
                                            "с роутером блокировка означает только тишину."),
                             TabSheet7);
    BlockedNote->setObjectName(QStringLiteral("BlockedNote"));
    BlockedNote->setWordWrap(true);

    // The path field stretches, and the fixed-width button sits on its right.
    auto* file = new QHBoxLayout;
    file->setContentsMargins(0, 0, 0, 0);
    file->addWidget(BlockedFile);
    file->addWidget(BlockedButton);
    auto* page = new QVBoxLayout(TabSheet7);
    page->setContentsMargins(4, 5, 4, 4);
    page->setSpacing(5);
    page->addWidget(explain);
    page->addLayout(file);
    page->addWidget(BlockedOpen, 0, Qt::AlignLeft);
    page->addWidget(BlockWithheld);
    page->addWidget(HangUpBlocked);
    page->addWidget(BlockedNote);
    page->addStretch();
}

void TProperties::BlockedButtonClick() {
    // The dialog opens where the list is, a bare name being in the settings folder.
    const QString name = BlockedFile->text().trimmed();
    // An empty field proposes "blocked.txt". The field keeps the resolved path even if the choice
    // is then cancelled, because chooseFileInto leaves the text alone on cancel.
    BlockedFile->setText(
        m_host.blockListPath(name.isEmpty() ? QStringLiteral("blocked.txt") : name));
    chooseFileInto(BlockedFile, QStringLiteral("Списки (*.txt)|*.txt|Все файлы|*.*"));
}

void TProperties::BlockedOpenClick() {
    // The typed name is resolved by the host the same way as in BlockedButtonClick; an empty
    // result stops here with nothing opened.
    const QString path = m_host.blockListPath(BlockedFile->text().trimmed());
    if (path.isEmpty()) {
        return;
    }
    // A missing list is created first, with one comment line, so the editor has a file to open;
    // the help text says lines with # are not read.
    if (platform::fileKind(path) == platform::FileKind::Missing) {
        QString reason;
        const QByteArray start =
            QStringLiteral(
                "# Номера, звонки с которых не поднимают тревогу: номер или начало "
                "номеров со звездочкой (+7800*), после пробела комментарий.\n")
                .toUtf8();
        // createNewFile fills in the reason on failure; the warning shows path and reason, and
        // nothing is opened.
        if (!platform::createNewFile(path, start, &reason)) {
            platform::BoxRequest box;
            box.owner = this;
            box.caption = QStringLiteral("Ошибка");
            box.text = QStringLiteral("Не удалось создать список %1: %2").arg(path, reason);
            box.icon = platform::BoxIcon::Warning;
            m_host.services().boxes.show(box);
            return;
        }
    }
    // Handed to the desktop, which opens the file in its associated editor.
    m_host.services().desktop.open(path);
}

void TProperties::createModemPage() {
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Модем"));

    // The index of the chosen item is stored as DetectType, so the three captions keep the order
    // 0, 1, 2.
    DeviceSelType = new TRadioGroup(QStringLiteral("Способ выбора порта модема"),
                                    {QStringLiteral("Автовыбор из системных настроек"),
                                     QStringLiteral("Автовыбор порта из набора"),
                                     QStringLiteral("Использовать указанный порт")},
                                    1, TabSheet3);
    DeviceSelType->setObjectName(QStringLiteral("DeviceSelType"));
    DeviceSelType->setGeometry(3, 4, 263, 84);
    // Each click re-evaluates whether the port list may be used, which is only for the third item.
    connect(DeviceSelType, &TRadioGroup::Click, this, &TProperties::DeviceSelTypeClick);
    // Over the third item of the group.
    DeviceList = new QComboBox(TabSheet3);
    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setGeometry(194, 62, 62, 21);
    // Keeps the combo painted above the radio group it overlaps.
    DeviceList->raise();

    GroupBox3 = new QGroupBox(QStringLiteral("Строка инициализации"), TabSheet3);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(3, 92, 263, 47);
    InitEdit = new QLineEdit(GroupBox3);
    InitEdit->setObjectName(QStringLiteral("InitEdit"));
    InitEdit->setGeometry(9, 18, 150, 21);
    ShapedButton2 = shapedButton(GroupBox3, "ShapedButton2", 166, 17, 88, 23);
    ShapedButton2->setCaption(QStringLiteral("По умолчанию"));
    controls::applyPlainLook(ShapedButton2);
    ShapedButton2->setDownLevel(1);
    ShapedButton2->setTransparent(false);
    // Resets the init string to the default of the settings table.
    connect(ShapedButton2, &TShapedButton::clicked, this, &TProperties::SpeedButton1Click);

    GroupBox4 = new QGroupBox(QStringLiteral("Таймаут чтения из порта"), TabSheet3);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setGeometry(3, 145, 263, 76);
    TimeOutSpin = new TSpinEdit(GroupBox4);
    TimeOutSpin->setObjectName(QStringLiteral("TimeOutSpin"));
    TimeOutSpin->setGeometry(9, 19, 80, 22);
    // The read timeout's bounds come from the settings table; AcceptChanges bounds the value
    // again.
    setRangeOf(TimeOutSpin, &settings::Settings::ReadTimeout);
    Label2 = label(GroupBox4, "Label2", QStringLiteral("мс"), 97, 23);
    Label6 = new QLabel(QStringLiteral("* Не рекомендуется устанавливать значение менее 100 мс."),
                        GroupBox4);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setWordWrap(true);
    Label6->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label6->setGeometry(7, 45, 233, 26);

    CallerID = checkBox(TabSheet3, "CallerID", QStringLiteral("Определять номер звонящего"), 6, 227,
                        220, 17);

    ContactsLabel = label(TabSheet3, "ContactsLabel", QStringLiteral("Контакты:"), 6, 254);
    ContactsFile = new QLineEdit(TabSheet3);
    ContactsFile->setObjectName(QStringLiteral("ContactsFile"));
    ContactsFile->setGeometry(70, 251, 162, 21);
    ContactsFile->setPlaceholderText(QStringLiteral("файл .vcf или .csv"));
    ContactsButton = new QPushButton(QStringLiteral("..."), TabSheet3);
    ContactsButton->setObjectName(QStringLiteral("ContactsButton"));
    ContactsButton->setToolTip(QStringLiteral("Выбор файла контактов"));
    ContactsButton->setGeometry(238, 250, 26, 23);
    ContactsButton->setAutoDefault(false);
    connect(ContactsButton, &QPushButton::clicked, this, &TProperties::ContactsButtonClick);
    RegionLabel = label(TabSheet3, "RegionLabel", QStringLiteral("Регион номеров:"), 6, 281);
    RegionEdit = new QLineEdit(TabSheet3);
    RegionEdit->setObjectName(QStringLiteral("RegionEdit"));
    RegionEdit->setGeometry(110, 278, 36, 21);
    // Two letters at most; AcceptChanges trims and upper-cases them.
    RegionEdit->setMaxLength(2);
    RegionEdit->setToolTip(
        QStringLiteral("Две буквы страны для номеров без кода страны; пусто: по системе или "
                       "по номерам книги контактов"));
    const QString localeRegion = platform::localeTelephoneRegion();
    // The placeholder shows the region the system locale gives for telephone numbers, or "--" when
    // it gives none.
    RegionEdit->setPlaceholderText(localeRegion.isEmpty() ? QStringLiteral("--") : localeRegion);

    GroupBox5 = new QGroupBox(QStringLiteral("Монитор вызовов роутера"), TabSheet3);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    GroupBox5->setGeometry(3, 304, 263, 92);
    label(GroupBox5, "Label10", QStringLiteral("Адрес:"), 9, 22);
    RouterHost = new QComboBox(GroupBox5);
    RouterHost->setObjectName(QStringLiteral("RouterHost"));
    RouterHost->setEditable(true);
    // NoInsert keeps typed hosts out of the list, so it only ever offers "fritz.box".
    RouterHost->setInsertPolicy(QComboBox::NoInsert);
    RouterHost->addItem(QStringLiteral("fritz.box"));
    RouterHost->lineEdit()->setPlaceholderText(QStringLiteral("пусто: модем"));
    RouterHost->setGeometry(52, 18, 112, 21);
    // Each edit of the host re-evaluates which modem-only controls stay enabled.
    connect(RouterHost, &QComboBox::editTextChanged, this, &TProperties::RouterHostChange);
    label(GroupBox5, "Label11", QStringLiteral("порт"), 170, 22);
    RouterPort = new TSpinEdit(GroupBox5);
    RouterPort->setObjectName(QStringLiteral("RouterPort"));
    RouterPort->setGeometry(196, 18, 60, 21);
    setRangeOf(RouterPort, &settings::Settings::RouterPort);
    label(GroupBox5, "Label12", QStringLiteral("Свои номера:"), 9, 46);
    RouterNumbers = new QLineEdit(GroupBox5);
    RouterNumbers->setObjectName(QStringLiteral("RouterNumbers"));
    RouterNumbers->setPlaceholderText(QStringLiteral("пусто: все"));
    RouterNumbers->setGeometry(92, 42, 164, 21);
    label(GroupBox5, "Label13", QStringLiteral("Автоответчики:"), 9, 70);
    RouterMachines = new QLineEdit(GroupBox5);
    RouterMachines->setObjectName(QStringLiteral("RouterMachines"));
    RouterMachines->setPlaceholderText(QStringLiteral("пусто: нет"));
    RouterMachines->setToolTip(QStringLiteral(
        "Внутренние номера автоответчиков роутера, например 40-44, 50: звонок, принятый "
        "автоответчиком, считается пропущенным"));
    RouterMachines->setGeometry(100, 66, 156, 21);
}

void TProperties::createNetworkPage() {
    TabSheet5 = new QWidget;
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    PageControl1->addTab(TabSheet5, QStringLiteral("Сеть"));

    // Every line edit of this page is made on TabSheet5 with its object name; the form layout
    // below places them.
    auto edit = [this](const char* name) {
        auto* field = new QLineEdit(TabSheet5);
        field->setObjectName(QLatin1String(name));
        return field;
    };
    MqttHost = edit("MqttHost");
    MqttHost->setPlaceholderText(QStringLiteral("пусто: сеть выключена"));
    MqttPort = new TSpinEdit(TabSheet5);
    MqttPort->setObjectName(QStringLiteral("MqttPort"));
    setRangeOf(MqttPort, &settings::Settings::MqttPort);
    MqttUser = edit("MqttUser");
    MqttPassword = edit("MqttPassword");
    // Never shown: the password is the user's secret.
    MqttPassword->setEchoMode(QLineEdit::Password);
    MqttTLS = new QCheckBox(QStringLiteral("Защищенное соединение (TLS)"), TabSheet5);
    MqttTLS->setObjectName(QStringLiteral("MqttTLS"));
    MqttCAFile = edit("MqttCAFile");
    MqttCAFile->setPlaceholderText(QStringLiteral("системные сертификаты"));
    MqttCAFileButton = new QPushButton(QStringLiteral("..."), TabSheet5);
    MqttCAFileButton->setObjectName(QStringLiteral("MqttCAFileButton"));
    MqttCAFileButton->setToolTip(QStringLiteral("Выбор файла сертификата"));
    MqttCAFileButton->setFixedWidth(26);
    connect(MqttCAFileButton, &QPushButton::clicked, this, &TProperties::MqttCAFileClick);
    MqttTopic = edit("MqttTopic");
    MqttFollow = edit("MqttFollow");
    MqttFollow->setPlaceholderText(QStringLiteral("пусто: ни за кем"));

    auto* caFile = new QHBoxLayout;
    caFile->setContentsMargins(0, 0, 0, 0);
    caFile->addWidget(MqttCAFile);
    caFile->addWidget(MqttCAFileButton);
    // The form layout puts each caption beside its field; the TLS box spans the row, and the
    // certificate row holds the field and its button.
    auto* form = new QFormLayout(TabSheet5);
    form->setContentsMargins(6, 8, 6, 6);
    form->setVerticalSpacing(5);
    form->addRow(QStringLiteral("Брокер MQTT:"), MqttHost);
    form->addRow(QStringLiteral("Порт:"), MqttPort);
    form->addRow(QStringLiteral("Пользователь:"), MqttUser);
    form->addRow(QStringLiteral("Пароль:"), MqttPassword);
    form->addRow(MqttTLS);
    form->addRow(QStringLiteral("Сертификат:"), caFile);
    form->addRow(QStringLiteral("Своя тема:"), MqttTopic);
    form->addRow(QStringLiteral("Следить за:"), MqttFollow);
}

void TProperties::MqttCAFileClick() {
    // The filter is written as caption and pattern pairs joined by "|"; chooseFileInto converts
    // it.
    chooseFileInto(MqttCAFile,
                   QStringLiteral("Сертификаты (*.crt;*.pem)|*.crt;*.pem|Все файлы|*.*"));
}

void TProperties::ContactsButtonClick() {
    // Offers .vcf, .vcard and .csv contact files, or any file.
    chooseFileInto(
        ContactsFile,
        QStringLiteral("Контакты (*.vcf;*.vcard;*.csv)|*.vcf;*.vcard;*.csv|Все файлы|*.*"));
}

void TProperties::chooseFileInto(QLineEdit* field, const QString& filter) {
    platform::OpenFileRequest request;
    request.owner = this;
    request.caption = QStringLiteral("Открыть");
    // Filters are given as "caption|patterns" pairs and converted here to the form the Qt file
    // dialog uses.
    request.filter = platform::qtFileFilter(filter);
    if (!field->text().isEmpty()) {
        // The dialog starts in the folder of the current text: "C:/data/list.txt" starts in
        // "C:/data"; a bare name resolves against the process's current directory.
        request.folder = QFileInfo(field->text()).absolutePath();
    }
    const QString chosen = m_host.services().fileDialogs.getOpenFileName(request);
    // A cancelled dialog returns an empty name and leaves the field alone; a choice is stored as
    // an absolute path.
    if (!chosen.isEmpty()) {
        field->setText(QFileInfo(chosen).absoluteFilePath());
    }
}

void TProperties::createButtons() {
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    const QPixmap logo = QPixmap::fromImage(picture("logo.png"));
    Image1->setPixmap(logo);
    // The logo's own size, or 84 by 42 when the picture did not load.
    Image1->setGeometry(298, 9, logo.isNull() ? 84 : logo.width(),
                        logo.isNull() ? 42 : logo.height());

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // The frame spans y 344 to 418 and encloses both buttons, at 352 and 384, each 28 high.
    Bevel1->setGeometry(285, 172 + kAddedHeight, 110, 74);

    Button1 = shapedButton(this, "Button1", 296, 180 + kAddedHeight, 88, 28);
    Button1->setCaption(QStringLiteral("Принять"));
    Button1->setModalResult(controls::mrOk);
    Button1->setGlyph(picture("glyph_ok.png"));
    Button1->setGlyphNum(2);
    Button1->setSpacing(6);
    controls::applyCommonLook(Button1);
    setBold(Button1, true, controls::clNavy);
    // Accepting copies the fields into m_values; Button2 has no handler connected here.
    connect(Button1, &TShapedButton::clicked, this, &TProperties::AcceptChanges);

    Button2 = shapedButton(this, "Button2", 296, 212 + kAddedHeight, 88, 28);
    Button2->setCaption(QStringLiteral("Отмена"));
    Button2->setModalResult(controls::mrCancel);
    Button2->setGlyph(picture("glyph_cancel.png"));
    Button2->setGlyphNum(2);
    Button2->setSpacing(6);
    controls::applyCommonLook(Button2);
    setBold(Button2, true, controls::clMaroon);
    Button2->setColor_HotTrack(controls::clRed);
}

void TProperties::LoadModems() {
    // Cleared first, so a repeated call does not list the ports twice.
    DeviceList->clear();
    QStringList names;
    // Empty names are skipped, and case-insensitive duplicates keep only the first entry: "com3"
    // from the system after "COM3" adds nothing.
    auto offer = [&names](const QString& name) {
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive)) {
            names << name;
        }
    };
    // COM1 to COM10 always head the list, whether or not they exist.
    for (int n = 1; n <= 10; ++n) {
        offer(QStringLiteral("COM%1").arg(n));
    }
    // This system's own ports follow, so that a port by another name can be chosen, and
    // the stored port as it was chosen, so that accepting without a choice keeps it.
    for (const QString& port : m_host.SystemPorts() + m_host.PortsById()) {
        offer(port);
    }
    const QString stored = m_values.port;
    offer(stored);
    DeviceList->addItems(names);
    // The match ignores case: a stored "com4" selects "COM4" at index 3, and accepting then writes
    // "COM4". An empty stored port matches nothing, so the index stays -1 and no item is selected.
    int index = -1;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(stored, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    DeviceList->setCurrentIndex(index);
    // The field is narrow; the list and the hint show whole device paths.
    const QFontMetrics metrics(DeviceList->view()->font());
    int widest = DeviceList->width();
    for (const QString& name : names) {
        // Example: a 200-pixel-wide name gives a popup at least 224 pixels wide; the popup is
        // never narrower than the field itself.
        widest = std::max(widest, metrics.horizontalAdvance(name) + 24);
    }
    DeviceList->view()->setMinimumWidth(widest);
    DeviceList->setToolTip(DeviceList->currentText());
}

void TProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events from the window system, such as restoring a minimised window, are skipped, so
    // only the application's own show recentres the dialog and reloads it, and edits not yet
    // accepted are kept.
    if (event->spontaneous()) {
        return;
    }
    if (const QScreen* screenNow = screen()) {
        // Moves by the difference of the two centres, putting the dialog in the middle of the
        // screen's available area.
        move(screenNow->availableGeometry().center() - rect().center());
    }
    FormShow();
}

void TProperties::FormShow() {
    // Re-read at each show, so a reopened dialog shows the current values and forgets edits that
    // were not accepted.
    m_values = m_host.CurrentValues();
    const settings::Settings& settings = m_values.settings;
    SpinEdit1->setValue(settings.CloseAfter);
    ResponseSpin->setValue(settings.RespondAfter);
    CheckBox1->setChecked(settings.FlashIcon);
    CheckBox2->setChecked(settings.BeepSignal);
    Log->setChecked(settings.Logging);
    freeRes->setChecked(settings.FreePort);
    TimeOutSpin->setValue(settings.ReadTimeout);
    DeviceSelType->setItemIndex(settings.DetectType);
    // Recomputes whether DeviceList is enabled for the loaded detection type.
    DeviceSelTypeClick();
    Verbous->setChecked(settings.VerboseLog);
    DblClkAction->setItemIndex(settings.DblClickAction);
    SgnMsg->setChecked(settings.PopupDialog);
    InitEdit->setText(settings.InitString);
    RSound->setText(settings.RingSound);
    RewriteLog->setChecked(m_values.logRewrite);
    // Runs after RewriteLog and Verbous are loaded: with logging off it clears and disables both,
    // so their stored values are not shown.
    LogClick();
    LoadWin->setChecked(m_values.autostart);
    CallerID->setChecked(settings.CallerID);
    ContactsFile->setText(settings.Contacts);
    RegionEdit->setText(settings.Region);
    BlockedFile->setText(settings.Blocked);
    BlockWithheld->setChecked(settings.BlockWithheld);
    HangUpBlocked->setChecked(settings.HangUpBlocked);
    MqttHost->setText(settings.MqttHost);
    MqttPort->setValue(settings.MqttPort);
    MqttUser->setText(settings.MqttUser);
    MqttPassword->setText(settings.MqttPassword);
    MqttTLS->setChecked(settings.MqttTLS);
    MqttCAFile->setText(settings.MqttCAFile);
    MqttTopic->setText(settings.MqttTopic);
    MqttTopic->setPlaceholderText(m_host.DefaultTopic());
    MqttFollow->setText(settings.MqttFollow);
    RouterHost->setEditText(settings.RouterHost);
    // Called after the host text is set, so a stored router host disables the modem controls at
    // once; RouterPort is set afterwards and doesn't depend on it.
    RouterHostChange();
    RouterPort->setValue(settings.RouterPort);
    RouterNumbers->setText(settings.RouterNumbers);
    RouterMachines->setText(settings.RouterMachines);
}

void TProperties::LogClick() {
    const bool logging = Log->isChecked();
    RewriteLog->setEnabled(logging);
    Verbous->setEnabled(logging);
    Button5->setEnabled(logging);
    // Unchecking clears the two options; checking logging again leaves them cleared.
    if (!logging) {
        RewriteLog->setChecked(false);
        Verbous->setChecked(false);
    }
}

void TProperties::DeviceSelTypeClick() {
    // Enabled only for index 2, "Использовать указанный порт", and only while the group itself is
    // enabled, which RouterHostChange turns off whenever a router host is set.
    DeviceList->setEnabled(DeviceSelType->isEnabled() && DeviceSelType->ItemIndex() == 2);
}

void TProperties::RouterHostChange() {
    // A host of only spaces counts as empty, meaning modem mode, just as AcceptChanges trims the
    // host before storing it.
    const bool modem = RouterHost->currentText().trimmed().isEmpty();
    // These are the modem-only controls; with a router host they are greyed out but keep their
    // values.
    for (QWidget* control : {static_cast<QWidget*>(DeviceSelType), static_cast<QWidget*>(GroupBox3),
                             static_cast<QWidget*>(GroupBox4), static_cast<QWidget*>(CallerID)}) {
        control->setEnabled(modem);
    }
    // Re-evaluates the port list, because its state depends on whether the group is enabled.
    DeviceSelTypeClick();
}

void TProperties::Button5Click() {
    m_host.ViewLog();
}

void TProperties::SpeedButton1Click() {
    // A new Settings holds the table's defaults.
    InitEdit->setText(settings::Settings().InitString);
}

void TProperties::ShapedButton1Click() {
    chooseFileInto(RSound, QStringLiteral("Microsoft Wave файлы (*.wav)|*.wav"));
}

void TProperties::ShapedButton5Click() {
    // Played asynchronously, so the dialog keeps responding while the sound runs.
    m_host.PlaySignal(RSound->text(), platform::SND_ASYNC);
}

void TProperties::ExecListBtnClick() {
    // A stack-local editor; execModal runs it and it is destroyed on return, having written its
    // own list, so nothing here is copied back.
    TExecProps editor(m_host, this);
    platform::execModal(editor);
}

void TProperties::AcceptChanges() {
    // Fields are written into m_values only; saving them is left to whoever reads the values
    // afterwards.
    settings::Settings& settings = m_values.settings;
    settings.CloseAfter = SpinEdit1->Value();
    settings.RespondAfter = ResponseSpin->Value();
    settings.FlashIcon = CheckBox1->isChecked();
    settings.BeepSignal = CheckBox2->isChecked();
    settings.Logging = Log->isChecked();
    settings.FreePort = freeRes->isChecked();
    settings.DetectType = DeviceSelType->ItemIndex();
    settings.DblClickAction = DblClkAction->ItemIndex();
    settings.VerboseLog = Verbous->isChecked();
    // A value typed and accepted at once is taken as typed, but never beyond the bound.
    settings.ReadTimeout =
        settings::bounded(&settings::Settings::ReadTimeout, TimeOutSpin->Value());
    settings.PopupDialog = SgnMsg->isChecked();
    settings.InitString = InitEdit->text();
    settings.RingSound = RSound->text();
    settings.CallerID = CallerID->isChecked();
    settings.Contacts = ContactsFile->text().trimmed();
    // Trimmed and upper-cased: " de" becomes "DE".
    settings.Region = RegionEdit->text().trimmed().toUpper();
    settings.Blocked = BlockedFile->text().trimmed();
    settings.BlockWithheld = BlockWithheld->isChecked();
    settings.HangUpBlocked = HangUpBlocked->isChecked();
    settings.MqttHost = MqttHost->text().trimmed();
    // The port, like the router port below, is kept within the table's bounds.
    settings.MqttPort = settings::bounded(&settings::Settings::MqttPort, MqttPort->Value());
    settings.MqttUser = MqttUser->text();
    settings.MqttPassword = MqttPassword->text();
    settings.MqttTLS = MqttTLS->isChecked();
    settings.MqttCAFile = MqttCAFile->text().trimmed();
    settings.MqttTopic = MqttTopic->text().trimmed();
    settings.MqttFollow = MqttFollow->text().trimmed();
    settings.RouterHost = RouterHost->currentText().trimmed();
    settings.RouterPort = settings::bounded(&settings::Settings::RouterPort, RouterPort->Value());
    // simplified trims and collapses inner runs of whitespace: " 40-44,   50 " becomes "40-44,
    // 50".
    settings.RouterNumbers = RouterNumbers->text().simplified();
    settings.RouterMachines = RouterMachines->text().simplified();
    m_values.logRewrite = RewriteLog->isChecked();
    m_values.autostart = LoadWin->isChecked();
    // With no item selected the stored port becomes an empty string; otherwise it is the chosen
    // name as listed.
    m_values.port = DeviceList->currentIndex() >= 0 ? DeviceList->currentText() : QString();
}

}  // namespace korvanel::dialogs
