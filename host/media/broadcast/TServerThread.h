// The host's own RTSP server for the teacher's screen: one capture thread encodes the screen
// once, and a GStreamer RTSP server on its own thread hands every picture to all viewers of
// "rtsp://host/" (and of the same mount tunnelled over HTTP). One broadcast per process,
// started, stopped and queried through the three static operations.
#pragma once

#include <QtGlobal>

#include <cstddef>

class TServerThread {
public:
    // Starts the broadcast unless one runs. Raises TMediaException: the capture's texts, or
    // "开始RTSP服务失败：" with the reason when the RTSP port cannot be bound; nothing is
    // recorded and nothing keeps running then. A busy tunnelling port is only logged.
    static void BroadcastStart();
    // Ends the running broadcast: viewers' sessions close, and the listeners are closed when
    // this returns (waited for up to 2 s), so a start may follow at once.
    static void BroadcastStop();
    // True from a successful start to the stop. Safe from any thread.
    static bool IsBroadcasting();

    // The ports the running broadcast listens on (0 when none, or no tunnelling); with the
    // ports moved to 0 these say which free ports were taken.
    static quint16 RtspPort();
    static quint16 TunnelPort();

    // Connections that have not set up a session yet, per peer address and in all (both ports
    // together): a viewer needs one (two through the HTTP tunnel) for the few requests before
    // its SETUP, and a classroom behind one NAT address joining at once stays below the first.
    // A connection beyond a bound closes the oldest of its address (else the oldest of all)
    // when that one has waited UnsetGivesWayAfterS, else itself: a crowd that never sets up
    // costs its own connections, never a viewer that is watching.
    static constexpr std::size_t MaxUnsetPerAddress = 64;
    static constexpr std::size_t MaxUnset = 256;
    static constexpr int UnsetGivesWayAfterS = 2;

    struct Impl;
};
