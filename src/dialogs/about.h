// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dialogs/aboutramp.h"
#include "version/versioninfo.h"

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QPointer>

namespace korvanel::controls {
class TShapedButton;
}
namespace korvanel::platform {
class DesktopOpener;
}

namespace korvanel::dialogs {

// The paint box that carries the ramp and its sunken frame.
class TRampBox : public QWidget {
    Q_OBJECT
public:
    explicit TRampBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintBox1Paint();
};

// A label that opens its text as an address: hand cursor, navy and underlined, blue under
// the pointer.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    QColor colour() const;

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setColour(const QColor& colour);
};

// "О программе": the product, its maker, version and update date, and three links.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // The links open through `desktop`.
    explicit TAboutForm(platform::DesktopOpener& desktop, QWidget* parent = nullptr,
                        const version::VersionInfo& info = version::programVersion());

    TRampBox* PaintBox1 = nullptr;
    QLabel* Label1 = nullptr;  // the product
    QLabel* Label3 = nullptr;  // maker and years
    QLabel* Label4 = nullptr;  // version
    QLabel* Label5 = nullptr;  // update
    QLabel* Label2 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    TLinkLabel* WWWLabel = nullptr;
    TLinkLabel* EMailLabel = nullptr;
    TLinkLabel* ICQLabel = nullptr;
    controls::TShapedButton* ShapedButton2 = nullptr;  // "OK"

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(const version::VersionInfo& info);
    void LabelClick(TLinkLabel* label);

    platform::DesktopOpener& m_desktop;
};

// The about command: shows the window modally with `owner` as its owner (when it may own
// one) and returns when it is closed. While it is open `reference` holds it, and a second
// request only brings it to the front.
void showAboutForm(QWidget* owner, QPointer<TAboutForm>& reference,
                   platform::DesktopOpener& desktop);

}  // namespace korvanel::dialogs
