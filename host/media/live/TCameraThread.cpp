/*
 * Runs a camera preview: OpenCamera fills the thread object with an opened input and decoder, and
 * Execute then reads packets, decodes them, scales the pictures to the decoder's initial size as
 * YUV420P and shows them. OpenCamera has to finish before the thread starts, as Execute uses the
 * decoder at once. The loop ends on a read error, a closed window, a cleared FRunning or
 * termination.
 */
#include "TCameraThread.h"

#include "AvEncoder.h"
#include "AvError.h"
#include "LiveSources.h"
#include "SdlVideo.h"

TCameraThread::~TCameraThread() {
    Shutdown();
    // The input goes only after the loop has stopped reading from it.
    FFormatCtx.reset();
}

void OpenCamera(TCameraThread& camera, const std::string& format, const std::string& address, int width,
                int height, int frameRate) {
    std::vector<std::pair<std::string, std::string>> options;
    // A size or rate of zero or less is left out of the options, so nothing is asked of the
    // device; 640 and 480 become "640x480".
    if (width > 0 && height > 0)
        options.push_back({"video_size", std::to_string(width) + "x" + std::to_string(height)});
    if (frameRate > 0) options.push_back({"framerate", std::to_string(frameRate)});
    TLiveInput in = OpenLiveInput({format, address, {}}, address, AVMEDIA_TYPE_VIDEO, options,
                                  {QStringLiteral("Couldn't open input stream: %d \"%s\""),
                                   QStringLiteral("Couldn't find stream information.（无法获取流信息）\n"),
                                   QStringLiteral("Didn't find a video stream.（没有找到视频流）\n"),
                                   QStringLiteral("Codec not found.（没有找到解码器）\n"),
                                   QStringLiteral("Could not open codec.（无法打开解码器）\n")},
                                  0);
    camera.FFormatCtx = std::move(in.FormatCtx);
    camera.FCodecOwner = std::move(in.CodecCtx);
    camera.FCodecCtx = camera.FCodecOwner.get();
    camera.FStreamIndex = in.StreamIndex;
}

void TCameraThread::Execute() {
    const int w = FCodecCtx->width;
    const int h = FCodecCtx->height;
    // Declared before the view, so it is destroyed after it: the window, renderer and texture are
    // gone before SDL's video is given back.
    TSdlSubsystems sdl(SDL_INIT_VIDEO);
    TSdlView view;
    if (sdl.Ok())
        view.Window.reset(SDL_CreateWindow("摄像头监控", FViewRect.Left, FViewRect.Top, w, h,
                                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP));
    if (!view.Window) throw TMediaException(QStringLiteral("SDL: could not set video mode - exiting\n"));
    view.Renderer.reset(SDL_CreateRenderer(view.Window.get(), -1, 0));
    if (view.Renderer)
        view.Texture.reset(
            SDL_CreateTexture(view.Renderer.get(), SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, w, h));
    // The picture keeps its own size when the window is resized to FViewRect: a smaller window
    // cuts it off, a larger one leaves the rest cleared.
    const SDL_Rect dest{0, 0, w, h};
    SDL_SetWindowSize(view.Window.get(), FViewRect.Right - FViewRect.Left, FViewRect.Bottom - FViewRect.Top);

    std::unique_ptr<SwsContext, SwsContextDeleter> scaler;
    AvPacketPtr packet = MakeAvPacket();
    AvFramePtr decoded = MakeAvFrame();
    AvFramePtr yuv = MakeYuvFrame(w, h);
    if (!packet || !decoded || !yuv) throw TMediaException(QStringLiteral("out of memory"));
    FRunning = true;
    while (FRunning && !Terminated()) {
        if (av_read_frame(FFormatCtx.get(), packet.get()) < 0) break;
        if (packet->stream_index == FStreamIndex && avcodec_send_packet(FCodecCtx, packet.get()) >= 0) {
            while (avcodec_receive_frame(FCodecCtx, decoded.get()) >= 0) {
                // sws_getCachedContext returns the same context while the parameters match, or
                // frees it and makes another. The owner lets go first, or reset would free the old
                // one a second time.
                scaler.reset(sws_getCachedContext(scaler.release(), decoded->width, decoded->height,
                                                  AVPixelFormat(decoded->format), w, h, AV_PIX_FMT_YUV420P,
                                                  SWS_BICUBIC, nullptr, nullptr, nullptr));
                if (scaler) {
                    sws_scale(scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, yuv->data,
                              yuv->linesize);
                    view.Show(yuv.get(), w, h, &dest);
                }
                av_frame_unref(decoded.get());
            }
        }
        av_packet_unref(packet.get());
        // Looked at once per packet read, so a closed window is noticed only after the camera's
        // next packet.
        if (TSdlView::PollQuit()) FRunning = false;
    }
}
