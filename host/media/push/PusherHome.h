// Where a push engine keeps the process's one pusher, with the lock its operations and its
// thread share. Made at first use, after the log categories the thread uses, so it goes
// before them; going, it stops the pusher and joins it outside the lock, so the thread never
// runs into torn-down statics. What the lock guards is said where each engine names its home.
#pragma once

#include "AvLog.h"
#include "PushLog.h"

#include <memory>
#include <mutex>

template <typename TPusher> struct TPusherHome {
    TPusherHome() {
        lcPush();
        lcMedia();
    }
    ~TPusherHome() {
        std::unique_ptr<TPusher> pusher;
        {
            std::lock_guard guard(Lock);
            pusher = std::move(Pusher);
        }
    }
    static TPusherHome& Instance() {
        static TPusherHome home;
        return home;
    }

    std::mutex Lock;
    std::unique_ptr<TPusher> Pusher;
};
