// What the lesson controller's tests share: a course with a roster and its first lesson in a
// folder of its own, a shell stand-in on the real IPC that records what the host tells it,
// and a recorder of the host's posts to its main window. No widgets: the controller's own
// tests link none.
#pragma once

#include "Communal.pb.h"
#include "HostMessages.h"
#include "ModelLock.h"
#include "PrivateSession.h"
#include "ScopedEnv.h"
#include "SharedNames.h"
#include "TAct.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TSysConfig.h"

#include "ipc/AddressableWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include <memory>
#include <vector>

// A choice of four: "0100" (B) is right, worth 5.
inline TActSpec ChoiceOfFour() {
    return {.contentType = omx3::OPTION_QUESTION,
            .name = QStringLiteral("选择"),
            .mimeType = 1,
            .text = QStringLiteral("哪个?"),
            .score = 5,
            .optionCount = 4,
            .correctFlags = QStringLiteral("0100")};
}

// A course "Subject.xlsx" in folder with students s1..sN ("学生1"..) and its first lesson,
// which is the current lesson. The course is not current yet (StartLesson makes it so).
inline std::unique_ptr<TSubject> MakeCourse(const QString& folder, int students) {
    auto course =
        std::make_unique<TSubject>(folder + QStringLiteral("/Subject.xlsx"), QStringLiteral("三年二班"),
                                   QStringLiteral("数学"), QStringLiteral("李老师"), QString(), QString());
    for (int i = 1; i <= students; ++i)
        course->CreateStudent(QStringLiteral("s%1").arg(i), QStringLiteral("学生%1").arg(i), QString());
    course->CreateLesson();
    return course;
}

// A fixture's tear-down of the lesson controller, alone or with the host's core that made it:
// ends the lesson (a test may have ended it or left it failing), frees the controller (the
// core with its servers), delivers what it posted and forgets the settings.
template <class Owner> void EndAndFree(std::unique_ptr<Owner>& owner) {
    TDmMain* controller = nullptr;
    if constexpr (std::is_same_v<Owner, TDmMain>)
        controller = owner.get();
    else
        controller = owner->Controller();
    try {
        controller->EndLesson();
    } catch (...) {
    }
    if (DmMain == controller) DmMain = nullptr;
    owner.reset();
    QCoreApplication::sendPostedEvents();
    SetSysConfig(nullptr);
}

inline TStudent* RosterStudent(int i) {
    TModelLock lock;
    return Students ? Students->at(QStringLiteral("s%1").arg(i)) : nullptr;
}

// The shell's main window as the host sees it: found by its caption, answers 1, records
// "wParam,lParam" of each WM_SHELL_NOTIFY.
class TShellStandIn {
public:
    // log, when given, gets "shell:wParam,lParam" too.
    explicit TShellStandIn(QStringList* log = nullptr)
        : FWindow(ShellMainWindow.Class(), ShellMainWindow.Title(),
                  [this, log](unsigned message, omx::platform::WParam w, omx::platform::LParam l) {
                      if (message != WM_SHELL_NOTIFY) return omx::platform::LResult(0);
                      notices.push_back(QStringLiteral("%1,%2").arg(w).arg(l));
                      if (log) log->push_back(QStringLiteral("shell:") + notices.back());
                      return omx::platform::LResult(1);
                  }) {}
    QStringList notices;

private:
    omx::platform::AddressableWindow FWindow;
};

// Records what reaches the main window's place when no main window exists.
class TPostRecorder : public QObject {
public:
    TPostRecorder() { SetMainWindowTarget(this); }
    ~TPostRecorder() override { SetMainWindowTarget(nullptr); }
    std::vector<unsigned> messages;
    bool event(QEvent* e) override {
        if (e->type() != THostMessageEvent::EventType()) return QObject::event(e);
        messages.push_back(static_cast<THostMessageEvent*>(e)->message);
        return true;
    }
    // Delivers what was posted so far and gives all messages seen.
    const std::vector<unsigned>& Drain() {
        QCoreApplication::sendPostedEvents(this);
        return messages;
    }
    int Count(unsigned message) {
        Drain();
        return int(std::count(messages.begin(), messages.end(), message));
    }
};

// Runs the event loop until done() holds or about 20 s have passed; done()'s last answer.
inline bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The settings file every controller needs to start without its first-run dialog.
inline void WriteSysBin(const QString& appDir) {
    QFile sys(appDir + QStringLiteral("Sys.bin"));
    if (!sys.open(QIODevice::WriteOnly)) return;
    sys.write(R"(<?xml version="1.0"?><omx3 title="" roomIp="127.0.0.1" allowLocal="true" marginRight="0" )"
              R"(marginBottom="0" allowHide="true"/>)");
}
