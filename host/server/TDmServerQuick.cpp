// A student speaks up: a press in the teacher's quick answer (QUICK) and a hand raise or a
// question with text or a file (ASK).
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "TAttachmentFile.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TQuickAnswerState.h"
#include "TStudent.h"
#include "TSubject.h"

#include <QFile>

void TDmServer::OnQuick() {
    RegisterCmd<omx3::QuickReq>(
        omx3::QUICK, TCaller::Device, [this](TUserBase*& user, const omx3::QuickReq&, TReply& reply) {
            TQuickAnswerState::TResult result = TQuickAnswerState::Over;
            bool closed = false;
            {
                // The place is checked and taken in one hold: exactly the wanted number win.
                TModelLock lock;
                RequireLesson();
                if (!QuickAnswerState.open)
                    throw TOmxException(omx3::QUICK_UNKNOW, QStringLiteral("当前没有抢答"));
                result = QuickAnswerState.AddQuickAnswer(user->AsStudent(), closed);
            }
            if (closed) PushQuickClose();
            if (closed || result == TQuickAnswerState::Taken) PostToMainWindow(WM_QUICK_CHANGED);
            if (result != TQuickAnswerState::Taken)
                throw TOmxException(omx3::QUICK_OVER, QStringLiteral("抢答已完成"));
            reply.response = std::make_unique<omx3::QuickRes>();
        });
}

void TDmServer::OnAsk() {
    RegisterCmd<omx3::AskReq>(
        omx3::ASK, TCaller::Device, [](TUserBase*& user, const omx3::AskReq& request, TReply& reply) {
            const omx3::DataResourcePb& data = request.askdata();
            QIODevice* attachment = reply.attachment;
            const QString decoded = WireText(data.data());
            const bool text = data.mimetype() == omx3::MT_TEXT;
            // Only a safe suffix names a file; anything else is a hand raise.
            const QString suffix = text ? QString() : DeviceSuffix(decoded);
            QString path;
            qint32 num = 0;
            {
                // The number is taken with the record: two questions never share a file.
                TModelLock lock;
                TLesson& lesson = *RequireLesson();
                const TAsk* ask = lesson.AddAsk(user, text ? decoded : QString(), suffix);
                num = ask->num;
                if (!suffix.isEmpty() && attachment)
                    path = PathInFolder(lesson.GetWorkDir(), QStringLiteral("q_%1%2").arg(num).arg(suffix));
            }
            if (!path.isEmpty()) SaveAttachment(*attachment, data.filelen(), path);
            quint64 generation = 0;
            TSaveTicket saved;
            {
                TModelLock lock;
                if (!OpenLesson()) {
                    if (!path.isEmpty()) QFile::remove(path);
                    RefuseNeedLogin();
                }
                if (CurrentSubject) saved = CurrentSubject->RequestStatistics(false);
                generation = ModelGeneration();
            }
            // The question stays with the teacher even when its write failed (DB).
            const bool stored = saved.Wait();
            PostModelMessage(WM_NEW_ASK, num, generation);
            if (!stored) RefuseNotStored();
            reply.response = std::make_unique<omx3::AskRes>();
        });
}
