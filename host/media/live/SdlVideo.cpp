/*
 * Holds a thread's share of SDL and puts planar pictures on screen by upload, copy and present,
 * with a closed window noticed through the event queue.
 */
#include "SdlVideo.h"

#include "LiveLog.h"

TSdlSubsystems::TSdlSubsystems(uint32_t flags) : FFlags(flags) {
    // A SIGTERM to the host must stay a SIGTERM, not an SDL_QUIT in some window's queue.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    FOk = SDL_InitSubSystem(flags) == 0;
    if (!FOk) qCWarning(lcLive) << "SDL cannot start:" << SDL_GetError();
}

TSdlSubsystems::~TSdlSubsystems() {
    // After a failed start nothing is given back, so the counts of other users stay right.
    if (FOk) SDL_QuitSubSystem(FFlags);
}

void TSdlView::Show(const AVFrame* yuv, int width, int height, const SDL_Rect* dest) {
    if (!Renderer || !Texture) return;
    const SDL_Rect source{0, 0, width, height};
    SDL_UpdateYUVTexture(Texture.get(), &source, yuv->data[0], yuv->linesize[0], yuv->data[1],
                         yuv->linesize[1], yuv->data[2], yuv->linesize[2]);
    SDL_RenderClear(Renderer.get());
    SDL_RenderCopy(Renderer.get(), Texture.get(), &source, dest);
    SDL_RenderPresent(Renderer.get());
}

bool TSdlView::PollQuit() {
    SDL_Event event;
    // One event leaves the queue per call, wanted or not.
    return SDL_PollEvent(&event) && event.type == SDL_QUIT;
}
