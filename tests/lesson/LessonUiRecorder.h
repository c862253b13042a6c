// Stands in for the lesson controller's windows: records each request with what stood at that
// moment (a course current, the device server serving), answers the settings dialog as told,
// and fails the step it is told to fail.
#pragma once

#include "ModelLock.h"
#include "TDmServer.h"
#include "TLessonUi.h"
#include "TSubject.h"
#include "TSysConfig.h"

#include <QStringList>

#include <functional>
#include <stdexcept>

class TLessonUiRecorder : public TLessonUi {
public:
    // What the settings dialog does: null refuses, else it makes SysConfig (as the dialog's OK
    // does) and accepts.
    std::function<std::unique_ptr<TSysConfig>()> settings;
    QString failing; // the name of the step that throws
    QStringList calls;

    bool RunSettingsDialog() override {
        Record(QStringLiteral("settings"));
        if (!settings) return false;
        SetSysConfig(settings());
        return true;
    }
    void ShowSettingsNotLoaded(const QString& reason) override {
        Record(QStringLiteral("not loaded: ") + reason);
    }
    void CloseMarkingForms() override { Record(QStringLiteral("marking")); }
    void CloseRequestForms() override { Record(QStringLiteral("requests")); }
    void CloseLessonForms() override { Record(QStringLiteral("lesson")); }
    void ShowSaveFailure(const QString& file) override { Record(QStringLiteral("save failed: ") + file); }

private:
    void Record(const QString& step) {
        bool course = false;
        {
            TModelLock lock;
            course = CurrentSubject != nullptr;
        }
        const bool serving = DmServer && DmServer->TcpPort() != 0;
        calls.push_back(step + (course ? QStringLiteral(" +course") : QString()) +
                        (serving ? QStringLiteral(" +serving") : QString()));
        if (step == failing) throw std::runtime_error(failing.toStdString());
    }
};
