// The target worker's thread: pictures and mixed sound encoded, stamped and written
// interleaved to both outputs, then the trailers.
#include "AvClock.h"
#include "AvEncoder.h"
#include "LiveException.h"
#include "LiveLog.h"
#include "TLivePusher.h"
#include "TScrThread.h"
#include "TSoundThread.h"
#include "TTargetThread.h"
#include "Utils.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

#include <chrono>
#include <thread>

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// About 10 s of 10 ms waits for a picture, about 110 ms for a block of sound.
constexpr int PictureWaits = 1000;
constexpr int SoundWaits = 10;

} // namespace

// Ends in state 3 on each path. Finish sets it as well, but is not reached when there is neither a
// URL nor a file name.
void TTargetThread::Execute() {
    try {
        // Neither output: nothing to encode for, the cycle sees the worker end at once.
        if (!FUrl.empty() || !FOutputFile.empty()) EncodeLoop();
    } catch (const TMediaException& e) {
        // A mixer that cannot be built still leaves the outputs closed properly.
        DebugLogFmt("Target Exception: %s\n", e.Message());
        qCWarning(lcLive).noquote() << "live target ended:" << e.Message().trimmed();
        Finish();
    } catch (const std::exception& e) {
        qCWarning(lcLive) << "live target failed:" << e.what();
        Finish();
    }
    FState = 3;
}

// The push runs only while all three sources exist and are capturing: a single source that leaves
// state 1 ends the encoding for both outputs. The steps ask again after their waits, since a state
// may change meanwhile.
bool TTargetThread::IsRunning() const {
    const TLivePusher* p = FPusher;
    return !Terminated() && FState == 1 && p->FScrThread && p->FMicThread && p->FCapThread &&
           p->FScrThread->FState == 1 && p->FMicThread->FState == 1 && p->FCapThread->FState == 1;
}

void TTargetThread::EncodeLoop() {
    // Set before the wait below, which runs only in state 1; the sound workers also hold back
    // their first read until they see it.
    FState = 1;
    const TLivePusher* p = FPusher;
    auto anyWaiting = [p] {
        return (p->FScrThread && p->FScrThread->FState == 0) ||
               (p->FMicThread && p->FMicThread->FState == 0) || (p->FCapThread && p->FCapThread->FState == 0);
    };
    // Only state 0 is waited for. A source that is missing or has already ended lets the wait
    // finish, and IsRunning then keeps the main loop from starting.
    while (!Terminated() && FState == 1 && anyWaiting())
        SleepMs(1);

    int64_t frameCounter = 0;
    int64_t audioFrameCounter = 0;
    int64_t videoClock = 0; // in the reference video encoder's time base
    int64_t audioClock = 0; // in the reference audio encoder's time base
    uint32_t lastBuild = 0;
    const size_t pictureSize = PictureBytes(FWidth, FHeight);
    AvBufferPtr buffer(static_cast<uint8_t*>(av_malloc(pictureSize)));
    AvFramePtr picture = MakeAvFrame();
    if (!buffer || !picture) throw TMediaException(QStringLiteral("out of memory"));
    // The picture borrows buffer, so refilling buffer is enough to change the picture. With
    // alignment 1 the planes lie back to back: at 640x480, Y takes 307200 bytes, then U and V
    // 76800 each.
    av_image_fill_arrays(picture->data, picture->linesize, buffer.get(), AV_PIX_FMT_YUV420P, FWidth, FHeight,
                         1);
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = FWidth;
    picture->height = FHeight;

    const TLiveOutput& ref = Reference();
    while (IsRunning()) {
        SleepMs(1);
        // The stream that is behind goes next, and video goes first on a tie. With time bases 1/25
        // and 1/44100, a video clock of 1 (40 ms) against an audio clock of 1024 (about 23 ms)
        // picks sound; at 2048 (about 46 ms) it picks a picture.
        if (av_compare_ts(videoClock, ref.VideoCodecCtx->time_base, audioClock,
                          ref.AudioCodecCtx->time_base) <= 0) {
            if (!VideoStep(picture.get(), buffer.get(), &frameCounter, &videoClock)) break;
        } else {
            MixStep(&audioFrameCounter, &audioClock, &lastBuild);
        }
    }
    Finish();
}

