// What a host killed in flight leaves in the temporary folders goes at the next start: a device's
// upload spooled in the private folder when the host was killed with -9, and the parts writer's
// folder, while whatever is not ours (another name, another owner) or still held by a live host
// stays. The host is the program's own start-up in a process of its own, under this program's
// guard as the shell's.
#include "../server/DeviceServerFixture.h"
#include "ControllerFixture.h"
#include "ModelPaths.h"
#include "StandInHost.h"
#include "TFrame.h"
#include "TestSession.h"
#include "Waits.h"

#include "LessonBiz.pb.h"
#include "ipc/Guard.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// A uid no file of this run has.
constexpr uid_t Stranger = 54321;

class Litter : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateSession();
        TestCoreApp();
        ASSERT_EQ(FGuard.Take(QString::fromUtf16(WM_PALLWORK_OMX)), omx::platform::Guard::Result::Taken);
    }
    void TearDown() override {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(10000);
        }
    }
    // A host in a program folder of its own, its lesson open; the device port, 0 when it failed.
    quint16 StartHost(const QTemporaryDir& appDir) {
        const QString dir = appDir.path() + u'/';
        WriteSysBin(dir);
        StartStandInHost(host, dir);
        if (!host.waitForStarted(30000)) return 0;
        host.write("begin\n");
        for (const auto end = std::chrono::steady_clock::now() + 120s;
             std::chrono::steady_clock::now() < end;) {
            if (!host.canReadLine() && !host.waitForReadyRead(1000)) {
                if (host.state() == QProcess::NotRunning) return 0;
                continue;
            }
            const QString line = QString::fromUtf8(host.readLine()).trimmed();
            if (line.startsWith(u"port ")) return quint16(line.mid(5).toUInt());
            if (line.startsWith(u"error ")) return 0;
        }
        return 0;
    }

    omx::platform::Guard FGuard;
    QProcess host;
};

QStringList SpoolsIn(const QString& folder) {
    return QDir(folder).entryList(
        {QLatin1String(UploadSpoolPrefix) + u'*' + QLatin1String(UploadSpoolSuffix)},
        QDir::Files | QDir::Hidden);
}

bool Make(const QString& path, bool folder) {
    if (folder)
        return QDir().mkpath(path) && QFile(path + QStringLiteral("/parts.xlsx")).open(QIODevice::WriteOnly);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

TEST_F(Litter, AKilledHostsSpoolsAndPartsGoAtTheNextStartAndNothingElse) {
    const QString temp = QDir::tempPath();
    const QString own = PrivateTempPath();
    QTemporaryDir firstRun;
    const quint16 port = StartHost(firstRun);
    ASSERT_NE(port, 0);

    // A body long enough to be spooled, half of it sent when the host is killed.
    RawDevice device(port);
    ASSERT_TRUE(device.connected);
    omx3::LessonLoginReq login;
    login.set_id("s1");
    login.set_versioncode(2);
    device.Send(omx3::SIGN_IN, 1, login.SerializeAsString());
    const auto signedIn = device.AnswerTo(omx3::SIGN_IN);
    ASSERT_TRUE(signedIn && (*signedIn)[2] == 0);
    const qint32 body = MaxBodyLength;
    const std::string frame = RawDevice::Frame(omx3::GET_MAX, 2, std::string(std::size_t(body), 'b'), 0);
    device.SendBytes(std::string_view(frame).substr(0, frame.size() - std::size_t(body / 2)));
    QString spool;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QStringList found = SpoolsIn(own);
            if (found.size() != 1) return false;
            spool = own + found[0];
            return QFileInfo(spool).size() >= body / 4;
        },
        60s))
        << "no spool in " << own.toStdString();
    host.kill();
    ASSERT_TRUE(host.waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(spool)) << "the kill left it";

    struct TCase {
        const char* name;
        QString path;
        bool folder;
        bool foreign; // another user's
        bool kept;
    };
    const bool root = ::geteuid() == 0;
    std::vector<TCase> cases = {
        {"the parts writer's folder", temp + QStringLiteral("/omx-parts-Ab12Cd"), true, false, false},
        {"a file of another name", own + QStringLiteral("notes.part"), false, false, true},
        {"a folder of another name", temp + QStringLiteral("/omx-parts-kept"), true, false, true},
        {"a live host's spool", own + QStringLiteral(".upload-live.part"), false, false, true},
    };
    // Only root can give a file away.
    if (root) {
        cases.push_back(
            {"another user's spool", own + QStringLiteral(".upload-theirs.part"), false, true, true});
        cases.push_back(
            {"another user's parts", temp + QStringLiteral("/omx-parts-Th31rs"), true, true, true});
    }
    for (const TCase& c : cases) {
        ASSERT_TRUE(Make(c.path, c.folder)) << c.name;
        if (c.foreign) {
            ASSERT_EQ(::chown(QFile::encodeName(c.path).constData(), Stranger, Stranger), 0) << c.name;
        }
    }
    // The live host is this program: it holds its spool as a host does.
    const omx::platform::Fd live(::open(QFile::encodeName(cases[3].path).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(live.Get(), LOCK_EX | LOCK_NB), 0);

    QTemporaryDir secondRun;
    ASSERT_NE(StartHost(secondRun), 0);
    EXPECT_FALSE(QFile::exists(spool)) << "the killed host's spool";
    for (const TCase& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), c.kept) << c.name;
    // What stayed is not the next run's to meet.
    for (const TCase& c : cases) {
        if (c.folder)
            QDir(c.path).removeRecursively();
        else
            QFile::remove(c.path);
    }
}
