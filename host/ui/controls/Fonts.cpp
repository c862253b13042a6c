/*
 * Fills Qt's process-wide font substitution table and builds fonts sized in pixels, one overload
 * handing over to the other.
 */
#include "Fonts.h"

#include <QFont>
#include <QString>

void RegisterFontSubstitutes() {
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"), cjk);
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), cjk);
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

QFont PixelFont(int pixels, const QString& family) {
    return PixelFont(QFont(family), pixels);
}

QFont PixelFont(QFont font, int pixels) {
    // Qt ignores a size of zero or less with a warning, so pixels must be positive.
    font.setPixelSize(pixels);
    return font;
}
