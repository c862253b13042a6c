/*
 * Helpers for both programs that mostly stand alone: paths, clock, screen copy, picture fitting
 * and loading, network adapters, version text, pinyin initials and picture sets. The clock
 * functions share one anchor, taken on first use. The screen copy takes its rectangle from the
 * process-wide monitor list and may hide a window of the host meanwhile. A file's version is read
 * straight from its ELF section, so the other program need not be running. Most failures come back
 * as an empty or false result, while a screen or picture that cannot be had throws.
 */
#include "Utils.h"

#include "SharedNames.h"
#include "TZkDisplay.h"
#include "X11ScreenCopy.h"
#include "ipc/Messaging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <elf.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

// The file version lives in its own ELF section of every executable that links this unit, so
// that one program can read the other's version from its file.
[[gnu::used, gnu::section(".omx_version")]] static const char kFileVersion[] = OMX_FILE_VERSION;

QString GetAppDir() {
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) dir = QDir::currentPath();
    // cleanPath drops a trailing slash except for the root itself, so the slash is added only
    // where it is missing. Callers can append a file name directly: "/opt/omx/bin/.." becomes
    // "/opt/omx/".
    dir = QDir::cleanPath(dir);
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

QString NewGuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

qint64 FileSizeOf(const QString& path) {
    // What the path's status says, whatever the entry is and whether we may read it.
    struct stat st {};
    // Failure is -1, which keeps 0 free for a file that exists and is empty.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_size);
}

namespace {

// One reading of both clocks, taken together. Later times are the wall reading plus the steady
// clock's progress, so setting the system clock while the program runs moves no time stamp.
struct ClockAnchor {
    std::chrono::steady_clock::time_point steady;
    qint64 wallMicroseconds;
};

const ClockAnchor& Anchor() {
    // A function-local static: concurrent first calls agree on one anchor.
    static const ClockAnchor anchor{std::chrono::steady_clock::now(),
                                    std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()};
    return anchor;
}

} // namespace

// Either pointer may be null when the caller wants only the other part. With a wall reading of
// 5250000 and 1900000 microseconds elapsed, now is 7150000, which gives 7 seconds and 150000
// microseconds.
void GetTimeOfDay(qint64* seconds, qint32* microseconds) {
    const ClockAnchor& a = Anchor();
    const qint64 elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - a.steady)
            .count();
    const qint64 now = a.wallMicroseconds + elapsed;
    if (seconds) *seconds = now / 1000000;
    if (microseconds) *microseconds = qint32(now % 1000000);
}

// Built on the anchored time, so it does not run backwards: 7 seconds and 150000 microseconds give
// 7150.
qint64 GetTickMs() {
    qint64 s = 0;
    qint32 us = 0;
    GetTimeOfDay(&s, &us);
    return s * 1000 + us / 1000;
}

namespace {

// The host's push dialog must not be in its own screen shot: hidden for the copy, shown
// again afterwards whatever happens in between. It is found as the shell finds the host's
// windows, by class and caption. Only the UI thread touches windows.
class PushDialogHider {
public:
    explicit PushDialogHider(bool hide) {
        if (!hide || !OnUiThread()) return;
        using namespace omx::platform;
        const WindowHandle push = FindWindow(HostPushDialog.Class(), HostPushDialog.Title());
        // FHidden is set only when this object did the hiding. A dialog that was absent or already
        // hidden is therefore not brought up by the destructor.
        if (push == 0 || !IsWindowVisible(push) || !ShowWindow(push, false)) return;
        FHidden = push;
        // Lets the window system catch up with the hiding before the copy starts; otherwise the
        // dialog could still be in the picture.
        QGuiApplication::sync();
    }
    ~PushDialogHider() {
        if (FHidden) omx::platform::ShowWindow(FHidden, true);
    }
    // A copy would show the dialog again when it is destroyed, possibly before the picture is
    // taken.
    PushDialogHider(const PushDialogHider&) = delete;
    PushDialogHider& operator=(const PushDialogHider&) = delete;

    static bool OnUiThread() {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
               QThread::currentThread() == QCoreApplication::instance()->thread();
    }

private:
    omx::platform::WindowHandle FHidden = 0;
};

} // namespace

