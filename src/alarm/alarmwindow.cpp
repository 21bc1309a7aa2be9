// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/alarmwindow.h"

#include "controls/formfont.h"
#include "controls/shapedbutton.h"
#include "platform/plaintext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits at file scope.
// loadBackPicture calls it so the alarm pictures are registered before the file is opened.
static void initAlarmResources() {
    Q_INIT_RESOURCE(korvanel_alarm_pictures);
}

namespace korvanel::alarm {

namespace {

// The picture's background runs from silver at the top and bottom edges to dark grey in the
// middle.
const QColor kSilver(192, 192, 192);
const QColor kDarkGrey(80, 80, 80);
// The caller's band: dark, so that its white letters read well (contrast above 8:1).
const QColor kBandTop(80, 80, 80);
const QColor kBandBottom(40, 40, 40);
constexpr int kBandMargin = 12;  // the text from the band's sides
constexpr int kBandPadding = 8;  // the text from the band's top and bottom
constexpr int kBandRadius = 8;
// Object names by which alarmShape and keyboardGate find these helpers among the window's direct
// children. The lookups keep setUpAlarmWindow from adding a helper twice.
const char* const kKeyboardGateName = "AlarmKeyboardGate";
const char* const kAlarmShapeName = "AlarmShape";

// Linear steps from start (i = 0) to end (i = last), rounded. For example, start 192, end 80, last
// 3, i 1 gives 192 - 112/3 = 154.67, so 155. The caller must keep last above zero.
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
        // This runs before the window appears, with its current size. A window already grown by
        // showCaller is therefore centred at its new size. Returning false lets the Show proceed.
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
        // A mouse press on the window or a watched child opens the gate. It stays open until
        // showAlarmWindow closes it again.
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

// The picture's size and shape, which the window takes back when the caller's band goes.
class AlarmShape : public QObject {
public:
    explicit AlarmShape(QWidget* window) : QObject(window) {
        setObjectName(QString::fromLatin1(kAlarmShapeName));
    }
    QSize picture;
    // Empty when the picture gave no region; then the window gets no mask.
    std::optional<QRegion> region;
};

AlarmShape* alarmShape(const QWidget* window) {
    // The cast relies on the object with this name being an AlarmShape. The result is null when
    // the window has none.
    return static_cast<AlarmShape*>(window->findChild<QObject*>(
        QString::fromLatin1(kAlarmShapeName), Qt::FindDirectChildrenOnly));
}

KeyboardGate* keyboardGate(const QWidget* window) {
    return static_cast<KeyboardGate*>(window->findChild<QObject*>(
        QString::fromLatin1(kKeyboardGateName), Qt::FindDirectChildrenOnly));
}

// Text as the band shows it: one line, without the controls that embed, override or isolate
// a direction, so that a name cannot turn round what follows it or the number.
QString oneLine(const QString& text) {
    QString line = text;
    // Removes the embeddings and overrides U+202A to U+202E and the isolates U+2066 to U+2069.
    // simplified then folds line breaks and runs of blanks into single spaces and trims the ends.
    line.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
    });
    return line.simplified();
}

// A name in two lines: broken at the blank nearest its middle, or, having none, between the
// two characters nearest it (a letter keeps its combining marks). One line when it cannot be.
QStringList breakInTwo(const QString& text) {
    const qsizetype middle = text.size() / 2;
    qsizetype best = -1;
    // Blanks at the first and last position are skipped, so neither half is empty. On a tie, the
    // earlier blank wins: "Anna Maria Lee" has middle 7 and blanks at 4 and 10, so it breaks into
    // "Anna" and "Maria Lee".
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' ') &&
            (best < 0 || std::abs(i - middle) < std::abs(best - middle))) {
            best = i;
        }
    }
    if (best > 0) {
        return {text.left(best), text.mid(best + 1)};
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(middle);
    // A middle inside a grapheme moves on to its end. An empty text or a single grapheme lands at
    // 0 or at the end, and stays one line.
    const qsizetype at = graphemes.isAtBoundary() ? middle : graphemes.toNextBoundary();
    if (at <= 0 || at >= text.size()) {
        return {text};
    }
    return {text.left(at), text.mid(at)};
}

}  // namespace

