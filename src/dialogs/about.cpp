// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/about.h"

#include "controls/formfont.h"
#include "controls/shapedbutton.h"
#include "pictures/pictures.h"
#include "platform/desktop.h"
#include "platform/modality.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <memory>

namespace korvanel::dialogs {

namespace {

// Link colours of TLinkLabel: navy while the pointer is away, blue while it is over the label.
const QColor kNavy = controls::toQColor(controls::clNavy);
const QColor kBlue = controls::toQColor(controls::clBlue);

// Creates a plain-text label at `at` and sizes it to its text. Plain text keeps text from the
// version info from being read as markup. Callers that then call setGeometry replace this size
// with a fixed box.
QLabel* label(QWidget* parent, const char* name, const QString& text, const QPoint& at) {
    auto* result = new QLabel(parent);
    result->setObjectName(QString::fromLatin1(name));
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->move(at);
    result->adjustSize();
    return result;
}

// Changes only the WindowText role of a copy of the label's palette, so the other roles it
// inherits stay as they are.
void setTextColour(QLabel* target, const QColor& colour) {
    QPalette palette = target->palette();
    palette.setColor(QPalette::WindowText, colour);
    target->setPalette(palette);
}

}  // namespace

TRampBox::TRampBox(QWidget* parent) : QWidget(parent) {}

void TRampBox::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    PaintBox1Paint();
}

// Fills white, then draws one-pixel columns 0 to n in rampColour's greys, then the frame on top of
// them. With the box 400 wide, n is 280: column 0 is grey 75, column 280 is grey 255, and columns
// 281 to 399 stay white.
void TRampBox::PaintBox1Paint() {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::white);
    const int n = rampLength(w);
    // The `i < w` bound keeps the ramp inside a narrow box. With w = 1, rampLength gives at least
    // 1, and column 1 is skipped.
    for (int i = 0; i <= n && i < w; ++i) {
        painter.fillRect(i, 0, 1, h, rampColour(i, w));
    }
    // A sunken frame: black top and left edges, white bottom and right ones.
    painter.fillRect(0, 0, w, 1, Qt::black);
    painter.fillRect(0, 0, 1, h, Qt::black);
    // The white edges are drawn after the black ones, so the top-right and bottom-left corner
    // pixels end up white.
    painter.fillRect(0, h - 1, w, 1, Qt::white);
    painter.fillRect(w - 1, 0, 1, h, Qt::white);
}

// Shown as plain text so an address is never taken for markup. The label starts navy and
// underlined in the 11-point form font.
TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    QFont linkFont = controls::formFont(11, false);
    linkFont.setUnderline(true);
    setFont(linkFont);
    setColour(kNavy);
}

QColor TLinkLabel::colour() const {
    return palette().color(QPalette::WindowText);
}

void TLinkLabel::setColour(const QColor& colour) {
    setTextColour(this, colour);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    setColour(kBlue);  // LabelMouseEnter
}

void TLinkLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    setColour(kNavy);  // LabelMouseLeave
}

// Emits only for a left-button release inside the label, so pressing and then dragging out before
// release opens nothing.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

