// The whole receiver on free loopback ports with SDL's offscreen video, for the Python sender in
// tests/peers/mirror_receiver_peer.py (and the mirroring benchmark). Prints one JSON line with
// the ports, the announced key and the start problems, then one line per presented pass with
// every sender's tile as read back from the canvas. Reads commands from stdin:
//   click X Y      a mouse click on the window
//   save PATH      the last presented pass's canvas as a binary PPM (then {"e": "saved"})
// and ends the receiver when stdin closes.
//   ReceiverStub [--allow ADDR,ADDR...] [--quiet]
#include "AirplayService.h"
#include "DisplayThread.h"
#include "MirrorReceiver.h"
#include "RaopService.h"
#include "ServiceAnnouncer.h"
#include "TestHex.h"
#include "VideoScreen.h"

#include <SDL.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex OutLock; // one JSON line at a time on stdout

void Emit(const QJsonObject& event) {
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::lock_guard guard(OutLock);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool Quiet = false;

// The last presented canvas, for "save".
std::mutex LastLock;
std::vector<uint32_t> LastPixels;
int LastW = 0, LastH = 0;

void Save(const std::string& path) {
    std::lock_guard guard(LastLock);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", LastW, LastH);
    std::vector<uint8_t> row(size_t(LastW) * 3);
    for (int y = 0; y < LastH; ++y) {
        for (int x = 0; x < LastW; ++x) {
            const uint32_t p = LastPixels[size_t(y) * size_t(LastW) + size_t(x)];
            row[size_t(x) * 3] = uint8_t(p >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(p);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

// Each presented pass: the canvas, and per sender its place, its picture's size, how many of
// its new pictures were drawn, the lit share of its place and the white pixels of its name
// box. With --quiet only the new pictures drawn, in all and per sender.
void OnPass(const SDL_Surface* window, const VideoScreen& r, int w, int h) {
    if (Quiet) {
        int shown = 0;
        QJsonObject each;
        for (const auto& [key, c] : r.FChannels) {
            shown += c->FPresented;
            each[key] = c->FPresented;
        }
        Emit({{"e", "pass"}, {"shown", shown}, {"each", each}});
        return;
    }
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    SDL_ConvertPixels(w, h, window->format->format, window->pixels, window->pitch, SDL_PIXELFORMAT_ARGB8888,
                      pixels.data(), w * 4);
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    QJsonArray tiles;
    for (const auto& [key, c] : r.FChannels) {
        if (c->FWidth <= 0) continue;
        int lit = 0;
        for (int y = c->FDrawnY; y < c->FDrawnY + c->FDrawnH && y < h; ++y)
            for (int x = c->FDrawnX; x < c->FDrawnX + c->FDrawnW && x < w; ++x)
                lit += at(x, y) != 0;
        tiles.append(
            QJsonObject{{"key", key},
                        {"x", c->FDrawnX},
                        {"y", c->FDrawnY},
                        {"w", c->FDrawnW},
                        {"h", c->FDrawnH},
                        {"picW", c->FWidth},
                        {"picH", c->FHeight},
                        {"shown", c->FPresented},
                        {"name", c->FCaption},
                        {"lit", c->FDrawnW > 0 ? double(lit) / (double(c->FDrawnW) * c->FDrawnH) : 0.0}});
    }
    // The first tile's name box, the canvas's top-left 120 x 40: white text on black.
    int white = 0;
    for (int y = 0; y < std::min(40, h); ++y)
        for (int x = 0; x < std::min(120, w); ++x)
            white += at(x, y) == 0xFFFFFF;
    Emit({{"e", "pass"}, {"w", w}, {"h", h}, {"tiles", tiles}, {"nameWhite", white}});
    std::lock_guard guard(LastLock);
    LastPixels = std::move(pixels);
    LastW = w;
    LastH = h;
}

} // namespace

int main(int argc, char** argv) {
    QStringList allowed;
    bool restrict = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--allow") && i + 1 < argc) {
            allowed = QString::fromLatin1(argv[++i]).split(u',');
            restrict = true;
        }
        if (!std::strcmp(argv[i], "--quiet")) Quiet = true;
    }
    TMirrorAllowEvent allow;
    if (restrict) allow = [allowed](const QString& s) { return allowed.contains(s); };
    TMirrorNameEvent name = [](const QString& s) -> QString {
        return QStringLiteral("学生 ") + s.section(u'.', 3);
    };
    static const uint8_t kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    MirrorReceiver receiver;
    receiver.SetPresentedEvent(OnPass);
    try {
        receiver.Start("Teacher", kMac, 1920, 1080, allow, name);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    QJsonArray problems;
    for (const QString& p : receiver.StartProblems())
        problems.append(p);
    const ReceiverSettings settings = receiver.Settings();
    Emit({{"raop", settings.raopPort},
          {"airplay", settings.airplayPort},
          {"mirror", receiver.Airplay()->MirrorPort()},
          {"side", receiver.Airplay()->SidePort()},
          {"pk", QString::fromStdString(ToHex(receiver.Identity()->publicKey, 32))},
          {"problems", problems}});
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "click") {
            SDL_Event e{};
            e.type = SDL_MOUSEBUTTONDOWN;
            in >> e.button.x >> e.button.y;
            SDL_PushEvent(&e);
        } else if (command == "save") {
            std::string path;
            in >> path;
            Save(path);
            Emit({{"e", "saved"}});
        }
    }
    receiver.Shutdown();
    return 0;
}
