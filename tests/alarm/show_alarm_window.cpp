// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the alarm window's look on a plain widget, for a look under a real display:
//     show_alarm_window [seconds] [hover|press|still] [number [name]]
// With a number or name it shows them as a caller's. It closes itself after the given seconds
// (default 30). Not part of the test suite.

#include "alarm/alarmwindow.h"
#include "controls/shapedbutton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

class AlarmLook : public QWidget {
public:
    AlarmLook() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
        setWindowTitle(QStringLiteral("Korvanel"));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        korvanel::alarm::paintAlarmWindow(painter, *this);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args[1].toInt() : 30;
    AlarmLook window;
    const auto parts = korvanel::alarm::setUpAlarmWindow(&window);
    QObject::connect(parts.SpeedButton1, &korvanel::controls::TShapedButton::clicked, &app,
                     &QApplication::quit);
    if (args.size() > 3) {
        korvanel::alarm::showCaller(parts.CallerLabel, args[3], args.value(4));
    }
    window.show();
    if (args.size() > 2 && args[2] != QLatin1String("still")) {
        auto* button = parts.SpeedButton1;
        const QPointF inside(10, 10);
        QEnterEvent enter(inside, inside, button->mapToGlobal(inside));
        QApplication::sendEvent(button, &enter);
        if (args[2] == QLatin1String("press")) {
            QMouseEvent press(QEvent::MouseButtonPress, inside, button->mapToGlobal(inside),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &press);
        }
    }
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
