// Loads each workbook given and says how it went and how long it took; run under
// /usr/bin/time -v for the peak memory of one load (the hostile files of the book tests).
#include "XlBook.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        XlBook book;
        QElapsedTimer timer;
        timer.start();
        const bool loaded = book.load(QString::fromLocal8Bit(argv[i]));
        std::printf("%s: %s in %lld ms%s%s\n", argv[i], loaded ? "loaded" : "refused",
                    static_cast<long long>(timer.elapsed()), loaded ? "" : ": ",
                    loaded ? "" : qPrintable(book.errorMessage()));
    }
    return 0;
}
