/*
 * Builds push buttons in a fixed order: create and name, then size, then look. The DialogButton
 * overloads share the first and last steps and differ in the middle one. SetStyleLookup does the
 * last step and can be called for other widgets too.
 */
#include "DialogButtons.h"

#include "Named.h"

#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QStyle>

namespace {

QPushButton* Made(QWidget* parent, const char* name, const QString& text) {
    auto* button = Named(new QPushButton(text, parent), name);
    // Push buttons in a QDialog are auto-default from the start, so without this Enter could press
    // one.
    button->setAutoDefault(false);
    return button;
}

// The look last, once the button has its size, as a style sheet's sizes would see it.
QPushButton* Styled(QPushButton* button, TButtonStyle style) {
    switch (style) {
    case TButtonStyle::Plain:
        // The property stays unset, so there is nothing to polish again.
        break;
    case TButtonStyle::Main:
        SetStyleLookup(button, "buttonstyle");
        break;
    case TButtonStyle::Second:
        SetStyleLookup(button, "buttonstyle2");
        break;
    }
    return button;
}

} // namespace

void SetStyleLookup(QWidget* control, const char* name) {
    control->setProperty("styleLookup", QLatin1String(name));
    // Qt does not match style sheet rules again when a property changes; this pair forces it, so
    // the property has to be set first.
    control->style()->unpolish(control);
    control->style()->polish(control);
}

QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text, TButtonStyle style) {
    return Styled(Made(parent, name, text), style);
}

QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text, const QRect& place,
                          TButtonStyle style) {
    QPushButton* button = Made(parent, name, text);
    button->setGeometry(place);
    return Styled(button, style);
}

QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text, const QSize& fixed,
                          TButtonStyle style) {
    QPushButton* button = Made(parent, name, text);
    button->setFixedSize(fixed);
    return Styled(button, style);
}
