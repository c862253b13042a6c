// A window that the other program can find and message. A form creates one (as its child)
// when it is created and it unregisters when destroyed. Sent and posted messages run the
// handler on the thread the object lives on, which must be the thread that created it.
#pragma once

#include "IpcTypes.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

namespace omx::platform {

class AddressableWindow : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<LResult(unsigned message, WParam wParam, LParam lParam)>;

    // What the other program may ask of the window behind this object.
    struct Ops {
        std::function<bool()> isVisible;
        std::function<void(bool show)> setVisible;
        std::function<QRect()> physicalRect;
    };

    AddressableWindow(const QString& className, const QString& caption, Handler handler,
                      QObject* parent = nullptr);
    ~AddressableWindow() override;

    // 0 when the window could not be registered (the reason was logged).
    WindowHandle Handle() const { return FHandle; }
    QString ClassName() const { return FClassName; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    void SetOps(Ops ops) { FOps = std::move(ops); }

    // Called on the owner's thread by the messaging layer.
    // A handler that throws yields 0 and the reason in *failure, for the caller to report
    // once the sender has its answer.
    LResult Dispatch(unsigned message, WParam wParam, LParam lParam, QString* failure);
    const Ops& WindowOps() const { return FOps; }

protected:
    void customEvent(QEvent* event) override;

private:
    QString FClassName;
    QString FCaption;
    Handler FHandler;
    Ops FOps;
    WindowHandle FHandle = 0;
};

} // namespace omx::platform
