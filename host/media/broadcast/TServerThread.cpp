// GStreamer's RTSP server behind TServerThread. The GLib and GStreamer headers stay here.
#include "TServerThread.h"

#include "AvError.h"
#include "AvWorker.h"
#include "BroadcastLog.h"
#include "Ports.h"
#include "TScreenThread.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int BroadcastWidth = 1280;
constexpr int BroadcastHeight = 720;
constexpr int BroadcastGop = 5;
constexpr guint SessionTimeoutS = 65;
constexpr int RtpPortCount = 100; // server RTP/RTCP pairs the address pool hands out
constexpr auto StopWait = std::chrono::seconds(2);
constexpr guint8 StartCode[4] = {0, 0, 0, 1};
constexpr std::size_t MaxUnsetPerAddress = TServerThread::MaxUnsetPerAddress;
constexpr std::size_t MaxUnset = TServerThread::MaxUnset;
constexpr auto UnsetGivesWayAfter = std::chrono::seconds(TServerThread::UnsetGivesWayAfterS);
// Connections waiting for the server's accept while it is busy (the library's own is 5): a
// crowd of a thousand waits there whole, so a viewer's connection request that arrives behind it
// is queued, not dropped for its system to send again seconds later.
constexpr gint ListenBacklog = 1024;

// The appsrc takes whole pictures with their start code back; h264parse splits a keyframe into
// its parameter sets and slice and repeats them before every keyframe.
const char* const Launch = "( appsrc name=src is-live=true do-timestamp=true format=time "
                           "caps=video/x-h264,stream-format=byte-stream,alignment=au ! "
                           "h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96 )";

// A source the capture thread wakes from its own thread (g_source_set_ready_time is
// thread-safe and wakes the owning context); it dispatches once per wake-up.
gboolean FrameSourceDispatch(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}
GSourceFuncs FrameSourceFuncs = {nullptr, nullptr, FrameSourceDispatch, nullptr, nullptr, nullptr};

} // namespace

struct TServerThread::Impl {
    ~Impl() { Release(); }
    void Build(std::unique_ptr<TScreenThread> capture);
    GstRTSPServer* Listen(quint16 port, GSource** source, quint16* bound, QString* reason);
    void Release();
    static gboolean Deliver(gpointer data);
    static void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data);
    static void OnMediaUnprepared(GstRTSPMedia* media, gpointer data);
    static void OnNeedData(GstAppSrc* source, guint, gpointer data);
    static void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data);
    static void OnClientSettled(GstRTSPClient* client, GstRTSPSession* session, gpointer data);
    static void OnClientClosed(GstRTSPClient* client, gpointer data);
    // A new connection among those without a session: it, or the oldest of its address or of
    // all, is closed when that would pass a bound.
    void Admit(GstRTSPClient* client);
    // Drops client from FUnset (its handlers and reference) and closes it when asked.
    void Forget(GstRTSPClient* client, bool close);
    void Wake();

    // Told to stop at teardown and joined when the broadcast is freed.
    std::unique_ptr<TScreenThread> FCapture;
    // Owned references; the server thread releases them once its loop has ended.
    GMainContext* FContext = nullptr;
    GMainLoop* FLoop = nullptr;
    GstRTSPMountPoints* FMounts = nullptr;
    GstRTSPMediaFactory* FFactory = nullptr;
    GstRTSPSessionPool* FSessions = nullptr;
    GstRTSPServer* FServer = nullptr;
    GstRTSPServer* FTunnel = nullptr; // null when the tunnelling port could not be bound
    GSource* FServerSource = nullptr;
    GSource* FTunnelSource = nullptr;
    GSource* FSessionWatch = nullptr;
    GSource* FFrameSource = nullptr;
    quint16 FRtspPort = 0;
    quint16 FTunnelPort = 0;

    // Guards FMedia and FClosed. Taken by the media threads (a media configured or
    // unprepared, an appsrc asking for data), by the server thread to list the appsrcs before
    // a delivery and at teardown. Nothing pushes into GStreamer or waits while it is held.
    std::mutex FMediaLock;
    struct TMedia {
        GstRTSPMedia* Media; // owned reference
        GstElement* Source;  // owned reference to its appsrc
        // Set once the appsrc asked for data. A live source asks only once it plays, after the
        // pipeline gave it its base time; a picture pushed before that, while the media goes
        // from PAUSED to PLAYING, would be stamped with the clock's absolute time and hold the
        // sink back for as long as the machine has been up.
        bool Running = false;
    };
    std::vector<TMedia> FMedia;
    bool FClosed = false;

    // The server thread's alone (both listeners dispatch on it): the connections without a
    // session yet, oldest first, each holding a reference.
    struct TUnset {
        GstRTSPClient* Client;
        std::string Address;
        std::chrono::steady_clock::time_point Accepted;
    };
    std::vector<TUnset> FUnset;
    bool FCrowded = false; // a bound was met and logged; cleared when there is room again

    // The server thread: its loop, then Release. Last, so it is joined before anything it
    // uses goes.
    TWorker FWorker;
};

