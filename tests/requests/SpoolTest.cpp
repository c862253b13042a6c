// What devices may spool at once, against the real server on loopback: an account's share, the
// course disk's reserve while the workbooks keep saving (the course on a small tmpfs in this
// program's own mount namespace), and the progress bound that reads a slow, moving upload whole
// and cuts one that stopped.
#include "UploadFixture.h"
#include "Waits.h"

#include "DiskSpace.h"
#include "TFrameEngine.h"
#include "TSpoolBudget.h"

#include <sys/mount.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr qint64 MiB = 1 << 20;

// Every frame's claim on the host's spool budget given back.
bool NoClaims() {
    return WaitUntil([] { return HostSpoolBudget().InAll() == 0; }, 60s);
}

// A tmpfs of size bytes over folder while it lives. Only in a mount namespace of this program's
// own (CTest starts it under unshare): anywhere else the machine's mounts are not ours to touch.
class TSmallDisk {
public:
    TSmallDisk(const QString& folder, qint64 size) : FFolder(QFile::encodeName(folder)) {
        if (qEnvironmentVariableIsEmpty("OMX_TEST_OWN_MOUNTS")) return;
        const QByteArray options = "size=" + QByteArray::number(size);
        mounted = ::mount("omx-small-disk", FFolder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TSmallDisk() {
        if (mounted) ::umount2(FFolder.constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool mounted = false;

private:
    const QByteArray FFolder;
};

class SpoolTest : public UploadFixture {
protected:
    void TearDown() override {
        UploadFixture::TearDown();
        disk.reset();
    }
    // The course's folder on a disk of size bytes; skips where no namespace of its own is given.
    bool SmallCourseDisk(qint64 size) {
        disk = std::make_unique<TSmallDisk>(folder, size);
        return disk->mounted;
    }
    // The next answer on device is to a HEART_BEAT: the connection still serves its frames.
    static bool Beats(RawDevice& device) {
        device.Send(omx3::HEART_BEAT, 9);
        return ErrorOf(device, omx3::HEART_BEAT) == 0;
    }
    std::unique_ptr<TSmallDisk> disk;
};

} // namespace

// Two frames of the largest size an account may have in flight; a third is refused at its
// header, read off, and its connection goes on; another account is served meanwhile; every
// claim goes back with its frame.
TEST_F(SpoolTest, AnAccountsSpoolsStayWithinItsBound) {
    // Room on the disk for everything announced: only the account's bound refuses.
    if (!SmallCourseDisk(qint64(1) << 30)) GTEST_SKIP() << "needs a mount namespace of its own";
    Start(3);
    const qint32 largest = MaxAttachmentLength;
    static_assert(2 * qint64(MaxAttachmentLength) <= MaxSpoolBytesPerAccount &&
                  3 * qint64(MaxAttachmentLength) > MaxSpoolBytesPerAccount);
    const std::string part(std::size_t(MiB), 'p');
    std::vector<std::unique_ptr<RawDevice>> holding;
    for (int i = 0; i < 2; ++i) {
        holding.push_back(SignedIn("s1"));
        holding.back()->SendHead(omx3::ASK, 2, AskBody(largest), largest);
        holding.back()->SendBytes(part);
    }
    ASSERT_TRUE(WaitUntil([] { return HostSpoolBudget().InAll() == 2 * qint64(largest); }, 60s));

    const auto third = SignedIn("s1");
    third->SendHead(omx3::ASK, 2, AskBody(largest), largest);
    // Refused before a byte of its attachment went.
    EXPECT_EQ(ErrorOf(*third, omx3::ASK), omx3::SYSTEM);
    for (qint64 sent = 0; sent < largest; sent += MiB)
        third->SendBytes(
            std::string_view(part).substr(0, std::size_t(std::min<qint64>(MiB, largest - sent))));
    EXPECT_TRUE(Beats(*third)) << "the refused frame was read off";

    const auto other = SignedIn("s2");
    const qint32 photo = 4 * MiB;
    other->SendHead(omx3::ASK, 2, AskBody(photo), photo);
    other->SendBytes(Pattern(photo));
    EXPECT_EQ(ErrorOf(*other, omx3::ASK), 0);

    holding.clear();
    EXPECT_TRUE(NoClaims());
    EXPECT_TRUE(Spools(folder).isEmpty());
}

// A client signed in as several students uploads pictures until the course's disk is down to
// its reserve: its next uploads are refused at their headers, while the devices' answers and
// sign-ins are still stored in the workbooks, as openpyxl reads them.
TEST_F(SpoolTest, ADiskFillingClientLeavesTheReserveToTheWorkbooks) {
    if (!SmallCourseDisk(SpoolDiskReserve + 40 * MiB)) GTEST_SKIP() << "needs a mount namespace of its own";
    Start(8);
    RunningChoice(*dmMain);
    const qint32 picture = 4 * MiB;
    const std::string bytes = Pattern(picture);
    std::vector<std::unique_ptr<RawDevice>> filler;
    for (const char* account : {"s1", "s2", "s3", "s4"})
        filler.push_back(SignedIn(account));
    int stored = 0;
    int refused = 0;
    // Bounded: twice what the disk holds above its reserve.
    for (int i = 0; i < 20 && refused < 4; ++i) {
        RawDevice& device = *filler[std::size_t(i) % filler.size()];
        device.SendHead(omx3::ASK, 2, AskBody(picture), picture);
        device.SendBytes(bytes);
        const qint32 error = ErrorOf(device, omx3::ASK);
        ASSERT_TRUE(error == 0 || error == omx3::SYSTEM) << error;
        (error == 0 ? stored : refused) += 1;
    }
    EXPECT_GT(stored, 0);
    EXPECT_EQ(refused, 4);
    // The workbooks' saves so far took a little of the reserve; the uploads none of it.
    EXPECT_GE(FreeBytes(folder), SpoolDiskReserve - 8 * MiB);

    const QJsonObject report = Run({SignInReq("s7"), SubmitReq(SubAnswer(1, TextRes(QStringLiteral("01"))))});
    EXPECT_EQ(AnswerAt(report, 0).error, 0) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(AnswerAt(report, 1).error, 0) << QJsonDocument(report).toJson().toStdString();
    for (auto& device : filler)
        EXPECT_TRUE(Beats(*device)) << "a refused device keeps its connection";
    filler.clear();
    EXPECT_TRUE(NoClaims());
    EXPECT_EQ(CellOf(BookRows(folder + QStringLiteral("/1/Lesson.xlsx")), QStringLiteral("s7"), 3),
              QStringLiteral("B"));
    EXPECT_FALSE(CellOf(BookRows(folder + QStringLiteral("/Subject.xlsx"), QStringLiteral("课时1")),
                        QStringLiteral("s7"), 2)
                     .isEmpty());
}

namespace {

// The progress bound made short, so that a device that stopped is cut within seconds.
constexpr int ProgressBoundMs = 3000;

class SlowUpload : public UploadFixture {
protected:
    SlowUpload() : FBound("OMX_LOGIN_FRAME_MS", std::to_string(ProgressBoundMs)) {}
    TScopedEnv FBound;
};

} // namespace

// An answer's picture of 2 MiB at 8 KiB/s, a quarter of the average rate the host once
// demanded, is read whole; one that stops halfway is cut once the bound passed without a byte,
// its spool and its claim gone.
TEST_F(SlowUpload, AMovingUploadIsReadWholeAndAStoppedOneIsCut) {
    Start();
    PhotoQuestion(*dmMain);
    const QString lessonDir = LessonDir();
    const QString stored = ActNo(1)->GetWorkDir() + QStringLiteral("/s1_学生1.jpg");
    const qint32 size = 2 * MiB;
    const std::string bytes = Pattern(size);
    struct TCase {
        const char* name;
        qint64 sent; // bytes sent, 2 KiB every quarter of a second
        bool whole;
    };
    const TCase cases[] = {
        {"stopped halfway", size / 2, false},
        {"moving at 8 KiB/s", size, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = SignedIn();
        device->SendHead(omx3::SUBMIT_ANSWER, 2, SubmitBody(1, size), size);
        // The stopped device sends its half at once: only the lack of progress may cut it.
        const std::size_t step = c.whole ? 2048 : std::size_t(c.sent);
        for (qint64 at = 0; at < c.sent; at += qint64(step)) {
            device->SendBytes(std::string_view(bytes).substr(std::size_t(at), step));
            if (c.whole) std::this_thread::sleep_for(250ms);
        }
        if (c.whole) {
            EXPECT_EQ(ErrorOf(*device, omx3::SUBMIT_ANSWER), 0);
            EXPECT_EQ(FileSha(stored), Sha(QByteArray::fromStdString(bytes)));
        } else {
            EXPECT_EQ(ErrorOf(*device, omx3::SUBMIT_ANSWER), -1) << "closed without an answer";
            EXPECT_TRUE(WaitUntil([&] { return Spools(lessonDir).isEmpty(); }, 60s));
            EXPECT_FALSE(QFile::exists(stored));
        }
        EXPECT_TRUE(NoClaims());
    }
}
