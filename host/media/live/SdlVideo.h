// SDL for the live units' windows: each thread takes the subsystems it needs and gives back
// exactly those (SDL counts them), so a preview or a player ending never takes SDL from
// another user of the process. The window, renderer and texture are owned handles.
#pragma once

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

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SdlRendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct SdlTextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;
using SdlTexturePtr = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;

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
