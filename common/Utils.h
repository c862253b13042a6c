// General helpers shared by the shell and the host: program folder, clock, file sizes, GUID
// texts, screen copy, size fitting, pictures, system queries and pinyin initials.
#pragma once

#include "Pictures.h"
#include "TRect.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <vector>

class QPixmap;

// The system's debug log: both bodies are empty by design, nothing is written anywhere.
inline void DebugLog(const QString&) {}
template <typename... Args> inline void DebugLogFmt(const char*, const Args&...) {}

// The folder of the running executable, ending with a separator.
QString GetAppDir();

// A new random GUID as 36 upper-case hex characters in 8-4-4-4-12 groups, no braces.
QString NewGuidString();

// Size in bytes that the path's status reports (a folder's too), or -1 when the status
// cannot be read (the path is missing or cannot be examined).
qint64 FileSizeOf(const QString& path);

// Wall-clock time taken once, at the first call, and carried on by the monotonic clock, so
// later changes of the system clock are not followed. Either pointer may be null. Seconds
// are 64-bit: a 32-bit count runs out in 2038.
void GetTimeOfDay(qint64* seconds, qint32* microseconds);
// Milliseconds since 1970-01-01 00:00 UTC on the clock of GetTimeOfDay; for differences.
qint64 GetTickMs();

// A copy of the primary monitor: with hide true its whole rectangle, with the host's push
// dialog hidden for the copy when it is visible; with hide false its work area. Physical
// pixels. Throws std::runtime_error when the screen cannot be read.
QImage CaptureScreen(bool hide);

// Fit a size into a bound keeping its aspect ratio: the size may grow. A size or bound with a
// width or height of 0 or less is left unchanged.
void FitSize(QSize& size, const QSize& bound);
// The same for a rectangle, centred in the bound; only its size is used, not its position.
void FitRect(TRect& rect, const TRect& bound);

// Loads a compiled-in picture. Names are checked when the program is built; a picture that
// cannot be decoded throws std::runtime_error.
void LoadBitmapFromResource(QImage& bitmap, PictureName name);
void LoadBitmapFromResource(QPixmap& bitmap, PictureName name);

// True for ".jpg", ".jpeg", ".png" and ".bmp", exactly and case-sensitively.
bool IsImageExt(const QString& ext);

// One network adapter as the system lists it, for GetLocalMac's choice.
struct NetAdapter {
    enum Kind { Ethernet, Wireless, Other };
    QString Name;
    Kind Type = Other;
    QByteArray HwAddr;   // raw bytes
    QList<quint32> Ipv4; // host byte order, in the system's order
};
// The adapters of this machine in the system's order.
std::vector<NetAdapter> ListNetAdapters();
// The first wired or wireless adapter whose first IPv4 address is not 0.0.0.0 and whose
// hardware address has 6 bytes: copies that address into mac and returns true; otherwise
// writes nothing.
bool PickLocalMac(const std::vector<NetAdapter>& adapters, unsigned char mac[6]);
// PickLocalMac on this machine's adapters.
void GetLocalMac(unsigned char mac[6]);

// The version number that callers compare with 8.1 to choose between the older and the newer
// way of doing things; here always the newer one (10.0).
float GetOsVersion();

// The four-part file version ("3.0.0.0") that our executables carry; false and an empty text
// for files without one.
bool GetFileVersionStr(const QString& path, QString& version);
// The version this build writes into its executables.
QString OwnFileVersion();

// The initial letters of the pinyin of Chinese characters U+4E00..U+9FA5, ASCII letters,
// digits and '_' kept as they are, everything else dropped; stops at the first NUL.
QString ToPinyinInitials(const QString& text);

// The whiteboard's file helpers.

// True for the text "0" exactly, or when nothing is left once blanks and control characters
// (codes up to 32) are cut from both ends.
bool IsEmptyOrZero(const QString& text);

// The folder `name` (one folder name, such as "Board") under this user's private temporary
// base (QDir::tempPath() + "/omx-temp-<uid>", 0700 and checked to be this user's own), made
// when missing; a folder that cannot be made is not reported here. Fills path and returns
// it. Throws std::runtime_error "构建临时文件目录失败" when the base cannot be used.
QString CreateTempDir(const QString& name, QString& path);

// Deletes everything inside the folder, sub-folders included, and leaves the folder itself
// empty. Links are removed as links, never followed, the folder's own path included.
// Reports nothing: what cannot be deleted stays.
void DeleteDirectory(const QString& path);
