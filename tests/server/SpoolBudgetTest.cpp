// The spool budget's arithmetic: an account's and the host's bounds, claims given back as
// their frames go, and a disk's reserve that counts the bytes still to come of the spools under
// way on it, but not twice those already written.
#include "DiskSpace.h"
#include "TSpoolBudget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

constexpr qint64 MiB = 1 << 20;

using TRefusal = TSpoolBudget::TRefusal;

} // namespace

TEST(SpoolBudget, AccountsAndTheHostHoldTheirBoundsUntilClaimsGoBack) {
    const QString folder = QDir::tempPath();
    TSpoolBudget budget({.perAccount = 100 * MiB, .inAll = 150 * MiB, .diskReserve = 0});
    TRefusal why = TRefusal::None;
    auto first = budget.Claim(QStringLiteral("s:a"), {{folder, 60 * MiB}}, why);
    ASSERT_TRUE(first);
    struct TCase {
        const char* name;
        QString account;
        qint64 bytes;
        TRefusal refusal;
    };
    const TCase cases[] = {
        {"the account's second beyond its bound", QStringLiteral("s:a"), 60 * MiB, TRefusal::Account},
        {"another account", QStringLiteral("s:b"), 60 * MiB, TRefusal::None},
        {"a third beyond the host's bound", QStringLiteral("g:3"), 60 * MiB, TRefusal::Host},
        {"within what is left", QStringLiteral("g:3"), 30 * MiB, TRefusal::None},
    };
    std::vector<std::unique_ptr<TSpoolBudget::TClaim>> held;
    for (const TCase& c : cases) {
        auto claim = budget.Claim(c.account, {{folder, c.bytes}}, why);
        EXPECT_EQ(why, c.refusal) << c.name;
        EXPECT_EQ(claim != nullptr, c.refusal == TRefusal::None) << c.name;
        if (claim) held.push_back(std::move(claim));
    }
    EXPECT_EQ(budget.InAll(), 150 * MiB);
    first.reset();
    EXPECT_TRUE(budget.Claim(QStringLiteral("s:a"), {{folder, 60 * MiB}}, why)) << "its claim went back";
    held.clear();
    EXPECT_EQ(budget.InAll(), 0);
}

TEST(SpoolBudget, ADiskKeepsItsReserveAgainstTheBytesStillToCome) {
    const QString folder = QDir::tempPath();
    // Room for one claim and not two above the reserve, with a margin for what other programs
    // write meanwhile.
    const qint64 room = 1024 * MiB;
    const qint64 free = FreeBytes(folder);
    if (free < 2 * room) GTEST_SKIP() << "too little free space in " << folder.toStdString();
    TSpoolBudget budget({.perAccount = 4 * room, .inAll = 4 * room, .diskReserve = free - room});
    TRefusal why = TRefusal::None;
    const qint64 bytes = 600 * MiB;
    auto first = budget.Claim(QStringLiteral("s:a"), {{folder, bytes}}, why);
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.Claim(QStringLiteral("s:b"), {{folder, bytes}}, why));
    EXPECT_EQ(why, TRefusal::Disk);
    // Written bytes are the disk's free space's to count: here none were written for real, so
    // once the first says all of its went, its share no longer weighs on the next.
    first->Written(bytes);
    EXPECT_TRUE(budget.Claim(QStringLiteral("s:b"), {{folder, bytes}}, why));
    EXPECT_FALSE(
        budget.Claim(QStringLiteral("s:c"), {{folder + QStringLiteral("/no-such-folder"), MiB}}, why));
    EXPECT_EQ(why, TRefusal::Disk) << "a disk that cannot be asked";
}
