// A group-screen server that records what the device server asks it to send, as short texts
// ("update 1 s3", "leave 2 s1", "chat 1 7 files 1", "quash 1 7"), until the real one sends.
#pragma once

#include "LessonBiz.pb.h"
#include "TDmTeamServer.h"
#include "Team.pb.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>

#include <mutex>

class TTeamRecorder : public TDmTeamServer {
public:
    void Emit(qint32 groupId, qint32 command, std::unique_ptr<google::protobuf::Message> message,
              std::unique_ptr<QStringList> files) override {
        QString text;
        if (command == omx3::PUSH_TEAM_CHAT) {
            if (auto* chat = dynamic_cast<omx3::PushTeamChat*>(message.get()))
                text = QStringLiteral("chat %1 %2 files %3")
                           .arg(groupId)
                           .arg(chat->chat().num())
                           .arg(files ? files->size() : 0);
            else if (auto* quash = dynamic_cast<omx3::PushGroupChatQuash*>(message.get()))
                text = QStringLiteral("quash %1 %2").arg(groupId).arg(quash->num());
        } else {
            text = QStringLiteral("emit %1 %2").arg(groupId).arg(command);
        }
        Add(text);
    }
    void PushTeamUpdate(qint32 groupId, const QString& account) override {
        Add(QStringLiteral("update %1 %2").arg(groupId).arg(account));
    }
    void PushTeamLeave(qint32 groupId, const QString& account) override {
        Add(QStringLiteral("leave %1 %2").arg(groupId).arg(account));
    }
    void PushTeam(qint32 groupId) override { Add(QStringLiteral("team %1").arg(groupId)); }

    QStringList Take() {
        std::lock_guard guard(FLock);
        return std::exchange(FSent, {});
    }
    // Waits, bounded, until count records are there.
    QStringList WaitFor(int count) {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            {
                std::lock_guard guard(FLock);
                if (FSent.size() >= count) return std::exchange(FSent, {});
            }
            QThread::msleep(10);
        }
        return Take();
    }

private:
    void Add(const QString& text) {
        std::lock_guard guard(FLock);
        FSent.append(text);
    }
    // Guards FSent; taken by the device server's threads and the test, nothing else held.
    std::mutex FLock;
    QStringList FSent;
};
