// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/shapedbutton.h"

#include "platform/modality.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

#include <algorithm>

namespace korvanel::controls {

namespace {

const char* const kModalResultProperty = "ModalResult";
// The object name lets installDialogKeys find a window's existing dispatcher among its direct
// children, so a second install is skipped.
const char* const kDispatcherName = "TShapedButtonDialogKeys";

// Makes every pixel of the frame's bottom-left colour see-through.
QImage keyedOut(const QImage& frame) {
    // A null frame has no pixel to read the key from, so it is returned unchanged.
    if (frame.isNull()) {
        return frame;
    }
    // In ARGB32 each scan line is an array of QRgb, and a pixel's alpha can be set directly.
    QImage result = frame.convertToFormat(QImage::Format_ARGB32);
    // The key and every comparison ignore alpha, so a pixel of the key colour is cleared whatever
    // its alpha. Zero is fully transparent.
    const QRgb key = result.pixel(0, result.height() - 1) & RGB_MASK;
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if ((line[x] & RGB_MASK) == key) {
                line[x] = 0;
            }
        }
    }
    return result;
}

// The dispatcher is a child of the window it filters, so it is destroyed with that window.
class DialogKeyDispatcher : public QObject {
public:
    explicit DialogKeyDispatcher(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QString::fromLatin1(kDispatcherName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only key presses delivered to the window itself are looked at. Anything else passes on
        // untouched.
        if (watched != m_window || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter &&
            key->key() != Qt::Key_Escape) {
            return false;
        }
        // The search is recursive and stops at the first button that takes the key, so at most one
        // button clicks per press. Returning true consumes the key.
        const auto buttons = m_window->findChildren<TShapedButton*>();
        for (TShapedButton* button : buttons) {
            // A button in a nested window belongs to that window's own dispatcher.
            if (button->window() == m_window && button->DialogKey(key->key(), key->modifiers())) {
                return true;
            }
        }
        return false;
    }

private:
    QWidget* m_window;
};

}  // namespace

// A QDialog subclass that is also a ModalResultHolder receives the result both ways. The dynamic
// property is used only when neither applies.
void setFormModalResult(QWidget* form, int result) {
    bool kept = false;
    if (auto* holder = dynamic_cast<ModalResultHolder*>(form)) {
        holder->setModalResult(result);
        kept = true;
    }
    if (auto* dialog = qobject_cast<QDialog*>(form)) {
        dialog->setResult(result);
        kept = true;
    }
    if (!kept) {
        form->setProperty(kModalResultProperty, result);
    }
}

// The result is read in the same order it is kept. On a window that never received one, the
// property is invalid and toInt() gives 0, which is mrNone.
int formModalResult(const QWidget* form) {
    if (const auto* holder = dynamic_cast<const ModalResultHolder*>(form)) {
        return holder->ModalResult();
    }
    if (const auto* dialog = qobject_cast<const QDialog*>(form)) {
        return dialog->result();
    }
    return form->property(kModalResultProperty).toInt();
}

TShapedButton::TShapedButton(QWidget* parent)
    : QWidget(parent),
      m_colorOff(11059910),
      m_colorOver(14805739),
      m_colorPressed(12568279),
      m_colorDisabled(7303167) {
    resize(70, 25);
    // Because the button never has focus, Enter and Esc reach it only through its window's
    // dispatcher.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    QFont captionFont = font();
    captionFont.setBold(true);
    QWidget::setFont(captionFont);
    // This runs only if the button already has a parent; event() attaches again on every
    // ParentChange and Show.
    attachDialogKeys();
}

TShapedButton::~TShapedButton() = default;

void TShapedButton::setColor(TColor color) {
    m_color = color;
    update();
}

void TShapedButton::setColor_Off(TColor color) {
    m_colorOff = color;
    update();
}

void TShapedButton::setColor_Over(TColor color) {
    m_colorOver = color;
    update();
}

void TShapedButton::setColor_Pressed(TColor color) {
    m_colorPressed = color;
    update();
}

void TShapedButton::setColor_Disabled(TColor color) {
    m_colorDisabled = color;
    update();
}

void TShapedButton::setCaption(const QString& caption) {
    m_caption = caption;
    update();
}

void TShapedButton::setDownLevel(int level) {
    m_downLevel = level;
    update();
}

void TShapedButton::setSpacing(int spacing) {
    m_spacing = spacing;
    update();
}

