// SDL for the live units' windows: each thread takes the subsystems it needs and gives back
// exactly those (SDL counts them), so a preview or a player ending never takes SDL from
// another user of the process. The window, renderer and texture are owned handles.
#pragma once

#include "SdlHandles.h"

#include <SDL.h>

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

class TSdlSubsystems {
public:
    explicit TSdlSubsystems(uint32_t flags);
    ~TSdlSubsystems();
    TSdlSubsystems(const TSdlSubsystems&) = delete;
    TSdlSubsystems& operator=(const TSdlSubsystems&) = delete;
    bool Ok() const { return FOk; }

private:
    uint32_t FFlags;
    bool FOk = false;
};

// A window showing YUV 4:2:0 pictures of one size through a streaming YV12 texture. The
// members go texture, renderer, window, in that order.
struct TSdlView {
    SdlWindowPtr Window;
    SdlRendererPtr Renderer;
    SdlTexturePtr Texture;

    ~TSdlView() {
        Texture.reset();
        Renderer.reset();
        Window.reset();
    }
    // Uploads the picture and copies it to `dest` (null: the whole window). Without a
    // renderer or texture nothing is shown.
    void Show(const AVFrame* yuv, int width, int height, const SDL_Rect* dest);
    // Polls one event; true when it asked to quit.
    static bool PollQuit();
};
