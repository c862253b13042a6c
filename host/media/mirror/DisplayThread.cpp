#include "DisplayThread.h"

#include "AvClock.h"
#include "DisplayLayout.h"
#include "SdlHandles.h"
#include "SharedNames.h"
#include "Utils.h"
#include "VideoScreen.h"
#include "ipc/AddressableWindow.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>

namespace {

// How long the display waits for a sender's data before it serves its window's events again.
constexpr std::chrono::milliseconds kIdleWait{10};
constexpr size_t kBlankLuma = 8388608;
constexpr size_t kBlankChroma = 2097152;
constexpr int kFontPoints = 40;
constexpr int kNameW = 120;
constexpr int kNameH = 40;
constexpr int kCloseW = 60;
constexpr int kCloseH = 30;

struct SdlSurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct TtfFontDeleter {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
struct AvBufferRefDeleter {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
using SdlSurfacePtr = std::unique_ptr<SDL_Surface, SdlSurfaceDeleter>;
using TtfFontPtr = std::unique_ptr<TTF_Font, TtfFontDeleter>;
using AvBufferRefPtr = std::unique_ptr<AVBufferRef, AvBufferRefDeleter>;

// A sender's name as drawn: made again only when the text or the renderer changes.
struct TCaption {
    QString text;
    SdlTexturePtr texture;
};

// The subsystems this thread takes, given back exactly (SDL counts them), so the live units'
// windows in the same process keep theirs.
class TSdlUse {
public:
    ~TSdlUse() {
        if (FTtf) TTF_Quit();
        if (FFlags) SDL_QuitSubSystem(FFlags);
    }
    bool Take(uint32_t flags) {
        if (SDL_InitSubSystem(flags) != 0) return false;
        FFlags |= flags;
        return true;
    }
    bool TakeTtf() {
        FTtf = TTF_Init() == 0;
        return FTtf;
    }

private:
    uint32_t FFlags = 0;
    bool FTtf = false;
};

// "simhei.ttf" in the program folder when it is there, else the CJK face fontconfig picks.
TtfFontPtr OpenNameFont() {
    const QString own = GetAppDir() + QStringLiteral("simhei.ttf");
    if (QFile::exists(own)) return TtfFontPtr(TTF_OpenFont(QFile::encodeName(own).constData(), kFontPoints));
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return nullptr;
    TtfFontPtr font;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Noto Sans CJK SC:lang=zh-cn"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            int index = 0;
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                font.reset(TTF_OpenFontIndex(reinterpret_cast<const char*>(file), kFontPoints, index));
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return font;
}

// Whether the renderer draws through a GL whose rasterizer is software (its context is the
// current one right after the renderer is made).
bool GlRunsOnProcessor(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    const std::string_view kind = info.name;
    if (kind != "opengl" && kind != "opengles2" && kind != "opengles") return false;
    using GetString = const unsigned char* (*)(unsigned name);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    if (!text) return false;
    const std::string_view name = reinterpret_cast<const char*>(text);
    for (const std::string_view cpu : {"llvmpipe", "softpipe", "SWR", "Software Rasterizer"})
        if (name.find(cpu) != std::string_view::npos) return true;
    return false;
}

class TDisplay {
public:
    explicit TDisplay(VideoScreen* r) : FR(r) {}
    ~TDisplay();

    QString StartUp();
    // True when a sender's queue still holds units, so the next pass should not wait.
    bool Pass();

private:
    bool HandleEvent(const SDL_Event& event);
    void DropAll();
    bool Decode(VideoChannel* c, bool* decodedValid);
    bool FillPacket(const std::vector<uint8_t>& bytes);
    SDL_Texture* CaptionTexture(const QString& key, const QString& text);
    void UpdateVisibility(int counting);
    void Relayout(int count, const TMirrorLayout& l);
    void Draw(const TMirrorLayout& l);
    bool Scale(VideoChannel* c, const AVFrame* picture, int tw, int th);
    void DrawNames(const TMirrorLayout& l);
    void Publish();
    SdlRendererPtr MakeRenderer(SDL_Window* window);