// An ordinary window of the application, as the settings are: listed in task bars and window
// switchers.
TAboutForm::TAboutForm(platform::DesktopOpener& desktop, QWidget* parent,
                       const version::VersionInfo& info)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_desktop(desktop) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setFont(controls::formFont(11, false));
    // The size is fixed, and every child below is placed at absolute coordinates in it.
    setFixedSize(414, 166);

    // The ramp spans the top of the window. Label1, Label3 and Label4 sit over it. Label4's white
    // text starts over the ramp's dark end: box column 7 is grey 75 + round(7 × 180 / 280) = 75 +
    // round(4.5) = 79.
    PaintBox1 = new TRampBox(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(7, 5, 400, 65);

    // The label helper sizes to the text, but setGeometry then fixes the box for the large bold
    // font.
    Label1 = label(this, "Label1", QStringLiteral("Korvanel"), {153, 7});
    Label1->setFont(controls::verdanaFont(32, true));
    Label1->setGeometry(153, 7, 248, 38);

    Label3 = label(this, "Label3", version::makerLine(info), {130, 46});
    Label3->setFont(controls::verdanaFont(16, true));
    setTextColour(Label3, kNavy);
    Label3->setGeometry(130, 46, 271, 18);

    // Version and update labels are created empty. FormCreate fills and sizes them.
    Label4 = label(this, "Label4", QString(), {14, 49});
    Label4->setFont(controls::verdanaFont(13, false));
    setTextColour(Label4, Qt::white);
    Label5 = label(this, "Label5", QString(), {15, 148});

    ShapedButton2 = new controls::TShapedButton(this);
    ShapedButton2->setObjectName(QStringLiteral("ShapedButton2"));
    ShapedButton2->setGeometry(326, 134, 74, 25);
    ShapedButton2->setCaption(QStringLiteral("OK"));
    ShapedButton2->setModalResult(controls::mrOk);
    controls::applyCommonLook(ShapedButton2);
    ShapedButton2->setSpacing(8);
    ShapedButton2->setButtonFont(controls::formFont(11, true));
    ShapedButton2->setFontColor(controls::clBlue);
    ShapedButton2->setGlyph(QImage(pictures::path(QStringLiteral("glyph_ok"))));
    ShapedButton2->setGlyphNum(2);

    // label() sized these captions in the default font, so they are sized again after the bold
    // font is set.
    const QFont bold = controls::formFont(11, true);
    Label2 = label(this, "Label2", QStringLiteral("WWW"), {14, 81});
    Label6 = label(this, "Label6", QStringLiteral("E-Mail"), {14, 97});
    Label7 = label(this, "Label7", QStringLiteral("ICQ"), {14, 113});
    for (QLabel* caption : {Label2, Label6, Label7}) {
        caption->setFont(bold);
        caption->adjustSize();
    }

    // Every link sits at x = 62, right of the caption column. Each click passes the label itself
    // to LabelClick, so one handler serves all three. Their text comes later from FormCreate.
    auto link = [this](const char* name, int top) {
        auto* result = new TLinkLabel(this);
        result->setObjectName(QString::fromLatin1(name));
        result->move(62, top);
        connect(result, &TLinkLabel::clicked, this, [this, result] { LabelClick(result); });
        return result;
    };
    WWWLabel = link("WWWLabel", 81);
    EMailLabel = link("EMailLabel", 97);
    ICQLabel = link("ICQLabel", 113);

    // Runs last because it writes to labels created above.
    FormCreate(info);
}

// Fills the texts from the version info's "Update", "HomePage", "E-Mail" and "ICQ" values. Each
// label is then resized so its width fits its new text.
void TAboutForm::FormCreate(const version::VersionInfo& info) {
    Label4->setText(QStringLiteral("Версия: ") + version::versionText(info));
    Label5->setText(QStringLiteral("Обновление: ") + info.value(QStringLiteral("Update")));
    WWWLabel->setText(info.value(QStringLiteral("HomePage")));
    EMailLabel->setText(info.value(QStringLiteral("E-Mail")));
    ICQLabel->setText(info.value(QStringLiteral("ICQ")));
    for (QLabel* sized : {Label4, Label5, static_cast<QLabel*>(WWWLabel),
                          static_cast<QLabel*>(EMailLabel), static_cast<QLabel*>(ICQLabel)}) {
        sized->adjustSize();
    }
}

void TAboutForm::LabelClick(TLinkLabel* label) {
    // Opens exactly the text shown in the link, as FormCreate set it from the version info.
    m_desktop.open(label->text());
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    // Only "OK" ends the window; Esc has no button to press here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The frame geometry is read after the base show, then centred on the primary screen's available
// area. Without a primary screen the position is left alone.
void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void showAboutForm(QWidget* owner, QPointer<TAboutForm>& reference,
                   platform::DesktopOpener& desktop) {
    // A window that is still open is only brought to the front; no second one is created.
    if (reference) {
        platform::bringForward(reference);
        return;
    }
    // Freed and forgotten however the modal run ends.
    const auto form = std::make_unique<TAboutForm>(desktop, platform::dialogOwner(owner));
    // Set before the modal run so that a request made while the window is open finds it.
    reference = form.get();
    // Declared after `form`, so it is destroyed first. `reference` is cleared before the form is
    // freed, on a normal return and on an exception alike.
    struct Forget {
        QPointer<TAboutForm>& reference;
        ~Forget() { reference = nullptr; }
    } forget{reference};
    platform::execModal(*form);
}

}  // namespace korvanel::dialogs