std::vector<GradientBand> gradientBands(int height, const QColor& start, const QColor& end,
                                        int colours) {
    std::vector<GradientBand> bands;
    if (height <= 0) {
        return bands;
    }
    // There are at least two colours, and no more than one per row. For height 10 with 4 colours,
    // the bands are 2 rows each at 0, 2, 4 and 6, and the 2 rows left over at 8 take the end
    // colour. For height 1, bandHeight is 0, so the single row is just the end colour.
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
    // An odd height gives the extra row to the lower half.
    fillGradient(painter, QRect(0, 0, width, middle), kSilver, kDarkGrey);
    fillGradient(painter, QRect(0, middle, width, height - middle), kDarkGrey, kSilver);
}

void paintAlarmWindow(QPainter& painter, const QWidget& window) {
    const AlarmShape* shape = alarmShape(&window);
    // The picture's gradient covers only the picture's height. The rows below it, the caller's
    // band, get the band gradient. Without a shape, the whole window counts as picture.
    const int pictureHeight =
        shape ? std::min(shape->picture.height(), window.height()) : window.height();
    paintAlarmBackground(painter, QSize(window.width(), pictureHeight));
    if (window.height() > pictureHeight) {
        fillGradient(painter,
                     QRect(0, pictureHeight, window.width(), window.height() - pictureHeight),
                     kBandTop, kBandBottom);
    }
}

CallerLayout layOutCaller(const QString& number, const QString& name, int width) {
    CallerLayout layout;
    const QString shownName = oneLine(name);
    QStringList full{oneLine(number), shownName};
    // Empty parts are dropped so the joined text has no stray blank; the number comes before the
    // name.
    full.removeAll(QString());
    layout.whole = full.join(QLatin1Char(' '));
    if (full.isEmpty()) {
        return layout;
    }
    // The name on one line, else over two; only a name too long for both is elided.
    std::vector<QStringList> candidates{full};
    if (!shownName.isEmpty()) {
        QStringList broken = full.mid(0, full.size() - 1);
        broken += breakInTwo(full.last());
        // A single line back from breakInTwo means no break was found, so there is no second
        // candidate.
        if (broken.size() > full.size()) {
            candidates.push_back(broken);
        }
    }
    for (const QStringList& lines : candidates) {
        for (int size = CallerLayout::kCallerLargest; size >= CallerLayout::kCallerSmallest;
             --size) {
            const QFontMetrics metrics(controls::arialFont(size, true));
            if (std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
                    return metrics.horizontalAdvance(line) <= width;
                })) {
                layout.lines = lines;
                layout.pixelSize = size;
                return layout;
            }
        }
    }
    // Nothing fits: number and name each get their own line at the smallest size, elided in the
    // middle. The two-line break of the name is not used here.
    layout.pixelSize = CallerLayout::kCallerSmallest;
    const QFontMetrics metrics(controls::arialFont(CallerLayout::kCallerSmallest, true));
    for (const QString& line : full) {
        layout.lines.append(metrics.elidedText(line, Qt::ElideMiddle, width));
    }
    return layout;
}

QRegion callerBandRegion(const QRect& band) {
    QRegion region;
    if (band.isEmpty()) {
        return region;
    }
    // The radius is capped at half the band's height and width, so opposite corners never overlap.
    const int radius = std::min({kBandRadius, band.height() / 2, band.width() / 2});
    for (int i = 0; i < radius; ++i) {
        const double dy = radius - i - 0.5;
        // Each corner row is inset to follow a circle. With radius 8, row 0 has dy 7.5 and sqrt(64
        // - 56.25) ≈ 2.78, which rounds to 3, giving an inset of 5.
        const int inset =
            radius - static_cast<int>(std::lround(std::sqrt(radius * radius - dy * dy)));
        region += QRect(band.left() + inset, band.top() + i, band.width() - 2 * inset, 1);
        region += QRect(band.left() + inset, band.bottom() - i, band.width() - 2 * inset, 1);
    }
    // The rows between the corners span the full width.
    region += QRect(band.left(), band.top() + radius, band.width(), band.height() - 2 * radius);
    return region;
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
    AlarmShape* shape = alarmShape(window);
    // A second call reuses the shape already attached, so the window's shape is replaced, not
    // added to.
    if (shape == nullptr) {
        shape = new AlarmShape(window);
    }
    shape->picture = back.size();
    shape->region = BitmapToRegion(back, controls::rgbToTColor(255, 255, 255),
                                   controls::rgbToTColor(0, 0, 0), &parts.shapeStats);
    // Without a region, the window keeps its plain rectangle.
    if (shape->region) {
        window->setMask(*shape->region);
    }
    // The caller's name is in the tool tip; the alarm is seldom the active window.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);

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

    // The caller's lines, in the band showCaller adds under the picture.
    auto* caller = new QLabel(window);
    caller->setObjectName(QStringLiteral("CallerLabel"));
    // A caller's name comes from outside: never taken for markup.
    caller->setTextFormat(Qt::PlainText);
    QPalette callerPalette = caller->palette();
    callerPalette.setColor(QPalette::WindowText, controls::toQColor(controls::clWhite));
    caller->setPalette(callerPalette);
    caller->setAutoFillBackground(false);
    caller->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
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

    // A second call must not add a second centring filter.
    if (window->findChild<QObject*>(QStringLiteral("CentreOnShow"), Qt::FindDirectChildrenOnly) ==
        nullptr) {
        new CentreOnShow(window);
    }
    // The dialog keys and the gate are added together, the gate last so that it runs first. The
    // label, band and button made above are among the children the gate watches.
    if (keyboardGate(window) == nullptr) {
        controls::installDialogKeys(window);
        new KeyboardGate(window);
    }
    return parts;
}

