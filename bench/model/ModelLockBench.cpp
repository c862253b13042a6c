// The model lock under a burst, as 300 heart beats arriving at once meet it: 300 threads wait at
// a gate; once it opens each takes the lock for a short turn, lets go, and takes it for another
// (a connection thread takes it to read its user, then again to answer). A thread's time is from
// the gate's opening to the end of its second turn; 20 bursts make a run, whose p99 and p50 are
// printed beside the reference's: the same bursts with a plain std::mutex, written without our
// code, the two taking turns burst by burst. Runs are printed as min / median / max.
//   taskset -c 11-14 build/bench/bench_model_lock [runs]
#include "ModelLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int Threads = 300;
constexpr int Bursts = 20;

using TClock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

// What a turn does under the lock: a few reads and a write, as a look-up of a bound user does.
struct TShared {
    std::vector<long long> slots = std::vector<long long>(64);
    void Turn(int i) { slots[std::size_t(i) % slots.size()] += slots[std::size_t(i * 7) % slots.size()] + 1; }
};

// Bursts of the threads through take(); their times in ms, every burst's together.
template <typename TTake> class TBurst {
public:
    explicit TBurst(TTake take) : FTake(take) {
        for (int t = 0; t < Threads; ++t)
            FThreads.emplace_back([this, t] { Run(t); });
    }
    ~TBurst() {
        FStop = true;
        FGate.fetch_add(1);
        FGate.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }

    // One burst: opens the gate and waits for every thread's two turns.
    void Burst() {
        FDone = 0;
        FOpened = TClock::now();
        FGate.fetch_add(1);
        FGate.notify_all();
        for (int done = FDone.load(); done < Threads; done = FDone.load())
            FDone.wait(done);
    }

    std::vector<double> times;

private:
    void Run(int t) {
        for (int seen = 0;;) {
            FGate.wait(seen);
            seen = FGate.load();
            if (FStop) return;
            FTake([&] { FShared.Turn(t); });
            FTake([&] { FShared.Turn(t + 1); });
            const double ms = std::chrono::duration<double, std::milli>(TClock::now() - FOpened).count();
            {
                std::lock_guard lock(FTimesLock);
                times.push_back(ms);
            }
            FDone.fetch_add(1);
            FDone.notify_one();
        }
    }

    TTake FTake;
    TShared FShared;
    std::vector<std::thread> FThreads;
    std::atomic<int> FGate{0};
    std::atomic<int> FDone{0};
    std::atomic<bool> FStop{false};
    TClock::time_point FOpened;
    std::mutex FTimesLock;
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::mutex plain;
    const auto modelTake = [](auto turn) {
        TModelLock lock;
        turn();
    };
    const auto plainTake = [&plain](auto turn) {
        std::lock_guard lock(plain);
        turn();
    };
    std::vector<double> model99, model50, plain99, plain50, ratio;
    for (int run = 0; run < runs; ++run) {
        // Each side's threads are made before its bursts and wait at their gate, as the
        // connection threads wait in poll.
        TBurst<std::function<void(std::function<void()>)>> model(modelTake);
        TBurst<std::function<void(std::function<void()>)>> reference(plainTake);
        for (int b = 0; b < Bursts; ++b) {
            model.Burst();
            reference.Burst();
        }
        model99.push_back(Percentile(model.times, 0.99));
        model50.push_back(Percentile(model.times, 0.5));
        plain99.push_back(Percentile(reference.times, 0.99));
        plain50.push_back(Percentile(reference.times, 0.5));
        ratio.push_back(model99.back() / plain99.back());
    }
    std::printf("%d threads released at once, two short turns each, %d bursts a run, %d runs\n", Threads,
                Bursts, runs);
    std::printf("%-28s %10s %10s %10s\n", "", "min", "median", "max");
    const auto row = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-28s %10.3f %10.3f %10.3f\n", what, v.front(), v[v.size() / 2], v.back());
    };
    row("model lock p99 ms", model99);
    row("model lock p50 ms", model50);
    row("std::mutex p99 ms", plain99);
    row("std::mutex p50 ms", plain50);
    row("p99 / std::mutex p99", ratio);
    return 0;
}
