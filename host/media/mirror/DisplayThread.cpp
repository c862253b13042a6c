#include "DisplayThread.h"

#include "AvClock.h"
#include "DisplayLayout.h"
#include "SdlHandles.h"
#include "SharedNames.h"
#include "Utils.h"
#include "VideoScreen.h"
#include "ipc/AddressableWindow.h"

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
#include <thread>

namespace {

// How long the display waits for a sender's data before it serves its window's events again.
constexpr std::chrono::milliseconds kIdleWait{10};
constexpr int kFontPoints = 40;
constexpr int kNameW = 120;
constexpr int kNameH = 40;
constexpr int kCloseW = 60;
constexpr int kCloseH = 30;
// Rectangles of one pass sent to the screen: a name and a picture per sender, the close
// corner; more than that and the whole window goes.
constexpr int kMaxDirty = 2 * VideoScreen::kMaxSenders + 1;
// swscale writes its rows in blocks: up to the next multiple of 16 pixels past the right
// edge of what it was asked for (FFmpeg 5.1; twice that is allowed for).
constexpr int kScalerOverrun = 32;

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

// A sender's name as drawn: made again only when the text or the window's format changes.
struct TCaption {
    QString text;
    SdlSurfacePtr picture; // in the window's pixel format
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

// The window surface's pixel format as libswscale names it; none for a format it cannot
// write, which then goes through a 32-bit picture of the display's own.
AVPixelFormat ScalerFormatOf(uint32_t format) {
    switch (format) {
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    case SDL_PIXELFORMAT_ARGB8888:
        return AV_PIX_FMT_BGRA;
    case SDL_PIXELFORMAT_RGB888:
        return AV_PIX_FMT_BGR0;
    case SDL_PIXELFORMAT_ABGR8888:
        return AV_PIX_FMT_RGBA;
    case SDL_PIXELFORMAT_BGR888:
        return AV_PIX_FMT_RGB0;
    case SDL_PIXELFORMAT_RGBA8888:
        return AV_PIX_FMT_ABGR;
    case SDL_PIXELFORMAT_BGRA8888:
        return AV_PIX_FMT_ARGB;
#else
    case SDL_PIXELFORMAT_ARGB8888:
        return AV_PIX_FMT_ARGB;
    case SDL_PIXELFORMAT_RGB888:
        return AV_PIX_FMT_0RGB;
    case SDL_PIXELFORMAT_ABGR8888:
        return AV_PIX_FMT_ABGR;
    case SDL_PIXELFORMAT_BGR888:
        return AV_PIX_FMT_0BGR;
    case SDL_PIXELFORMAT_RGBA8888:
        return AV_PIX_FMT_RGBA;
    case SDL_PIXELFORMAT_BGRA8888:
        return AV_PIX_FMT_BGRA;
#endif
    case SDL_PIXELFORMAT_RGB565:
        return AV_PIX_FMT_RGB565;
    case SDL_PIXELFORMAT_RGB555:
        return AV_PIX_FMT_RGB555;
    case SDL_PIXELFORMAT_RGB24:
        return AV_PIX_FMT_RGB24;
    case SDL_PIXELFORMAT_BGR24:
        return AV_PIX_FMT_BGR24;
    default:
        return AV_PIX_FMT_NONE;
    }
}

bool Inside(const SDL_Rect& r, const SDL_Surface* s) {
    return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= s->w && r.y + r.h <= s->h;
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
    SDL_Surface* Caption(const QString& key, const QString& text, bool* fresh);
    void UpdateVisibility(int counting);
    void Relayout(int count, const TMirrorLayout& l);
    void Draw(const TMirrorLayout& l);
    bool Convert(VideoChannel* c, const AVFrame* picture, const SDL_Rect& at);
    void DrawNames(const TMirrorLayout& l);
    void DrawClose();
    void Touched(const SDL_Rect& r);
    void Show();
    void Publish();

    VideoScreen* FR;
    TSdlUse FSdl;
    SdlWindowPtr FWindow;
    // The window's own pixels (SDL's, valid while the window keeps its size): every picture
    // is scaled and converted once, straight into its place here, and only what changed is
    // sent to the screen.
    SDL_Surface* FSurface = nullptr;
    AVPixelFormat FScalerFormat = AV_PIX_FMT_NONE;
    std::vector<uint8_t> FConverted; // a picture not written straight into the window
    std::vector<uint8_t> FSpare;     // the pixels right of a picture, while it is written
    SdlSurfacePtr FClosePicture;     // as loaded, blended over what lies under it
    // What lies under the close picture: restored before the picture is blended again, so a
    // translucent corner stays the same however often it is drawn.
    SdlSurfacePtr FUnderClose;
    TtfFontPtr FFont;
    std::vector<SDL_Rect> FDirty; // of this pass
    bool FWholeWindow = false;    // the whole window goes to the screen at this pass
    int FLastCount = 0;
    int FLastW = 0;
    int FLastH = 0;
    int FLastMaxPicW = 0;
    int FLastMaxPicH = 0;
    bool FRelayoutWanted = false;
    AvPacketPtr FPacket;
    // The packet's bytes, reused from unit to unit once the decoder has let go of them.
    AvBufferRefPtr FPacketBuffer;
    std::map<QString, TCaption> FCaptions; // by sender, for the current window
    // Found by class and caption like any window of the session; its operations run on this
    // thread (served each pass) and read the published state.
    std::unique_ptr<omx::platform::AddressableWindow> FAddressable;
    std::atomic<int> FRect[4] = {};
};

TDisplay::~TDisplay() {
    FR->FWindowShown = false;
    FAddressable.reset();
    FCaptions.clear();
    FUnderClose.reset();
    FSurface = nullptr;
    FWindow.reset();
}

QString TDisplay::StartUp() {
    // A SIGTERM to the host must stay a SIGTERM, not an SDL_QUIT in this window's queue.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's surface is plain memory the display server copies from, not a texture
    // that a GL (on the processor, where there is no GPU) would copy and draw once more. A
    // value in the environment still wins.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (!FSdl.Take(SDL_INIT_TIMER | SDL_INIT_VIDEO))
        return QStringLiteral("SDL: Could not initialize (%1)").arg(QString::fromUtf8(SDL_GetError()));
    // Without an audio device the senders are still shown; their audio is not played.
    if (!FSdl.Take(SDL_INIT_AUDIO))
        RecvLog(FR->FLogger.get(), RecvLogLevel::Warning, "SDL audio: %s", SDL_GetError());
    if (!FSdl.TakeTtf())
        return QStringLiteral("Could not initialize SDL_ttf - %1").arg(QString::fromUtf8(TTF_GetError()));
    FFont = OpenNameFont();
    if (!FFont)
        return QStringLiteral("Could not initialize font - %1").arg(QString::fromUtf8(TTF_GetError()));
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    SDL_EventState(SDL_USEREVENT, SDL_IGNORE);
    FClosePicture.reset(IMG_Load(QFile::encodeName(GetAppDir() + QStringLiteral("Close.png")).constData()));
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
    if (event.type == SDL_WINDOWEVENT) {
        // Uncovered: its pixels come from the surface again. Resized by someone else: SDL
        // lets go of the surface, so the next picture takes the new one and draws it whole.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED && FSurface) {
            SDL_UpdateWindowSurface(FWindow.get());
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            FSurface = nullptr;
            FRelayoutWanted = true;
        }
        return false;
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
    if (!c->Decoder()) return false;
    std::unique_ptr<AccessUnit> unit = c->TakeAccessUnit();
    if (unit && !unit->bytes.empty() && c->CanDecode()) {
        c->FGotPicture = 0;
        if (FillPacket(unit->bytes)) {
            c->GiveBack(std::move(unit));
            if (c->SendPacket(FPacket.get())) c->FGotPicture = c->ReceivePicture();
            av_packet_unref(FPacket.get());
        }
        if (const AVFrame* picture = c->Picture(); c->FGotPicture && picture) {
            const int w = picture->width, h = picture->height;
            if (ValidPictureSize(w, h)) {
                *decodedValid = true;
                if (w != c->FWidth || h != c->FHeight) {
                    c->FWidth = w;
                    c->FHeight = h;
                    FRelayoutWanted = true;
                    RecvLog(FR->FLogger.get(), RecvLogLevel::Info, "视频高度宽度变化: %d %d", w, h);
                }
            } else {
                RecvLog(FR->FLogger.get(), RecvLogLevel::Warning, "视频高度宽度错误: %d %d", w, h);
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
        // The display server kept nothing of a hidden window.
        FWholeWindow = true;
    }
}

void TDisplay::Relayout(int count, const TMirrorLayout& l) {
    const bool sizeChanged = l.canvasW != FLastW || l.canvasH != FLastH;
    if (sizeChanged || count != FLastCount) FR->FZoomedChannel = nullptr;
    if (sizeChanged && FWindow) {
        FCaptions.clear();
        FSurface = nullptr;
        FWindow.reset();
    }
    if (!FWindow) {
        FWindow.reset(SDL_CreateWindow("Tolvane", (FR->FMaxWidth - l.canvasW) / 2,
                                       (FR->FMaxHeight - l.canvasH) / 2, l.canvasW, l.canvasH,
                                       SDL_WINDOW_BORDERLESS));
        // Findable from the first window on; the handle stays while windows are remade.
        if (!FAddressable && QCoreApplication::instance()) {
            const TSharedWindow& w = MirrorDisplayWindow;
            FAddressable = std::make_unique<omx::platform::AddressableWindow>(w.Class(), w.Title(), nullptr);
            FAddressable->SetOps({[this] { return FR->FWindowShown.load(); }, nullptr,
                                  [this] { return QRect(FRect[0], FRect[1], FRect[2], FRect[3]); }});
        }
    }
    FSurface = FWindow ? SDL_GetWindowSurface(FWindow.get()) : nullptr;
    if (FSurface) {
        const uint32_t format = FSurface->format->format;
        FScalerFormat = ScalerFormatOf(format);
        if (!FUnderClose || FUnderClose->format->format != format) {
            FCaptions.clear();
            FUnderClose.reset(SDL_CreateRGBSurfaceWithFormat(0, kCloseW, kCloseH, 0, format));
        }
        // The canvas starts black; so does what lies under the close picture.
        SDL_FillRect(FSurface, nullptr, SDL_MapRGB(FSurface->format, 0, 0, 0));
        if (FUnderClose) SDL_FillRect(FUnderClose.get(), nullptr, SDL_MapRGB(FUnderClose->format, 0, 0, 0));
    } else if (FWindow) {
        RecvLog(FR->FLogger.get(), RecvLogLevel::Warning, "mirroring display: no window surface (%s)",
                SDL_GetError());
    }
    FWholeWindow = true;
    // The blank canvas gets every sender's last picture again, not only the new ones.
    for (const auto& [key, c] : FR->FChannels)
        if (c->FWidth > 0 && c->Picture() && !c->FGotPicture) c->FGotPicture = 2;
    FLastCount = count;
    FLastW = l.canvasW;
    FLastH = l.canvasH;
    FRelayoutWanted = false;
}

// The picture scaled and converted into the window's pixels at `at`, in one pass; the scaler
// is kept while the sizes and the formats stay. False when it cannot be made.
bool TDisplay::Convert(VideoChannel* c, const AVFrame* picture, const SDL_Rect& at) {
    const bool known = FScalerFormat != AV_PIX_FMT_NONE;
    // The matrix is swscale's default, BT.601 at limited range, as SDL's conversion had it.
    const TScaleShape shape{picture->width,
                            picture->height,
                            picture->format,
                            at.w,
                            at.h,
                            known ? FScalerFormat : AV_PIX_FMT_BGRA};
    if (!c->FScaler || shape != c->FScaleShape) {
        RecvLog(nullptr, RecvLogLevel::Info, "%d %d", at.w, at.h);
        c->FScaleShape = {};
        c->FScaler.reset(sws_getContext(shape.srcW, shape.srcH, AVPixelFormat(shape.srcFormat), shape.dstW,
                                        shape.dstH, AVPixelFormat(shape.dstFormat), SWS_BICUBIC, nullptr,
                                        nullptr, nullptr));
        if (!c->FScaler) return false;
        c->FScaleShape = shape;
    }
    const int bytes = FSurface->format->BytesPerPixel;
    uint8_t* const place =
        static_cast<uint8_t*>(FSurface->pixels) + ptrdiff_t(at.y) * FSurface->pitch + at.x * bytes;
    const int reach = (at.w + kScalerOverrun - 1) / kScalerOverrun * kScalerOverrun;
    if (known && at.x + reach <= FSurface->w) {
        // Straight into the window; the pixels the scaler's last block covers right of the
        // picture are kept and put back.
        const size_t spare = size_t(reach - at.w) * size_t(bytes);
        auto keep = [&](bool back) {
            for (int y = 0; spare > 0 && y < at.h; ++y) {
                uint8_t* kept = FSpare.data() + spare * size_t(y);
                uint8_t* beside = place + ptrdiff_t(y) * FSurface->pitch + at.w * bytes;
                std::memcpy(back ? beside : kept, back ? kept : beside, spare);
            }
        };
        FSpare.resize(spare * size_t(at.h));
        keep(false);
        uint8_t* target[4] = {place};
        int pitch[4] = {FSurface->pitch};
        sws_scale(c->FScaler.get(), picture->data, picture->linesize, 0, picture->height, target, pitch);
        keep(true);
        return true;
    }
    // At the window's right edge (no room for the last block) or in a format swscale cannot
    // write: through a picture of the display's own.
    const int outBytes = known ? bytes : 4;
    const int stride = reach * outBytes;
    FConverted.resize(size_t(stride) * size_t(at.h));
    uint8_t* target[4] = {FConverted.data()};
    int pitch[4] = {stride};
    sws_scale(c->FScaler.get(), picture->data, picture->linesize, 0, picture->height, target, pitch);
    SDL_ConvertPixels(at.w, at.h, known ? FSurface->format->format : uint32_t(SDL_PIXELFORMAT_BGRA32),
                      FConverted.data(), stride, FSurface->format->format, place, FSurface->pitch);
    return true;
}

void TDisplay::Draw(const TMirrorLayout& l) {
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
        if (!c->Decoder() || c->FWidth <= 0) {
            RecvLog(FR->FLogger.get(), RecvLogLevel::Debug, "%s",
                    !c->Decoder() ? "channel->pCodecCtx == NULL" : "channel->Width <= 0");
            continue;
        }
        if ((zoomed && c != zoomed) || !c->FGotPicture || !c->Picture()) {
            advance();
            continue;
        }
        const int cellW = zoomed ? l.canvasW : l.tileW;
        const int cellH = zoomed ? l.canvasH : l.tileH;
        const AVFrame* picture = c->Picture();
        int tw = 0, th = 0;
        FitPicture(picture->width, picture->height, cellW, cellH, &tw, &th);
        if (tw <= 0 || th <= 0) {
            advance();
            continue;
        }
        const int x = zoomed ? (l.canvasW - tw) / 2 : column * l.tileW + (l.tileW - tw) / 2;
        const int y = zoomed ? (l.canvasH - th) / 2 : row * l.tileH + (l.tileH - th) / 2;
        c->FDrawnX = x;
        c->FDrawnY = y;
        c->FDrawnW = tw;
        c->FDrawnH = th;
        // A window the display server made smaller than the canvas shows no picture that
        // would not fit whole.
        const SDL_Rect at{x, y, tw, th};
        if (!FSurface || !Inside(at, FSurface) || !Convert(c, picture, at)) {
            advance();
            continue;
        }
        Touched(at);
        if (c->FGotPicture == 1) ++c->FPresented;
        c->FGotPicture = 0;
        advance();
    }
}

// A rectangle of the window drawn in this pass: it goes to the screen, and what lies under
// the close picture is kept from it.
void TDisplay::Touched(const SDL_Rect& r) {
    FDirty.push_back(r);
    if (!FUnderClose || !FSurface) return;
    const SDL_Rect box{FSurface->w - kCloseW, 0, kCloseW, kCloseH};
    const SDL_Rect window{0, 0, FSurface->w, FSurface->h};
    SDL_Rect inBox{}, common{};
    if (!SDL_IntersectRect(&r, &box, &inBox) || !SDL_IntersectRect(&inBox, &window, &common)) return;
    const int bytes = FSurface->format->BytesPerPixel;
    for (int y = common.y; y < common.y + common.h; ++y)
        std::memcpy(static_cast<uint8_t*>(FUnderClose->pixels) + ptrdiff_t(y - box.y) * FUnderClose->pitch +
                        (common.x - box.x) * bytes,
                    static_cast<const uint8_t*>(FSurface->pixels) + ptrdiff_t(y) * FSurface->pitch +
                        common.x * bytes,
                    size_t(common.w) * size_t(bytes));
}

// The senders' names over the pictures drawn in this pass (all of them when the whole
// window is drawn), each in its tile's top-left box.
void TDisplay::DrawNames(const TMirrorLayout& l) {
    if (!FSurface) return;
    const size_t pictures = FDirty.size();
    auto underPicture = [&](const SDL_Rect& box) {
        for (size_t i = 0; i < pictures; ++i)
            if (SDL_HasIntersection(&FDirty[i], &box)) return true;
        return false;
    };
    int row = 0, column = 0;
    auto advance = [&] {
        if (++column >= l.columns) {
            column = 0;
            ++row;
        }
    };
    VideoChannel* zoomed = FR->FZoomedChannel;
    for (const auto& [key, c] : FR->FChannels) {
        if (!c->Decoder() || c->FWidth <= 0) continue;
        if (zoomed && c.get() != zoomed) {
            advance();
            continue;
        }
        bool fresh = false;
        SDL_Rect box{zoomed ? 0 : column * l.tileW, zoomed ? 0 : row * l.tileH, kNameW, kNameH};
        if (SDL_Surface* name = Caption(key, c->FCaption, &fresh);
            name && (fresh || FWholeWindow || underPicture(box))) {
            const SDL_Rect drawn = box;
            SDL_BlitScaled(name, nullptr, FSurface, &box);
            Touched(drawn);
        }
        advance();
    }
    std::erase_if(FCaptions, [this](const auto& entry) { return !FR->FChannels.count(entry.first); });
}

// The close picture in the top-right corner, blended again over what lies under it whenever
// that was drawn.
void TDisplay::DrawClose() {
    if (!FSurface || !FClosePicture || !FUnderClose) return;
    const SDL_Rect box{FSurface->w - kCloseW, 0, kCloseW, kCloseH};
    bool wanted = FWholeWindow;
    for (const SDL_Rect& r : FDirty)
        wanted = wanted || SDL_HasIntersection(&r, &box);
    if (!wanted) return;
    SDL_Rect at = box;
    SDL_BlitSurface(FUnderClose.get(), nullptr, FSurface, &at);
    at = box;
    SDL_BlitScaled(FClosePicture.get(), nullptr, FSurface, &at);
    FDirty.push_back(box);
}

// White on black, as the sender's name is shown, in the window's format; null for no name.
// *fresh when it was made now.
SDL_Surface* TDisplay::Caption(const QString& key, const QString& text, bool* fresh) {
    if (text.isEmpty()) {
        // A name that goes leaves its box to be drawn over: the whole window is drawn again.
        if (FCaptions.erase(key)) FRelayoutWanted = true;
        return nullptr;
    }
    TCaption& caption = FCaptions[key];
    if (caption.picture && caption.text == text) return caption.picture.get();
    const SDL_Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
    SdlSurfacePtr rendered(TTF_RenderUTF8_Shaded(FFont.get(), text.toUtf8().constData(), white, black));
    caption.picture.reset(rendered ? SDL_ConvertSurface(rendered.get(), FSurface->format, 0) : nullptr);
    caption.text = text;
    *fresh = true;
    return caption.picture.get();
}

// What this pass drew goes to the screen: the rectangles, or the whole window.
void TDisplay::Show() {
    if (FSurface) {
        if (FWholeWindow || FDirty.size() > size_t(kMaxDirty))
            SDL_UpdateWindowSurface(FWindow.get());
        else if (!FDirty.empty())
            SDL_UpdateWindowSurfaceRects(FWindow.get(), FDirty.data(), int(FDirty.size()));
        FWholeWindow = false;
    }
    FDirty.clear();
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
        pending = pending || (c->Decoder() && c->HasQueuedUnits());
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
        RecvLog(FR->FLogger.get(), RecvLogLevel::Info, "MaxWidthHeight Changed: %d %d    %d %d", FLastMaxPicW,
                maxPicW, FLastMaxPicH, maxPicH);
        FLastMaxPicW = maxPicW;
        FLastMaxPicH = maxPicH;
    }
    const TMirrorLayout l = ComputeLayout(counting, maxPicW, maxPicH, FR->FMaxWidth, FR->FMaxHeight);
    if (l.canvasW <= 0 || l.canvasH <= 0) return pending;
    if (!FSurface || l.canvasW != FLastW || l.canvasH != FLastH || counting != FLastCount || FRelayoutWanted)
        Relayout(counting, l);
    Draw(l);
    DrawNames(l);
    DrawClose();
    if (FSurface && FR->FPresentedEvent) FR->FPresentedEvent(FSurface, *FR, l.canvasW, l.canvasH);
    Show();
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