void TServerThread::Impl::Wake() {
    std::lock_guard guard(FMediaLock);
    if (!FClosed && FFrameSource) g_source_set_ready_time(FFrameSource, 0);
}

void TServerThread::Impl::OnNeedData(GstAppSrc* source, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    {
        std::lock_guard guard(self->FMediaLock);
        for (TMedia& m : self->FMedia)
            if (m.Source == GST_ELEMENT(source)) m.Running = true;
    }
    self->Wake();
}

void TServerThread::Impl::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
    gst_object_unref(bin);
    if (!source) return;
    // A media prepared but not playing must not hoard pictures: the oldest go first.
    gst_app_src_set_max_bytes(GST_APP_SRC(source), 8u << 20);
    gst_app_src_set_leaky_type(GST_APP_SRC(source), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    std::lock_guard guard(self->FMediaLock);
    if (self->FClosed) {
        gst_object_unref(source);
        return;
    }
    g_signal_connect(source, "need-data", G_CALLBACK(OnNeedData), self);
    g_signal_connect(media, "unprepared", G_CALLBACK(OnMediaUnprepared), self);
    self->FMedia.push_back({GST_RTSP_MEDIA(g_object_ref(media)), source, false});
}

void TServerThread::Impl::OnMediaUnprepared(GstRTSPMedia* media, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    TMedia gone{nullptr, nullptr};
    {
        std::lock_guard guard(self->FMediaLock);
        for (auto it = self->FMedia.begin(); it != self->FMedia.end(); ++it)
            if (it->Media == media) {
                gone = *it;
                self->FMedia.erase(it);
                break;
            }
    }
    if (!gone.Media) return;
    g_signal_handlers_disconnect_by_data(gone.Source, self);
    g_signal_handlers_disconnect_by_data(gone.Media, self);
    gst_object_unref(gone.Source);
    g_object_unref(gone.Media);
}

void TServerThread::Impl::OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    g_signal_connect(client, "new-session",
                     G_CALLBACK(+[](GstRTSPClient*, GstRTSPSession* session, gpointer) {
                         gst_rtsp_session_set_timeout(session, SessionTimeoutS);
                     }),
                     nullptr);
    static_cast<Impl*>(data)->Admit(client);
}

void TServerThread::Impl::OnClientSettled(GstRTSPClient* client, GstRTSPSession*, gpointer data) {
    static_cast<Impl*>(data)->Forget(client, false);
}

void TServerThread::Impl::OnClientClosed(GstRTSPClient* client, gpointer data) {
    static_cast<Impl*>(data)->Forget(client, false);
}

