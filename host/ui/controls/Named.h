// Controls named as the designs name them. The name is the control's objectName: the tests,
// the handheld's window table and the style sheets find the control by it, so it is given
// where the control is made, once.
#pragma once

#include <QLatin1String>
#include <QRect>
#include <QString>

// The control, named.
template <class Control> Control* Named(Control* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

// A name made at run time (one of a numbered row).
template <class Control> Control* Named(Control* control, const QString& name) {
    control->setObjectName(name);
    return control;
}

// The control, named, at its place in its parent.
template <class Control> Control* Named(Control* control, const char* name, const QRect& place) {
    Named(control, name)->setGeometry(place);
    return control;
}
