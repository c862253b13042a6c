/*
 * Each helper writes one small style sheet, so calls on the same control do not add up: a colour
 * followed by a pixel size leaves only the size.
 */
#include "ControlLooks.h"

#include <QColor>
#include <QSize>
#include <QTabWidget>
#include <QWidget>

void SetFontColor(QWidget* control, const QColor& color) {
    control->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

void SetFontPixelSize(QWidget* control, int pixels) {
    control->setStyleSheet(QStringLiteral("font-size: %1px;").arg(pixels));
}

void SetFillColor(QWidget* control, const QColor& color) {
    control->setStyleSheet(QStringLiteral("background: %1;").arg(color.name()));
}

void SetTabSize(QTabWidget* tabs, const QSize& size, int lastWidth) {
    // The last tab takes its height from the general rule; three tabs across 301 pixels could use
    // widths 100, 100 and 101.
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; width: %2px; padding: 0; }"
                                       "QTabBar::tab:last { width: %3px; }")
                            .arg(size.height())
                            .arg(size.width())
                            .arg(lastWidth));
}
