// The teacher's screen as a device sees it: its size, with the size and address of the
// student's group screen (SCREEN_RESOLUTION), and a JPEG copy of it for the student's notes
// (GET_SCREENSHOT) while the teacher allows them.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "TAttachmentFile.h"
#include "TDeviceConnection.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSysConfig.h"
#include "TTeam.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include <QDir>

namespace {

// The folder of the screen shots on their way to a device: private, emptied at start.
QString ShotFolder() {
    const QString folder = PrivateTempPath() + QStringLiteral("shots/");
    ForceFolder(folder);
    return folder;
}

} // namespace

void TDmServer::OnScreenResolution() {
    RegisterCmd<omx3::ScreenResolutionReq>(
        omx3::SCREEN_RESOLUTION, TCaller::Device,
        [](TUserBase*& user, const omx3::ScreenResolutionReq&, TReply& reply) {
            // The monitor list is built once at start-up and never changes.
            const TRect work = GetPrimaryMonitor()->WorkRect;
            const QSize size = CappedScreenSize({work.Width(), work.Height()});
            auto answer = std::make_unique<omx3::ScreenResolutionRes>();
            answer->set_code(0);
            answer->set_w(size.width());
            answer->set_h(size.height());
            TModelLock lock;
            const TLesson& lesson = *RequireLesson();
            const TStudent* student = user->AsStudent();
            if (lesson.Grouped() && student && student->groupId > 0 && lesson.teams) {
                const auto team = lesson.teams->find(student->groupId);
                if (team != lesson.teams->end() && team->second->IsScreenConnected()) {
                    const TTeamScreen& screen = *team->second->screen;
                    omx3::ScreenResolutionPb& group = *answer->mutable_teamscreen();
                    group.set_w(screen.Width);
                    group.set_h(screen.Height);
                    group.set_ip(ToUtf8(screen.connection->PeerIp()));
                }
            }
            reply.response = std::move(answer);
        });
}

void TDmServer::OnGetScreenshot() {
    // Shots of an earlier run that never went out.
    try {
        QDir(ShotFolder()).removeRecursively();
    } catch (const std::exception&) {
    }
    RegisterCmd<omx3::GetScreenshotReq>(
        omx3::GET_SCREENSHOT, TCaller::Device, [](TUserBase*&, const omx3::GetScreenshotReq&, TReply& reply) {
            if (SysConfig && (SysConfig->screenshotStat.load() & 1) == 0)
                throw TOmxException(omx3::NO_PERMISSION, QStringLiteral("截屏笔记未开启"));
            // A shot costs a screen copy and a JPEG of it: a second one asked while this
            // connection's first still runs is refused as any shot that cannot be made.
            const TScreenShotSlot slot(RequestConnection());
            if (!slot.Taken()) throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
            // And no more than a few a second from one connection, refused the same way.
            if (RequestConnection() && !RequestConnection()->TakeScreenShotTurn())
                throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
            QString path;
            try {
                path = PathInFolder(ShotFolder(), NewGuidString() + QStringLiteral(".jpg"));
            } catch (const std::exception&) {
                throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
            }
            // Safe off the UI thread; the work area at full resolution.
            const QImage shot = CaptureScreen(false);
            // The name goes once the answer has the file open, also when saving fails.
            RemoveOnceSent(path);
            if (!shot.save(path, "JPG")) throw std::runtime_error("screen shot cannot be saved");
            reply.files.append(path);
        });
}