void TShapedButton::setTransparent(bool transparent) {
    m_transparent = transparent;
    update();
}

void TShapedButton::setGlyphPos(int pos) {
    // Any value other than gpRight falls back to gpLeft.
    m_glyphPos = pos == gpRight ? gpRight : gpLeft;
    update();
}

void TShapedButton::setRounding(int rounding) {
    // Only the low 16 bits are kept: paintFace reads the low byte as the corner width and the high
    // byte as the height. The default 0x0A0A gives 10 by 10.
    m_rounding = static_cast<quint16>(rounding);
    update();
}

void TShapedButton::setButtonFont(const QFont& font) {
    QWidget::setFont(font);
    update();
}

void TShapedButton::setFontColor(TColor color) {
    m_fontColor = color;
    update();
}

void TShapedButton::setGlyph(const QImage& glyph) {
    m_glyph = glyph;
    // Paint cuts its frames from FWorkGlyph, so both images are set together.
    FWorkGlyph = m_glyph;
    update();
}

void TShapedButton::setGlyphNum(int count) {
    // Frames are cut by dividing the strip by the count, so it must be at least 1.
    count = std::max(count, 1);
    if (count != m_glyphNum) {
        m_glyphNum = count;
        update();
    }
}

void TShapedButton::setMenuItem(QAction* item) {
    // A null item leaves the caption, enabled state and tooltip as they were; it only clears the
    // reference.
    if (item != nullptr) {
        setCaption(item->text());
        setEnabled(item->isEnabled());
        setToolTip(item->statusTip());
        // Equal values mean the button's explicit hidden state disagrees with the action, so
        // visibility is changed only then.
        if (item->isVisible() == isHidden()) {
            setVisible(item->isVisible());
        }
    }
    // QPointer clears the reference when the item is destroyed.
    m_menuItem = item;
}

void TShapedButton::setDropDownMenu(QMenu* menu) {
    // The same menu again returns early, so the aboutToHide connection and the filter are never
    // installed twice.
    if (menu == m_dropDownMenu) {
        return;
    }
    if (m_dropDownMenu) {
        // This drops every connection from the old menu to this button, including the aboutToHide
        // lambda.
        m_dropDownMenu->disconnect(this);
        m_dropDownMenu->removeEventFilter(this);
    }
    m_dropDownMenu = menu;
    FMenuDropped = false;
    if (menu != nullptr) {
        // However the menu closes, the next click opens it again.
        connect(menu, &QMenu::aboutToHide, this, [this] { FMenuDropped = false; });
        menu->installEventFilter(this);
    }
}

void TShapedButton::Click() {
    // A top-level button has no form. QPointer lets the code below notice if a handler deletes the
    // form: data() then gives null and the dialog step is skipped.
    QPointer<QWidget> form = isWindow() ? nullptr : window();
    // The form learns the result first, so that every handler below can read it.
    if (form) {
        setFormModalResult(form, m_modalResult);
    }
    if (m_dropDownMenu) {
        if (!FMenuDropped) {
            FMenuDropped = true;
            // The menu opens below the button, indented by half the corner width. With rounding
            // 0x0A0A and height 25 it appears at (5, 25) in button coordinates.
            m_dropDownMenu->popup(mapToGlobal(QPoint((m_rounding & 0xFF) / 2, height())));
        } else {
            FMenuDropped = false;
            m_dropDownMenu->hide();
        }
    } else if (m_menuItem) {
        m_menuItem->trigger();
    } else {
        // clicked() is emitted only when the button has neither a drop-down menu nor a menu item.
        Q_EMIT clicked();
    }
    // A dialog shown modally closes with its result once the click has been handled.
    if (auto* dialog = qobject_cast<QDialog*>(form.data());
        dialog != nullptr && dialog->isVisible() &&
        (dialog->isModal() || dialog->property(platform::kModalRunProperty).toBool())) {
        // The result is read again because a handler may have changed it. A button whose
        // ModalResult is mrNone leaves the dialog open, while 2 calls done(2).
        if (const int result = formModalResult(dialog); result != mrNone) {
            dialog->done(result);
        }
    }
}

