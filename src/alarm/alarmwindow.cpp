// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/alarmwindow.h"

#include "controls/formfont.h"
#include "controls/shapedbutton.h"
#include "platform/plaintext.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

static void initAlarmResources() {
    Q_INIT_RESOURCE(korvanel_alarm_pictures);
}

namespace korvanel::alarm {

namespace {

const QColor kSilver(192, 192, 192);
const QColor kDarkGrey(80, 80, 80);
const char* const kKeyboardGateName = "AlarmKeyboardGate";

int step(int start, int end, int i, int last) {
    return static_cast<int>(std::lround(start + static_cast<double>(i) * (end - start) / last));
}

// Centres its window each time the window is about to appear.
class CentreOnShow : public QObject {
public:
    explicit CentreOnShow(QWidget* window) : QObject(window) {
        setObjectName(QStringLiteral("CentreOnShow"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            centreOnScreen(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

// Holds Enter back from the alarm window's button until the user turns to the window.
class KeyboardGate : public QObject {
public:
    explicit KeyboardGate(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QString::fromLatin1(kKeyboardGateName));
        // Installed after the dialog keys' handling, so that it runs before it.
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }

    bool open = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            open = true;
        } else if (event->type() == QEvent::KeyPress && watched == m_window && !open) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        return false;
    }

private:
    QWidget* m_window;
};

KeyboardGate* keyboardGate(const QWidget* window) {
    return static_cast<KeyboardGate*>(window->findChild<QObject*>(
        QString::fromLatin1(kKeyboardGateName), Qt::FindDirectChildrenOnly));
}

}  // namespace

std::vector<GradientBand> gradientBands(int height, const QColor& start, const QColor& end,
                                        int colours) {
    std::vector<GradientBand> bands;
    if (height <= 0) {
        return bands;
    }
    const int count = std::max(2, std::min(colours, height));
    const int bandHeight = height / count;
    if (bandHeight > 0) {
        bands.reserve(count + 1);
        for (int i = 0; i < count; ++i) {
            const QColor colour(step(start.red(), end.red(), i, count - 1),
                                step(start.green(), end.green(), i, count - 1),
                                step(start.blue(), end.blue(), i, count - 1));
            bands.push_back({i * bandHeight, bandHeight, colour});
        }
    }
    const int covered = count * bandHeight;
    if (covered < height) {
        bands.push_back({covered, height - covered, end});
    }
    return bands;
}

void fillGradient(QPainter& painter, const QRect& rect, const QColor& start, const QColor& end,
                  int colours) {
    for (const GradientBand& band : gradientBands(rect.height(), start, end, colours)) {
        painter.fillRect(QRect(rect.left(), rect.top() + band.top, rect.width(), band.height),
                         band.colour);
    }
}

void paintAlarmBackground(QPainter& painter, const QSize& clientSize) {
    const int width = clientSize.width();
    const int height = clientSize.height();
    const int middle = height / 2;
    fillGradient(painter, QRect(0, 0, width, middle), kSilver, kDarkGrey);
    fillGradient(painter, QRect(0, middle, width, height - middle), kDarkGrey, kSilver);
}

QImage loadBackPicture() {
    initAlarmResources();
    return QImage(QStringLiteral(":/alarm/BACK.gif"));
}

AlarmWindowParts setUpAlarmWindow(QWidget* window, const QImage& back) {
    AlarmWindowParts parts;
    window->setFont(controls::formFont());

    // The picture gives the size; its pure white pixels are cut away.
    window->resize(back.size());
    if (const auto region = BitmapToRegion(back, controls::rgbToTColor(255, 255, 255),
                                           controls::rgbToTColor(0, 0, 0), &parts.shapeStats)) {
        window->setMask(*region);
    }

    auto* label = new QLabel(QStringLiteral("ЗВОНОК!"), window);
    label->setObjectName(QStringLiteral("Label1"));
    label->setFont(controls::arialFont(48, true));
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, controls::toQColor(controls::clRed));
    label->setPalette(labelPalette);
    label->setAutoFillBackground(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->move(22, 9);
    label->adjustSize();
    parts.Label1 = label;

    // The caller's line lies left of the button, inside the window's rounded lower edge.
    auto* caller = new QLabel(window);
    caller->setObjectName(QStringLiteral("CallerLabel"));
    // A caller's name comes from outside: never taken for markup.
    caller->setTextFormat(Qt::PlainText);
    caller->setFont(controls::arialFont(12, true));
    QPalette callerPalette = caller->palette();
    callerPalette.setColor(QPalette::WindowText, controls::toQColor(controls::clWhite));
    caller->setPalette(callerPalette);
    caller->setAutoFillBackground(false);
    caller->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caller->setGeometry(24, 63, 130, 17);
    caller->hide();
    parts.CallerLabel = caller;

    auto* button = new controls::TShapedButton(window);
    button->setObjectName(QStringLiteral("SpeedButton1"));
    button->setGeometry(159, 70, 70, 27);
    button->setCaption(QStringLiteral("Взял!"));
    button->setModalResult(controls::mrOk);
    controls::applyCommonLook(button);
    button->setSpacing(8);
    button->setButtonFont(controls::formFont(13, true));
    button->setFontColor(controls::clNavy);
    parts.SpeedButton1 = button;

    if (window->findChild<QObject*>(QStringLiteral("CentreOnShow"), Qt::FindDirectChildrenOnly) ==
        nullptr) {
        new CentreOnShow(window);
    }
    if (keyboardGate(window) == nullptr) {
        controls::installDialogKeys(window);
        new KeyboardGate(window);
    }
    return parts;
}

void showCaller(QLabel* callerLabel, const QString& number, const QString& name) {
    if (callerLabel == nullptr) {
        return;
    }
    const QString text = name.isEmpty() ? number : number + QLatin1Char(' ') + name;
    callerLabel->setText(
        callerLabel->fontMetrics().elidedText(text, Qt::ElideRight, callerLabel->width()));
    callerLabel->setToolTip(platform::plainToolTip(text));
    callerLabel->setVisible(!text.isEmpty());
}

void centreOnScreen(QWidget* window) {
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2);
}

void showAlarmWindow(QWidget* window, bool visible, bool takeKeyboard) {
    if (visible) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, !takeKeyboard);
        if (KeyboardGate* gate = keyboardGate(window)) {
            gate->open = takeKeyboard;
        }
    }
    window->setVisible(visible);
}

bool alarmKeyboardOpen(const QWidget* window) {
    const KeyboardGate* gate = keyboardGate(window);
    return gate == nullptr || gate->open;
}

}  // namespace korvanel::alarm
