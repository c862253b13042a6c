// The view's construction, its grid, the walk through the answers, the keys and the zoom.
// The three actions that reach beyond the view are in TAnswerDetailFormActs.cpp.
#include "TAnswerDetailForm.h"

#include "Communal.pb.h"
#include "FormRegistry.h"
#include "Named.h"
#include "SharedNames.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAnswerBrowser.h"
#include "TControl.h"
#include "TDataResource.h"
#include "TIconImage.h"
#include "TImagePlayer.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "Utils.h"
#include "WinStatReport.h"
#include "ipc/AddressableWidget.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace {

// The arrows are strips of this width along the left and right edges of the client area, and
// MaskFrame opens the frame to the mouse for the whole strip.
constexpr int ArrowWidth = 60;
// The two-state icons of the zoom images.
constexpr int ZoomOutTag = 11, ZoomInTag = 12;
// The arrow strips end this far above the bottom, so they never overlap the button bar.
constexpr int BarHeight = 48;
// Sixteen items fill the largest grid GridCols allows, 4 by 4; a further item would get no cell in
// LayoutGrid.
constexpr int MaxItems = 16;
// Limits for the text zoom, which steps in whole numbers. The lower one also keeps zooming in
// possible: 8 * 6 / 5 gives 9, while 4 * 6 / 5 would stay at 4.
constexpr int FontMin = 8, FontMax = 64;
// The design's client width: the bar's controls keep their distance from its right end.
constexpr int DesignBarWidth = 990;
// The leading blank separates the text from the name before it; where no name is shown it is cut
// off with mid(1).
const QString Support = QStringLiteral(" A 支持 B 反对");

// A free function because the base class needs the design before any member of the form exists.
TBaseDesign DetailDesign() {
    TBaseDesign design;
    design.Name = QStringLiteral("AnswerDetailForm");
    design.Caption = HostAnswerView.Title();
    design.ClientSize = QSize(1000, 700);
    return design;
}

QPixmap Picture(PictureName name) {
    QPixmap picture;
    LoadBitmapFromResource(picture, name);
    return picture;
}

// Empty for a null answer or one without a student. It reads the model, so the caller holds the
// model lock.
QString TrueName(const TAnswer* answer) {
    return answer && answer->student ? answer->student->truename : QString();
}

// The name label takes the size of its one line of text.
void FitLabel(TTextLabel* label) {
    // Rounded up, so a fraction of a pixel never cuts the text: a width of 80.2 becomes 81.
    const QSizeF size = label->TextSize();
    label->resize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

// The side of the smallest square grid that holds n items, kept within 1 to 4: 5 items give
// ceil(2.24) = 3. The lower limit keeps the cell division from dividing by zero, the upper one
// matches MaxItems.
int GridCols(int n) {
    return std::max(std::min(4, int(std::ceil(std::sqrt(double(n))))), 1);
}

// Sets *step to -1 or 1 for a key that moves through the answers; for other keys it returns false
// and leaves *step untouched.
bool IsNavigationKey(int key, int* step) {
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_Left:
    case Qt::Key_Up:
        *step = -1;
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_Right:
    case Qt::Key_Down:
        *step = 1;
        return true;
    default:
        return false;
    }
}

} // namespace

// Both answer constructors check this before they build an item. AddItem treats whatever is
// neither text nor H5 as a picture and casts the item to a player, so a type added here needs its
// own branch there.
bool TAnswerDetailForm::ShowsReplyType(qint32 replyType) {
    return replyType == omx3::MT_TEXT || replyType == omx3::MT_IMAGE || replyType == omx3::MT_H5;
}

// Null content gives 0, so the caller can pass a reference that no longer resolves.
qint32 TAnswerDetailForm::ReplyTypeOf(const TContent* content) {
    return content ? content->ReplyType() : 0;
}