// The flag chooses the area as well: true copies the whole primary monitor without the push
// dialog, false only the work area, with windows left alone. Throws when there is no primary
// monitor or no copy can be made.
QImage CaptureScreen(bool hide) {
    const TDisplayMonitor* m = GetPrimaryMonitor();
    const TRect r = hide ? m->MonitorRect : m->WorkRect;
    // Must stand before the copy and live to the end of the function; its destructor also runs
    // when the throw below leaves early.
    PushDialogHider hider(hide);
    QImage img = X11CopyScreen(r.ToQRect());
    if (img.isNull() && PushDialogHider::OnUiThread()) {
        // No X display (the offscreen platform): Qt's own copy of its screen.
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            // The monitor list holds physical pixels while grabWindow takes logical ones, so
            // offsets and sizes are divided by the ratio: at 1.5, a width of 1920 becomes 1280.
            const qreal dpr = s->devicePixelRatio();
            const QPoint o = s->geometry().topLeft();
            img = s->grabWindow(0, o.x() + qRound((r.Left - o.x()) / dpr),
                                o.y() + qRound((r.Top - o.y()) / dpr), qRound(r.Width() / dpr),
                                qRound(r.Height() / dpr))
                      .toImage();
            // Qt's logical screen is rounded: give the caller the physical size it expects.
            if (!img.isNull() && img.size() != QSize(r.Width(), r.Height()))
                img = img.scaled(r.Width(), r.Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    if (img.isNull()) throw std::runtime_error("cannot copy the screen");
    return img;
}

void FitSize(QSize& size, const QSize& bound) {
    const int w = size.width(), h = size.height();
    const int bw = bound.width(), bh = bound.height();
    // A side of zero or less leaves size as it is, which also keeps the divisions below from
    // dividing by zero.
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    const long double e = static_cast<long double>(h) / bh;
    const long double f = static_cast<long double>(w) / bw;
    // The larger ratio belongs to the side that fills its bound, so the other side fits too. For
    // 1600x1200 in 800x800, e is 1.5 and f is 2, giving 800x600. Small sizes grow as well: 100x50
    // in 400x400 becomes 400x200.
    if (e >= f) {
        size = QSize(int(std::trunc(w / e)), bh);
    } else {
        size = QSize(bw, int(std::trunc(h / f)));
    }
}

// Scales as FitSize does, then centres the result in bound. Only the size of rect counts; its old
// position is dropped.
void FitRect(TRect& rect, const TRect& bound) {
    const int hc = rect.Height(), wc = rect.Width();
    const int hb = bound.Height(), wb = bound.Width();
    if (hc <= 0 || wc <= 0 || hb <= 0 || wb <= 0) return;
    const long double e = static_cast<long double>(hc) / hb;
    const long double f = static_cast<long double>(wc) / wb;
    if (e >= f) {
        const int g = int(std::trunc(wc / e));
        rect.Top = bound.Top;
        rect.Bottom = bound.Bottom;
        rect.Left = bound.Left + (wb - g) / 2;
        rect.Right = rect.Left + g;
    } else {
        const int g = int(std::trunc(hc / f));
        rect.Left = bound.Left;
        rect.Right = bound.Right;
        // For 1600x1200 in an 800x800 bound with Top 0, g is 600 and Top becomes 100, Bottom 700.
        // When the spare space is odd, the extra pixel ends up below.
        rect.Top = bound.Top + (hb - g) / 2;
        rect.Bottom = rect.Top + g;
    }
}

void LoadBitmapFromResource(QImage& bitmap, PictureName name) {
    // Loaded into a local image first, so the caller's bitmap keeps its content when the load
    // throws.
    QImage img;
    if (!img.load(name.ResourcePath(), "PNG"))
        throw std::runtime_error("cannot load picture " + std::string(name.Text()));
    bitmap = std::move(img);
}

void LoadBitmapFromResource(QPixmap& bitmap, PictureName name) {
    QImage img;
    LoadBitmapFromResource(img, name);
    bitmap = QPixmap::fromImage(std::move(img));
}

// Expects the leading dot and lower case: "jpg" and ".JPG" both give false.
bool IsImageExt(const QString& ext) {
    return ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".bmp";
}

// ---- network adapters -------------------------------------------------------------------

namespace {

// getifaddrs hands out one linked list that is freed as a whole through its head, so a single
// owner covers every way out.
struct IfAddrsDeleter {
    void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

// Wireless interfaces report the Ethernet hardware type too, so that type alone cannot separate
// them and sysfs has to decide. Virtual interfaces with the Ethernet type, such as bridges, come
// out as Ethernet.
NetAdapter::Kind KindOf(const char* name, unsigned short hatype, unsigned int flags) {
    if (flags & IFF_LOOPBACK) return NetAdapter::Other;
    if (hatype != ARPHRD_ETHER) return NetAdapter::Other;
    // Wireless drivers list their interfaces with a "wireless" folder in sysfs.
    if (QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(QString::fromLocal8Bit(name))))
        return NetAdapter::Wireless;
    return NetAdapter::Ethernet;
}

} // namespace

// The system lists an interface once per address; these entries are merged by name into one
// adapter, kept in the order first seen. A failed query gives an empty list.
std::vector<NetAdapter> ListNetAdapters() {
    std::vector<NetAdapter> out;
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return out;
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);

    // Holds positions, not pointers, because out may move its elements as it grows. For the same
    // reason a reference from adapterFor is good only until the next call.
    std::map<QString, size_t> byName;
    auto adapterFor = [&](const char* name) -> NetAdapter& {
        const QString n = QString::fromLocal8Bit(name);
        auto it = byName.find(n);
        if (it == byName.end()) {
            it = byName.emplace(n, out.size()).first;
            out.push_back(NetAdapter{n, NetAdapter::Other, {}, {}});
        }
        return out[it->second];
    };
    // The link-layer entries come first, in interface order; the addresses follow.
    for (ifaddrs* p = list.get(); p; p = p->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!p->ifa_addr || !p->ifa_name) continue;
        if (p->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
            NetAdapter& a = adapterFor(p->ifa_name);
            a.Type = KindOf(p->ifa_name, ll->sll_hatype, p->ifa_flags);
            // Some link types state a longer address than the field holds, so the length is capped
            // at the field's size.
            const int len = std::min<int>(ll->sll_halen, int(sizeof(ll->sll_addr)));
            a.HwAddr = QByteArray(reinterpret_cast<const char*>(ll->sll_addr), len);
        } else if (p->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            adapterFor(p->ifa_name).Ipv4.append(ntohl(in->sin_addr.s_addr));
        }
    }
    return out;
}