bool TShapedButton::DialogKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool escape = key == Qt::Key_Escape;
    if (!((enter && m_modalResult == mrOk) || (escape && m_modalResult == mrCancel))) {
        return false;
    }
    // Only Shift, Ctrl and Alt block the key, so keypad Enter, which carries the keypad modifier,
    // still clicks.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        return false;
    }
    // The button's own visibility counts, not its parents'.
    if (!isEnabled() || isHidden()) {
        return false;
    }
    Click();
    return true;
}

bool TShapedButton::event(QEvent* event) {
    switch (event->type()) {
        // Reattaching on every ParentChange and Show costs nothing, since installDialogKeys skips
        // a window that already has a dispatcher. A dispatcher on a former window ignores the
        // button, because it compares button->window().
        case QEvent::ParentChange:
        case QEvent::Show:
            attachDialogKeys();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

bool TShapedButton::eventFilter(QObject* watched, QEvent* event) {
    // The type first: a menu being destroyed still sends events, and is no QMenu any more.
    if (event->type() == QEvent::MouseButtonPress && watched == m_dropDownMenu) {
        // A press on this button closes the open menu; replayed to the button it would open
        // the menu again at once.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
        // The attribute is set afresh on each press, so a press outside this button is still
        // replayed to whatever lies under it.
        m_dropDownMenu->setAttribute(Qt::WA_NoMouseReplay, rect().contains(local));
    }
    // The event is never consumed here; the menu handles the press as usual.
    return QWidget::eventFilter(watched, event);
}

void TShapedButton::attachDialogKeys() {
    // A top-level button is its own window, and no dispatcher is installed for it.
    if (!isWindow()) {
        installDialogKeys(window());
    }
}

void TShapedButton::paintEvent(QPaintEvent* /*event*/) {
    const ButtonLook currentLook = lookFor(FState);
    const bool pressed = currentLook == ButtonLook::Pressed;
    // The Off colour is used whenever the look is neither Over nor Pressed, enabled or not.
    // Color_Disabled replaces only the Over colour.
    TColor fill = m_colorOff;
    if (currentLook == ButtonLook::Over) {
        fill = isEnabled() ? m_colorOver : m_colorDisabled;
    } else if (pressed) {
        fill = m_colorPressed;
    }
    const QColor fillColour = toQColor(fill);

    QImage frame;
    if (HasGlyph()) {
        // Frame 0 is shown when enabled and frame 1 when disabled. With GlyphNum 1 the whole strip
        // is shown either way.
        frame = extractFrame(FWorkGlyph, m_glyphNum, isEnabled() ? 0 : 1);
        if (m_transparent) {
            frame = keyedOut(frame);
        }
    }
    const QFontMetrics metrics(font());
    ButtonLayoutInput in;
    in.size = size();
    in.pressed = pressed;
    in.downLevel = m_downLevel;
    in.hasGlyph = HasGlyph();
    in.frameSize = frame.size();
    in.glyphHeight = FWorkGlyph.height();
    in.hasCaption = !m_caption.isEmpty();
    if (in.hasCaption) {
        in.captionWidth = metrics.horizontalAdvance(m_caption);
        // The line height of "W" gives the text box one fixed height for any caption.
        in.textHeight = metrics.size(Qt::TextSingleLine, QStringLiteral("W")).height();
    }
    // The layout is kept for paintFace and for lastLayout().
    m_layout = layoutButton(in);

    QPainter painter(this);
    // The face is painted first, so the glyph and the caption land on top of it.
    paintFace(painter, fillColour);

    if (in.hasGlyph) {
        painter.drawImage(m_layout.glyphAt, frame);
    }
    if (in.hasCaption) {
        // The caption stands on the face's colour, drawn literally (no mnemonic).
        painter.fillRect(QRect(m_layout.textAt, QSize(in.captionWidth, in.textHeight)), fillColour);
        painter.setPen(toQColor(m_fontColor));
        painter.setFont(font());
        // drawText() takes the baseline, so the ascent is added to the text box's top.
        painter.drawText(QPoint(m_layout.textAt.x(), m_layout.textAt.y() + metrics.ascent()),
                         m_caption);
    }
}

void TShapedButton::paintFace(QPainter& painter, const QColor& fill) {
    const QRect& face = m_layout.face;
    // For an empty face there are no rows and nothing is painted.
    const std::vector<RowSpan> rows =
        roundedRows(face, m_rounding & 0xFF, (m_rounding >> 8) & 0xFF);
    const QColor outline = toQColor(m_color);
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
        const RowSpan& row = rows[i];
        const int y = face.top() + i;
        // The first and last rows are all outline. A face of one or two rows is therefore drawn in
        // the outline colour only.
        if (i == 0 || i == count - 1) {
            painter.fillRect(QRect(QPoint(row.left, y), QPoint(row.right, y)), outline);
            continue;
        }
        painter.fillRect(QRect(QPoint(row.left, y), QPoint(row.right, y)), fill);
        // The outline runs along the row as far as the neighbouring rows leave it open.
        const int inner = std::max(rows[i - 1].left, rows[i + 1].left);
        const int leftEnd = std::max(row.left, inner - 1);
        painter.fillRect(QRect(QPoint(row.left, y), QPoint(leftEnd, y)), outline);
        const int innerRight = std::min(rows[i - 1].right, rows[i + 1].right);
        const int rightStart = std::min(row.right, innerRight + 1);
        painter.fillRect(QRect(QPoint(rightStart, y), QPoint(row.right, y)), outline);
    }
}

void TShapedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Only the up and down bits change, and the mouse bits stay. So sbUp|sbMouseIn becomes
    // sbDown|sbMouseIn, which lookFor shows as Pressed.
    FState = static_cast<TButtonState>((FState & ~sbUp) | sbDown);
    update();
}

