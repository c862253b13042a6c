// The tool bar and the three option panels: their controls, the handlers of every button,
// the panels' placement over their buttons, and the refresh of pictures, enabled states and
// markers after each change.
#include "BoardControls.h"
#include "BoardResources.h"
#include "TBoardForm.h"
#include "Utils.h"

#include <QLabel>
#include <QMessageBox>

namespace {

// Alpha 0xCC is 204 of 255, so the board shows through the bar at about 20 %; the panels are
// opaque.
constexpr QRgb kBarFill = 0xCC021A3F;
constexpr QRgb kPanelFill = 0xFFCCCCCC;

// The rectangle is only recorded in the "design" property here; the label's real geometry is not
// set. The panel, as Qt parent, owns the label.
QLabel* PanelLabel(QWidget* panel, const QString& text, QRect design, Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(text, panel);
    label->setProperty("design", design);
    label->setAlignment(align | Qt::AlignVCenter);
    // A click on the text goes through to the panel below.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// An item 26 x 26 at y 41 of a panel, and the marker behind a row of them.
TBoardControl* Item(QWidget* panel, const char* name, TBoardControl::TLook look, int tag, int x) {
    // The rectangle lives in two places, the Design field and the "design" property. MarkAt reads
    // an item's field, so the two must stay equal.
    auto* item = new TBoardControl(panel, QString::fromLatin1(name), look, tag, QRect(x, 41, 26, 26));
    item->setProperty("design", item->Design);
    return item;
}

// The marker is 30 x 30 at y 39, two units larger on each side than an item of 26 at y 41. Qt
// stacks later children higher, so a panel has to create its markers before its items or they
// would cover them. The x of 0 holds until the first MarkAt.
TBoardControl* Marker(QWidget* panel, const char* name) {
    auto* marker =
        new TBoardControl(panel, QString::fromLatin1(name), TBoardControl::Marker, 0, QRect(0, 39, 30, 30));
    marker->setProperty("design", marker->Design);
    return marker;
}

QImage Loaded(PictureName name) {
    QImage image;
    LoadBitmapFromResource(image, name);
    return image;
}

// Moves a marker to frame an item: x = item's x - 2, y unchanged.
void MarkAt(TBoardControl* marker, const TBoardControl* item) {
    // Only the property moves; the marker's Design field and its place on screen do not, so a
    // layout has to follow. For an item at x 45 the marker goes to 43 and spans 43 to 73 around
    // the item's 45 to 71.
    QRect d = marker->property("design").toRect();
    d.moveLeft(item->Design.x() - 2);
    marker->setProperty("design", d);
}

} // namespace

// All four steps must run before the first RefreshToolBar, which uses the page label, the tool
// buttons and the board panel, and through UpdateSelectionMarkers the markers and items of every
// panel, without null checks. Afterwards the click handlers change the fields of the form or its
// page, and the refresh derives the controls' look from those fields.
void TBoardForm::BuildControls() {
    BuildToolBar();
    BuildPenPanel();
    BuildEraserPanel();
    BuildBoardPanel();
}

void TBoardForm::BuildToolBar() {
    FBarRect = new TBoardPanel(this, QStringLiteral("BarRect"), kBarFill, QSize(620, 48));
    // The names, positions and click handlers are parallel tables in the order of TToolButton. A
    // button added or moved must change in all of them, in the enum and in ToolPictureNames.
    static constexpr const char* kNames[9] = {"PriorImg",  "NextImg", "CreateImg", "BoardImg", "PenImg",
                                              "EraserImg", "UndoImg", "SaveImg",   "CloseImg"};
    // Buttons are 60 wide. Between the first two there is a gap of 80, from 60 to 140, and the
    // last ends at 560 + 60 = 620, the bar's width.
    static constexpr int kX[9] = {0, 140, 200, 260, 320, 380, 440, 500, 560};
    using Click = void (TBoardForm::*)();
    static constexpr Click kClicks[9] = {
        &TBoardForm::PriorImgClick, &TBoardForm::NextImgClick, &TBoardForm::CreateImgClick,
        &TBoardForm::BoardImgClick, &TBoardForm::PenImgClick,  &TBoardForm::EraserImgClick,
        &TBoardForm::UndoImgClick,  &TBoardForm::SaveImgClick, &TBoardForm::CloseImgClick};
    for (int tag = 0; tag < 9; ++tag) {
        auto* button = new TBoardControl(FBarRect, QString::fromLatin1(kNames[tag]), TBoardControl::Picture,
                                         tag, QRect(kX[tag], 0, 60, 48));
        // Three pictures belong to each button: Undo, tag 6, has its normal picture at 18 and its
        // highlighted one at 19.
        button->SetImage(ToolPictures[tag * 3 + TsNormal]);
        // Copied per button, because the handler runs long after the loop's tag has moved on.
        const Click click = kClicks[tag];
        button->OnClick = [this, click](TBoardControl*) { Guard([this, click] { (this->*click)(); }); };
        // One pair of hover handlers serves all nine buttons and tells them apart by Tag.
        button->OnEnter = [this](TBoardControl* b) { PriorImgMouseEnter(b); };
        button->OnLeave = [this](TBoardControl* b) { PriorImgMouseLeave(b); };
        FToolButtons[tag] = button;
    }
    // A first text only; RefreshToolBar writes the real page number and count.
    FPageLabel = new QLabel(QStringLiteral("1/1"), FBarRect);
    FPageLabel->setObjectName(QStringLiteral("PageLabel"));
    FPageLabel->setAlignment(Qt::AlignCenter);
    FPageLabel->setWordWrap(false);
    FPageLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    FPageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBoardForm::BuildPenPanel() {
    FPenRect = new TBoardPanel(this, QStringLiteral("PenRect"), kPanelFill, QSize(449, 82));
    PanelLabel(FPenRect, QStringLiteral("颜色"), QRect(8, 8, 80, 24));
    PanelLabel(FPenRect, QStringLiteral("粗细"), QRect(244, 8, 80, 24));
    PanelLabel(FPenRect, QStringLiteral("笔型"), QRect(376, 8, 70, 24));
    FColorSelectRect = Marker(FPenRect, "ColorSelectRect");
    FThicknessSelectRect = Marker(FPenRect, "ThicknessSelectRect");
    FModelSelectRect = Marker(FPenRect, "ModelSelectRect");

    static constexpr const char* kColorNames[6] = {"ColorRedRect",    "ColorBlueRect",  "ColorGreenRect",
                                                   "ColorYellowRect", "ColorWhiteRect", "ColorFuchsiaRect"};
    // The swatches' own colours: green is the framework's dark green, not the pen's.
    static constexpr QRgb kSwatches[6] = {0xFFFF0000, 0xFF0000FF, 0xFF008000,
                                          0xFFFFFF00, 0xFFFFFFFF, 0xFFFF00FF};
    // The tag is the colour index that PenDown uses for PenColors and PenBrushes, so the order
    // here must match those tables. Items stand 36 apart, 26 wide with a gap of 10: the last
    // swatch starts at 9 + 180 = 189.
    for (int tag = 0; tag < 6; ++tag) {
        auto* swatch = Item(FPenRect, kColorNames[tag], TBoardControl::ColorSquare, tag, 9 + 36 * tag);
        swatch->Fill = QColor::fromRgba(kSwatches[tag]);
        swatch->OnClick = [this](TBoardControl* s) { ColorRedRectClick(s); };
        FColorRects[tag] = swatch;
    }
    static constexpr const char* kWidthNames[3] = {"Width1Rect", "Width2Rect", "Width3Rect"};
    // The tag is an index into PenWidths, not a width.
    for (int tag = 0; tag < 3; ++tag) {
        auto* width = Item(FPenRect, kWidthNames[tag], TBoardControl::Circle, tag, 247 + 36 * tag);
        // Diameters 12, 16 and 20 tell the choices apart; they are not the pen widths 3, 6 and 9.
        width->CircleSize = 12 + 4 * tag;
        width->OnClick = [this](TBoardControl* s) { Width1RectClick(s); };
        FWidthRects[tag] = width;
    }
    static constexpr const char* kModelNames[2] = {"ModelSoftImg", "ModelHardImg"};
    // Tag 0 must stay the soft pen: PenDown takes 0 as SoftPen and anything else as HardPen.
    for (int tag = 0; tag < 2; ++tag) {
        auto* model = Item(FPenRect, kModelNames[tag], TBoardControl::Picture, tag, 377 + 36 * tag);
        model->SetImage(Loaded(PenModelPictureNames[tag]));
        model->OnClick = [this](TBoardControl* s) { ModelSoftImgClick(s); };
        FModelImages[tag] = model;
    }
}

void TBoardForm::BuildEraserPanel() {
    FEraserrRect = new TBoardPanel(this, QStringLiteral("EraserrRect"), kPanelFill, QSize(125, 82));
    PanelLabel(FEraserrRect, QStringLiteral("块擦"), QRect(6, 8, 34, 24));
    PanelLabel(FEraserrRect, QStringLiteral("圈擦"), QRect(42, 8, 34, 24));
    PanelLabel(FEraserrRect, QStringLiteral("清屏"), QRect(86, 8, 32, 24), Qt::AlignHCenter);
    FEraserSelectRect = Marker(FEraserrRect, "EraserSelectRect");
    static constexpr const char* kNames[3] = {"EraserRectImg", "EraserTrapImg", "EraserCleanImg"};
    // Here a tag is the value for FTool, 1 for the block eraser and 2 for the lasso, not the
    // item's position. The items start at 9, 45 and 89, the last one pushed 8 further to set it
    // apart.
    for (int i = 0; i < 3; ++i) {
        // The clear item has no tool of its own.
        auto* item = Item(FEraserrRect, kNames[i], TBoardControl::Picture, i < 2 ? i + 1 : 0,
                          9 + 36 * i + (i == 2 ? 8 : 0));
        item->SetImage(Loaded(EraserPictureNames[i]));
        if (i < 2)
            item->OnClick = [this](TBoardControl* s) { EraserRectImgClick(s); };
        else
            item->OnClick = [this](TBoardControl*) { Guard([this] { EraserCleanImgClick(); }); };
        FEraserImages[i] = item;
    }
}

void TBoardForm::BuildBoardPanel() {
    FBoardRect = new TBoardPanel(this, QStringLiteral("BoardRect"), kPanelFill, QSize(408, 82));
    PanelLabel(FBoardRect, QStringLiteral("背景"), QRect(8, 8, 80, 24));
    PanelLabel(FBoardRect, QStringLiteral("网格类型"), QRect(172, 8, 80, 24));
    PanelLabel(FBoardRect, QStringLiteral("网格大小"), QRect(300, 8, 100, 24));
    FBkgSelectRect = Marker(FBoardRect, "BkgSelectRect");
    FTypeSelectRect = Marker(FBoardRect, "TypeSelectRect");
    FSizeSelectRect = Marker(FBoardRect, "SizeSelectRect");
    static constexpr const char* kKinds[4] = {"BoardGreenImg", "BoardBlackImg", "BoardWhiteImg",
                                              "BoardScreenImg"};
    // The tag is stored as the page's BackgroundKind, so the order of names and pictures must
    // follow those values: 0 green, 1 black, 2 white, 3 the picture.
    for (int tag = 0; tag < 4; ++tag) {
        auto* item = Item(FBoardRect, kKinds[tag], TBoardControl::Picture, tag, 9 + 36 * tag);
        item->SetImage(Loaded(BackgroundPictureNames[tag]));
        item->OnClick = [this](TBoardControl* s) { Guard([this, s] { BoardGreenImgClick(s); }); };
        FBackgroundImages[tag] = item;
    }
    static constexpr const char* kTypes[3] = {"TypeNoneImg", "TypeTianImg", "TypeXianImg"};
    static constexpr const char* kSizes[3] = {"SizeXiaoImg", "SizeZhongImg", "SizeDaImg"};
    // Both rows have three items and share the loop, the size row 128 to the right of the type
    // row. The tags become GridType and GridSize, the values GridTile takes.
    for (int tag = 0; tag < 3; ++tag) {
        auto* type = Item(FBoardRect, kTypes[tag], TBoardControl::Picture, tag, 173 + 36 * tag);
        type->SetImage(Loaded(GridTypePictureNames[tag]));
        type->OnClick = [this](TBoardControl* s) { Guard([this, s] { TypeNoneImgClick(s); }); };
        FGridTypeImages[tag] = type;
        auto* size = Item(FBoardRect, kSizes[tag], TBoardControl::Picture, tag, 301 + 36 * tag);
        size->SetImage(Loaded(GridSizePictureNames[tag]));
        size->OnClick = [this](TBoardControl* s) { Guard([this, s] { SizeXiaoImgClick(s); }); };
        FGridSizeImages[tag] = size;
    }
}

// Everything is worked out afresh from the form's state, so it can be called after any change and
// in any order with other calls. CurrentPage may be null; PageList entries may not.
void TBoardForm::RefreshToolBar() {
    const int pages = int(PageList.size());
    // The index counts from 0: index 0 of three pages shows "1/3".
    FPageLabel->setText(QStringLiteral("%1/%2").arg(FPageIndex + 1).arg(pages));
    const TPage* page = CurrentPage();
    // Save looks at the strokes of all pages, while Undo below looks at the current page only.
    bool anyInk = false;
    for (const auto& p : PageList)
        anyInk |= !p->Strokes.empty();
    // Paging and the board panel need FOwnPicture. With one page both arrows are off, since index
    // 0 is the first and the last.
    FToolButtons[TbPrior]->setEnabled(FOwnPicture && FPageIndex > 0);
    FToolButtons[TbNext]->setEnabled(FOwnPicture && FPageIndex < pages - 1);
    FToolButtons[TbBoard]->setEnabled(FOwnPicture);
    FToolButtons[TbUndo]->setEnabled(page && !page->Strokes.empty());
    FToolButtons[TbSave]->setEnabled(anyInk);
    for (int tag = 0; tag < 9; ++tag) {
        // Exactly one of Pen and Eraser is highlighted, as the lasso (tool 2) counts as an eraser.
        // PriorImgMouseLeave repeats these three tests and must change with them.
        bool over = false;
        if (tag == TbBoard) over = FBoardRect->isVisible();
        if (tag == TbPen) over = FTool == 0;
        if (tag == TbEraser) over = FTool != 0;
        FToolButtons[tag]->SetImage(ToolPictures[tag * 3 + (over ? TsOver : TsNormal)]);
    }
    UpdateSelectionMarkers();
}

// Clamping keeps an odd stored value from indexing past the item arrays. Pen colour and width use
// the same limits as PenDown, so the marked item is the one the next stroke is drawn with.
void TBoardForm::UpdateSelectionMarkers() {
    MarkAt(FColorSelectRect, FColorRects[std::clamp(FPenColor, 0, 5)]);
    MarkAt(FThicknessSelectRect, FWidthRects[std::clamp(FPenWidth, 0, 2)]);
    MarkAt(FModelSelectRect, FModelImages[FPenModel == 0 ? 0 : 1]);
    // Without a page the three markers of the board panel stay where they were.
    if (const TPage* page = CurrentPage()) {
        MarkAt(FBkgSelectRect, FBackgroundImages[std::clamp(page->BackgroundKind, 0, 3)]);
        MarkAt(FTypeSelectRect, FGridTypeImages[std::clamp(page->GridType, 0, 2)]);
        MarkAt(FSizeSelectRect, FGridSizeImages[std::clamp(page->GridSize, 0, 2)]);
    }
    // Tool 2 marks the second item; the block eraser and the pen both mark the first. The clear
    // item is never marked.
    MarkAt(FEraserSelectRect, FEraserImages[FTool == 2 ? 1 : 0]);
    // Must come after the MarkAt calls, which only change the stored rectangles.
    LayoutBars();
}

void TBoardForm::PriorImgMouseEnter(TBoardControl* sender) {
    sender->SetImage(ToolPictures[sender->Tag * 3 + TsOver]);
}

// The picture is worked out again rather than restored, because a click during the hover may have
// changed the tool or opened the board panel.
void TBoardForm::PriorImgMouseLeave(TBoardControl* sender) {
    bool over = false;
    if (sender->Tag == TbBoard) over = FBoardRect->isVisible();
    if (sender->Tag == TbPen) over = FTool == 0;
    if (sender->Tag == TbEraser) over = FTool != 0;
    sender->SetImage(ToolPictures[sender->Tag * 3 + (over ? TsOver : TsNormal)]);
}

void TBoardForm::BoardImgClick() {
    PlacePanelAbove(FBoardRect, FToolButtons[TbBoard]);
    TogglePanel(FBoardRect);
    TPage* page = CurrentPage();
    // On a page showing its picture, the button also switches to the green board. The form's and
    // the page's kinds are set together so that they agree.
    if (page && page->BackgroundKind == 3) {
        // The page keeps its picture path: the screen background brings the picture back.
        FBackgroundKind = 0;
        page->BackgroundKind = 0;
        GotoPage(FPageIndex);
        return;
    }
    RefreshToolBar();
}

// The tool is set before the refresh, which reads FTool to choose the highlighted button. PenDown
// reads it again for each new stroke.
void TBoardForm::PenImgClick() {
    FTool = 0;
    PlacePanelAbove(FPenRect, FToolButtons[TbPen]);
    TogglePanel(FPenRect);
    RefreshToolBar();
}

// Opening the panel goes back to the block eraser even if the lasso was in use; the lasso has to
// be picked again from the panel.
void TBoardForm::EraserImgClick() {
    FTool = 1;
    PlacePanelAbove(FEraserrRect, FToolButtons[TbEraser]);
    TogglePanel(FEraserrRect);
    RefreshToolBar();
}

// Applies from the next stroke on: PenDown copies colour, width and pen type into each stroke, so
// those already drawn keep theirs.
void TBoardForm::ColorRedRectClick(TBoardControl* sender) {
    FPenColor = sender->Tag;
    UpdateSelectionMarkers();
}

void TBoardForm::Width1RectClick(TBoardControl* sender) {
    FPenWidth = sender->Tag;
    UpdateSelectionMarkers();
}

void TBoardForm::ModelSoftImgClick(TBoardControl* sender) {
    FPenModel = sender->Tag;
    UpdateSelectionMarkers();
}

// Going between tools 1 and 2 leaves the Eraser button highlighted, so moving the markers is
// enough.
void TBoardForm::EraserRectImgClick(TBoardControl* sender) {
    FTool = sender->Tag;
    UpdateSelectionMarkers();
}

void TBoardForm::EraserCleanImgClick() {
    TPage* page = CurrentPage();
    // An empty page has nothing to clear, so no question is asked.
    if (!page || page->Strokes.empty()) return;
    QMessageBox box(QMessageBox::Warning, QString(),
                    QStringLiteral("清屏将清除本页全部内容，且不能恢复！请确认是否继续？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ClearPageBox"));
    box.setDefaultButton(QMessageBox::Yes);
    // exec runs its own event loop, so the form's state can change before it returns.
    if (box.exec() != QMessageBox::Yes) return;
    // The page may have gone while the box was open.
    page = CurrentPage();
    if (!page) return;
    // Has to run before the strokes are destroyed, because it writes page coordinates into the
    // live stroke's points.
    FinishStroke();
    // FinishStroke returns early unless the input state is 1 and then leaves this pointer set; it
    // would dangle once the strokes are cleared.
    FLiveStroke = nullptr;
    // The ink bounds stay as they were: only the strokes go.
    page->Strokes.clear();
    GotoPage(FPageIndex);
}

void TBoardForm::BoardGreenImgClick(TBoardControl* sender) {
    TPage* page = CurrentPage();
    if (!page) return;
    const int kind = sender->Tag;
    // The picture background can be chosen only on a page that has a picture path; otherwise the
    // click changes nothing.
    if (kind == 3 && IsEmptyOrZero(page->PicturePath)) return;
    FBackgroundKind = kind;
    page->BackgroundKind = kind;
    GotoPage(FPageIndex);
}

void TBoardForm::TypeNoneImgClick(TBoardControl* sender) {
    TPage* page = CurrentPage();
    if (!page) return;
    // Set on the form and on the page together, as with the background kind and the grid size.
    FGridType = sender->Tag;
    page->GridType = sender->Tag;
    GotoPage(FPageIndex);
}

void TBoardForm::SizeXiaoImgClick(TBoardControl* sender) {
    TPage* page = CurrentPage();
    if (!page) return;
    FGridSize = sender->Tag;
    page->GridSize = sender->Tag;
    GotoPage(FPageIndex);
}

void TBoardForm::UndoImgClick() {
    TPage* page = CurrentPage();
    if (!page || page->Strokes.empty()) return;
    // The newest stroke may still be under the pen. Dropping the pointer and the input state
    // before the pop makes later moves and the release leave the destroyed stroke alone.
    if (page->Strokes.back().get() == FLiveStroke) {
        FLiveStroke = nullptr;
        FInputState = 0;
    }
    page->Strokes.pop_back();
    // WidenInk only ever grows the bounds, so removing a stroke needs them updated here.
    UpdateInkBounds(*page);
    Repaint();
}

void TBoardForm::SaveImgClick() {
    ExportPages();
}

void TBoardForm::CloseImgClick() {
    FBarRect->hide();
    HidePanels();
    // The form hides itself only when no handler is set; the bar and the panels are hidden in both
    // cases.
    if (PenButtonHandler)
        PenButtonHandler();
    else
        hide();
}