// Waits for one whole picture and encodes it separately for each output. False ends the encode
// loop; a picture refused by an encoder still returns true.
bool TTargetThread::VideoStep(AVFrame* picture, uint8_t* buffer, int64_t* frameCounter, int64_t* videoClock) {
    TFrameQueue* queue = FPusher->FScrThread->FFrameFifo.get();
    int waits = 0;
    // A queue not yet made counts as empty, and the pointer is fetched again after each sleep.
    while (IsRunning() && (!queue || queue->Size() < queue->Picture())) {
        if (waits > PictureWaits) {
            DebugLog(QStringLiteral("长时间没有视频数据\n"));
            // State 2 makes IsRunning false, so the check after the loop returns before the queue
            // is touched. Finish later replaces it with 3.
            FState = 2;
            break;
        }
        SleepMs(10);
        ++waits;
        queue = FPusher->FScrThread->FFrameFifo.get();
    }
    if (!IsRunning() || !queue->Read(buffer)) return false;
    // Stamps count pictures in units of 1/FFrameRate: at 25 a second, picture 50 stands at 2 s.
    picture->pts = *frameCounter;

    AvPacketPtr packet = MakeAvPacket();
    for (TLiveOutput* out : {&FLive, &FFile}) {
        if (!out->FormatCtx) continue;
        const bool live = out == &FLive;
        bool writeFailed = false;
        const bool encoded = AvEncode(out->VideoCodecCtx.get(), picture, packet.get(), [&](AVPacket* pkt) {
            if (writeFailed) return;
            pkt->stream_index = FVideoIndex;
            if (pkt->duration <= 0) pkt->duration = 1;
            *videoClock = pkt->pts;
            if (!WritePacket(*out, pkt, out->VideoCodecCtx->time_base, live)) writeFailed = true;
        });
        if (writeFailed) {
            DebugLog(live ? QStringLiteral("直播数据发送失败，网络错误\n")
                          : QStringLiteral("文件写入失败\n"));
            // One failed output ends the whole push. The other one still gets its trailer from
            // Finish.
            FState = 3;
            return false;
        }
        // An encoder that refused the picture: the counter stays, the next picture takes
        // these stamps.
        if (!encoded) return true;
    }
    ++*frameCounter;
    SleepMs(1);
    return true;
}

// Works on a clone, because the stamps are rescaled for this output and the muxer takes over the
// reference, while the caller may still need the packet for the other output. A clone that cannot
// be made loses the packet but does not count as a failed write.
bool TTargetThread::WritePacket(TLiveOutput& out, AVPacket* packet, AVRational from, bool live) {
    AvPacketPtr copy(av_packet_clone(packet));
    if (!copy) return true;
    // The stream's time base is read here because the muxer may have changed it when writing the
    // header. From 1/25 to 1/1000, a stamp of 50 becomes 2000.
    AvRescaleStamps(copy.get(), from,
                    packet->stream_index == FVideoIndex ? out.VideoStream->time_base
                                                        : out.AudioStream->time_base);
    copy->pos = -1;
    // Armed right before the write, so that time spent waiting for pictures or sound does not
    // count against the watchdog.
    FLastWriteTime = timeGetTime();
    const int rc = av_interleaved_write_frame(out.FormatCtx.get(), copy.get());
    if (!live) DebugLog(QStringLiteral("-"));
    // A stamp the muxer refuses loses that packet only.
    if (rc < 0 && rc != AVERROR(EINVAL)) {
        qCInfo(lcLive) << (live ? "live output" : "file output") << "write failed:" << AvErrorText(rc);
        out.WriteFailed = true;
        return false;
    }
    return true;
}

