// The whiteboard's process-wide drawing resources: pen colours and widths, the brush-tip
// stamps tinted in every pen colour, the tool-bar and panel pictures, the pens, the grid
// tiles, the board's temporary folder and its settings. Prepared once at the shell's start,
// before the board form exists; used on the UI thread only.
#pragma once

#include "Pictures.h"
#include "TSysConfig.h"

#include <QImage>
#include <QPen>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

// Pen colours by colour index (ARGB): red, blue, green, yellow, white, fuchsia.
inline constexpr std::array<std::uint32_t, 6> PenColors = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00,
                                                           0xFFFFFF00, 0xFFFFFFFF, 0xFFFF00FF};
inline constexpr int kWhitePen = 4;
// Pen widths in page units by width index.
inline constexpr std::array<std::int32_t, 3> PenWidths = {3, 6, 9};

inline constexpr int kStampSizes = 60;
// DotStamps[colour][n], n = 1..60 (entry 0 unused): the brush tip of size n in that colour,
// premultiplied for drawing. Empty until LoadBoardResources.
inline std::array<std::array<QImage, kStampSizes + 1>, 6> DotStamps;

// Tool-bar buttons in bar order, three states each: picture index = button * 3 + state.
enum TToolButton { TbPrior, TbNext, TbCreate, TbBoard, TbPen, TbEraser, TbUndo, TbSave, TbClose };
enum TToolState { TsNormal, TsOver, TsNa };
inline constexpr int kToolPictureCount = 27;
// The name of each tool picture; no name where the bar has no such picture (the NA state of
// Board, Pen, Eraser and Close).
inline constexpr std::array<std::optional<PictureSet>, kToolPictureCount> ToolPictureNames = {
    PictureSet("ANNOTATE_PRIOR_NORMAL_{}"),
    PictureSet("ANNOTATE_PRIOR_OVER_{}"),
    PictureSet("ANNOTATE_PRIOR_NA_{}"),
    PictureSet("ANNOTATE_NEXT_NORMAL_{}"),
    PictureSet("ANNOTATE_NEXT_OVER_{}"),
    PictureSet("ANNOTATE_NEXT_NA_{}"),
    PictureSet("ANNOTATE_CREATE_NORMAL_{}"),
    PictureSet("ANNOTATE_CREATE_OVER_{}"),
    PictureSet("ANNOTATE_CREATE_NA_{}"),
    PictureSet("ANNOTATE_BOARD_NORMAL_{}"),
    PictureSet("ANNOTATE_BOARD_OVER_{}"),
    std::nullopt,
    PictureSet("ANNOTATE_PEN_NORMAL_{}"),
    PictureSet("ANNOTATE_PEN_OVER_{}"),
    std::nullopt,
    PictureSet("ANNOTATE_ERASER_NORMAL_{}"),
    PictureSet("ANNOTATE_ERASER_OVER_{}"),
    std::nullopt,
    PictureSet("ANNOTATE_UNDO_NORMAL_{}"),
    PictureSet("ANNOTATE_UNDO_OVER_{}"),
    PictureSet("ANNOTATE_UNDO_NA_{}"),
    PictureSet("ANNOTATE_SAVE_NORMAL_{}"),
    PictureSet("ANNOTATE_SAVE_OVER_{}"),
    PictureSet("ANNOTATE_SAVE_NA_{}"),
    PictureSet("ANNOTATE_CLOSE_NORMAL_{}"),
    PictureSet("ANNOTATE_CLOSE_OVER_{}"),
    std::nullopt,
};
// The tool pictures in the primary monitor's scale set; a null image where there is no name.
inline std::array<QImage, kToolPictureCount> ToolPictures;

// The option panels' pictures, one resolution each (drawn for 300 %), in item order.
inline constexpr std::array<PictureName, 2> PenModelPictureNames = {"PM_SOFT", "PM_HARD"};
inline constexpr std::array<PictureName, 3> EraserPictureNames = {"EM_RECT", "EM_TRAP", "EM_CLEAN"};
inline constexpr std::array<PictureName, 4> BackgroundPictureNames = {"BM_GREEN", "BM_BLACK", "BM_WHITE",
                                                                      "BM_SCREEN"};
inline constexpr std::array<PictureName, 3> GridTypePictureNames = {"BT_NONE", "BT_TIAN", "BT_XIAN"};
inline constexpr std::array<PictureName, 3> GridSizePictureNames = {"BS_XIAO", "BS_ZHONG", "BS_DA"};

// Stroke pens by colour index: solid, round cap and join. Their users set the width before
// each use; colour, cap and join never change.
inline std::array<QPen, 6> PenBrushes;
// The eraser outline: solid 0xFF777777, width 1.
inline QPen OutlineBrush;

// The grid tiles by grid size (54, 81 and 108 pixels): tian (type 1) and xian (type 2).
inline std::array<QImage, 3> TianTiles;
inline std::array<QImage, 3> XianTiles;

// The board's temporary folder, where opened pictures are copied; empty until loaded.
inline QString BoardTempDir;
// The settings read at start; never freed.
inline std::unique_ptr<TSysConfig> SysConfig;

// Prepares everything above but the grid tiles, in this order: stamps, tool pictures (set
// by the primary monitor's scale), pens, temporary folder, settings from "Tolvane.bin" in the
// program folder. Throws on the first failure; what was made before it stays.
void LoadBoardResources();
// Releases the stamps, the tool pictures and the pens (the board form's destructor).
void FreeBoardResources();

// The steps of LoadBoardResources that tests also run alone.
void LoadDotStamps();
void LoadToolPictures(int scalePercent);
void LoadBoardPens();
// The grid tiles, loaded by the board form's constructor.
void LoadGridTiles();
// The tile of a grid type (1 tian, 2 xian) and size, or null for no grid or a value outside
// the tables.
const QImage* GridTile(int gridType, int gridSize);

// The board colour of a background kind: white, black (0xFF21282F, not pure black), and
// green for kind 0 and for a picture page without its picture.
QRgb BoardColor(int backgroundKind);
