// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "controls/buttonlayout.h"
#include "controls/colours.h"
#include "controls/modalresult.h"

#include <QAction>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QPainter;

namespace korvanel::controls {

// The modal result a click hands to `form`, and how it is read back: a ModalResultHolder keeps
// it itself, a QDialog as its result(), any other window as the dynamic property "ModalResult".
void setFormModalResult(QWidget* form, int result);
int formModalResult(const QWidget* form);

// The rounded push button of every window. It never takes the focus, paints over its parent's
// background, and reaches Enter and Esc through its window's dialog-key dispatcher.
class TShapedButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE setColor)
    Q_PROPERTY(int Color_Off READ Color_Off WRITE setColor_Off)
    Q_PROPERTY(int Color_Over READ Color_Over WRITE setColor_Over)
    Q_PROPERTY(int Color_Pressed READ Color_Pressed WRITE setColor_Pressed)
    Q_PROPERTY(int Color_Disabled READ Color_Disabled WRITE setColor_Disabled)
    Q_PROPERTY(int Color_HotTrack READ Color_HotTrack WRITE setColor_HotTrack)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int DownLevel READ DownLevel WRITE setDownLevel)
    Q_PROPERTY(QAction* MenuItem READ MenuItem WRITE setMenuItem)
    Q_PROPERTY(QMenu* DropDownMenu READ DropDownMenu WRITE setDropDownMenu)
    Q_PROPERTY(QFont Font READ font WRITE setButtonFont)
    Q_PROPERTY(int FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(QImage Glyph READ Glyph WRITE setGlyph)
    Q_PROPERTY(int GlyphNum READ GlyphNum WRITE setGlyphNum)
    Q_PROPERTY(int GlyphPos READ GlyphPos WRITE setGlyphPos)
    Q_PROPERTY(bool HotTrack READ HotTrack WRITE setHotTrack)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE setModalResult)
    Q_PROPERTY(int Rounding READ Rounding WRITE setRounding)
    Q_PROPERTY(int Spacing READ Spacing WRITE setSpacing)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)

public:
    explicit TShapedButton(QWidget* parent = nullptr);
    ~TShapedButton() override;

    TColor Color() const { return m_color; }
    void setColor(TColor color);
    TColor Color_Off() const { return m_colorOff; }
    void setColor_Off(TColor color);
    TColor Color_Over() const { return m_colorOver; }
    void setColor_Over(TColor color);
    TColor Color_Pressed() const { return m_colorPressed; }
    void setColor_Pressed(TColor color);
    TColor Color_Disabled() const { return m_colorDisabled; }
    void setColor_Disabled(TColor color);
    TColor Color_HotTrack() const { return m_colorHotTrack; }
    void setColor_HotTrack(TColor color) { m_colorHotTrack = color; }

    const QString& Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    int DownLevel() const { return m_downLevel; }
    void setDownLevel(int level);
    int Spacing() const { return m_spacing; }
    void setSpacing(int spacing);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    TGlyphPos GlyphPos() const { return m_glyphPos; }
    void setGlyphPos(int pos);
    quint16 Rounding() const { return m_rounding; }
    void setRounding(int rounding);
    bool HotTrack() const { return m_hotTrack; }
    void setHotTrack(bool hotTrack) { m_hotTrack = hotTrack; }
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    // The caption font (the widget's own font) and its colour.
    void setButtonFont(const QFont& font);
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor color);

    const QImage& Glyph() const { return m_glyph; }
    void setGlyph(const QImage& glyph);
    int GlyphNum() const { return m_glyphNum; }
    void setGlyphNum(int count);
    bool HasGlyph() const { return m_glyph.width() != 0 && m_glyph.height() != 0; }

    QAction* MenuItem() const { return m_menuItem; }
    void setMenuItem(QAction* item);
    QMenu* DropDownMenu() const { return m_dropDownMenu; }
    void setDropDownMenu(QMenu* menu);
    bool menuDropped() const { return FMenuDropped; }

    TButtonState state() const { return FState; }
    ButtonLook look() const { return lookFor(FState); }
    // The layout of the last paint.
    const ButtonLayout& lastLayout() const { return m_layout; }

    // A click, whether from the mouse or from a dialog key.
    void Click();
    // Enter (Qt::Key_Return or Qt::Key_Enter) with ModalResult 1 and Esc with ModalResult 2
    // click an enabled, not hidden button when no Shift, Ctrl or Alt is held. Returns whether
    // the key was handled.
    bool DialogKey(int key, Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override { return {70, 25}; }

Q_SIGNALS:
    void clicked();
    void OnMouseOver(korvanel::controls::TShapedButton* sender);
    void OnMouseOut(korvanel::controls::TShapedButton* sender);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintFace(QPainter& painter, const QColor& fill);
    void MouseEnter();
    void MouseLeave();
    void attachDialogKeys();

    TButtonState FState = sbUp | sbMouseOut;
    QString m_caption;
    TColor FSavedFontColor = clNavy;
    TColor m_fontColor = clNavy;
    TColor m_color = clGray;
    TColor m_colorOff;
    TColor m_colorOver;
    TColor m_colorPressed;
    TColor m_colorDisabled;
    int m_modalResult = mrNone;
    QImage m_glyph;
    QImage FWorkGlyph;
    int m_spacing = 2;
    int m_downLevel = 2;
    bool m_transparent = false;
    QPointer<QMenu> m_dropDownMenu;
    TGlyphPos m_glyphPos = gpLeft;
    ButtonLayout m_layout;
    quint16 m_rounding = 0x0A0A;
    int m_glyphNum = 1;
    bool FMenuDropped = false;
    bool m_hotTrack = false;
    TColor m_colorHotTrack = clBlue;
    QPointer<QAction> m_menuItem;
};

// Offers Enter and Esc, pressed anywhere in `window` and not taken by a focused control, to
// the window's shaped buttons one after another until one handles it. Every shaped button
// installs it on its window itself; calling it again does nothing.
void installDialogKeys(QWidget* window);

// The look most of the program's buttons share: colours 11184810, 13160660, 15724527 and
// 14015197, DownLevel 1, hot tracking, 7 by 7 corners, transparent images.
void applyCommonLook(TShapedButton* button);
// The settings dialog's plainer buttons: grey, colours 12108231, the button face and 13883868,
// 5 by 5 corners, no hot tracking, a plain black caption.
void applyPlainLook(TShapedButton* button);

}  // namespace korvanel::controls
