#include "TLivePusher.h"

#include "AvInit.h"
#include "LiveException.h"
#include "LiveLog.h"
#include "TScrThread.h"
#include "TSoundThread.h"
#include "TTargetThread.h"
#include "Utils.h"

extern "C" {
#include <libavutil/time.h>
}

#include <chrono>
#include <thread>

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TLivePusher::TLivePusher() : TThread([this] { Execute(); }), FOsVersion(GetOsVersion()) {
    AvRegisterAll();
}

TLivePusher::~TLivePusher() {
    Shutdown();
}

void TLivePusher::Execute() {
    while (!Terminated() && FState != 3) {
        // A stop asked between two cycles is never overwritten by the next one.
        int32_t state = FState;
        if (state == 3 || !FState.compare_exchange_strong(state, 0)) continue;
        Run();
        SleepMs(1);
    }
    DebugLog(QStringLiteral("Live FINISHED\n"));
}

void TLivePusher::Report(int32_t code, const QString& text) {
    if (!FOnStatus) return;
    try {
        const TLiveStatusProc callback = FOnStatus;
        Synchronize([callback, code, text] {
            if (code == 1)
                DebugLog(QStringLiteral("Enter OK "));
            else if (code == 0)
                DebugLog(QStringLiteral("Enter Stop "));
            else if (code == -1)
                DebugLog(QStringLiteral("Enter Err-1"));
            else
                DebugLogFmt("Enter Err-2: %d %s ", code, text);
            callback(code, text);
            DebugLog(QStringLiteral("Out\n"));
        });
    } catch (...) {
        // A report that fails, the callback's own exception included, changes nothing.
    }
}

void TLivePusher::Run() {
    DebugLog(QStringLiteral("EnterA\n"));
    FStartTime = av_gettime();
    try {
        FTargetThread =
            std::make_unique<TTargetThread>(FUrl, FOutputFile, FWidth, FHeight, FFrameRate, FGopSize, this);
        FScrThread = std::make_unique<TScrThread>(FDeviceName, FOsVersion, FWidth, FHeight, FFrameRate, this);
        FMicThread = std::make_unique<TMicThread>(FMicName, FMicVolume.load(), this);
        FCapThread = std::make_unique<TCapThread>(FSysVolume.load(), this);
        FTargetThread->Start();
        FScrThread->Start();
        FMicThread->Start();
        FCapThread->Start();
        for (;;) {
            if (Terminated() || FState == 3 || FTargetThread->FState == 3 || FScrThread->FState == 3 ||
                FMicThread->FState == 3 || FCapThread->FState == 3)
                break;
            int32_t starting = 0;
            if (FState == 0 && FTargetThread->FState == 1 && FScrThread->FState == 1 &&
                FMicThread->FState == 1 && FCapThread->FState == 1 &&
                FState.compare_exchange_strong(starting, 1))
                Report(1, QStringLiteral("OK"));
            SleepMs(1);
        }
        Report(0, QStringLiteral("STOP"));
    } catch (const LiveException& e) {
        // A source that cannot be opened will not appear by trying again.
        if (e.FCode == 2) Terminate();
        qCInfo(lcLive).noquote() << "live cycle failed:" << e.Message().trimmed();
        Report(-e.FCode, e.Message());
    } catch (const TMediaException& e) {
        qCInfo(lcLive).noquote() << "live cycle failed:" << e.Message().trimmed();
        Report(-1, e.Message());
    }
    EndCycle();
    DebugLog(QStringLiteral("OutY\n"));
}

void TLivePusher::EndCycle() {
    // A stop asked during the cycle stays asked: the pusher ends after this cycle.
    int32_t state = FState;
    while (state != 3 && !FState.compare_exchange_weak(state, 2)) {
    }
    if (FMicThread) FMicThread->FState = 3;
    if (FCapThread) FCapThread->FState = 3;
    if (FScrThread) FScrThread->FState = 3;
    if (FTargetThread) FTargetThread->FState = 3;
    SleepMs(1000);
    // The target reads the capture workers' queues until its loop returns: it ends first
    // (its trailers are bounded by the watchdog), then the workers go in their order.
    if (FTargetThread) {
        FTargetThread->Terminate();
        FTargetThread->WaitFor();
    }
    if (FScrThread) DebugLogFmt("OutX2 :%d\n", FScrThread->FState.load());
    FScrThread.reset();
    if (FMicThread) DebugLogFmt("OutX3 :%d\n", FMicThread->FState.load());
    FMicThread.reset();
    if (FCapThread) DebugLogFmt("OutX4 :%d\n", FCapThread->FState.load());
    FCapThread.reset();
    if (FTargetThread) DebugLogFmt("OutX1 :%d\n", FTargetThread->FState.load());
    FTargetThread.reset();
}
