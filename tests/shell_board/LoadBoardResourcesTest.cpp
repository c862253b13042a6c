// LoadBoardResources as the shell's start runs it: the primary monitor's pictures, the
// board's temporary folder, the settings from the program folder.
#include "BoardTestSupport.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(LoadBoardResources, PreparesEverythingTheBoardDrawsWith) {
    BoardApp();
    InitDisplayMonitors();
    // The board's folder goes under the system's temporary folder: a private one here.
    QTemporaryDir tmp;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    ASSERT_FALSE(QFileInfo::exists(GetAppDir() + QStringLiteral("Tolvane.bin")));
    LoadBoardResources();
    const int scale = GetPrimaryMonitor()->Scale;
    EXPECT_EQ(ToolPictures[TbPrior * 3].width(), scale >= 300   ? 180
                                                 : scale >= 200 ? 120
                                                 : scale >= 125 ? 90
                                                                : 60);
    EXPECT_TRUE(ToolPictures[TbClose * 3 + TsNa].isNull());
    EXPECT_EQ(DotStamps[5][60].size(), QSize(61, 61));
    EXPECT_EQ(PenBrushes[1].color().rgba(), 0xFF0000FFu);
    EXPECT_TRUE(BoardTempDir.endsWith(QStringLiteral("/Board")));
    EXPECT_TRUE(BoardTempDir.startsWith(tmp.path()));
    EXPECT_TRUE(QFileInfo(BoardTempDir).isDir());
    // No settings file: the defaults, the hard pen among them.
    ASSERT_NE(SysConfig, nullptr);
    EXPECT_EQ(SysConfig->penModel, 1);
    EXPECT_EQ(SysConfig->maxWidth, 5760);
}

} // namespace