// The part both other constructors delegate to: the frame, its controls and the window
// registration, with no answer item yet.
TAnswerDetailForm::TAnswerDetailForm(QObject* owner) : TBaseForm(DetailDesign(), owner) {
    // The answers lie on the form beneath the frame; the client area is transparent and the
    // frame takes the mouse only where its title bar, arrows and button bar are.
    ClientRect->SetFill(Qt::transparent);
    // The filter places the bar, arrows and buttons whenever ClientRect is resized. It uses their
    // pointers, so ClientRect must not be resized before they have all been created.
    ClientRect->installEventFilter(this);

    // The dark ground behind the answers. It is a child of the form, like the items, and is
    // created before them, so they are stacked above it.
    Rectangle2 = Named(new TShape(TShapeKind::Rectangle, this), "Rectangle2");
    Rectangle2->SetFillColor(QColor(0xFF4C4C4Cu));
    Rectangle2->SetStroke(QColor());
    Rectangle2->SetHitTest(false);

    PriorImg = Named(new TIconImage(ClientRect), "PriorImg");
    PriorImg->setPixmap(Picture("PRIOR_NORMAL"));
    NextImg = Named(new TIconImage(ClientRect), "NextImg");
    NextImg->setPixmap(Picture("NEXT_NORMAL"));
    connect(PriorImg, &TIconImage::Click, this, &TAnswerDetailForm::PriorImgClick);
    connect(NextImg, &TIconImage::Click, this, &TAnswerDetailForm::NextImgClick);
    // Both arrows share the two hover handlers, so entering either one lights both.
    for (TIconImage* arrow : {PriorImg, NextImg}) {
        connect(arrow, &TIconImage::MouseEnter, this, &TAnswerDetailForm::PriorImgMouseEnter);
        connect(arrow, &TIconImage::MouseLeave, this, &TAnswerDetailForm::PriorImgMouseLeave);
    }

    auto* bar = new TFrameRect(ClientRect, Qt::white, Qt::transparent, 5, TFrameRect::BottomCorners);
    Rectangle1 = bar;
    Named(Rectangle1, "Rectangle1");
    ZoomOutImg = Named(new TIconImage(Rectangle1, ZoomOutTag), "ZoomOutImg");
    ZoomInImg = Named(new TIconImage(Rectangle1, ZoomInTag), "ZoomInImg");
    UseTwoStateIcon(ZoomOutImg);
    UseTwoStateIcon(ZoomInImg);
    connect(ZoomOutImg, &TIconImage::Click, this, &TAnswerDetailForm::ZoomOutBtnClick);
    connect(ZoomInImg, &TIconImage::Click, this, &TAnswerDetailForm::ZoomInBtnClick);

    SetCorrectBtn =
        DialogButton(Rectangle1, "SetCorrectBtn", QStringLiteral("设为参考答案"), TButtonStyle::Main);
    // The constructor for walking through answers enables this and AnnounceBtn where they apply;
    // the side-by-side view leaves both disabled.
    SetCorrectBtn->setEnabled(false);
    AnnounceBtn = DialogButton(Rectangle1, "AnnounceBtn", QStringLiteral("批    注"), TButtonStyle::Main);
    AnnounceBtn->setEnabled(false);
    VoteBtn = DialogButton(Rectangle1, "VoteBtn", QStringLiteral("投    票"), TButtonStyle::Main);
    CloseBtn = DialogButton(Rectangle1, "CloseBtn", QStringLiteral("关    闭"), TButtonStyle::Second);
    for (QPushButton* button : {SetCorrectBtn, AnnounceBtn, VoteBtn, CloseBtn})
        button->setFocusPolicy(Qt::NoFocus); // the arrow keys belong to the view
    connect(SetCorrectBtn, &QPushButton::clicked, this, [this] { SetCorrectBtnClick(); });
    connect(AnnounceBtn, &QPushButton::clicked, this, [this] { AnnounceBtnClick(); });
    connect(VoteBtn, &QPushButton::clicked, this, [this] { VoteBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    // The buttons and the browser refuse the focus, so the form itself has to accept it for
    // keyPressEvent to be called.
    setFocusPolicy(Qt::StrongFocus);

    PlaceCentred();

    // The shell posts its "annotation saved" here, also while the view is hidden.
    FWindow = omx::platform::MakeAddressable(
        this, HostAnswerView.Class(), HostAnswerView.Title(),
        [this](unsigned message, omx::platform::WParam wParam, omx::platform::LParam lParam) {
            return WndProc(message, wParam, lParam);
        });
}

TAnswerDetailForm::TAnswerDetailForm(QObject* owner, TModelRef<TAct> act, TModelRef<TContent> content,
                                     std::vector<TModelRef<TAnswer>> answers, int index)
    : TAnswerDetailForm(owner) {
    {
        // The lock covers just the read of the content's type and is released before any widget is
        // built.
        TModelLock lock;
        FReplyType = ReplyTypeOf(content.Get());
    }
    // The delegated constructor has completed by now, so a throw here still runs the destructor
    // and its delayed PushTState.
    if (!ShowsReplyType(FReplyType)) throw std::runtime_error("Unknow ReplyType");
    FAct = act;
    FContent = content;
    // A value in FAnswers marks the walk: the arrows, FormKeyDown and ShowCurrentAnswer test it,
    // and the side-by-side constructor leaves it unset.
    FAnswers = std::move(answers);
    // The empty list is handled first because std::clamp needs an upper bound that is not below
    // the lower one. With 3 answers an index of 7 becomes 2.
    FIndex = FAnswers->empty() ? 0 : std::clamp(index, 0, int(FAnswers->size()) - 1);
    ZoomOutImg->setVisible(FReplyType == omx3::MT_TEXT || FReplyType == omx3::MT_IMAGE);
    // The form is not shown yet, so isVisible() would be false here; isVisibleTo tells whether the
    // button would show together with the bar.
    ZoomInImg->setVisible(ZoomOutImg->isVisibleTo(Rectangle1));
    SetCorrectBtn->setEnabled(true);
    AnnounceBtn->setEnabled(FReplyType == omx3::MT_IMAGE);
    // One item serves every answer of the walk. Its content is filled by ShowCurrentAnswer once
    // the form is shown.
    TShape* item = AddItem(0, false);
    auto* label = item->findChild<TTextLabel*>(QStringLiteral("Lbl"));
    label->SetText(Support.mid(1));
    FitLabel(label);
    // The item was created after the frame and would otherwise cover its title bar, arrows and
    // buttons.
    BkgRect->raise();
    MaskFrame();
}

TAnswerDetailForm::TAnswerDetailForm(QObject* owner, qint32 replyType,
                                     const std::vector<TModelRef<TAnswer>>& answers)
    : TAnswerDetailForm(owner) {
    if (!ShowsReplyType(replyType)) throw std::runtime_error("Unknow ReplyType");
    // Must be set before the first AddItem, which chooses the kind of item by it.
    FReplyType = replyType;
    // Side by side only texts zoom; the walk also zooms pictures.
    ZoomOutImg->setVisible(FReplyType == omx3::MT_TEXT);
    ZoomInImg->setVisible(FReplyType == omx3::MT_TEXT);
    PriorImg->hide();
    NextImg->hide();
    // Answers beyond the sixteenth are not shown.
    const int n = std::min(int(answers.size()), MaxItems);
    for (int i = 0; i < n; ++i) {
        TShape* item = AddItem(i, true);
        // Taken anew for each answer, after its item is built, so the model is not locked for the
        // whole construction.
        TModelLock lock;
        const TAnswer* answer = answers[std::size_t(i)].Get();
        const TDataResource* data = answer ? answer->answerData.get() : nullptr;
        if (FReplyType == omx3::MT_TEXT) {
            if (data)
                item->findChild<TTextLabel*>(QStringLiteral("Memo%1").arg(i))->SetText(data->ReadText());
        } else if (FReplyType == omx3::MT_H5) {
            if (data)
                item->findChild<TAnswerBrowser*>(QStringLiteral("Memo%1").arg(i))
                    ->ShowPage(TAnswerBrowser::PageOf(*data));
        } else if (answer) {
            // AddItem made this item a TImagePlayer because the reply type is a picture, which is
            // what makes the cast valid.
            static_cast<TImagePlayer*>(item)->SetImage(const_cast<TAnswer*>(answer));
        }
        auto* label = item->findChild<TTextLabel*>(QStringLiteral("Lbl%1").arg(i));
        // A single selected answer shows its name and the voting text as in the walk. Several are
        // lettered by position, so the third reads "C: " and the name; with 16 items the letters
        // end at P.
        const QString text =
            answers.size() == 1 ? QString(TrueName(answer) + Support)
                                : QString(QString(QChar(u'A' + i)) + QStringLiteral(": ") + TrueName(answer));
        label->SetText(text);
        FitLabel(label);
    }
    BkgRect->raise();
    MaskFrame();
}

// The timer's context is the application, not this form, so the call still runs after the form is
// destroyed.
TAnswerDetailForm::~TAnswerDetailForm() {
    // The handheld learns that the view went once its slot is empty, which is after this.
    QTimer::singleShot(0, qApp, [] { PushTState(); });
}

// Builds one answer's container with its content and name label. Side by side the index is
// appended to the object names, such as "Memo3". LayoutItem, the zoom and the code that fills the
// items find the children by these names, so a rename must be made there too.
TShape* TAnswerDetailForm::AddItem(int i, bool sideBySide) {
    const auto name = [&](const char* base) {
        const QString plain = QLatin1String(base);
        return sideBySide ? QString(plain + QString::number(i)) : plain;
    };
    TShape* item =
        Named(FReplyType == omx3::MT_IMAGE ? new TImagePlayer(this) : new TShape(TShapeKind::Rectangle, this),
              name("Rtg"));
    // Tag is 0 while the item lies in its grid cell and 1 while it is enlarged.
    item->setProperty("Tag", 0);
    FItems.push_back(item);

    QWidget* content = nullptr;
    if (FReplyType == omx3::MT_TEXT) {
        auto* memo = Named(new TTextLabel(item), name("Memo"));
        memo->SetFontFamily(QStringLiteral("Microsoft YaHei"));
        memo->SetFontSize(FFontSize);
        memo->SetFontColor(QColor(0xFF333333u));
        memo->SetAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        memo->SetWordWrap(true);
        content = memo;
    } else if (FReplyType == omx3::MT_H5) {
        // The walk calls the page "Browser", the side-by-side view "Memo" with the index;
        // LayoutItem recognises both.
        auto* browser =
            Named(new TAnswerBrowser(item), sideBySide ? name("Memo") : QStringLiteral("Browser"));
        browser->setFocusPolicy(Qt::NoFocus); // the arrow keys belong to the view
        content = browser;
    } else {
        auto* turn = Named(new TIconImage(item), name("TurnLeftImg"));
        turn->setScaledContents(true);
        turn->resize(48, 48);
        turn->setPixmap(Picture("ICON_TURN_LEFT"));
        connect(turn, &TIconImage::Click, this, [this, item] { TurnLeftClick(item); });
        // The mouse events of a picture go to the player's inner image widget, so the click filter
        // sits there and not on the item.
        if (sideBySide) static_cast<TImagePlayer*>(item)->Img->installEventFilter(this);
    }
    if (content && sideBySide) {
        // The content fills its container and takes the clicks for it.
        content->installEventFilter(this);
        // A text browser is a scroll area and gets its mouse events through the viewport, so a
        // filter on the browser alone would miss the clicks.
        if (auto* browser = qobject_cast<TAnswerBrowser*>(content))
            browser->viewport()->installEventFilter(this);
    }
    // The view is one of Qt's widgets or our text label: only the label has a hit test.
    if (auto* memo = dynamic_cast<TTextLabel*>(content)) memo->SetHitTest(sideBySide);

    // Ignores the mouse, so a click on the name reaches the answer under it.
    auto* label = Named(new TTextLabel(item), name("Lbl"));
    label->SetFontFamily(QStringLiteral("Microsoft YaHei"));
    label->SetFontSize(42);
    label->SetFontColor(QColor(0xFFFF0000u));
    label->SetWordWrap(false);
    label->SetHitTest(false);
    return item;
}

// ---- layout -----------------------------------------------------------------------------------

void TAnswerDetailForm::FormResize() {
    TBaseForm::FormResize();
    // The same rectangle EnlargeItem uses. The 100 is 47 above and 53 below, which leaves room for
    // the button bar of 48 and 5 more.
    Rectangle2->setGeometry(5, 47, width() - 10, height() - 100);
    // This puts each item back in its cell, so resizing the form also ends an enlargement.
    LayoutGrid();
}

void TAnswerDetailForm::LayoutGrid() {
    const int n = int(FItems.size());
    const int cols = GridCols(n);
    for (int i = 0; i < n && i < cols * cols; ++i)
        PlaceItemInCell(i, cols);
}

void TAnswerDetailForm::PlaceItemInCell(int i, int cols) {
    // The height is divided by the column count too, so two answers take the upper half of a 2 by
    // 2 grid. In a form of 1010 by 800 with 2 columns a cell is 500 by 350, and item 3 lies at
    // (507, 399) with size 496 by 346, leaving 4 pixels between neighbours.
    const int cw = (width() - 10) / cols;
    const int ch = (height() - 100) / cols;
    TShape* item = FItems[std::size_t(i)];
    item->setGeometry(cw * (i % cols) + 7, ch * (i / cols) + 49, cw - 4, ch - 4);
    item->setProperty("Tag", 0);
    LayoutItem(item);
}

void TAnswerDetailForm::LayoutItem(TShape* item) {
    const int W = item->width(), H = item->height();
    // Direct children only: the inner widgets of a browser are laid out by the browser itself.
    for (QWidget* child : item->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = child->objectName();
        if (name.startsWith(QLatin1String("TurnLeftImg"))) {
            // Centred, with 40 pixels left below the button of 48, and raised so that the picture
            // does not cover it.
            child->move(int((W - child->width()) * 0.5), H - 88);
            child->raise();
        } else if (name.startsWith(QLatin1String("Memo")) || name == QLatin1String("Browser")) {
            child->setGeometry(0, 0, W, H);
        } else if (name.startsWith(QLatin1String("Lbl"))) {
            child->move(12, H - 60);
            child->raise();
        }
        // The player fits and turns its own picture ("Img") when it is resized.
    }
}

// Spreads the item over the whole answer area. It is raised above its neighbours first and the
// frame above it afterwards; in the other order the item would cover the button bar. An item
// enlarged before must already be back in its cell.
void TAnswerDetailForm::EnlargeItem(TShape* item) {
    item->setGeometry(5, 47, width() - 10, height() - 100);
    item->raise();
    BkgRect->raise();
    item->setProperty("Tag", 1);
    LayoutItem(item);
}

// Restoring lays out the whole grid again, which also clears the tags.
void TAnswerDetailForm::ToggleItemZoom(TShape* item) {
    if (item->property("Tag").toInt() != 0) {
        item->setProperty("Tag", 0);
        LayoutGrid();
    } else {
        EnlargeItem(item);
    }
}

void TAnswerDetailForm::CloseOnDoubleClick() {
    close();
}

void TAnswerDetailForm::TurnLeftClick(TShape* item) {
    // A picture is the one item that turns; a turn in every shape would mean nothing to the rest.
    if (auto* player = dynamic_cast<TImagePlayer*>(item)) player->RotateLeft();
}

// The frame lies over the answers: only its title bar, its arrows and its button bar take the
// mouse, the rest of it lets the clicks through to the answers beneath.
void TAnswerDetailForm::MaskFrame() {
    // A widget's mask limits both its painting and its mouse area. The bar and arrows are placed
    // relative to ClientRect, so they are shifted by its position in the frame. The mask has to be
    // rebuilt whenever an arrow is shown or hidden or the frame is laid out again.
    QRegion region(TitleRect->geometry());
    const QPoint client = ClientRect->pos();
    region += Rectangle1->geometry().translated(client);
    for (TIconImage* arrow : {PriorImg, NextImg})
        if (arrow->isVisibleTo(ClientRect)) region += arrow->geometry().translated(client);
    BkgRect->setMask(region);
}

// Does two separate jobs: it lays out the frame's controls when ClientRect changes size, and it
// turns mouse events on side-by-side answers into zoom and close.
bool TAnswerDetailForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ClientRect && event->type() == QEvent::Resize) {
        const int w = ClientRect->width(), h = ClientRect->height();
        Rectangle1->setGeometry(0, h - BarHeight, w, BarHeight);
        PriorImg->setGeometry(0, 0, ArrowWidth, h - BarHeight);
        NextImg->setGeometry(w - ArrowWidth, 0, ArrowWidth, h - BarHeight);
        // Keeps the distance a control has from the right end of a bar 990 wide. CloseBtn at 870
        // stays 120 from the end, so in a bar of 1200 it moves to 1080 and, being 110 wide, leaves
        // a margin of 10.
        const auto right = [w](QWidget* control, int designX, int y) {
            control->move(w - (DesignBarWidth - designX), y);
        };
        ZoomOutImg->resize(36, 36);
        ZoomInImg->resize(36, 36);
        right(ZoomOutImg, 398, 6);
        right(ZoomInImg, 454, 6);
        for (auto [b, x] :
             {std::pair{SetCorrectBtn, 510}, {AnnounceBtn, 630}, {VoteBtn, 750}, {CloseBtn, 870}}) {
            b->resize(110, 30);
            right(b, x, 8);
        }
        MaskFrame();
    }
    // Clicks on the answers of the side-by-side view: a click enlarges or restores, a double
    // click closes the view. A press that became a drag of a picture is no click.
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick;
    // isWidgetType makes the cast to QWidget below valid.
    if (mouse && IsSideBySide() && watched->isWidgetType()) {
        TShape* item = nullptr;
        // The filtered widget may lie several levels inside its item, as a browser's viewport
        // does, so the parents are followed up to the item.
        for (QWidget* p = static_cast<QWidget*>(watched); p && !item; p = p->parentWidget())
            for (TShape* candidate : FItems)
                if (candidate == p) item = candidate;
        const auto* click = static_cast<QMouseEvent*>(event);
        if (item && watched != item && click->button() == Qt::LeftButton) {
            // Global coordinates, so press and release can be compared even if the widget moved
            // under the mouse in between.
            const QPoint at = click->globalPosition().toPoint();
            if (type == QEvent::MouseButtonPress) {
                // Noted but not consumed: the event goes on, so a picture can still start a drag.
                FPressAt = at;
            } else if (type == QEvent::MouseButtonRelease) {
                // Up to 4 pixels of movement, across plus down, still count as a click: (3, 1) is
                // a click, (3, 2) a drag. The toggle is queued so that the item is not moved while
                // its own event is being handled. The first click of a double click toggles the
                // item too.
                if ((at - FPressAt).manhattanLength() <= 4)
                    QMetaObject::invokeMethod(
                        this, [this, item] { ToggleItemZoom(item); }, Qt::QueuedConnection);
            } else {
                // Queued for the same reason; with the form as context, a pending call is dropped
                // if the form is destroyed first.
                QMetaObject::invokeMethod(
                    this, [this] { CloseOnDoubleClick(); }, Qt::QueuedConnection);
                // Consumed, so the widget does not act on the double click itself, for instance by
                // selecting a word.
                return true;
            }
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

// ---- the walk -----------------------------------------------------------------------------------

void TAnswerDetailForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
    // The grid is placed before the first answer is fitted into it.
    FormResize();
    // Returns at once in the side-by-side view, whose items were filled in the constructor.
    ShowCurrentAnswer();
}

void TAnswerDetailForm::ShowCurrentAnswer() {
    if (!FAnswers || FItems.empty()) return;
    TShape* item = FItems.front();
    const int count = int(FAnswers->size());
    {
        TModelLock lock;
        // Null when the list is empty; the label then shows just the voting text and the content
        // is left alone.
        TAnswer* answer = FIndex < count ? (*FAnswers)[std::size_t(FIndex)].Get() : nullptr;
        auto* label = item->findChild<TTextLabel*>(QStringLiteral("Lbl"));
        label->SetText(TrueName(answer) + Support);
        FitLabel(label);
        const TDataResource* data = answer ? answer->answerData.get() : nullptr;
        // A file that has not arrived yet leaves the content as it was.
        if (data && (data->storageType != omx3::LOCAL_FILE || QFileInfo::exists(data->GetFilePath()))) {
            if (FReplyType == omx3::MT_TEXT)
                item->findChild<TTextLabel*>(QStringLiteral("Memo"))->SetText(data->ReadText());
            else if (FReplyType == omx3::MT_H5)
                item->findChild<TAnswerBrowser*>(QStringLiteral("Browser"))
                    ->ShowPage(TAnswerBrowser::PageOf(*data));
            else
                static_cast<TImagePlayer*>(item)->SetImage(answer);
        }
    }
    // The arrows disappear at the ends of the list, and with no answers both are hidden. MaskFrame
    // must follow, or the frame would keep the mouse area of the previous arrows.
    PriorImg->setVisible(FIndex > 0);
    NextImg->setVisible(FIndex < count - 1);
    MaskFrame();
}

void TAnswerDetailForm::PriorImgClick() {
    // The bounds are checked here as well because the keys call this even while the arrow is
    // hidden.
    if (!FAnswers || FIndex <= 0) return;
    --FIndex;
    ShowCurrentAnswer();
}

void TAnswerDetailForm::NextImgClick() {
    if (!FAnswers || FIndex >= int(FAnswers->size()) - 1) return;
    ++FIndex;
    ShowCurrentAnswer();
}

void TAnswerDetailForm::keyPressEvent(QKeyEvent* event) {
    // The base class gets the key afterwards too, also when it moved the view.
    FormKeyDown(event->key());
    TBaseForm::keyPressEvent(event);
}

// In the walk a key acts like the arrow on that side. Side by side it moves the enlargement to the
// neighbouring item.
void TAnswerDetailForm::FormKeyDown(int key) {
    int step = 0;
    if (FItems.empty() || !IsNavigationKey(key, &step)) return;
    if (FAnswers) {
        step < 0 ? PriorImgClick() : NextImgClick();
        return;
    }
    const int n = int(FItems.size());
    int k = -1;
    for (int i = 0; i < n && k < 0; ++i)
        if (FItems[std::size_t(i)]->property("Tag").toInt() == 1) k = i;
    // With nothing enlarged k is -1 and the key does nothing; at the first and last item the
    // movement stops without wrapping round.
    if (k < 0 || k + step < 0 || k + step >= n) return;
    // The old item returns to its cell before the next one grows, so at most one item has Tag 1
    // for the search above. With item 2 enlarged, Right restores it and enlarges item 3.
    PlaceItemInCell(k, GridCols(n));
    EnlargeItem(FItems[std::size_t(k + step)]);
}

void TAnswerDetailForm::ZoomInBtnClick() {
    if (FReplyType == omx3::MT_TEXT) {
        // Grows by a fifth, rounded down and capped: 20 gives 24, 60 gives 64 instead of 72.
        FFontSize = std::min(FFontSize * 6 / 5, FontMax);
    } else {
        // Pictures zoom in their player, texts by the font size above: the item says which it is.
        if (auto* player = FItems.empty() ? nullptr : dynamic_cast<TImagePlayer*>(FItems.front()))
            player->Zoom(1, true);
        return;
    }
    // The name labels are text labels as well, so the object name decides which ones change size.
    for (TShape* item : FItems)
        for (TTextLabel* memo : item->findChildren<TTextLabel*>())
            if (memo->objectName().startsWith(QLatin1String("Memo"))) memo->SetFontSize(FFontSize);
}

void TAnswerDetailForm::ZoomOutBtnClick() {
    if (FReplyType == omx3::MT_TEXT) {
        // Shrinks by a fifth, rounded down. In and out are not exact opposites: 10 shrinks to 8,
        // and 8 grows back to 9.
        FFontSize = std::max(FFontSize * 4 / 5, FontMin);
    } else {
        // Pictures zoom in their player, texts by the font size above: the item says which it is.
        if (auto* player = FItems.empty() ? nullptr : dynamic_cast<TImagePlayer*>(FItems.front()))
            player->Zoom(-1, true);
        return;
    }
    for (TShape* item : FItems)
        for (TTextLabel* memo : item->findChildren<TTextLabel*>())
            if (memo->objectName().startsWith(QLatin1String("Memo"))) memo->SetFontSize(FFontSize);
}

void TAnswerDetailForm::PriorImgMouseEnter() {
    PriorImg->setPixmap(Picture("PRIOR_OVER"));
    NextImg->setPixmap(Picture("NEXT_OVER"));
}

void TAnswerDetailForm::PriorImgMouseLeave() {
    PriorImg->setPixmap(Picture("PRIOR_NORMAL"));
    NextImg->setPixmap(Picture("NEXT_NORMAL"));
}

void TAnswerDetailForm::CloseBtnClick() {
    close();
}
