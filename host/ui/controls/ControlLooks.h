// The looks a control keeps as its design gives them, whatever the style book says: its own
// text colour and size, its fill, the size of its tabs. The book styles every widget's text and
// face, so these are rules of the control's own sheet, which win over the book's; each call
// replaces the control's sheet.
#pragma once

class QColor;
class QSize;
class QTabWidget;
class QWidget;

// The text in that colour.
void SetFontColor(QWidget* control, const QColor& color);
// The text that many pixels high.
void SetFontPixelSize(QWidget* control, int pixels);
// The face (a line, a plain panel) filled with that colour.
void SetFillColor(QWidget* control, const QColor& color);
// Tabs of that size, without padding; the last one lastWidth wide (where the row does not
// divide evenly).
void SetTabSize(QTabWidget* tabs, const QSize& size, int lastWidth);
