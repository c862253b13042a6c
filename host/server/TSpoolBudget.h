// The bytes devices' frames may spool at once: a bound per account (a group screen counts by its
// group number), one for the whole host, and a reserve of free space on each spool's disk that
// no spool may take, so that the workbooks beside the lesson folders still save on a full class.
// A frame claims what it announces at its header and gives it back as it goes.
#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TSpoolBudget {
public:
    struct TLimits {
        qint64 perAccount = 0;
        qint64 inAll = 0;
        qint64 diskReserve = 0;
    };
    // Why a claim was refused.
    enum class TRefusal { None, Account, Host, Disk };

    // One part of a frame to spool: bytes into folder (on the disk it names).
    struct TPart {
        QString folder;
        qint64 bytes = 0;
    };

    // What a frame holds of the budget until it goes. Written says how many of its bytes
    // reached the disk, in the order of its parts: the disk's free space holds them from then on.
    class TClaim {
    public:
        ~TClaim();
        TClaim(const TClaim&) = delete;
        TClaim& operator=(const TClaim&) = delete;
        void Written(qint64 bytes);

    private:
        friend class TSpoolBudget;
        struct TPartLeft {
            dev_t disk = 0;
            qint64 left = 0; // announced and not written yet
        };
        TClaim(TSpoolBudget& budget, QString account, qint64 bytes, std::vector<TPartLeft> parts)
            : FBudget(budget), FAccount(std::move(account)), FBytes(bytes), FParts(std::move(parts)) {}
        TSpoolBudget& FBudget;
        const QString FAccount;
        const qint64 FBytes;
        std::vector<TPartLeft> FParts;
    };

    explicit TSpoolBudget(TLimits limits) : FLimits(limits) {}
    TSpoolBudget(const TSpoolBudget&) = delete;
    TSpoolBudget& operator=(const TSpoolBudget&) = delete;

    // The parts of account's frame, claimed whole, or null with why set: the account or the
    // host would hold more than its bound, or a part's disk would keep less than the reserve
    // free once every spool under way on it (this one too) is written. A disk that cannot be
    // asked refuses.
    std::unique_ptr<TClaim> Claim(const QString& account, const std::vector<TPart>& parts, TRefusal& why);

    // Bytes claimed now, in all.
    qint64 InAll() const;

private:
    void Release(TClaim& claim);
    void Wrote(TClaim& claim, qint64 bytes);

    const TLimits FLimits;
    // Guards the counts below. Taken by connection threads for a claim, as its bytes are written
    // and as it goes; nothing else is done while it is held (the disks are asked before).
    mutable std::mutex FLock;
    qint64 FInAll = 0;
    std::map<QString, qint64> FByAccount;
    std::map<dev_t, qint64> FUnwrittenByDisk;
};

// The host's one budget, its bounds those beside the server's other limits.
TSpoolBudget& HostSpoolBudget();
