// One call that makes a Qt widget addressable: the returned object is the widget's child,
// so it lives and dies with the form. Header-only so the messaging library needs no widgets.
#pragma once

#include "AddressableWindow.h"

#include <QRect>
#include <QtMath>

namespace omx::platform {

template <class Widget>
AddressableWindow* MakeAddressable(Widget* widget, const QString& className, const QString& caption,
                                   AddressableWindow::Handler handler) {
    auto* window = new AddressableWindow(className, caption, std::move(handler), widget);
    AddressableWindow::Ops ops;
    ops.isVisible = [widget] { return widget->isVisible(); };
    ops.setVisible = [widget](bool show) { widget->setVisible(show); };
    ops.physicalRect = [widget] {
        const QRect r = widget->frameGeometry();
        const qreal s = widget->devicePixelRatioF();
        return QRect(qRound(r.x() * s), qRound(r.y() * s), qRound(r.width() * s), qRound(r.height() * s));
    };
    window->SetOps(std::move(ops));
    return window;
}

} // namespace omx::platform
