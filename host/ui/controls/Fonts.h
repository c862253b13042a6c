// The dialogs' fonts. Sizes are pixels, as the designs give them (points would grow with the
// screen's dots per inch a second time).
//
// The font names of the layouts that fontconfig does not map by itself: both spellings of
// the Chinese UI font go to Noto Sans CJK (fonts-noto-cjk) and "Arial" to Liberation Sans
// (fonts-liberation2). RegisterFontSubstitutes is called once at start, after the application
// object exists.
#pragma once

#include <QFont>
#include <QString>

void RegisterFontSubstitutes();

// The face at a size in pixels.
QFont PixelFont(int pixels, const QString& family = QStringLiteral("Microsoft YaHei"));
// A font (a control's own, the application's) at a size in pixels, its face kept.
QFont PixelFont(QFont font, int pixels);
