// The receiver's audio output: SDL's one legacy audio device, fed from the receiver's audio
// queue by SDL's audio thread. Only mirroring senders are heard (the handlers decide).
#pragma once

#include <SDL.h>

#include <cstdint>

struct VideoScreen;

// Flushes the queue, then opens the device for 16-bit stereo at `rate` (1408-frame buffers
// for TCP streams, 44100 for UDP) and starts it. False, with "can't open audio." logged,
// when the device is already open or there is none; the audio-off flag stays as it was.
bool OpenAudioOutput(VideoScreen* receiver, int rate, bool tcp);
// Copies the bytes into a new block at the end of the queue; a count below 1 does nothing.
// While no device plays, only the newest VideoScreen::kAudioQueueMax blocks are kept.
void QueueAudioBuffer(VideoScreen* receiver, const uint8_t* pcm, int length);
// Frees every queued block and the rest of a block being played.
void FlushAudioQueue(VideoScreen* receiver);
// Flush, then silence.
void StopAudioOutput(VideoScreen* receiver);
// Stop, then the device closes (whichever sender opened it).
void CloseAudioOutput(VideoScreen* receiver);
// SDL's callback (SDL's audio thread): mixes queued blocks at the receiver's volume, in order;
// the rest of a block longer than the request plays in the next call. Never waits.
void AudioMixCallback(void* receiver, Uint8* stream, int len);
