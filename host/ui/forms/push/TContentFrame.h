// The preview of the content the teacher is about to push or has pushed, inline in the push
// dialog: a text in the memo, a picture, a thumbnail or a file-type picture in the image, a
// short state message, and three buttons at the bottom right of which it handles only the
// preview (the editor for a text, the viewer for a picture). A content's display waits 200 ms
// and is dropped when the push dialog is gone by then. UI thread only.
#pragma once

#include "ModelLock.h"
#include "TControl.h"

class QPlainTextEdit;
class TDataContent;

class TContentFrame : public TFrame {
public:
    explicit TContentFrame(QWidget* owner = nullptr);

    // Shows the content's resource: at once the state of a file still missing, else after
    // 200 ms whatever content the frame holds then.
    void SetContent(TDataContent* content, bool reportMissingFile);
    // Shows a file by its extension. Raises std::runtime_error for a text file or picture
    // that cannot be read, with the frame already switched to that file.
    void SetFile(const QString& path);
    void SetText(const QString& text);
    QString GetText() const { return Text; }
    // Opens the held text or text file read-only in the editor, or the held picture in the
    // viewer, hiding the push dialog meanwhile; nothing for other files.
    void PreviewImgClick(QObject* sender);

    // With the model lock held: the content shown, null after SetFile.
    TDataContent* Content() const { return FContent.Get(); }

    QString FilePath;
    // The whole text, which a push sends; the memo shows its TextPreview.
    QString Text;

    QPlainTextEdit* TextMemo;
    TImageControl* DataPreview;
    TTextLabel* HitLabel;
    TImageControl* ScreenshotImg;
    TImageControl* EditImg;
    TImageControl* PreviewImg;

private:
    void ShowResource();
    void ShowFilePreview(const QString& path, const QString& thumbPath);
    void ShowHit(const QString& text);

    TModelRef<TDataContent> FContent;
};
