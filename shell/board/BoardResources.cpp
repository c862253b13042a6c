// Loading and releasing the board's resources.
#include "BoardResources.h"

#include "TZkDisplay.h"
#include "Utils.h"

namespace {

// The brush tip in its 60 sizes, DOT_1 .. DOT_60.
constexpr std::array<PictureName, kStampSizes> kDotNames = {
    "DOT_1",  "DOT_2",  "DOT_3",  "DOT_4",  "DOT_5",  "DOT_6",  "DOT_7",  "DOT_8",  "DOT_9",  "DOT_10",
    "DOT_11", "DOT_12", "DOT_13", "DOT_14", "DOT_15", "DOT_16", "DOT_17", "DOT_18", "DOT_19", "DOT_20",
    "DOT_21", "DOT_22", "DOT_23", "DOT_24", "DOT_25", "DOT_26", "DOT_27", "DOT_28", "DOT_29", "DOT_30",
    "DOT_31", "DOT_32", "DOT_33", "DOT_34", "DOT_35", "DOT_36", "DOT_37", "DOT_38", "DOT_39", "DOT_40",
    "DOT_41", "DOT_42", "DOT_43", "DOT_44", "DOT_45", "DOT_46", "DOT_47", "DOT_48", "DOT_49", "DOT_50",
    "DOT_51", "DOT_52", "DOT_53", "DOT_54", "DOT_55", "DOT_56", "DOT_57", "DOT_58", "DOT_59", "DOT_60",
};

constexpr std::array<PictureName, 3> kTianNames = {"BOARD_BKG_TIAN1", "BOARD_BKG_TIAN2", "BOARD_BKG_TIAN3"};
constexpr std::array<PictureName, 3> kXianNames = {"BOARD_BKG_XIAN1", "BOARD_BKG_XIAN2", "BOARD_BKG_XIAN3"};

} // namespace

// Each of the 60 tips is read once and tinted six ways, so the result is 360 images. Sizes count
// from 1 while kDotNames counts from 0: size 60 comes from kDotNames[59] and lands in
// DotStamps[c][60].
void LoadDotStamps() {
    for (int n = 1; n <= kStampSizes; ++n) {
        QImage white;
        LoadBitmapFromResource(white, kDotNames[n - 1]);
        // The tint below reads rows as QRgb and masks straight colour, so the image must be in
        // this 32-bit, non-premultiplied format first.
        white = white.convertToFormat(QImage::Format_ARGB32);
        for (int c = 0; c < int(PenColors.size()); ++c) {
            QImage tinted = white.copy();
            // White's mask is 0xFFFFFFFF and would change nothing, so the walk over the pixels is
            // skipped.
            if (c != kWhitePen) {
                // The ARGB value AND the colour: the same alpha, the pen's red, green and blue.
                for (int y = 0; y < tinted.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
                    for (int x = 0; x < tinted.width(); ++x)
                        line[x] &= PenColors[c];
                }
            }
            // Premultiplied only after the tint. A half-transparent white 0x80FFFFFF masked with
            // red 0xFFFF0000 gives 0x80FF0000, and is stored as 0x80800000.
            DotStamps[c][n] = tinted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
}

void LoadToolPictures(int scalePercent) {
    for (int i = 0; i < kToolPictureCount; ++i) {
        // Cleared first, so an entry without a name is null even on a reload. Index 11, the NA
        // state of Board (3 * 3 + 2), is one of these.
        ToolPictures[i] = QImage();
        if (ToolPictureNames[i])
            LoadBitmapFromResource(ToolPictures[i], ToolPictureNames[i]->At(scalePercent));
    }
}

void LoadBoardPens() {
    OutlineBrush = QPen(QColor::fromRgba(0xFF777777), 1);
    for (int i = 0; i < int(PenColors.size()); ++i) {
        PenBrushes[i] = QPen(QColor::fromRgba(PenColors[i]), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }
}

void LoadGridTiles() {
    for (int i = 0; i < 3; ++i) {
        LoadBitmapFromResource(TianTiles[i], kTianNames[i]);
        LoadBitmapFromResource(XianTiles[i], kXianNames[i]);
        TianTiles[i] = TianTiles[i].convertToFormat(QImage::Format_ARGB32_Premultiplied);
        XianTiles[i] = XianTiles[i].convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

// The pointer leads into the global tables and must not be deleted. Before LoadGridTiles it leads
// to a null image, which PaintBoard treats as no grid.
const QImage* GridTile(int gridType, int gridSize) {
    if (gridSize < 0 || gridSize > 2) return nullptr;
    if (gridType == 1) return &TianTiles[gridSize];
    if (gridType == 2) return &XianTiles[gridSize];
    return nullptr;
}

// Kind 3 and unknown values fall through to green, so the result is an opaque colour for any
// input.
QRgb BoardColor(int backgroundKind) {
    if (backgroundKind == 2) return 0xFFFFFFFF;
    if (backgroundKind == 1) return 0xFF21282F;
    return 0xFF274143;
}

void LoadBoardResources() {
    LoadDotStamps();
    LoadToolPictures(GetPrimaryMonitor()->Scale);
    LoadBoardPens();
    CreateTempDir(QStringLiteral("Board"), BoardTempDir);
    SysConfig = std::make_unique<TSysConfig>(GetAppDir() + QStringLiteral("Tolvane.bin"));
}

// The arrays keep their length and hold null entries afterwards. The grid tiles, the temporary
// folder and the settings are left alone.
void FreeBoardResources() {
    for (auto& colour : DotStamps)
        colour.fill(QImage());
    ToolPictures.fill(QImage());
    OutlineBrush = QPen();
    PenBrushes.fill(QPen());
}
