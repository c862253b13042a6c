// The receiver's display thread: SDL for the whole receiver (video, timer, audio), the
// senders' H.264 decoding, and one borderless window that tiles every sender with a picture.
// The window is addressable as MirrorDisplayWindow ("SDL_app", "Tolvane").
#pragma once

#include <QString>

#include <functional>
#include <future>

struct VideoScreen;

// Runs until receiver->FRunning is cleared. `started` gets "" once the display is ready (and
// receiver->FDisplayUp is set), or the reason it is not; the thread then ends at once.
void DisplayThread(VideoScreen* receiver, std::promise<QString> started);

// Drops every sender: the services close all connections, and after a second every channel
// and per-sender entry goes (and the zoom). The receiver keeps running.
void CloseAllSenders(VideoScreen* receiver);