void TServerThread::Impl::Admit(GstRTSPClient* client) {
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    const char* ip = connection ? gst_rtsp_connection_get_ip(connection) : nullptr;
    TUnset entry{GST_RTSP_CLIENT(g_object_ref(client)), ip ? ip : "", std::chrono::steady_clock::now()};
    // The oldest that would have to give way: its address's own first, else the oldest of all.
    const TUnset* oldest = nullptr;
    std::size_t fromAddress = 0;
    for (const TUnset& u : FUnset)
        if (u.Address == entry.Address && fromAddress++ == 0) oldest = &u;
    if (fromAddress < MaxUnsetPerAddress) oldest = FUnset.size() < MaxUnset ? nullptr : &FUnset.front();
    if (!oldest) {
        FCrowded = false;
    } else {
        if (!FCrowded)
            qCWarning(lcBroadcast).noquote()
                << "the broadcast port is crowded with connections that set up nothing; the newest from"
                << QString::fromStdString(entry.Address);
        FCrowded = true;
        if (entry.Accepted - oldest->Accepted < UnsetGivesWayAfter) {
            // Everyone waiting is still in its set-up: the newcomer goes, once the library has
            // attached it (it tells of a client before that, and a connection closed then is
            // never released). The source holds the reference until then.
            GSource* later = g_idle_source_new();
            g_source_set_priority(later, G_PRIORITY_DEFAULT);
            g_source_set_callback(
                later,
                [](gpointer newcomer) -> gboolean {
                    gst_rtsp_client_close(GST_RTSP_CLIENT(newcomer));
                    return G_SOURCE_REMOVE;
                },
                entry.Client, g_object_unref);
            g_source_attach(later, FContext);
            g_source_unref(later);
            return;
        }
        Forget(oldest->Client, true);
    }
    g_signal_connect(entry.Client, "new-session", G_CALLBACK(OnClientSettled), this);
    g_signal_connect(entry.Client, "closed", G_CALLBACK(OnClientClosed), this);
    FUnset.push_back(std::move(entry));
}

void TServerThread::Impl::Forget(GstRTSPClient* client, bool close) {
    const auto found =
        std::find_if(FUnset.begin(), FUnset.end(), [client](const TUnset& u) { return u.Client == client; });
    if (found == FUnset.end()) return;
    FUnset.erase(found);
    g_signal_handlers_disconnect_by_data(client, this);
    if (close) gst_rtsp_client_close(client);
    g_object_unref(client);
}

// Hands every queued picture, its start code back, to each running media's appsrc: one buffer
// for all. With no media running, or none taking it yet, the picture stays queued for the next
// wake-up; a media that starts asks for data, which wakes this again.
gboolean TServerThread::Impl::Deliver(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::vector<GstElement*> sources;
    {
        std::lock_guard guard(self->FMediaLock);
        for (const TMedia& m : self->FMedia)
            if (m.Running) sources.push_back(GST_ELEMENT(gst_object_ref(m.Source)));
    }
    for (;;) {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        if (sources.empty() || !self->FCapture->PeekFrame(&bytes, &size)) break;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size + sizeof StartCode, nullptr);
        gst_buffer_fill(buffer, 0, StartCode, sizeof StartCode);
        gst_buffer_fill(buffer, sizeof StartCode, bytes, size);
        bool taken = false;
        for (GstElement* source : sources)
            taken |= gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_ref(buffer)) == GST_FLOW_OK;
        gst_buffer_unref(buffer);
        if (!taken) break;
        self->FCapture->PopFrame();
    }
    for (GstElement* source : sources)
        gst_object_unref(source);
    return G_SOURCE_CONTINUE;
}

GstRTSPServer* TServerThread::Impl::Listen(quint16 port, GSource** source, quint16* bound, QString* reason) {
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());
    gst_rtsp_server_set_mount_points(server, FMounts);
    gst_rtsp_server_set_session_pool(server, FSessions);
    gst_rtsp_server_set_backlog(server, ListenBacklog);
    g_signal_connect(server, "client-connected", G_CALLBACK(OnClientConnected), this);
    // The socket is bound here, on the caller's thread, so a busy port is known before start.
    GError* error = nullptr;
    *source = gst_rtsp_server_create_source(server, nullptr, &error);
    if (!*source) {
        *reason = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        g_object_unref(server);
        return nullptr;
    }
    g_source_attach(*source, FContext);
    *bound = quint16(gst_rtsp_server_get_bound_port(server));
    return server;
}

