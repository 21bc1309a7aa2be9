// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace korvanel::pictures {

// The transparent colour of the menu and level image strips.
constexpr QRgb kFuchsia = 0xffff00ff;

// The resource path of a picture: path("Items") is ":/pictures/Items.png".
QString path(const QString& name);

// The picture with every pixel of the transparent colour made fully transparent.
QImage withTransparentColour(const QImage& image, QRgb transparent);

// Cuts a strip of images that stand side by side, each cellWidth wide, and makes the
// transparent colour transparent. A cell cut short by the strip's end is dropped.
QList<QImage> sliceStrip(const QImage& strip, int cellWidth, QRgb transparent);

// One of the tray and window icons ("EAR", "STOP", "BULB_OFF", "BULB_ON", "korvanel") with
// its 32 and 16 pixel drawings, so that each size is drawn for itself and not scaled.
QIcon icon(const QString& name);

}  // namespace korvanel::pictures
