/*
 * Opens a display through x11grab and turns its packets into decoded pictures. OpenX11Grab builds
 * the demuxer and decoder as one movable bundle, and AvX11GrabSource takes that bundle over with
 * one packet and one frame that it reuses for every pass. Each Grab reads a packet, feeds the
 * decoder and lends the resulting pictures to the callback.
 */
#include "AvGrab.h"

#include "AvError.h"
#include "AvLog.h"

AvGrabInput OpenX11Grab(const std::string& source, AvDictionary& options) {
    AvGrabInput grab;
    AVFormatContext* input = nullptr;
    const int rc =
        avformat_open_input(&input, source.c_str(), av_find_input_format("x11grab"), options.Address());
    // On failure avformat_open_input leaves no context behind, so there is nothing to close before
    // raising.
    if (rc < 0) {
        qCWarning(lcMedia) << "x11grab" << source.c_str() << "failed:" << AvErrorText(rc);
        throw TMediaException(QStringLiteral("Couldn't open input stream.（无法打开输入流）\n"));
    }
    // Owned from here on, so each later throw closes the input.
    grab.input.reset(input);
    if (avformat_find_stream_info(grab.input.get(), nullptr) < 0)
        throw TMediaException(QStringLiteral("Couldn't find stream information.（无法获取流信息）\n"));
    for (unsigned i = 0; i < grab.input->nb_streams; ++i)
        if (grab.input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The first video stream wins; Grab compares every packet with this index.
            grab.videoIndex = int(i);
            break;
        }
    if (grab.videoIndex < 0)
        throw TMediaException(QStringLiteral("Didn't find a video stream.（没有找到视频流）\n"));
    const AVCodecParameters* captured = grab.input->streams[grab.videoIndex]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(captured->codec_id);
    if (!decoder) throw TMediaException(QStringLiteral("Codec not found.（没有找到解码器）\n"));
    // The decoder gets its own context, filled from the stream's parameters before it is opened.
    grab.decoder.reset(avcodec_alloc_context3(decoder));
    if (!grab.decoder || avcodec_parameters_to_context(grab.decoder.get(), captured) < 0 ||
        avcodec_open2(grab.decoder.get(), decoder, nullptr) < 0)
        throw TMediaException(QStringLiteral("Could not open codec.（无法打开解码器）\n"));
    return grab;
}

AvX11GrabSource::AvX11GrabSource(AvGrabInput input)
    : FInput(std::move(input)), FRead(MakeAvPacket()), FDecoded(MakeAvFrame()) {
    if (!FRead || !FDecoded)
        throw TMediaException(QStringLiteral("Could not open codec.（无法打开解码器）\n"));
}

AvGrabbed AvX11GrabSource::Grab(const std::function<void(const AvPicture&)>& use) {
    // The packet and the picture are let go however the pass ends, `use` raising included.
    struct Release {
        AVPacket* Read;
        AVFrame* Decoded;
        ~Release() {
            av_frame_unref(Decoded);
            av_packet_unref(Read);
        }
    } release{FRead.get(), FDecoded.get()};
    // End of input counts as Failed too, since any negative result ends the pass.
    if (av_read_frame(FInput.input.get(), FRead.get()) < 0) return AvGrabbed::Failed;
    // A packet of another stream is dropped: the pass reports Pictures without having called
    // `use`.
    if (FRead->stream_index != FInput.videoIndex) return AvGrabbed::Pictures;
    if (avcodec_send_packet(FInput.decoder.get(), FRead.get()) < 0) return AvGrabbed::Failed;
    // A decoder may give several pictures for one packet, or none yet: all are drained, none waits.
    while (avcodec_receive_frame(FInput.decoder.get(), FDecoded.get()) >= 0) {
        // The picture only points into FDecoded, so its planes are valid until `use` returns.
        use(AvPicture{FDecoded->data, FDecoded->linesize, FDecoded->width, FDecoded->height,
                      AVPixelFormat(FDecoded->format)});
        av_frame_unref(FDecoded.get());
    }
    return AvGrabbed::Pictures;
}