void TServerThread::Impl::Build(std::unique_ptr<TScreenThread> capture) {
    FCapture = std::move(capture); // first: a failed build still hands it to the owner
    FContext = g_main_context_new();
    FLoop = g_main_loop_new(FContext, FALSE);
    FMounts = gst_rtsp_mount_points_new();
    FSessions = gst_rtsp_session_pool_new();
    FFactory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(FFactory, Launch);
    gst_rtsp_media_factory_set_shared(FFactory, TRUE);
    if (const quint16 first = ServerPort(6970)) {
        GstRTSPAddressPool* ports = gst_rtsp_address_pool_new();
        const int last = std::min(65535, first + 2 * RtpPortCount - 1);
        gst_rtsp_address_pool_add_range(ports, GST_RTSP_ADDRESS_POOL_ANY_IPV4, GST_RTSP_ADDRESS_POOL_ANY_IPV4,
                                        first, guint16(last), 0);
        gst_rtsp_media_factory_set_address_pool(FFactory, ports);
        g_object_unref(ports);
    }
    g_signal_connect(FFactory, "media-configure", G_CALLBACK(OnMediaConfigure), this);
    gst_rtsp_mount_points_add_factory(FMounts, "/", GST_RTSP_MEDIA_FACTORY(g_object_ref(FFactory)));

    QString reason;
    FServer = Listen(ServerPort(554), &FServerSource, &FRtspPort, &reason);
    if (!FServer) throw TMediaException(QStringLiteral("开始RTSP服务失败：") + reason);
    FTunnel = Listen(ServerPort(8080), &FTunnelSource, &FTunnelPort, &reason);
    if (!FTunnel) qCWarning(lcBroadcast).noquote() << "broadcast runs without HTTP tunnelling:" << reason;

    FSessionWatch = gst_rtsp_session_pool_create_watch(FSessions);
    // The watch calls a GstRTSPSessionPoolFunc through GLib's generic callback slot.
    GstRTSPSessionPoolFunc cleanup = [](GstRTSPSessionPool* pool, gpointer) -> gboolean {
        gst_rtsp_session_pool_cleanup(pool);
        return G_SOURCE_CONTINUE;
    };
    g_source_set_callback(FSessionWatch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(cleanup)),
                          nullptr, nullptr);
    g_source_attach(FSessionWatch, FContext);

    FFrameSource = g_source_new(&FrameSourceFuncs, sizeof(GSource));
    g_source_set_callback(FFrameSource, &Deliver, this, nullptr);
    g_source_attach(FFrameSource, FContext);
    GSource* frames = FFrameSource;
    FCapture->SetFrameReadyHandler([frames] { g_source_set_ready_time(frames, 0); });
}

// Idempotent; on the server thread after its loop, or on the caller's when Build failed.
void TServerThread::Impl::Release() {
    if (FCapture) {
        // First, so no wake-up reaches a source that is going. The capture's last pass ends on
        // its own; the broadcast's owner joins it later, so a stop never waits for it.
        FCapture->SetFrameReadyHandler({});
        FCapture->Terminate();
    }
    std::vector<TMedia> media;
    {
        std::lock_guard guard(FMediaLock);
        FClosed = true;
        media.swap(FMedia);
    }
    for (const TMedia& m : media) {
        g_signal_handlers_disconnect_by_data(m.Source, this);
        g_signal_handlers_disconnect_by_data(m.Media, this);
        gst_object_unref(m.Source);
        g_object_unref(m.Media);
    }
    if (FFactory) g_signal_handlers_disconnect_by_data(FFactory, this);
    // Destroying a listener's source drops its socket: the port is free again.
    for (GSource** source : {&FFrameSource, &FSessionWatch, &FServerSource, &FTunnelSource})
        if (*source) {
            g_source_destroy(*source);
            g_source_unref(*source);
            *source = nullptr;
        }
    // The connections closing below are no longer counted.
    for (const TUnset& u : FUnset) {
        g_signal_handlers_disconnect_by_data(u.Client, this);
        g_object_unref(u.Client);
    }
    FUnset.clear();
    auto removeAll = +[](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; };
    for (GstRTSPServer** server : {&FServer, &FTunnel})
        if (*server) {
            g_signal_handlers_disconnect_by_data(*server, this);
            g_list_free_full(gst_rtsp_server_client_filter(*server, removeAll, nullptr), g_object_unref);
            g_object_unref(*server);
            *server = nullptr;
        }
    if (FSessions) {
        auto drop = +[](GstRTSPSessionPool*, GstRTSPSession*, gpointer) { return GST_RTSP_FILTER_REMOVE; };
        g_list_free_full(gst_rtsp_session_pool_filter(FSessions, drop, nullptr), g_object_unref);
        g_clear_object(&FSessions);
    }
    g_clear_object(&FFactory);
    g_clear_object(&FMounts);
    if (FLoop) g_main_loop_unref(FLoop);
    FLoop = nullptr;
    if (FContext) g_main_context_unref(FContext);
    FContext = nullptr;
}