    VideoScreen* FR;
    TSdlUse FSdl;
    SdlWindowPtr FWindow;
    SdlRendererPtr FRenderer;
    SdlTexturePtr FCanvas;
    SdlTexturePtr FCloseTexture;
    SdlSurfacePtr FClosePicture;
    TtfFontPtr FFont;
    std::vector<uint8_t> FBlankLuma;
    std::vector<uint8_t> FBlankChroma;
    int FLastCount = 0;
    int FLastW = 0;
    int FLastH = 0;
    int FLastMaxPicW = 0;
    int FLastMaxPicH = 0;
    bool FRelayoutWanted = false;
    bool FSoftwareDrawing = false; // the window's GL was found to run on the processor
    AvPacketPtr FPacket;
    // The packet's bytes, reused from unit to unit once the decoder has let go of them.
    AvBufferRefPtr FPacketBuffer;
    std::map<QString, TCaption> FCaptions; // by sender, for the current renderer
    // Found by class and caption like any window of the session; its operations run on this
    // thread (served each pass) and read the published state.
    std::unique_ptr<omx::platform::AddressableWindow> FAddressable;
    std::atomic<int> FRect[4] = {};
};

TDisplay::~TDisplay() {
    FR->FWindowShown = false;
    FAddressable.reset();
    FCaptions.clear();
    FCloseTexture.reset();
    FCanvas.reset();
    FRenderer.reset();
    FWindow.reset();
}

QString TDisplay::StartUp() {
    // A SIGTERM to the host must stay a SIGTERM, not an SDL_QUIT in this window's queue.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!FSdl.Take(SDL_INIT_TIMER | SDL_INIT_VIDEO))
        return QStringLiteral("SDL: Could not initialize (%1)").arg(QString::fromUtf8(SDL_GetError()));
    // Without an audio device the senders are still shown; their audio is not played.
    if (!FSdl.Take(SDL_INIT_AUDIO))
        RecvLog(FR->FLogger.get(), RECV_LOG_WARNING, "SDL audio: %s", SDL_GetError());
    if (!FSdl.TakeTtf())
        return QStringLiteral("Could not initialize SDL_ttf - %1").arg(QString::fromUtf8(TTF_GetError()));
    FFont = OpenNameFont();
    if (!FFont)
        return QStringLiteral("Could not initialize font - %1").arg(QString::fromUtf8(TTF_GetError()));
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    SDL_EventState(SDL_USEREVENT, SDL_IGNORE);
    FClosePicture.reset(IMG_Load(QFile::encodeName(GetAppDir() + QStringLiteral("Close.png")).constData()));
    FBlankLuma.assign(kBlankLuma, 0);
    FBlankChroma.assign(kBlankChroma, 128);
    FPacket = MakeAvPacket();
    if (!FPacket) return QStringLiteral("SDL: Could not initialize (no memory)");
    return {};
}

void TDisplay::Publish() {
    if (!FWindow) {
        FR->FWindowShown = false;
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(FWindow.get(), &x, &y);
    SDL_GetWindowSize(FWindow.get(), &w, &h);
    FRect[0] = x;
    FRect[1] = y;
    FRect[2] = w;
    FRect[3] = h;
    FR->FWindowShown = !(SDL_GetWindowFlags(FWindow.get()) & SDL_WINDOW_HIDDEN);
}

void TDisplay::DropAll() {
    // The hold-off covers the second the connections take to close, too: a sender calling
    // again at once is not served by the receiver that is dropping it.
    FR->FLastCloseTime = timeGetTime();
    CloseAllSenders(FR);
    FCloseTexture.reset();
    FCanvas.reset();
    FCaptions.clear();
    FLastCount = 0;
    FR->FLastCloseTime = timeGetTime();
}

// True when the event dropped all senders.
bool TDisplay::HandleEvent(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        DropAll();
        return true;
    }
    if (event.type != SDL_MOUSEBUTTONDOWN) return false;
    const int x = event.button.x, y = event.button.y;
    int w = 0, h = 0;
    if (FWindow) SDL_GetWindowSize(FWindow.get(), &w, &h);
    if (InCloseArea(x, y, w)) {
        DropAll();
        return true;
    }
    std::lock_guard guard(FR->FLock);
    if (FR->FChannels.size() < 2) {
        if (FR->FZoomedChannel) {
            FR->FZoomedChannel = nullptr;
            FRelayoutWanted = true;
        }
        return false;
    }
    FRelayoutWanted = true;
    if (FR->FZoomedChannel) {
        FR->FZoomedChannel = nullptr;
        return false;
    }
    for (const auto& [key, c] : FR->FChannels) {
        if (x > c->FDrawnX && x < c->FDrawnX + c->FDrawnW && y > c->FDrawnY && y < c->FDrawnY + c->FDrawnH) {
            FR->FZoomedChannel = c.get();
            break;
        }
    }
    return false;
}

// One access unit of the channel through its decoder. True when the channel counts (its
// picture size is known); *decodedValid when this unit gave a picture of a valid size.
bool TDisplay::Decode(VideoChannel* c, bool* decodedValid) {
    if (!c->FCodecCtx) return false;
    std::unique_ptr<AccessUnit> unit = c->TakeAccessUnit();
    if (unit && !unit->bytes.empty() && c->FFrame) {
        c->FGotPicture = 0;
        if (FillPacket(unit->bytes)) {
            c->GiveBack(std::move(unit));
            if (avcodec_send_packet(c->FCodecCtx.get(), FPacket.get()) >= 0)
                c->FGotPicture = avcodec_receive_frame(c->FCodecCtx.get(), c->FFrame.get()) == 0;
            av_packet_unref(FPacket.get());
        }
        if (c->FGotPicture) {
            const int w = c->FFrame->width, h = c->FFrame->height;
            if (ValidPictureSize(w, h)) {
                *decodedValid = true;
                if (w != c->FWidth || h != c->FHeight) {
                    c->FWidth = w;
                    c->FHeight = h;
                    FRelayoutWanted = true;
                    RecvLog(FR->FLogger.get(), RECV_LOG_INFO, "视频高度宽度变化: %d %d", w, h);
                }
            } else {
                RecvLog(FR->FLogger.get(), RECV_LOG_WARNING, "视频高度宽度错误: %d %d", w, h);
            }
        }
    }
    return c->FWidth > 0 && c->FHeight > 0;
}

// The unit's bytes into the packet, with the zeroed tail the decoder reads past the end.
bool TDisplay::FillPacket(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > size_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return false;
    const size_t need = bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE;
    av_packet_unref(FPacket.get());
    if (!FPacketBuffer || !av_buffer_is_writable(FPacketBuffer.get()) || size_t(FPacketBuffer->size) < need) {
        // Grown with room to spare, so a stream's larger pictures settle on one buffer.
        const size_t room = std::min(need + need / 2, size_t(INT_MAX));
        FPacketBuffer.reset(av_buffer_alloc(room));
        if (!FPacketBuffer) return false;
    }
    FPacket->buf = av_buffer_ref(FPacketBuffer.get());
    if (!FPacket->buf) return false;
    FPacket->data = FPacketBuffer->data;
    FPacket->size = int(bytes.size());
    std::memcpy(FPacket->data, bytes.data(), bytes.size());
    std::memset(FPacket->data + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return true;
}

void TDisplay::UpdateVisibility(int counting) {
    if (!FWindow) return;
    if (counting == 0) {
        SDL_HideWindow(FWindow.get());
    } else if (SDL_GetWindowFlags(FWindow.get()) & SDL_WINDOW_HIDDEN) {
        SDL_ShowWindow(FWindow.get());
        SDL_RaiseWindow(FWindow.get());
    }
}

void TDisplay::Relayout(int count, const TMirrorLayout& l) {
    const bool sizeChanged = l.canvasW != FLastW || l.canvasH != FLastH;
    if (sizeChanged || count != FLastCount) FR->FZoomedChannel = nullptr;
    if (sizeChanged && FWindow) {
        FCaptions.clear();
        FCanvas.reset();
        FRenderer.reset();
        FCloseTexture.reset();
        FWindow.reset();
    }
    if (!FWindow) {
        FWindow.reset(SDL_CreateWindow("Tolvane", (FR->FMaxWidth - l.canvasW) / 2,
                                       (FR->FMaxHeight - l.canvasH) / 2, l.canvasW, l.canvasH,
                                       SDL_WINDOW_BORDERLESS));
        FRenderer = MakeRenderer(FWindow.get());
        // Findable from the first window on; the handle stays while windows are remade.
        if (!FAddressable && QCoreApplication::instance()) {
            const TSharedWindow& w = MirrorDisplayWindow;
            FAddressable = std::make_unique<omx::platform::AddressableWindow>(w.Class(), w.Title(), nullptr);
            FAddressable->SetOps({[this] { return FR->FWindowShown.load(); }, nullptr,
                                  [this] { return QRect(FRect[0], FRect[1], FRect[2], FRect[3]); }});
        }
    } else {
        FCloseTexture.reset();
        FCanvas.reset();
    }
    FCanvas.reset(SDL_CreateTexture(FRenderer.get(), SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING,
                                    l.canvasW, l.canvasH));
    // The canvas is opaque: copied, not blended (a renderer without YUV textures would
    // otherwise blend the RGB copy it keeps, pixel by pixel).
    if (FCanvas) SDL_SetTextureBlendMode(FCanvas.get(), SDL_BLENDMODE_NONE);
    if (FClosePicture)
        FCloseTexture.reset(SDL_CreateTextureFromSurface(FRenderer.get(), FClosePicture.get()));
    const SDL_Rect all{0, 0, l.canvasW, l.canvasH};
    SDL_UpdateYUVTexture(FCanvas.get(), &all, FBlankLuma.data(), l.canvasW + 32, FBlankChroma.data(),
                         l.canvasW / 2 + 16, FBlankChroma.data(), l.canvasW / 2 + 16);
    // The blank canvas gets every sender's last picture again, not only the new ones.
    for (const auto& [key, c] : FR->FChannels)
        if (c->FWidth > 0 && c->FFrame && c->FFrame->data[0]) c->FGotPicture = 1;
    FLastCount = count;
    FLastW = l.canvasW;
    FLastH = l.canvasH;
    FRelayoutWanted = false;
}

// The window's renderer: SDL's first choice, unless that is a GL that the processor runs
// (Mesa's rasterizer where no GPU driver is there). Drawing the YUV canvas through it costs
// about three times what SDL's own conversion into the window's pixels does, so the software
// renderer takes over then, with a window surface of plain memory. A renderer named in
// SDL_RENDER_DRIVER is always kept.
SdlRendererPtr TDisplay::MakeRenderer(SDL_Window* window) {
    const char* wanted = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool chosen = wanted && *wanted;
    if (!FSoftwareDrawing || chosen) {
        SdlRendererPtr renderer(SDL_CreateRenderer(window, -1, 0));
        if (!renderer || chosen || !GlRunsOnProcessor(renderer.get())) return renderer;
        FSoftwareDrawing = true;
        RecvLog(FR->FLogger.get(), RECV_LOG_INFO,
                "mirroring display: GL runs on the processor, drawing in software");
    }
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    return SdlRendererPtr(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
}

// The picture scaled to tw x th into the channel's scaled picture, which is remade when the
// target size changes; false when it cannot be made.
bool TDisplay::Scale(VideoChannel* c, const AVFrame* picture, int tw, int th) {
    if (tw != c->FScaledW || th != c->FScaledH || !c->FScaled) {
        RecvLog(nullptr, RECV_LOG_INFO, "%d %d", tw, th);
        c->FScaled = MakeAvFrame();
        const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, tw, th, 1);
        c->FScaledBuffer.reset(static_cast<uint8_t*>(av_malloc(size_t(std::max(size, 0)))));
        c->FScaledW = c->FScaledH = 0;
        if (!c->FScaled || !c->FScaledBuffer || size <= 0) {
            c->FScaled.reset();
            return false;
        }
        av_image_fill_arrays(c->FScaled->data, c->FScaled->linesize, c->FScaledBuffer.get(),
                             AV_PIX_FMT_YUV420P, tw, th, 1);
        c->FScaledW = tw;
        c->FScaledH = th;
    }
    c->FScaler =
        sws_getCachedContext(c->FScaler, picture->width, picture->height, AVPixelFormat(picture->format), tw,
                             th, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!c->FScaler) return false;
    sws_scale(c->FScaler, picture->data, picture->linesize, 0, picture->height, c->FScaled->data,
              c->FScaled->linesize);
    return true;
}

void TDisplay::Draw(const TMirrorLayout& l) {
    // The canvas covers the window: clearing first would only write every pixel twice.
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(FRenderer.get(), &outW, &outH);
    if (!FCanvas || outW > l.canvasW || outH > l.canvasH) SDL_RenderClear(FRenderer.get());
    int row = 0, column = 0;
    auto advance = [&] {
        if (++column >= l.columns) {
            column = 0;
            ++row;
        }
    };
    VideoChannel* zoomed = FR->FZoomedChannel;
    for (const auto& [key, cp] : FR->FChannels) {
        VideoChannel* c = cp.get();
        if (!c->FCodecCtx || c->FWidth <= 0) {
            RecvLog(FR->FLogger.get(), RECV_LOG_DEBUG, "%s",
                    !c->FCodecCtx ? "channel->pCodecCtx == NULL" : "channel->Width <= 0");
            continue;
        }
        if ((zoomed && c != zoomed) || !c->FGotPicture || !c->FFrame || !c->FFrame->data[0]) {
            advance();
            continue;
        }
        const int cellW = zoomed ? l.canvasW : l.tileW;
        const int cellH = zoomed ? l.canvasH : l.tileH;
        const AVFrame* picture = c->FFrame.get();
        int tw = 0, th = 0;
        FitPicture(picture->width, picture->height, cellW, cellH, &tw, &th);
        if (tw <= 0 || th <= 0) {
            advance();
            continue;
        }
        // A picture of the target size in 4:2:0 goes to the canvas as it is; any other is
        // scaled into the channel's own picture first.
        const AVFrame* drawn = picture;
        if (tw != picture->width || th != picture->height || picture->format != AV_PIX_FMT_YUV420P) {
            if (!Scale(c, picture, tw, th)) {
                advance();
                continue;
            }
            drawn = c->FScaled.get();
        }
        const int x = zoomed ? (l.canvasW - tw) / 2 : column * l.tileW + (l.tileW - tw) / 2;
        const int y = zoomed ? (l.canvasH - th) / 2 : row * l.tileH + (l.tileH - th) / 2;
        c->FDrawnX = x;
        c->FDrawnY = y;
        c->FDrawnW = tw;
        c->FDrawnH = th;
        const SDL_Rect at{x, y, tw, th};
        SDL_UpdateYUVTexture(FCanvas.get(), &at, drawn->data[0], drawn->linesize[0], drawn->data[1],
                             drawn->linesize[1], drawn->data[2], drawn->linesize[2]);
        c->FGotPicture = 0;
        ++c->FPresented;
        advance();
    }
    const SDL_Rect all{0, 0, l.canvasW, l.canvasH};
    SDL_RenderCopy(FRenderer.get(), FCanvas.get(), &all, &all);
}

void TDisplay::DrawNames(const TMirrorLayout& l) {
    int row = 0, column = 0;
    auto advance = [&] {
        if (++column >= l.columns) {
            column = 0;
            ++row;
        }
    };
    VideoChannel* zoomed = FR->FZoomedChannel;
    for (const auto& [key, c] : FR->FChannels) {
        if (!c->FCodecCtx || c->FWidth <= 0) continue;
        if (zoomed && c.get() != zoomed) {
            advance();
            continue;
        }
        if (SDL_Texture* texture = CaptionTexture(key, c->FCaption)) {
            const SDL_Rect box{zoomed ? 0 : column * l.tileW, zoomed ? 0 : row * l.tileH, kNameW, kNameH};
            SDL_RenderCopy(FRenderer.get(), texture, nullptr, &box);
        }
        advance();
    }
    std::erase_if(FCaptions, [this](const auto& entry) { return !FR->FChannels.count(entry.first); });
    int w = 0, h = 0;
    SDL_GetWindowSize(FWindow.get(), &w, &h);
    const SDL_Rect close{w - kCloseW, 0, kCloseW, kCloseH};
    if (FCloseTexture) SDL_RenderCopy(FRenderer.get(), FCloseTexture.get(), nullptr, &close);
}

// White on black, as the sender's name is shown; null for no name.
SDL_Texture* TDisplay::CaptionTexture(const QString& key, const QString& text) {
    if (text.isEmpty()) return nullptr;
    TCaption& caption = FCaptions[key];
    if (caption.texture && caption.text == text) return caption.texture.get();
    const SDL_Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
    SdlSurfacePtr surface(TTF_RenderUTF8_Shaded(FFont.get(), text.toUtf8().constData(), white, black));
    caption.texture.reset(surface ? SDL_CreateTextureFromSurface(FRenderer.get(), surface.get()) : nullptr);
    caption.text = text;
    return caption.texture.get();
}

bool TDisplay::Pass() {
    // Window operations other threads ask of the addressable window.
    if (FAddressable) QCoreApplication::sendPostedEvents(nullptr, 0);
    SDL_Event event;
    if (SDL_PollEvent(&event) && HandleEvent(event)) {
        Publish();
        return true;
    }
    std::lock_guard guard(FR->FLock);
    bool decodedValid = false, pending = false;
    int counting = 0, maxPicW = 0, maxPicH = 0;
    for (const auto& [key, c] : FR->FChannels) {
        const bool counts = Decode(c.get(), &decodedValid);
        pending = pending || (c->FCodecCtx && !c->FPacketQueue.IsEmpty());
        if (!counts) continue;
        ++counting;
        maxPicW = std::max(maxPicW, c->FWidth);
        maxPicH = std::max(maxPicH, c->FHeight);
    }
    UpdateVisibility(counting);
    if (!decodedValid || counting == 0 || WithinHoldOff(timeGetTime(), FR->FLastCloseTime)) {
        Publish();
        return pending;
    }
    if (maxPicW != FLastMaxPicW || maxPicH != FLastMaxPicH) {
        RecvLog(FR->FLogger.get(), RECV_LOG_INFO, "MaxWidthHeight Changed: %d %d    %d %d", FLastMaxPicW,
                maxPicW, FLastMaxPicH, maxPicH);
        FLastMaxPicW = maxPicW;
        FLastMaxPicH = maxPicH;
    }
    const TMirrorLayout l = ComputeLayout(counting, maxPicW, maxPicH, FR->FMaxWidth, FR->FMaxHeight);
    if (l.canvasW <= 0 || l.canvasH <= 0) return pending;
    if (!FCanvas || l.canvasW != FLastW || l.canvasH != FLastH || counting != FLastCount || FRelayoutWanted)
        Relayout(counting, l);
    Draw(l);
    DrawNames(l);
    if (FR->FPresentedEvent) FR->FPresentedEvent(FRenderer.get(), *FR, l.canvasW, l.canvasH);
    SDL_RenderPresent(FRenderer.get());
    Publish();
    return pending;
}

} // namespace

void DisplayThread(VideoScreen* receiver, std::promise<QString> started) {
    TDisplay display(receiver);
    const QString failure = display.StartUp();
    receiver->FDisplayUp = failure.isEmpty();
    started.set_value(failure);
    if (!failure.isEmpty()) return;
    while (receiver->FRunning)
        if (!display.Pass()) receiver->WaitForWork(kIdleWait);
    receiver->FDisplayUp = false;
}

void CloseAllSenders(VideoScreen* r) {
    if (r->FDropConnections) r->FDropConnections();
    // The server threads close their connections on their next round; the lock is free then.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::lock_guard guard(r->FLock);
    r->FZoomedChannel = nullptr;
    r->FChannels.clear();
    r->FStreamCiphers.clear();
    r->FCodecConfigs.clear();
}
