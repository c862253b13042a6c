// The board on a real X server (Xvfb, 1920 x 1080) at 100 % and 150 %: strokes of both pens in
// several colours over a grid, an erase, and each option panel open. Each state is taken from
// the screen as a PNG into OMX_BOARD_SCREENSHOTS (a folder under the build tree), for people
// to look at; the checks here are what the screen must at least show.
#include "BoardFormFixture.h"

#include <QScreen>

namespace {

class BoardScreens : public BoardFormBase {
protected:
    QImage Screen() {
        QCoreApplication::processEvents();
        QTest::qWait(100);
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
    }
    void Save(const QImage& image, const QString& name) {
        const QString folder = qEnvironmentVariable("OMX_BOARD_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png")));
    }
    void Pen(const char* colour, const char* width, const char* model) {
        Click("PenImg");
        Click(colour);
        Click(width);
        Click(model);
        Click("PenImg");
    }
    void Stroke(std::initializer_list<QPoint> points) {
        FNow += 1000;
        Drag(points);
    }
};

TEST_F(BoardScreens, StrokesGridAndPanels) {
    for (int scale : {100, 150}) {
        Reset();
        Make(scale);
        ASSERT_EQ(FForm->BoardWidth(), 1920);
        const QString tag = QString::number(scale);

        Click("BoardImg");
        Click("TypeTianImg");
        Click("SizeZhongImg");
        Click("BoardImg");
        Pen("ColorWhiteRect", "Width2Rect", "ModelHardImg");
        Stroke({{200, 200}, {400, 260}, {600, 240}, {800, 320}});
        Pen("ColorYellowRect", "Width3Rect", "ModelSoftImg");
        Stroke({{200, 400}, {300, 600}, {400, 400}, {500, 600}, {600, 400}});
        Pen("ColorRedRect", "Width1Rect", "ModelHardImg");
        Stroke({{900, 200}, {1000, 300}, {1100, 200}, {1200, 300}});
        Pen("ColorFuchsiaRect", "Width3Rect", "ModelSoftImg");
        Stroke({{1300, 500}, {1450, 350}, {1600, 500}, {1450, 650}, {1310, 510}});
        // An erase across the white line.
        Click("EraserImg");
        Click("EraserImg");
        Stroke({{450, 150}, {500, 300}});
        FNow += 1000;
        Move(QPoint(1000, 700)); // the outline hovering
        const QImage board = Screen();
        Save(board, QStringLiteral("board-%1").arg(tag));
        EXPECT_EQ(board.pixel(1000, 800), 0xFF274143u) << "the green board between the grid lines";
        const QRect bar(Child<QWidget>("BarRect")->mapToGlobal(QPoint(0, 0)),
                        Child<QWidget>("BarRect")->size());
        EXPECT_EQ(bar.size(), QSize(620 * scale / 100, 48 * scale / 100));

        const struct {
            const char* button;
            const char* panel;
        } panels[] = {{"PenImg", "PenRect"}, {"EraserImg", "EraserrRect"}, {"BoardImg", "BoardRect"}};
        for (const auto& p : panels) {
            Click(p.button);
            const QImage shown = Screen();
            Save(shown, QStringLiteral("board-%1-%2").arg(tag, QString::fromLatin1(p.panel)));
            QWidget* panel = Child<QWidget>(p.panel);
            ASSERT_TRUE(panel->isVisible()) << p.panel;
            const QPoint corner = panel->mapToGlobal(QPoint(2, 2));
            EXPECT_EQ(shown.pixel(corner), 0xFFCCCCCCu) << p.panel;
            Click(p.button);
        }

        // A white page with the ruled grid, and the pen panel over it.
        Click("CreateImg");
        Click("BoardImg");
        Click("BoardWhiteImg");
        Click("TypeXianImg");
        Click("SizeDaImg");
        Click("BoardImg");
        Pen("ColorBlueRect", "Width2Rect", "ModelSoftImg");
        Stroke({{300, 300}, {500, 350}, {700, 300}, {900, 360}});
        const QImage white = Screen();
        Save(white, QStringLiteral("board-%1-white").arg(tag));
        EXPECT_EQ(white.pixel(1000, 30), 0xFFFFFFFFu);
    }
}

} // namespace
