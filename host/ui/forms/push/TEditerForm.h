// The text editor ("编辑"): a modeless dialog in which the teacher reads the text of a content or
// a text file, or edits the text to push. It writes no file: its result is Text and Saved, which
// the push dialog reads once the editor has closed. While a push dialog exists, closing only
// hides the editor and shows the push dialog again, which frees the editor a moment later;
// without one the editor frees itself. UI thread only.
#pragma once

#include "TBaseForm.h"

class QPlainTextEdit;
class QPushButton;

class TEditerForm : public TBaseForm {
    Q_OBJECT
public:
    // Built hidden, 80 % by 90 % of the work area and centred; Text empty, Saved false. The
    // editor goes with owner. Not stored in EditerForm: the openers below do that.
    explicit TEditerForm(QObject* owner = nullptr);
    // Leaves EditerForm and the handheld's record first, then tells the main window
    // (WM_FORM_CLOSED, once) and the handheld, so neither sees the editor any more.
    ~TEditerForm() override;

    // Shows the text; Saved becomes false. Editable and FitsEditMemo, the memo holds the whole
    // text for editing; otherwise it is read-only and shows the text's TextPreview, and a save
    // hands back the whole text unchanged.
    void SetText(const QString& text, bool editable);
    // Shows the file read whole and decoded as UTF-8 up to its first zero byte, as SetText
    // does; a byte-order mark stays as the first character and bytes that are not UTF-8 are
    // replaced. Raises
    // std::runtime_error when the file cannot be opened or read: Text is then empty, Saved
    // false and the memo as it was.
    void LoadFile(const QString& fileName, bool editable);

    // Save: an empty memo is refused with an error box and the editor stays open; otherwise
    // Text takes the memo's text, Saved becomes true and the editor closes. The same in the
    // read-only mode, which hands the text back unchanged.
    void SaveBtnClick();
    // Cancel: closes, Text and Saved as they were.
    void CloseBtnClick();

    QString Text;
    bool Saved = false;

    QPlainTextEdit* ContentMemo;
    QWidget* Layout2; // the button row
    QPushButton* SaveBtn;
    QPushButton* CloseBtn;

protected:
    // Tells the handheld that the editor is in front.
    void FormShow() override;
    // Every close (save, cancel, the title bar, the handheld): hidden while a push dialog exists,
    // which is shown again; freed otherwise.
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowText(bool editable);

    // The text the memo was last given, handed back as it stands while nobody typed.
    QString FShownText;
};

// What a memo that only shows a text is given: at most its first PreviewChars characters, a
// line longer than PreviewLine characters broken there, and a cut text ends with an ellipsis
// on a line of its own. Qt lays out a wrapped line in time that grows with the square of its
// length (a line of 64 Ki characters takes seconds, one of 10 MiB minutes), and a text file
// may hold 10 MiB. A character of two code units is never split.
inline constexpr qsizetype PreviewChars = 16384;
inline constexpr qsizetype PreviewLine = 1024;
QString TextPreview(const QString& text);

// What the memo is given whole to edit: at most EditChars characters in at most EditParagraphs
// paragraphs (the runs between '\n', '\r', "\r\n" and U+2029), none longer than EditLine.
// Typing re-lays out the whole paragraph, wrapped, in time that grows with the square of its
// length, and opening costs about 6 us a paragraph. At these bounds a 1920-pixel editor opens
// within about 0.25 s (bench/editor).
inline constexpr qsizetype EditChars = 1 << 20;
inline constexpr qsizetype EditParagraphs = 1 << 15;
inline constexpr qsizetype EditLine = 8192;
bool FitsEditMemo(const QString& text);

// The openers' order: the editor built with owner and stored in EditerForm (the handheld's
// record with it), filled with the text, the push dialog hidden and the editor shown. An
// editable text that does not FitsEditMemo opens nothing: an error box says it cannot be
// edited here and is pushed whole as it is; the result is then null and the push dialog and
// its content stay as they were.
TEditerForm* OpenEditerForm(QObject* owner, const QString& text, bool editable);
// The same with a file. A file that cannot be read leaves nothing behind: the editor is freed
// again (slot and record cleared, its one WM_FORM_CLOSED), the push dialog stays, and the
// std::runtime_error reaches the caller, who shows it.
TEditerForm* OpenEditerFile(QObject* owner, const QString& fileName, bool editable);
