// The host's settings: the file "Sys.bin" in the program folder (XML attributes on the root
// element) and the run-time switches that dialogs flip and the servers' threads read.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class TSysConfig {
public:
    // The plain values: what the first-run dialog starts from.
    TSysConfig() = default;
    TSysConfig(const TSysConfig&) = delete;
    TSysConfig& operator=(const TSysConfig&) = delete;

    // Reads the file at path; on failure returns null and says why in *error. An empty roomIp
    // becomes the address GetLocalIpv4 chooses. The switches start as at every start.
    static std::unique_ptr<TSysConfig> LoadFromFile(const QString& path, QString* error = nullptr);

    // Writes every stored setting to path through a temporary file and a rename, so a crash
    // never leaves a torn file behind. Returns false and says why in *error.
    bool SaveToFile(const QString& path, QString* error = nullptr) const;

    // Stored in the file. Written at start-up only, on the UI thread.
    QString title;
    QString roomIp;
    bool allowLocal = true;
    qint32 marginRight = 0;
    qint32 marginBottom = 0;
    bool allowHide = false;
    bool allowAnnotation = false; // read, never written
    // Bit 0: students may take screen shots; bit 1: the teacher may change that in a lesson.
    // Changed during the run by the dialog of more tools and read by connection threads.
    std::atomic<qint32> screenshotStat = 0;
    qint32 screenMode = 0;
    qint32 mic = 0;
    qint32 camera = 0;
    qint32 capvol = 0;
    qint32 micvol = 0;

    // Never stored. Written on the UI thread, read by connection and mirroring threads.
    std::atomic<bool> airplay = false;    // students' devices may mirror their screens
    std::atomic<bool> barrage = false;    // students' questions fly across the screen
    std::atomic<bool> allowApply = false; // students off the roster may join
};

// The one settings object of the run; null until start-up sets it. Set only during start-up,
// before the servers exist; the object then lives until the process ends.
inline TSysConfig* SysConfig = nullptr;

// Makes config the process-wide SysConfig, freeing an earlier one. Start-up only.
void SetSysConfig(std::unique_ptr<TSysConfig> config);

// One network adapter as the address rule sees it.
struct TAdapterInfo {
    enum Kind { Other, Ethernet, Wireless }; // loopback and tunnels are Other
    QString name;
    Kind kind = Other;
    QString gateway;           // first gateway address as dotted text, "" or "0.0.0.0" for none
    std::vector<QString> ipv4; // addresses as dotted text, in order
};

// The classroom's address when "Sys.bin" leaves it empty: the first address, not "0.0.0.0",
// of the first Ethernet or wireless adapter that has a gateway; "0.0.0.0" when there is none.
QString ChooseLocalIpv4(const std::vector<TAdapterInfo>& adapters);
// The same rule over this machine's adapters.
QString GetLocalIpv4();