// Feeds one block of each source to the mixer, then encodes and writes whatever mixed frames are
// ready. A step may give no frame; the audio clock then stays and the main loop compares again.
void TTargetThread::MixStep(int64_t* audioFrameCounter, int64_t* audioClock, uint32_t* lastBuild) {
    TLivePusher* p = FPusher;
    TMicThread* mic = p->FMicThread.get();
    TCapThread* cap = p->FCapThread.get();
    // A block is 20 ms when the time base is one sample: 44100 / 100 * 2 = 882 samples, 48000
    // gives 960. The division comes first and drops any remainder.
    const int micBlock = mic->FCodecCtx->time_base.den / 100 * 2;
    const int capBlock = cap->FCodecCtx->time_base.den / 100 * 2;
    int micQueued = 0;
    int capQueued = 0;
    for (int waits = 0; IsRunning(); ++waits) {
        micQueued = mic->FSampleFifo ? mic->FSampleFifo->Size() : 0;
        capQueued = cap->FSampleFifo ? cap->FSampleFifo->Size() : 0;
        if (capQueued >= capBlock && micQueued >= micBlock) break;
        // After ten sleeps of 10 ms the step goes on with what is there, and feed fills in
        // silence, so a quiet source cannot hold up the pictures.
        if (waits > SoundWaits - 1) {
            DebugLog(QStringLiteral("长时间没有音频数据\n"));
            break;
        }
        SleepMs(10);
    }
    if (!IsRunning()) return;

    const uint32_t now = timeGetTime();
    const float micVolume = float(p->FMicVolume.load());
    const float capVolume = float(p->FSysVolume.load());
    // A volume change rebuilds the graph at most about once a second. The unsigned difference
    // stays right when the 32-bit clock wraps.
    if (!FMixer ||
        (now - *lastBuild > 1000 && (FMixer->Volume1 != micVolume || FMixer->Volume2 != capVolume))) {
        // Sound still held by the old graph goes with it.
        FMixer.reset();
        auto mixer = std::make_unique<TAudioMixer>();
        BuildAudioMixer(mixer.get(), mic->FCodecCtx.get(), micVolume, cap->FCodecCtx.get(), capVolume,
                        Reference().AudioCodecCtx.get());
        FMixer = std::move(mixer);
        // The source stamps restart with the new graph. The encoder's frame counter does not, so
        // the output stamps run on without a jump.
        FMicPts = 0;
        FCapPts = 0;
        *lastBuild = now;
        SleepMs(10);
    }
    if (!IsRunning()) return;

    // One block of each source, silence for a source that has not a whole block queued.
    auto feed = [](TSoundThread* source, int block, int queued, int64_t* pts, AVFilterContext* into) {
        AvFramePtr frame = MakeAvFrame();
        if (!frame) return false;
        const AVCodecContext* ctx = source->FCodecCtx.get();
        frame->nb_samples = block;
        frame->format = ctx->sample_fmt;
        frame->sample_rate = ctx->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        // Fewer samples than a block stay queued for a later step.
        if (queued < block || !source->FSampleFifo || !source->FSampleFifo->Read(frame.get(), block))
            av_samples_set_silence(frame->extended_data, 0, block, frame->ch_layout.nb_channels,
                                   ctx->sample_fmt);
        // Stamps count samples and advance over silence too: 0, 882, 1764.
        frame->pts = *pts;
        *pts += block;
        return av_buffersrc_add_frame_flags(into, frame.get(), AV_BUFFERSRC_FLAG_PUSH) >= 0;
    };
    if (!feed(mic, micBlock, micQueued, &FMicPts, FMixer->Source1)) {
        DebugLog(QStringLiteral("Mixer: failed to call av_buffersrc_add_frame (microphone)\n"));
        throw TMediaException(QStringLiteral("Mixer: failed to call av_buffersrc_add_frame (microphone)\n"));
    }
    if (!feed(cap, capBlock, capQueued, &FCapPts, FMixer->Source2)) {
        DebugLog(QStringLiteral("Mixer: failed to call av_buffersrc_add_frame (cap)\n"));
        throw TMediaException(QStringLiteral("Mixer: failed to call av_buffersrc_add_frame (cap)\n"));
    }

    const TLiveOutput& ref = Reference();
    AVCodecContext* encoder = ref.AudioCodecCtx.get();
    AvFramePtr mixed = MakeAvFrame();
    AvPacketPtr packet = MakeAvPacket();
    AvPacketPtr filtered = MakeAvPacket();
    // NO_REQUEST takes only frames already waiting in the sink, so the loop ends when those are
    // used up.
    while (mixed &&
           av_buffersink_get_frame_flags(FMixer->Sink, mixed.get(), AV_BUFFERSINK_FLAG_NO_REQUEST) >= 0) {
        if (!mixed->data[0]) {
            av_frame_unref(mixed.get());
            continue;
        }
        // The graph's own stamp is replaced by the frame count: with 1024 samples a frame, 0,
        // 1024, 2048. This relies on the sink giving frames of the encoder's frame size.
        mixed->pts = *audioFrameCounter * encoder->frame_size;
        // Moves on before encoding, so a refused frame's stamp is not used again, unlike the
        // picture counter in VideoStep.
        ++*audioFrameCounter;
        bool failed = false;
        // Sound is encoded once, by the reference output's encoder, and the same packets go to
        // both outputs.
        const bool encoded = AvEncode(encoder, mixed.get(), packet.get(), [&](AVPacket* pkt) {
            if (failed) return;
            pkt->stream_index = FAudioIndex;
            if (pkt->duration <= 0) pkt->duration = encoder->frame_size;
            // Raw AAC passes the filter unchanged; ADTS would lose its headers here.
            if (av_bsf_send_packet(FAdtsFilter.get(), pkt) < 0) return;
            while (!failed && av_bsf_receive_packet(FAdtsFilter.get(), filtered.get()) >= 0) {
                *audioClock = filtered->pts;
                for (TLiveOutput* out : {&FLive, &FFile}) {
                    if (!out->FormatCtx || out->WriteFailed) continue;
                    const bool live = out == &FLive;
                    if (!WritePacket(*out, filtered.get(), encoder->time_base, live)) {
                        DebugLog(live ? QStringLiteral("直播数据发送失败，网络错误2\n")
                                      : QStringLiteral("文件写入失败2\n"));
                        FState = 3;
                        failed = true;
                        break;
                    }
                    if (!live) DebugLog(QStringLiteral("."));
                }
                // WritePacket sent clones, so this reference can go; the filter needs an empty
                // packet for its next result.
                av_packet_unref(filtered.get());
            }
        });
        av_frame_unref(mixed.get());
        if (!encoded) {
            DebugLog(QStringLiteral("Mixer: failed to call avcodec_decode_audio4\n"));
            return;
        }
        if (failed) return;
    }
}

// May run more than once, from EncodeLoop, from Execute's handlers and from the destructor;
// TrailerWritten keeps a second call from writing a trailer again.
void TTargetThread::Finish() {
    // Every output whose writes went through gets its trailer, after a stop as well: an MP4
    // without its index does not play. The watchdog is armed afresh for each.
    FFinishing = true;
    for (TLiveOutput* out : {&FLive, &FFile}) {
        if (!out->FormatCtx || !out->HeaderWritten || out->WriteFailed || out->TrailerWritten) continue;
        FLastWriteTime = timeGetTime();
        av_write_trailer(out->FormatCtx.get());
        out->TrailerWritten = true;
    }
    FState = 3;
}
