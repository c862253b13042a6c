// Group screens under load: requests while broadcasts run and screens join, and a screen that
// stops reading among five that keep up. Python screens read on threads of their own.
#include "TeamFixture.h"

#include <thread>

namespace {

// The tags of a screen's pushes of one command, in arrival order.
std::vector<qint64> Tags(const QJsonObject& screen, qint32 cmd) {
    std::vector<qint64> tags;
    for (const QJsonValue& push : screen[QStringLiteral("pushes")].toArray())
        if (push[0].toInt() == cmd) tags.push_back(push[2].toInteger());
    return tags;
}

std::vector<qint64> Range(qint64 from, qint64 to) {
    std::vector<qint64> all;
    for (qint64 i = from; i <= to; ++i)
        all.push_back(i);
    return all;
}

void Broadcast(qint32 actNum) {
    auto close = std::make_unique<omx3::PushActClose>();
    close->set_actnum(actNum);
    DmTeamServer->EmitToTeamAll(omx3::PUSH_TEAM_ACT_CLOSE, std::move(close));
}

// A PUSH_TEAM_UPDATE whose account is bytes long and ends with the tag.
void LargeBroadcast(qint32 tag, int bytes) {
    auto update = std::make_unique<omx3::PushTeamUpdate>();
    const std::string digits = std::to_string(tag);
    update->set_account(std::string(std::size_t(bytes) - digits.size(), 'x') + digits);
    DmTeamServer->EmitToTeamAll(omx3::PUSH_TEAM_UPDATE, std::move(update));
}

} // namespace

TEST_F(TeamServerTest, RequestsBroadcastsAndLoginsTogether) {
    StartGrouped();
    constexpr int Broadcasts = 200;
    QJsonArray screens;
    for (int g = 1; g <= 4; ++g)
        screens.append(Screen(g, Broadcasts, {{QStringLiteral("requests"), 50}}));
    // Two join while the broadcasts run: they read until the last one.
    for (int g = 5; g <= 6; ++g)
        screens.append(Screen(g, 0,
                              {{QStringLiteral("delay"), 0.01 * (g - 4)},
                               {QStringLiteral("untilTag"), Broadcasts},
                               {QStringLiteral("requests"), 20}}));
    TScreenPeers peers(teamPort, screens);
    ASSERT_TRUE(peers.Line()[QStringLiteral("ready")].toBool());
    for (int i = 1; i <= Broadcasts; ++i) {
        Broadcast(i);
        // The second half waits for the late screens, so each of them sees broadcasts go on.
        if (i == Broadcasts / 2) {
            ASSERT_TRUE(Eventually([] { return ScreenOnline(5) && ScreenOnline(6); }));
        }
    }
    const QJsonArray report = peers.Report();
    ASSERT_EQ(report.size(), 6);
    for (int g = 1; g <= 6; ++g) {
        const QJsonObject screen = report[g - 1].toObject();
        const std::vector<qint64> tags = Tags(screen, omx3::PUSH_TEAM_ACT_CLOSE);
        // What the screen had when it gave up tells a lost push from a lost answer.
        EXPECT_FALSE(screen.contains(QStringLiteral("error")))
            << g << screen[QStringLiteral("error")].toString().toStdString() << " after "
            << screen[QStringLiteral("pushes")].toArray().size() << " pushes (last tag "
            << (tags.empty() ? -1 : tags.back()) << "), "
            << screen[QStringLiteral("answers")].toArray().size() << " answers "
            << screen[QStringLiteral("sendError")].toString().toStdString();
        ASSERT_FALSE(tags.empty()) << g;
        // All of them from the first one a screen was there for, in order.
        EXPECT_EQ(tags, Range(g <= 4 ? 1 : tags.front(), Broadcasts)) << g;
    }
}

TEST_F(TeamServerTest, AStalledScreenIsDroppedAndTheOthersGoOn) {
    const TScopedEnv timeout("OMX_SEND_TIMEOUT_MS", "3000");
    StartGrouped();
    constexpr int Before = 100, After = 5, Bytes = 256 * 1024;
    QJsonArray screens;
    for (int g = 1; g <= 5; ++g)
        screens.append(Screen(g, Before + After));
    // Reads nothing for 10 s, then finds itself dropped, logs in again and reads the rest.
    screens.append(Screen(6, After, {{QStringLiteral("stall"), 10}}));
    TScreenPeers peers(teamPort, screens, 120);
    ASSERT_TRUE(peers.Line()[QStringLiteral("ready")].toBool());
    for (int i = 0; i < Before; ++i)
        LargeBroadcast(i, Bytes);
    ASSERT_TRUE(peers.Line(120000)[QStringLiteral("relogged")].toBool());
    for (int i = 1; i <= After; ++i)
        LargeBroadcast(1000 + i, Bytes);
    const QJsonArray report = peers.Report();
    ASSERT_EQ(report.size(), 6);
    std::vector<qint64> expected = Range(0, Before - 1);
    for (int i = 1; i <= After; ++i)
        expected.push_back(1000 + i);
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(Tags(report[g - 1].toObject(), omx3::PUSH_TEAM_UPDATE), expected) << g;
    const QJsonObject stalled = report[5].toObject();
    EXPECT_TRUE(stalled[QStringLiteral("dropped")].toBool());
    EXPECT_EQ(stalled[QStringLiteral("relogin")][QStringLiteral("status")].toInt(), 0);
    EXPECT_EQ(Tags(stalled, omx3::PUSH_TEAM_UPDATE), Range(1001, 1000 + After));
}
