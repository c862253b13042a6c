// The answers of an open question enlarged ("答案"): one answer at a time, walked with the
// arrows and the keyboard in the wall's tile order, or two to sixteen answers side by side in
// a square grid, each labelled with a letter. From it the teacher hands a picture answer to
// the shell for annotation, makes the shown answer the reference answer, or starts a vote on
// the shown answers. The shell finds its window by class and caption (SharedNames.h), also
// while it is hidden. It holds the activity, the question and the answers through model
// references, so a lesson that ends under it leaves it nothing to read. UI thread only.
#pragma once

#include "ModelLock.h"
#include "TBaseForm.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class TAct;
class TAnswer;
class TContent;
class TDataResource;
class TReplyQuestionContent;
class TIconImage;
class TShape;
class TTextLabel;
namespace omx::platform {
class AddressableWindow;
}

class TAnswerDetailForm : public TBaseForm {
    Q_OBJECT
public:
    // The single-answer view of content's answers (the wall's tiles with an answer, in tile
    // order), showing answers[index] first. content is the open question, an item of act's
    // collection or act's own. Takes the model lock itself: the references are the caller's,
    // taken under the lock. Throws std::runtime_error "Unknow ReplyType" when content is no
    // open question of a reply kind the view shows; no dialog exists then.
    TAnswerDetailForm(QObject* owner, TModelRef<TAct> act, TModelRef<TContent> content,
                      std::vector<TModelRef<TAnswer>> answers, int index);
    // The side-by-side view of the answers (their order gives the letters A, B, ...; the first
    // sixteen are shown), all replies of the kind replyType. Throws as above for another kind.
    TAnswerDetailForm(QObject* owner, qint32 replyType, const std::vector<TModelRef<TAnswer>>& answers);
    ~TAnswerDetailForm() override;

    // The reply kinds the view shows: text, picture and H5 (MimeType2 1, 2, 6).
    static bool ShowsReplyType(qint32 replyType);
    // The reply kind of an open question, 0 for any other content. Model lock held.
    static qint32 ReplyTypeOf(const TContent* content);

    // WM_ANNOTATION_SAVED from the shell: shows the view and offers the annotated page as the
    // reference answer; every other message goes to the base.
    omx::platform::LResult WndProc(unsigned message, omx::platform::WParam wParam,
                                   omx::platform::LParam lParam) override;

    // The buttons' handlers.
    void PriorImgClick();
    void NextImgClick();
    void ZoomOutBtnClick();
    void ZoomInBtnClick();
    void SetCorrectBtnClick();
    void AnnounceBtnClick();
    void VoteBtnClick();
    void CloseBtnClick();

    // What the view shows, for the handheld and for tests.
    bool IsSideBySide() const { return !FAnswers.has_value(); }
    int Index() const { return FIndex; }
    int FontSize() const { return FFontSize; }
    qint32 ReplyType() const { return FReplyType; }
    // The answer containers in creation order (a rectangle, or a TImagePlayer for pictures).
    const std::vector<TShape*>& Items() const { return FItems; }

    TShape* Rectangle2;
    TIconImage* PriorImg;
    TIconImage* NextImg;
    QWidget* Rectangle1;
    TIconImage* ZoomOutImg;
    TIconImage* ZoomInImg;
    QPushButton* SetCorrectBtn;
    QPushButton* AnnounceBtn;
    QPushButton* VoteBtn;
    QPushButton* CloseBtn;

protected:
    void FormShow() override;
    void FormResize() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TAnswerDetailForm(QObject* owner);
    void FormKeyDown(int key);
    void ShowCurrentAnswer();
    void LayoutGrid();
    void LayoutItem(TShape* item);
    void PlaceItemInCell(int i, int cols);
    void EnlargeItem(TShape* item);
    void ToggleItemZoom(TShape* item);
    void CloseOnDoubleClick();
    void TurnLeftClick(TShape* item);
    void PriorImgMouseEnter();
    void PriorImgMouseLeave();
    TShape* AddItem(int i, bool sideBySide);
    void MaskFrame();
    // Asks whether the annotated page becomes the reference answer (after the shell's report).
    void OfferAnnotation();
    // The question's reference answer replaced by make's resource, then pushed to the students.
    void PublishReference(const std::function<std::unique_ptr<TDataResource>(TReplyQuestionContent*)>& make);
    // After a question to the teacher: the view is still there and still the registered one.
    static bool StillOpen(const QPointer<TAnswerDetailForm>& self);
    // The exchange picture "tmp.jpg" of the program folder.
    static QString ExchangeFile();
    // The form's answer area as the vote's picture.
    QImage VotePicture();

    qint32 FReplyType = 0;
    std::vector<TShape*> FItems; // owned by the form as its children
    int FFontSize = 36;
    TModelRef<TAct> FAct;         // null in the side-by-side view
    TModelRef<TContent> FContent; // null in the side-by-side view
    // The answers to walk through; none in the side-by-side view.
    std::optional<std::vector<TModelRef<TAnswer>>> FAnswers;
    int FIndex = 0;
    omx::platform::AddressableWindow* FWindow = nullptr; // a child of the form
    QPoint FPressAt;
};

// Opens a view in the AnswerDetailForm slot and shows it; it throws as the constructors do,
// before anything is registered. The wall hides itself first.
TAnswerDetailForm* OpenAnswerDetailForm(TModelRef<TAct> act, TModelRef<TContent> content,
                                        std::vector<TModelRef<TAnswer>> answers, int index);
TAnswerDetailForm* OpenAnswerDetailForm(qint32 replyType, const std::vector<TModelRef<TAnswer>>& answers);
