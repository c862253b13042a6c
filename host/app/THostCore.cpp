#include "THostCore.h"

#include "FormRegistry.h"
#include "TLessonWindows.h"
#include "TRoomMainForm.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

THostCore::THostCore(THostCoreOptions options)
    : FLessonWindows(options.lessonUi ? nullptr : std::make_unique<TLessonWindows>()),
      FMainForm(options.mainForm) {
    FCore = std::make_unique<THeadlessCore>(WithWindows(std::move(options), FLessonWindows.get()));
    if (FMainForm) FMainForm->SetTeamScreenServices(&FCore->TeamScreenServices());
}

THostCore::~THostCore() {
    if (FMainForm) FMainForm->SetTeamScreenServices(nullptr);
    FCore->JoinModuleLoad();
    // Nor does a lesson's begin start the receiver once it has ended. The main window of now:
    // a test may have made another since the core was.
    if (RoomMainForm) RoomMainForm->JoinMirrorStarts();
    FCore.reset();
}

THostCoreOptions THostCore::WithWindows(THostCoreOptions options, TLessonWindows* windows) {
    if (!options.lessonUi) options.lessonUi = windows;
    if (!options.winOpt) options.winOpt = RunWinOpt;
    if (!options.actTimeUp && options.mainForm)
        options.actTimeUp = [form = options.mainForm](TAct* act) { form->ActTimeUp(act); };
    return options;
}

void THostCore::StartMirroring() {
    QSize size;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = screen->geometry().size() * screen->devicePixelRatio();
    FCore->StartMirroring(FMainForm.data(), size);
}