// The first match in list order wins, with no preference for wired over wireless. On false the
// buffer is not written.
bool PickLocalMac(const std::vector<NetAdapter>& adapters, unsigned char mac[6]) {
    for (const NetAdapter& a : adapters) {
        if (a.Type != NetAdapter::Ethernet && a.Type != NetAdapter::Wireless) continue;
        if (a.Ipv4.isEmpty() || a.Ipv4.first() == 0) continue;
        // The caller's buffer holds 6 bytes; other address lengths are not a usable id.
        if (a.HwAddr.size() != 6) continue;
        std::memcpy(mac, a.HwAddr.constData(), 6);
        return true;
    }
    return false;
}

// The result is dropped, so mac keeps what the caller put there when no adapter qualifies; fill it
// beforehand.
void GetLocalMac(unsigned char mac[6]) {
    PickLocalMac(ListNetAdapters(), mac);
}

float GetOsVersion() {
    return 10.0f;
}

// ---- file version -----------------------------------------------------------------------

QString OwnFileVersion() {
    return QString::fromLatin1(kFileVersion);
}

namespace {

bool IsFourPartVersion(const QByteArray& text) {
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4) return false;
    for (const QByteArray& p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok);
        if (!ok || v > 65535 || p.isEmpty()) return false;
    }
    return true;
}

