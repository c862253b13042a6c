/*
 * Admits a frame's spool bytes against the budget and keeps the sums that decide it. Claim
 * measures the disks, then checks and books under one lock. The claim it hands out lowers its
 * disk's unwritten sum through Wrote as bytes land, and its destructor returns the rest through
 * Release. A claim refers back to its budget, so the budget must outlive it.
 */
#include "TSpoolBudget.h"

#include "TFrameEngine.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

struct TDisk {
    dev_t id = 0;
    qint64 free = 0;
};

// The device id tells which folders share a file system. Both calls need the folder to exist; when
// either fails, disk is left unset.
bool AskDisk(const QString& folder, TDisk& disk) {
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    struct statvfs vfs {};
    if (::stat(native.constData(), &st) != 0 || ::statvfs(native.constData(), &vfs) != 0) return false;
    disk.id = st.st_dev;
    // What an unprivileged writer may still take: a host run as root would otherwise count the
    // blocks kept for root, which the workbooks' own writes would then eat.
    disk.free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    return true;
}

} // namespace

TSpoolBudget::TClaim::~TClaim() {
    FBudget.Release(*this);
}

void TSpoolBudget::TClaim::Written(qint64 bytes) {
    FBudget.Wrote(*this, bytes);
}

std::unique_ptr<TSpoolBudget::TClaim> TSpoolBudget::Claim(const QString& account,
                                                          const std::vector<TPart>& parts, TRefusal& why) {
    why = TRefusal::None;
    qint64 bytes = 0;
    std::vector<TClaim::TPartLeft> left;
    std::vector<TDisk> disks;
    for (const TPart& part : parts) {
        // An empty part books nothing, so its folder is not even asked for.
        if (part.bytes <= 0) continue;
        TDisk disk;
        if (!AskDisk(part.folder, disk)) {
            why = TRefusal::Disk;
            return nullptr;
        }
        bytes += part.bytes;
        left.push_back({disk.id, part.bytes});
        disks.push_back(disk);
    }
    // Held from the first check to the last booking, so two frames cannot both be granted the same
    // remaining bytes. Reaching a bound exactly is still allowed.
    std::lock_guard lock(FLock);
    const auto mine = FByAccount.find(account);
    const qint64 ofAccount = mine == FByAccount.end() ? 0 : mine->second;
    if (ofAccount + bytes > FLimits.perAccount) {
        why = TRefusal::Account;
        return nullptr;
    }
    if (FInAll + bytes > FLimits.inAll) {
        why = TRefusal::Host;
        return nullptr;
    }
    // Spools already under way on a disk take their rest of its free space too.
    std::map<dev_t, qint64> wanted;
    // Parts on one disk are added up first, so that two which fit singly cannot pass when their
    // sum does not.
    for (const TClaim::TPartLeft& part : left)
        wanted[part.disk] += part.left;
    for (const TDisk& disk : disks) {
        const auto unwritten = FUnwrittenByDisk.find(disk.id);
        const qint64 taken = unwritten == FUnwrittenByDisk.end() ? 0 : unwritten->second;
        // With 100 free, 30 unwritten by others and a reserve of 50, a claim of 20 leaves exactly
        // 50 and passes; 21 is refused.
        if (disk.free - taken - wanted[disk.id] < FLimits.diskReserve) {
            why = TRefusal::Disk;
            return nullptr;
        }
    }
    FInAll += bytes;
    FByAccount[account] += bytes;
    for (const auto& [disk, unwritten] : wanted)
        FUnwrittenByDisk[disk] += unwritten;
    return std::unique_ptr<TClaim>(new TClaim(*this, account, bytes, std::move(left)));
}

void TSpoolBudget::Wrote(TClaim& claim, qint64 bytes) {
    std::lock_guard lock(FLock);
    // Bytes fill the parts in order: with 10 and 5 left, 12 written bytes empty the first and
    // leave 3 in the second. Any excess over the announced size is dropped, so no part goes
    // negative.
    for (TClaim::TPartLeft& part : claim.FParts) {
        if (bytes <= 0) break;
        const qint64 n = std::min(bytes, part.left);
        part.left -= n;
        bytes -= n;
        if (const auto unwritten = FUnwrittenByDisk.find(part.disk); unwritten != FUnwrittenByDisk.end()) {
            unwritten->second -= n;
            if (unwritten->second <= 0) FUnwrittenByDisk.erase(unwritten);
        }
    }
}

// The account and the host get the whole claim back, but the disk only what was never written,
// since Wrote already took off the rest.
void TSpoolBudget::Release(TClaim& claim) {
    std::lock_guard lock(FLock);
    FInAll -= claim.FBytes;
    if (const auto account = FByAccount.find(claim.FAccount); account != FByAccount.end()) {
        account->second -= claim.FBytes;
        if (account->second <= 0) FByAccount.erase(account);
    }
    for (const TClaim::TPartLeft& part : claim.FParts) {
        if (part.left <= 0) continue;
        if (const auto unwritten = FUnwrittenByDisk.find(part.disk); unwritten != FUnwrittenByDisk.end()) {
            unwritten->second -= part.left;
            if (unwritten->second <= 0) FUnwrittenByDisk.erase(unwritten);
        }
    }
}

qint64 TSpoolBudget::InAll() const {
    std::lock_guard lock(FLock);
    return FInAll;
}

TSpoolBudget& HostSpoolBudget() {
    static TSpoolBudget budget({MaxSpoolBytesPerAccount, MaxSpoolBytesInAll, SpoolDiskReserve});
    return budget;
}
