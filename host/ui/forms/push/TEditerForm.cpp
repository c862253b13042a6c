#include "TEditerForm.h"

#include "Fonts.h"
#include "FormRegistry.h"
#include "HostMessages.h"
#include "Named.h"
#include "Prompt.h"
#include "WinStatReport.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

const QString kTooLongToEdit = QStringLiteral(
    "文本太长，无法在这里编辑（最多%1个字符、%2段，一段最多%3个字符）。下发时仍发送完整的文本。");

// Inside the client area of the 640 x 480 design (5 px of glow each side).
constexpr int DesignClientWidth = 630;
constexpr int ButtonRowHeight = 48;
constexpr int ButtonWidth = 110;
constexpr int ButtonHeight = 32;
constexpr int SaveBtnLeft = 391;
constexpr int CloseBtnLeft = 511;

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("EditerForm");
    design.Caption = QStringLiteral("编辑");
    design.Minimise = false;
    design.Maximise = false;
    design.Sizeable = false; // no native border
    return design;
}

// Keeps the buttons anchored to the row's top and right edge as the design placed them.
class TRightAnchors : public QObject {
public:
    TRightAnchors(QWidget* row, std::initializer_list<QWidget*> buttons) : QObject(row) {
        for (QWidget* button : buttons)
            FButtons.push_back({button, DesignClientWidth - button->x()});
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int width = static_cast<QWidget*>(watched)->width();
            for (const auto& [button, fromRight] : FButtons)
                button->move(width - fromRight, button->y());
        }
        return false;
    }

private:
    std::vector<std::pair<QWidget*, int>> FButtons;
};

// The memo's text as a string: paragraph and line separators of the document become '\n'.
QString MemoText(const QPlainTextEdit& memo) {
    QString text = memo.document()->toRawText();
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
    return text;
}

void EnterSlot(TEditerForm* editor) {
    EditerForm = editor;
    WinStatEnter(editor);
    // The record now, not only once the queued refresh comes round.
    RefreshWinStat();
}

} // namespace

TEditerForm::TEditerForm(QObject* owner) : TBaseForm(Design(), owner) {
    ContentMemo = Named(new QPlainTextEdit(ClientRect), "ContentMemo");
    ContentMemo->setFont(PixelFont(24));
    ContentMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FShownText = QStringLiteral("测试文本"); // until an opener fills the memo
    ContentMemo->setPlainText(FShownText);

    Layout2 = Named(new QWidget(ClientRect), "Layout2");
    Layout2->setFixedHeight(ButtonRowHeight);
    Layout2->resize(DesignClientWidth, ButtonRowHeight);
    // Enter in the memo is a line break, never a press.
    SaveBtn = DialogButton(Layout2, "SaveBtn", QStringLiteral("保    存"),
                           QRect(SaveBtnLeft, 8, ButtonWidth, ButtonHeight));
    CloseBtn = DialogButton(Layout2, "CloseBtn", QStringLiteral("取    消"),
                            QRect(CloseBtnLeft, 8, ButtonWidth, ButtonHeight), TButtonStyle::Second);
    new TRightAnchors(Layout2, {SaveBtn, CloseBtn});
    connect(SaveBtn, &QPushButton::clicked, this, &TEditerForm::SaveBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TEditerForm::CloseBtnClick);

    auto* layout = new QVBoxLayout(ClientRect);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* memoBox = new QVBoxLayout;
    memoBox->setContentsMargins(10, 10, 10, 0);
    memoBox->addWidget(ContentMemo);
    layout->addLayout(memoBox, 1);
    layout->addWidget(Layout2);

    PlaceCentred();
}

TEditerForm::~TEditerForm() {
    // Out of the slot and the record before anyone is told, so neither the main window's
    // handler of the post nor the report below finds the editor.
    if (EditerForm.data() == this) EditerForm = nullptr;
    RefreshWinStat();
    PostToMainWindow(WM_FORM_CLOSED);
    PushTState();
}

void TEditerForm::SetText(const QString& text, bool editable) {
    Text = text;
    Saved = false;
    FShownText = Text;
    ShowText(editable);
}

void TEditerForm::ShowText(bool editable) {
    const bool whole = editable && FitsEditMemo(Text);
    ContentMemo->setPlainText(whole ? Text : TextPreview(Text));
    ContentMemo->setReadOnly(!whole);
}

void TEditerForm::LoadFile(const QString& fileName, bool editable) {
    Text.clear();
    Saved = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + fileName.toStdString() + ": " +
                                 file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + fileName.toStdString() + ": " +
                                 file.errorString().toStdString());
    file.close();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    // A byte-order mark stays, as the first (invisible) character; a sequence cut off at the
    // end is replaced like any other that is not UTF-8, not held back for bytes to come.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    Text = utf8.decode(bytes);
    FShownText = Text;
    ShowText(editable);
}

void TEditerForm::SaveBtnClick() {
    // Untouched, the memo hands back exactly what it was given; its document would turn line
    // separators and "\r\n" into plain line breaks.
    const QString text = ContentMemo->document()->isModified() ? MemoText(*ContentMemo) : FShownText;
    if (text.isEmpty()) {
        ShowErrorBox(this, QStringLiteral("编辑内容不能为空，请确认后再试"));
        return;
    }
    Text = text;
    Saved = true;
    close();
}

void TEditerForm::CloseBtnClick() {
    close();
}

void TEditerForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TEditerForm::closeEvent(QCloseEvent* event) {
    if (PushForm) {
        // Hidden, not freed: the push dialog takes the text and frees the editor.
        PushForm->show();
        event->ignore();
        hide();
        return;
    }
    event->accept(); // freed on close
}

QString TextPreview(const QString& text) {
    qsizetype end = std::min(text.size(), PreviewChars);
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    QString shown;
    shown.reserve(end + end / PreviewLine + 2);
    qsizetype run = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            run = 0;
        } else {
            if (run >= PreviewLine && !c.isLowSurrogate()) {
                shown += u'\n';
                run = 0;
            }
            ++run;
        }
        shown += c;
    }
    if (end < text.size()) shown += QStringLiteral("\n\u2026");
    return shown;
}

bool FitsEditMemo(const QString& text) {
    if (text.size() > EditChars) return false;
    qsizetype run = 0, paragraphs = 1;
    QChar last;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
            run = 0;
            if (!(c == u'\n' && last == u'\r') && ++paragraphs > EditParagraphs) return false;
        } else if (++run > EditLine) {
            return false;
        }
        last = c;
    }
    return true;
}

TEditerForm* OpenEditerForm(QObject* owner, const QString& text, bool editable) {
    if (editable && !FitsEditMemo(text)) {
        ShowErrorBox(qobject_cast<QWidget*>(owner),
                     kTooLongToEdit.arg(EditChars).arg(EditParagraphs).arg(EditLine));
        return nullptr;
    }
    auto* editor = new TEditerForm(owner);
    EnterSlot(editor);
    editor->SetText(text, editable);
    if (PushForm) PushForm->hide();
    editor->show();
    return editor;
}

TEditerForm* OpenEditerFile(QObject* owner, const QString& fileName, bool editable) {
    std::unique_ptr<TEditerForm> editor(new TEditerForm(owner));
    EnterSlot(editor.get());
    editor->LoadFile(fileName, editable); // a failure frees the editor on the way out
    if (PushForm) PushForm->hide();
    editor->show();
    return editor.release();
}
