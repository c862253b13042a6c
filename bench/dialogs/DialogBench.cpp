// How long a dialog takes to construct: the first of a process (it decodes every icon of the
// cache), a later one, and a plain frameless QDialog showing the same end-of-class picture as
// the reference. The first happens once a process, so the bench runs itself once per sample
// and prints medians and ratios.
// Usage: bench_dialogs [runs]
#include "OffscreenScreen.h"
#include "Utils.h"
#include "forms/over/TOverForm.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Ms(QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// One sample: "first later plain decode" in milliseconds.
int Sample() {
    OffscreenApp();
    QElapsedTimer timer;
    timer.start();
    auto* first = new TOverForm();
    const double firstMs = Ms(timer);
    timer.restart();
    auto* later = new TOverForm();
    const double laterMs = Ms(timer);
    timer.restart();
    auto* plain = new QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint);
    plain->resize(520, 624);
    auto* picture = new QLabel(plain);
    QPixmap over;
    LoadBitmapFromResource(over, PictureName("OVER_10"));
    picture->setPixmap(over);
    (new QVBoxLayout(plain))->addWidget(picture);
    const double plainMs = Ms(timer);
    timer.restart();
    const TIconCache decoded(100);
    const double decodeMs = Ms(timer);
    std::printf("%.3f %.3f %.3f %.3f\n", firstMs, laterMs, plainMs, decodeMs);
    delete first;
    delete later;
    delete plain;
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && QByteArray(argv[1]) == "--sample") return Sample();
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<double> first, later, plain, decode;
    for (int i = 0; i < runs; ++i) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--sample")});
        if (!run.waitForFinished(60000)) return 1;
        const QList<QByteArray> f = run.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 4) return 1;
        first.push_back(f[0].toDouble());
        later.push_back(f[1].toDouble());
        plain.push_back(f[2].toDouble());
        decode.push_back(f[3].toDouble());
    }
    const double p = Median(plain);
    std::printf("dialog construction, median of %d processes (offscreen, 100 %%):\n", runs);
    std::printf("  first dialog (icon cache decoded): %8.2f ms  (%.1f x plain)\n", Median(first),
                Median(first) / p);
    std::printf("  later dialog:                      %8.2f ms  (%.1f x plain)\n", Median(later),
                Median(later) / p);
    std::printf("  plain frameless QDialog + picture: %8.2f ms\n", p);
    std::printf("  of the first: decoding the icons:  %8.2f ms (the rest: fonts and styles met first)\n",
                Median(decode));
    return 0;
}
