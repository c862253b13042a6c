// The lesson controller. At start-up it brings the settings in: "Sys.bin" from the program
// folder, or, when there is none, the first-run dialog and a new file.
#pragma once

#include <QObject>
#include <QString>

class TDmMain : public QObject {
    Q_OBJECT
public:
    // appDir is the program folder, ending with a separator. A refused first-run dialog or a
    // settings file that cannot be written ends start-up (TStartupAbort); a file that does not
    // load is reported and the first-run dialog is offered again.
    explicit TDmMain(const QString& appDir, QObject* owner = nullptr);
    ~TDmMain() override;

private:
    void RunFirstRunDialog(const QString& path, bool replacingBrokenFile);
};

// The one lesson controller of the run, set while it exists.
inline TDmMain* DmMain = nullptr;