// The contents of the section ".omx_version" of a 64-bit ELF file, or empty.
QByteArray ReadVersionSection(QFile& f) {
    const qint64 size = f.size();
    Elf64_Ehdr eh{};
    if (f.read(reinterpret_cast<char*>(&eh), sizeof eh) != qint64(sizeof eh)) return {};
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return {};
    // The table is read below as an array of Elf64_Shdr, so the file's entry size must equal the
    // struct's, and the index of the name section must lie inside the table.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return {};
    const quint64 tableEnd = eh.e_shoff + quint64(eh.e_shnum) * sizeof(Elf64_Shdr);
    // The last comparison catches an offset so large that the sum wrapped round to a small number.
    if (eh.e_shoff == 0 || tableEnd > quint64(size) || tableEnd < eh.e_shoff) return {};

    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!f.seek(qint64(eh.e_shoff))) return {};
    const qint64 tableBytes = qint64(sections.size() * sizeof(Elf64_Shdr));
    if (f.read(reinterpret_cast<char*>(sections.data()), tableBytes) != tableBytes) return {};

    auto readRange = [&](quint64 off, quint64 len) -> QByteArray {
        // The offset is tested first, so that size minus off cannot wrap. The cap of 16 MiB keeps
        // a damaged header from causing a huge allocation.
        if (off > quint64(size) || len > quint64(size) - off || len > (1u << 24)) return {};
        if (!f.seek(qint64(off))) return {};
        return f.read(qint64(len));
    };
    const Elf64_Shdr& strtab = sections[eh.e_shstrndx];
    const QByteArray names = readRange(strtab.sh_offset, strtab.sh_size);
    if (names.isEmpty()) return {};
    static constexpr char kWanted[] = ".omx_version";
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= quint64(names.size())) continue;
        // The comparison stops at the end of the name table, and it takes in the closing zero, so
        // ".omx_version2" is no match.
        if (std::strncmp(names.constData() + s.sh_name, kWanted, names.size() - s.sh_name) != 0) continue;
        // A NOBITS section has no bytes in the file, so there would be nothing to read.
        if (s.sh_type == SHT_NOBITS || s.sh_size == 0 || s.sh_size > 64) return {};
        QByteArray data = readRange(s.sh_offset, s.sh_size);
        // The section holds a C string with its closing zero, which must not get into the last
        // number.
        const qsizetype nul = data.indexOf('\0');
        if (nul >= 0) data.truncate(nul);
        return data;
    }
    return {};
}

} // namespace

bool GetFileVersionStr(const QString& path, QString& version) {
    // Cleared first, so every false return leaves an empty version and not an old one.
    version.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = ReadVersionSection(f);
    if (!IsFourPartVersion(text)) return false;
    // Written as the four numbers in decimal without leading zeros.
    QStringList parts;
    for (const QByteArray& p : text.split('.'))
        parts << QString::number(p.toUInt());
    version = parts.join(u'.');
    return true;
}

// ---- pinyin initials --------------------------------------------------------------------

namespace {

// One lower-case initial for each code point U+4E00..U+9FA5, generated from the Unihan data.
constexpr char kPinyinInitials[] =
#include "PinyinInitials.inc"
    ;
// The lookup indexes by code point minus 0x4E00 without a further check, so the table must have
// exactly 20902 letters; the literal's closing zero is not counted.
static_assert(sizeof(kPinyinInitials) - 1 == 0x9FA5 - 0x4E00 + 1);

} // namespace

QString ToPinyinInitials(const QString& text) {
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A zero character ends the text, as in a C string.
        if (u == 0) break;
        // U+4E00 reads entry 0 and U+9FA5 the last one. ASCII letters, digits and the underscore
        // pass with their case kept, and all else is dropped: "A-1 b" gives "A1b".
        if (u >= 0x4E00 && u <= 0x9FA5) {
            out += QLatin1Char(kPinyinInitials[u - 0x4E00]);
        } else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                   u == u'_') {
            out += c;
        }
    }
    return out;
}

// ---- picture sets -----------------------------------------------------------------------

int PictureScaleSet(int scalePercent) {
    // Tested from the largest down, so a scale between two sets takes the lower one: 250 gives 20,
    // 175 gives 15 and 124 gives 10.
    if (scalePercent >= 300) return 30;
    if (scalePercent >= 200) return 20;
    if (scalePercent >= 125) return 15;
    return 10;
}

QString PictureScaleSuffix(int scalePercent) {
    return u'_' + QString::number(PictureScaleSet(scalePercent));
}

PictureName PictureSet::At(int scalePercent) const {
    const int set = PictureScaleSet(scalePercent);
    // FIndex is ordered by set: 10, 15, 20, 30. A scale of 250 gives set 20 and so slot 2.
    const int slot = set == 30 ? 3 : set == 20 ? 2 : set == 15 ? 1 : 0;
    return PictureName(PictureName::FromIndex{}, FIndex[slot]);
}
