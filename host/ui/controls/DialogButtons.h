// The push buttons of the dialogs: named as the design names them, never pressed by Enter
// (a dialog's edits and memos keep the key), in one of the style sheet's button looks.
#pragma once

class QPushButton;
class QRect;
class QSize;
class QString;
class QWidget;

enum class TButtonStyle {
    Plain,  // no look named: the style sheet's push button
    Main,   // "buttonstyle"
    Second, // "buttonstyle2", the quiet one beside the main action (close, cancel)
};

// The look a control takes from the style sheet by its "styleLookup", applied at once.
void SetStyleLookup(QWidget* control, const char* name);

// Sized and placed by the dialog (a row it moves, a layout).
QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text,
                          TButtonStyle style = TButtonStyle::Plain);
// At place in its parent.
QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text, const QRect& place,
                          TButtonStyle style = TButtonStyle::Plain);
// Of a fixed size, wherever a layout or the dialog puts it.
QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text, const QSize& fixed,
                          TButtonStyle style = TButtonStyle::Plain);
