/*
 * Plays the receiver's PCM blocks through SDL's audio device. QueueAudioBuffer copies bytes into
 * blocks at one end of the queue, and SDL's audio thread runs AudioMixCallback, which takes them
 * from the other end and keeps a partly played block in FAudioPartial, with its read position in
 * FAudioPartialAt. While FAudioOff is set the callback gives silence and new blocks push out the
 * oldest.
 */
#include "AudioOutput.h"

#include "VideoScreen.h"

#include <cstring>

namespace {

std::unique_ptr<AudioBlock> TakeBlock(VideoScreen* r) {
    return r->FAudioQueue.Get();
}

} // namespace

bool OpenAudioOutput(VideoScreen* r, int rate, bool tcp) {
    FlushAudioQueue(r);
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.silence = 0;
    wanted.samples = tcp ? 1408 : 44100;
    wanted.callback = AudioMixCallback;
    wanted.userdata = r;
    // With a null second argument SDL converts to the hardware's format itself, so the callback
    // can rely on 16-bit little-endian stereo. The device opens paused and plays only after
    // SDL_PauseAudio(0).
    if (SDL_OpenAudio(&wanted, nullptr) < 0) {
        RecvLog(r->FLogger.get(), RecvLogLevel::Warning, "can't open audio. (%s)", SDL_GetError());
        return false;
    }
    r->FAudioOff = 0;
    SDL_PauseAudio(0);
    return true;
}

void QueueAudioBuffer(VideoScreen* r, const uint8_t* pcm, int length) {
    if (length < 1 || !pcm) return;
    // Nobody drains the queue while no device plays: the oldest blocks give way.
    if (r->FAudioOff) {
        while (r->FAudioQueue.Count() >= VideoScreen::kAudioQueueMax && TakeBlock(r)) {
        }
    }
    auto block = std::make_unique<AudioBlock>();
    block->bytes.assign(pcm, pcm + length);
    r->FAudioQueue.Put(std::move(block));
}

void FlushAudioQueue(VideoScreen* r) {
    // SDL's audio lock keeps the callback out while its partial block goes (a no-op without
    // an open device).
    SDL_LockAudio();
    r->FAudioPartial.reset();
    r->FAudioPartialAt = 0;
    SDL_UnlockAudio();
    while (TakeBlock(r)) {
    }
}

void StopAudioOutput(VideoScreen* r) {
    FlushAudioQueue(r);
    r->FAudioOff = 1;
}

void CloseAudioOutput(VideoScreen* r) {
    StopAudioOutput(r);
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_CloseAudio();
}

void AudioMixCallback(void* user, Uint8* stream, int len) {
    auto* r = static_cast<VideoScreen*>(user);
    if (!stream || len <= 0) return;
    // SDL_MixAudioFormat adds to what the buffer holds, so it must start as silence.
    std::memset(stream, 0, size_t(len));
    if (!r || r->FAudioOff) return;
    const int volume = r->FVolume;
    size_t wanted = size_t(len);
    // With 1920-byte blocks a request of 4096 takes 1920, 1920 and 256 bytes; the last block keeps
    // 1664 for the next call.
    while (wanted > 0) {
        if (!r->FAudioPartial) {
            r->FAudioPartial = TakeBlock(r);
            r->FAudioPartialAt = 0;
            if (!r->FAudioPartial) return; // the rest stays silent
        }
        const std::vector<uint8_t>& bytes = r->FAudioPartial->bytes;
        const size_t n = std::min(bytes.size() - r->FAudioPartialAt, wanted);
        if (n > 0) {
            SDL_MixAudioFormat(stream, bytes.data() + r->FAudioPartialAt, AUDIO_S16LSB, Uint32(n), volume);
            stream += n;
            wanted -= n;
            r->FAudioPartialAt += n;
        }
        if (r->FAudioPartialAt >= bytes.size()) r->FAudioPartial.reset();
    }
}
