// What the classroom dialogs' tests share: the lesson host of tests/ui_lesson, student devices
// and the teacher's handheld from outside the process (tests/peers) run while the test's event loop goes
// on, and openpyxl as the second reader of the workbooks.
#pragma once

#include "DevicePeer.h"
#include "HandheldPeer.h"
#include "LessonFixture.h"

#include "LessonBiz.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>

#include <optional>

#include <gtest/gtest.h>

// LESSON_LOGIN then SIGN_IN of account, a client of version 1.
inline QJsonArray LoginAndSignIn(const QString& account) {
    const QJsonObject fields{{QStringLiteral("id"), account}, {QStringLiteral("versionCode"), 1}};
    return {Frame(omx3::LESSON_LOGIN, "LessonLoginReq", fields),
            Frame(omx3::SIGN_IN, "LessonLoginReq", fields)};
}

// Devices running their scripts at once (device_peer.py swarm) while the caller's event loop
// runs; Report() waits for them.
class TDeviceSwarm {
public:
    TDeviceSwarm(quint16 port, const std::vector<QJsonArray>& frames, double closeWait = 0.2) {
        QJsonArray devices;
        for (const QJsonArray& f : frames)
            devices.append(
                QJsonObject{{QStringLiteral("frames"), f}, {QStringLiteral("closeWait"), closeWait}});
        FPeer.emplace("swarm", port, QJsonObject{{QStringLiteral("devices"), devices}});
    }
    bool Done() const { return FPeer->Done(); }
    // Each device's report, in the order given; call once the caller's loop saw Done().
    QJsonArray Report() { return FPeer->Report(120000)[QStringLiteral("devices")].toArray(); }

private:
    std::optional<TDevicePeer> FPeer;
};

// The cells of one sheet of a workbook as openpyxl reads them, rows of texts ("" for empty).
inline QJsonArray SheetRows(const QString& path, const QString& sheet) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1])[sys.argv[2]]\n"
                                 "print(json.dumps([['' if c is None else str(c) for c in row]"
                                 " for row in ws.iter_rows(values_only=True)]))\n"),
                  path, sheet});
    const bool finished = python.waitForFinished(60000);
    EXPECT_TRUE(finished && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The lesson host with the locale pinned, so that the order of numbers does not follow the
// machine's.
class TClassroomTest : public TLessonTest {
protected:
    void SetUp() override {
        FLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        TLessonTest::SetUp();
    }
    void TearDown() override {
        TLessonTest::TearDown();
        QLocale::setDefault(FLocale);
    }

private:
    QLocale FLocale;
};