namespace {

// The process's one broadcast, and the stopped ones not yet joined. Made at first use, after
// the log category, so it goes before it; going, it stops and joins them all.
struct BroadcastHome {
    BroadcastHome() { lcBroadcast(); }
    ~BroadcastHome();
    // Frees the stopped broadcasts whose server and capture threads have ended (their joins
    // are instant); the others stay for a later call.
    void ReapStopped();

    // Serialises BroadcastStart and BroadcastStop (UI thread, lesson end) and guards Current
    // and Stopped; held while a start opens the screen and binds its ports, and while a stop
    // waits up to StopWait for the old server thread. Connection threads never take it: they
    // read Broadcasting, written under it.
    std::mutex Lock;
    std::unique_ptr<TServerThread::Impl> Current;
    std::vector<std::unique_ptr<TServerThread::Impl>> Stopped;
};

BroadcastHome& Home() {
    static BroadcastHome home;
    return home;
}

std::atomic<bool> Broadcasting{false};

void QuitLoop(TServerThread::Impl& impl) {
    g_main_context_invoke(
        impl.FContext,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        impl.FLoop);
}

void BroadcastHome::ReapStopped() {
    std::erase_if(Stopped, [](const std::unique_ptr<TServerThread::Impl>& impl) {
        return impl->FWorker.Done() && (!impl->FCapture || impl->FCapture->Done());
    });
}

BroadcastHome::~BroadcastHome() {
    std::lock_guard guard(Lock);
    if (Current) {
        QuitLoop(*Current);
        Stopped.push_back(std::move(Current));
    }
    for (std::unique_ptr<TServerThread::Impl>& impl : Stopped) {
        if (impl->FWorker.JoinFor(StopWait)) continue;
        // A server thread stuck past the bound at process end is left to the exit: freeing
        // its broadcast under it would be worse.
        qCWarning(lcBroadcast) << "the broadcast server did not close; left to the process exit";
        (void)impl.release();
    }
    Stopped.clear();
}

} // namespace

void TServerThread::BroadcastStart() {
    BroadcastHome& home = Home();
    std::lock_guard guard(home.Lock);
    home.ReapStopped();
    if (home.Current) return;
    static std::once_flag gstOnce;
    std::call_once(gstOnce, [] { gst_init(nullptr, nullptr); });

    auto impl = std::make_unique<Impl>();
    try {
        impl->Build(TScreenThread::Create(BroadcastWidth, BroadcastHeight, BroadcastGop));
    } catch (...) {
        impl->Release(); // before the throw leaves: the capture thread is told to end
        home.Stopped.push_back(std::move(impl));
        throw;
    }
    impl->FWorker.Start([p = impl.get()] {
        g_main_context_push_thread_default(p->FContext);
        g_main_loop_run(p->FLoop);
        g_main_context_pop_thread_default(p->FContext);
        p->Release();
    });
    home.Current = std::move(impl);
    Broadcasting = true;
}

void TServerThread::BroadcastStop() {
    BroadcastHome& home = Home();
    std::lock_guard guard(home.Lock);
    if (!home.Current) return;
    std::unique_ptr<Impl> impl = std::move(home.Current);
    Broadcasting = false;
    QuitLoop(*impl);
    if (!impl->FWorker.JoinFor(StopWait))
        qCWarning(lcBroadcast) << "the broadcast server is slow to close; not waiting for it";
    // Joined once its threads have ended: at the next start, or when the process ends.
    home.Stopped.push_back(std::move(impl));
    home.ReapStopped();
}

bool TServerThread::IsBroadcasting() {
    return Broadcasting.load();
}

quint16 TServerThread::RtspPort() {
    BroadcastHome& home = Home();
    std::lock_guard guard(home.Lock);
    return home.Current ? home.Current->FRtspPort : 0;
}

quint16 TServerThread::TunnelPort() {
    BroadcastHome& home = Home();
    std::lock_guard guard(home.Lock);
    return home.Current ? home.Current->FTunnelPort : 0;
}
