#include "TPlayerThread.h"

#include "AvClock.h"
#include "AvEncoder.h"
#include "AvError.h"
#include "AvHandles.h"
#include "AvInit.h"
#include "SdlVideo.h"

namespace {

// A lost UDP packet leaves a picture that does not decode: routine. Only a run this long
// means the stream itself is broken.
constexpr int DecodeErrorsInARow = 100;

} // namespace

TPlayerThread::~TPlayerThread() {
    Shutdown();
}

QPoint TPlayerThread::FitVideoSize(QPoint video, QPoint box) {
    const double rx = double(video.x()) / double(box.x());
    const double ry = double(video.y()) / double(box.y());
    const float ratio = float(rx > ry ? rx : ry);
    // The division itself in double precision, over the single-precision ratio.
    return QPoint(int(double(video.x()) / double(ratio)), int(double(video.y()) / double(ratio)));
}

int TPlayerThread::Interrupt(void* opaque) {
    // Terminate also ends an open or a read that waits on the network.
    return static_cast<const TPlayerThread*>(opaque)->Terminated() ? 1 : 0;
}

void TPlayerThread::Play() {
    AvRegisterAll();
    const std::string url = FUrl.toStdString();
    AvDictionary options;
    options.Set("rtsp_transport", "udp");
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) throw TMediaException(QStringLiteral("无法打开文件\n"));
    ctx->interrupt_callback = AVIOInterruptCB{&TPlayerThread::Interrupt, this};
    if (avformat_open_input(&ctx, url.c_str(), nullptr, options.Address()) != 0)
        throw TMediaException(QStringLiteral("无法打开文件\n"));
    AvInputContextPtr input(ctx);
    if (avformat_find_stream_info(ctx, nullptr) < 0)
        throw TMediaException(QStringLiteral("Couldn't find stream information.\n"));
    int videoIndex = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videoIndex = int(i);
            break;
        }
    if (videoIndex < 0) throw TMediaException(QStringLiteral("Didn't find a video stream.\n"));
    const AVCodecParameters* par = ctx->streams[videoIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) throw TMediaException(QStringLiteral("Codec not found.\n"));
    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw TMediaException(QStringLiteral("Could not open codec.\n"));
    const int w = decoder->width;
    const int h = decoder->height;
    AvFramePtr decoded = MakeAvFrame();
    AvPacketPtr packet = MakeAvPacket();
    if (!decoded || !packet) throw TMediaException(QStringLiteral("out of memory"));

    // The player plays no sound: SDL's timer and video are all it takes.
    TSdlSubsystems sdl(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    if (!sdl.Ok()) throw TMediaException(QStringLiteral("Could not initialize SDL - "));
    QPoint size = FitVideoSize(QPoint(w, h), QPoint(FMaxWidth, FMaxHeight - 40));
    size.setX(size.x() - size.x() % 2);
    size.setY(size.y() - size.y() % 2);
    TSdlView view;
    view.Window.reset(SDL_CreateWindow("Marovel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.x(),
                                       size.y(), SDL_WINDOW_RESIZABLE));
    if (!view.Window) throw TMediaException(QStringLiteral("SDL: could not set video mode - exiting\n"));
    view.Renderer.reset(SDL_CreateRenderer(view.Window.get(), -1, 0));
    if (view.Renderer)
        view.Texture.reset(
            SDL_CreateTexture(view.Renderer.get(), SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, w, h));

    AvFramePtr yuv;
    bool running = true;
    int failedInARow = 0;
    uint32_t reference = timeGetTime();
    while (!Terminated() && running && av_read_frame(ctx, packet.get()) >= 0) {
        if (packet->stream_index == videoIndex) {
            int rc = avcodec_send_packet(decoder.get(), packet.get());
            while (rc >= 0 && (rc = avcodec_receive_frame(decoder.get(), decoded.get())) >= 0) {
                if (!yuv) yuv = MakeYuvFrame(w, h);
                if (!yuv) throw std::bad_alloc();
                // The scaler is made for each picture and freed again: it follows whatever
                // the stream delivers.
                std::unique_ptr<SwsContext, SwsContextDeleter> scaler(
                    sws_getContext(decoded->width, decoded->height, AVPixelFormat(decoded->format), w, h,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
                if (scaler) {
                    sws_scale(scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, yuv->data,
                              yuv->linesize);
                    view.Show(yuv.get(), w, h, nullptr);
                }
                av_frame_unref(decoded.get());
                const uint32_t now = timeGetTime();
                if (now - reference < 100) SDL_Delay(100 - (now - reference));
                reference = now;
            }
            // A packet the decoder refused, or one that made it fail, counts; one that
            // decoded, or only waits for more, ends the run.
            failedInARow = rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF ? failedInARow + 1 : 0;
            if (failedInARow >= DecodeErrorsInARow) throw TMediaException(QStringLiteral("解码错误\n"));
        }
        av_packet_unref(packet.get());
        if (TSdlView::PollQuit()) running = false;
    }
}
