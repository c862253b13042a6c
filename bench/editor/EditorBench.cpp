// How long the text editor takes to open editable on a text the push dialog may hold, from the
// opener's call to its first painted frame, and how long one typed character then takes to show;
// beside it a plain QPlainTextEdit with word wrap given the whole text, which is what the editor
// did before it bounded what its memo lays out. A plain memo needs minutes for a long line, so
// every sample runs in a process of its own under a time limit.
// Usage: bench_editor [runs] [limit seconds]
//        bench_editor --sample ours|plain <characters> <line length>
#include "Fonts.h"
#include "FormRegistry.h"
#include "OffscreenScreen.h"
#include "forms/push/TEditerForm.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

double Ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Words and blanks, a line break after every `line` characters (none when the text is shorter).
QString MakeText(qsizetype chars, qsizetype line) {
    static const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    QString text;
    text.reserve(chars);
    qsizetype run = 0;
    while (text.size() < chars) {
        if (run == line - 1 && line < chars) {
            text += u'\n';
            run = 0;
        } else {
            text += words.at(text.size() % words.size());
            ++run;
        }
    }
    return text;
}

// One sample: "open key" in milliseconds; key is 0 where nothing editable opened.
int Sample(const QString& kind, qsizetype chars, qsizetype line) {
    OffscreenApp();
    RegisterFontSubstitutes();
    const QString text = MakeText(chars, line);
    QWidget push;
    PushForm = &push;
    push.show();
    // The refusal box, where there is one, is answered as soon as it is up.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    answer.start(1);

    QPlainTextEdit* memo = nullptr;
    std::optional<QPlainTextEdit> plain;
    QElapsedTimer timer;
    timer.start();
    if (kind == u"ours") {
        if (TEditerForm* editor = OpenEditerForm(&push, text, true)) {
            (void)editor->grab();
            if (!editor->ContentMemo->isReadOnly()) memo = editor->ContentMemo;
        }
    } else {
        plain.emplace();
        QFont font(QStringLiteral("Microsoft YaHei"));
        font.setPixelSize(24);
        plain->setFont(font);
        plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        plain->resize(1516, 904); // the editor's memo on a 1920 x 1080 screen
        plain->setPlainText(text);
        plain->show();
        (void)plain->grab();
        memo = &*plain;
    }
    QCoreApplication::processEvents();
    const double openMs = Ms(timer);
    double keyMs = 0;
    if (memo) {
        timer.restart();
        QTextCursor cursor = memo->textCursor();
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(QStringLiteral("x"));
        (void)memo->grab();
        keyMs = Ms(timer);
    }
    std::printf("%.3f %.3f\n", openMs, keyMs);
    std::fflush(stdout);
    std::_Exit(0); // freeing a 10 MiB document is not part of the figure
}

struct TFigures {
    std::vector<double> open, key;
    bool overLimit = false;
};

QString Spread(std::vector<double> v) {
    if (v.empty()) return QStringLiteral("-");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1/%2/%3")
        .arg(v.front(), 0, 'f', 1)
        .arg(v[v.size() / 2], 0, 'f', 1)
        .arg(v.back(), 0, 'f', 1);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--sample")
        return Sample(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toLongLong(),
                      QByteArray(argv[4]).toLongLong());
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const int limitS = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 20;
    const struct {
        const char* what;
        qsizetype chars, line;
    } cases[] = {
        {"64 KiB, one line", 65536, 65536},
        {"64 KiB, lines of 80", 65536, 80},
        {"1 MiB, one line", 1 << 20, 1 << 20},
        {"1 MiB, lines of 80", 1 << 20, 80},
        {"10 MiB, one line", 10 << 20, 10 << 20},
        {"10 MiB, lines of 80", 10 << 20, 80},
        {"at the bound: one line", EditLine, EditLine},
        {"at the bound: lines of 80", EditChars, 80},
        {"1 MiB, lines of 4", 1 << 20, 4},
        {"at the bound: lines of 4", EditParagraphs * 4 - 1, 4},
    };
    const char* kinds[] = {"ours", "plain"};
    std::vector<TFigures> figures(std::size(cases) * 2);
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            for (std::size_t k = 0; k < 2; ++k) {
                TFigures& f = figures[c * 2 + k];
                if (f.overLimit) continue;
                QProcess sample;
                sample.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                sample.start(QString::fromLocal8Bit(argv[0]),
                             {QStringLiteral("--sample"), QString::fromLatin1(kinds[k]),
                              QString::number(cases[c].chars), QString::number(cases[c].line)});
                if (!sample.waitForFinished(limitS * 1000)) {
                    sample.kill();
                    sample.waitForFinished();
                    f.overLimit = true;
                    continue;
                }
                const QList<QByteArray> out = sample.readAllStandardOutput().trimmed().split(' ');
                if (out.size() != 2) return 1;
                f.open.push_back(out[0].toDouble());
                f.key.push_back(out[1].toDouble());
            }
        }
    }
    std::printf("opening the editor editable, ms min/median/max of %d processes (offscreen, 1920 x 1080;\n"
                "editable in the memo up to %lld characters, %lld paragraphs, %lld in one):\n",
                runs, (long long)EditChars, (long long)EditParagraphs, (long long)EditLine);
    std::printf("%-28s %-22s %-22s %-8s %-18s %-18s\n", "text", "ours: open", "plain: open", "ratio",
                "ours: a key", "plain: a key");
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const TFigures& ours = figures[c * 2];
        const TFigures& plain = figures[c * 2 + 1];
        const auto open = [limitS](const TFigures& f) {
            return f.overLimit && f.open.empty() ? QStringLiteral("> %1 s").arg(limitS) : Spread(f.open);
        };
        const QString ratio = plain.open.empty() || plain.overLimit
                                  ? QStringLiteral("-")
                                  : QString::number(Median(ours.open) / Median(plain.open), 'f', 3);
        const bool refused = !ours.key.empty() && Median(ours.key) == 0;
        std::printf("%-28s %-22s %-22s %-8s %-18s %-18s\n", cases[c].what, qPrintable(open(ours)),
                    qPrintable(open(plain)), qPrintable(ratio),
                    refused ? "(refused)" : qPrintable(Spread(ours.key)), qPrintable(Spread(plain.key)));
    }
    return 0;
}
