/*
 * Each pair of inline functions converts a value one way and back, holding font sizes in pixels
 * and colours as three 8-bit channels without alpha.
 */
#pragma once
// Fonts and colours between the platform's plain values and Qt's.
#include "edit_control.h"

#include <QColor>
#include <QFont>
#include <QFontInfo>

inline QFont ToQFont(const FontSpec& wanted)
{
    QFont font(QString::fromStdString(wanted.family));
    font.setPixelSize(wanted.pixelSize);
    font.setBold(wanted.bold);
    font.setItalic(wanted.italic);
    return font;
}

inline FontSpec ToFontSpec(const QFont& font)
{
    // QFont::pixelSize() is -1 for a font sized in points, so QFontInfo supplies the size resolved
    // for the screen.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return {font.family().toStdString(), pixels, font.bold(), font.italic()};
}

inline QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

inline Rgb ToRgb(const QColor& c)
{
    return {static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()), static_cast<unsigned char>(c.blue())};
}