void TShapedButton::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // While the button is held the platform defers leave and enter until the release; follow
    // the pointer here so that the face shows whether a release would click.
    if ((event->buttons() & Qt::LeftButton) && (FState & sbDown)) {
        if (rect().contains(event->position().toPoint())) {
            MouseEnter();
        } else {
            MouseLeave();
        }
    }
}

void TShapedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // A click handler may delete the button, for example by closing its window. After that no
    // member may be touched.
    QPointer<TShapedButton> self(this);
    // A press released outside the button does not click; it only returns the state to up.
    if ((FState & sbDown) && rect().contains(event->position().toPoint())) {
        Click();
        if (!self) {
            return;
        }
    }
    FState = static_cast<TButtonState>((FState & ~sbDown) | sbUp);
    update();
}

void TShapedButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    MouseEnter();
}

void TShapedButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    MouseLeave();
}

void TShapedButton::MouseEnter() {
    // The early returns stop OnMouseOver and OnMouseOut from firing twice when both mouseMoveEvent
    // and enter or leave report the same crossing.
    if (FState & sbMouseIn) {
        return;
    }
    FState = static_cast<TButtonState>((FState & ~sbMouseOut) | sbMouseIn);
    if (m_hotTrack) {
        // The caption colour is saved on entry so that MouseLeave can restore it.
        FSavedFontColor = m_fontColor;
        m_fontColor = m_colorHotTrack;
    }
    update();
    Q_EMIT OnMouseOver(this);
}

void TShapedButton::MouseLeave() {
    if (FState & sbMouseOut) {
        return;
    }
    FState = static_cast<TButtonState>((FState & ~sbMouseIn) | sbMouseOut);
    if (m_hotTrack) {
        m_fontColor = FSavedFontColor;
    }
    update();
    Q_EMIT OnMouseOut(this);
}

void installDialogKeys(QWidget* window) {
    // Only direct children are searched, because a nested window's dispatcher lives under that
    // window and must not count for this one.
    if (window == nullptr || window->findChild<QObject*>(QString::fromLatin1(kDispatcherName),
                                                         Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    // The window owns the dispatcher as its QObject parent.
    new DialogKeyDispatcher(window);
}

void applyCommonLook(TShapedButton* button) {
    button->setColor(11184810);
    button->setColor_Off(13160660);
    button->setColor_Over(15724527);
    button->setColor_Pressed(14015197);
    button->setDownLevel(1);
    // setHotTrack, unlike the colour setters, does not repaint; the other setters here do.
    button->setHotTrack(true);
    button->setRounding(1799);
    button->setTransparent(true);
}

void applyPlainLook(TShapedButton* button) {
    button->setColor(clGray);
    button->setColor_Off(12108231);
    button->setColor_Over(clBtnFace);
    button->setColor_Pressed(13883868);
    button->setRounding(1285);
    button->setHotTrack(false);
    QFont font = button->font();
    // The constructor makes the caption bold, so the plain look clears that again.
    font.setBold(false);
    button->setButtonFont(font);
    button->setFontColor(clBlack);
}

}  // namespace korvanel::controls
