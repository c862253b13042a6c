// The group-screen mode dialog on real widgets offscreen, on a 2560 x 1440 screen, with the
// program's core for its lesson controller (the lesson's groups) and recording stand-ins for
// the push engine, the mirroring display and the status push, which the core holds as its
// group-screen services and the dialog reaches through its host as it does the main window's.
#pragma once

#include "FormHostStandIn.h"
#include "TeamScreenFakes.h"

#include "ControllerFixture.h"
#include "OffscreenScreen.h"

#include "FormRegistry.h"
#include "TBaseForm.h"
#include "THostCore.h"
#include "TLesson.h"
#include "TSubject.h"
#include "TSysConfig.h"
#include "forms/teamscreen/TTeamForm.h"

#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

class TTeamFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OffscreenApp(2560, 1440); }

    void SetUp() override {
        appDir = dir.path() + u'/';
        WriteSysBin(appDir);
        core =
            std::make_unique<THostCore>(THostCoreOptions{.appDir = appDir, .teamScreens = fake.Services()});
        host = std::make_unique<TFormHostStandIn>(&core->TeamScreenServices());
        TBaseForm::SetHost(host.get());
        ClearTeamScreens();
        fake.windowShown = true;
    }
    void TearDown() override {
        delete TeamForm.data();
        EndLesson();
        ClearTeamScreens();
        TBaseForm::SetHost(nullptr);
        host.reset();
        core.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSysConfig(nullptr);
    }

    // A lesson that is open, grouped into `groups` groups when groups > 0.
    void OpenLesson(int groups) {
        TModelLock lock;
        CurrentSubject = std::make_unique<TSubject>();
        CurrentSubject->Folder = dir.path() + u'/';
        lesson = std::make_unique<TLesson>(CurrentSubject.get(), 1);
        lesson->groupMode = groups > 0 ? 1 : 0;
        lesson->groupCnt = groups;
        CurrentLesson = lesson.get();
    }
    void EndLesson() {
        TModelLock lock;
        CurrentLesson = nullptr;
        lesson.reset();
        CurrentSubject.reset();
    }

    QPointer<TTeamForm> Open() {
        auto* form = new TTeamForm();
        form->show();
        return form;
    }

    static QString TabText(TTeamForm* form) { return form->ModeTab->tabText(form->ModeTab->currentIndex()); }
    static std::vector<int> PressedTags(TTeamForm* form) {
        std::vector<int> tags;
        for (QPushButton* tile : form->FScreenButtons)
            if (tile->isChecked()) tags.push_back(tile->property("Tag").toInt());
        return tags;
    }
    static void SelectTab(TTeamForm* form, const char* name) {
        form->ModeTab->setCurrentWidget(form->findChild<QWidget*>(QLatin1String(name)));
    }
    static QPushButton* Tile(TTeamForm* form, int k) {
        return form->findChild<QPushButton*>(QStringLiteral("SubScreen%1").arg(k));
    }
    // Runs the event loop until the dialog is gone.
    static bool Closed(const QPointer<TTeamForm>& form) {
        return ProcessUntil([&] { return form.isNull(); });
    }

    QTemporaryDir dir;
    QString appDir;
    std::unique_ptr<THostCore> core;
    std::unique_ptr<TFormHostStandIn> host;
    std::unique_ptr<TLesson> lesson;
    TServicesRecorder fake;
};