void showCaller(QLabel* callerLabel, const QString& number, const QString& name) {
    // Works only on a label whose parent went through setUpAlarmWindow; any other label is left
    // alone.
    QWidget* window = callerLabel ? callerLabel->parentWidget() : nullptr;
    const AlarmShape* shape = window ? alarmShape(window) : nullptr;
    if (shape == nullptr) {
        return;
    }
    const QSize picture = shape->picture;
    // The text's width leaves kBandMargin free on each side.
    const CallerLayout layout = layOutCaller(number, name, picture.width() - 2 * kBandMargin);
    // The tool tip and accessible name get the whole text, even when the lines shown are elided.
    window->setToolTip(platform::plainToolTip(layout.whole));
    window->setAccessibleName(layout.whole);
    // With no caller to show, the window goes back to the picture's size and shape.
    if (layout.lines.isEmpty()) {
        callerLabel->hide();
        callerLabel->clear();
        window->resize(picture);
        if (shape->region) {
            window->setMask(*shape->region);
        }
        return;
    }
    callerLabel->setFont(controls::arialFont(layout.pixelSize, true));
    callerLabel->setText(layout.lines.join(QLatin1Char('\n')));
    // For example, two lines with a spacing of 20 give a text height of 40 and a band 56 high, so
    // the window grows by 56 rows.
    const int textHeight = int(layout.lines.size()) * callerLabel->fontMetrics().lineSpacing();
    const QRect band(0, picture.height(), picture.width(), textHeight + 2 * kBandPadding);
    callerLabel->setGeometry(kBandMargin, band.top() + kBandPadding, band.width() - 2 * kBandMargin,
                             textHeight);
    // The window grows downwards: "ЗВОНОК!" and "Взял!" stay where the user saw them.
    window->resize(picture.width(), band.bottom() + 1);
    if (shape->region) {
        // The mask becomes the picture's shape plus the band's rounded rectangle.
        window->setMask(*shape->region + callerBandRegion(band));
    }
    callerLabel->show();
    window->update();
}

void centreOnScreen(QWidget* window) {
    // Falls back to the primary screen when the window has none; with no screen at all, the window
    // stays where it is.
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    // The whole screen's geometry is used, not its available area, so any taskbar is ignored when
    // centring.
    const QRect area = screen->geometry();
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2);
}

void showAlarmWindow(QWidget* window, bool visible, bool takeKeyboard) {
    if (visible) {
        // Without takeKeyboard, the window appears without being activated, and the gate closes,
        // holding back Return and Enter until a mouse press. Hiding leaves both settings as they
        // were.
        window->setAttribute(Qt::WA_ShowWithoutActivating, !takeKeyboard);
        if (KeyboardGate* gate = keyboardGate(window)) {
            gate->open = takeKeyboard;
        }
    }
    window->setVisible(visible);
}

bool alarmKeyboardOpen(const QWidget* window) {
    const KeyboardGate* gate = keyboardGate(window);
    // A window without a gate counts as open.
    return gate == nullptr || gate->open;
}

}  // namespace korvanel::alarm
