/*
 * Shows one piece of push content inside the dialog and remembers what the preview button should
 * open. Model content enters through SetContent and is read by ShowResource after a delay, while
 * files and plain texts enter through SetFile and SetText and appear at once. What can be opened
 * is kept in Text and FilePath, and PreviewImgClick tries the text first. For model content, the
 * data is copied out under the model lock and the widgets change only after its release.
 */
#include "TContentFrame.h"

#include "Communal.pb.h"
#include "ControlLooks.h"
#include "FormRegistry.h"
#include "Named.h"
#include "Prompt.h"
#include "TContent.h"
#include "TDataResource.h"
#include "TEditerForm.h"
#include "TImgForm.h"
#include "TZkDisplay.h"
#include "Thumbnails.h"
#include "Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>

#include <stdexcept>

namespace {

const QString kMissing = QStringLiteral("文件不存在，或正在下载...");
const QString kDataError = QStringLiteral("数据错误：文件不存在");
const QString kLoadFailed =
    QStringLiteral("载入文件失败，可能是因为服务器数据错误或临时的网络故障！\n建议暂时不要使用该互动数据。");

// Compares exactly, so it expects the form LowerExt gives: lower case with the leading dot.
bool IsTextExt(const QString& ext) {
    return ext == u".txt" || ext == u".htm" || ext == u".html" || ext == u".h5";
}

// "Plan.TXT" gives ".txt". A name without a suffix gives an empty string rather than a lone dot,
// and so matches none of the known types.
QString LowerExt(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix.toLower();
}

// Falls back to 100 when the monitor cannot be determined, so that the button pictures can still
// be chosen.
int PrimaryScale() {
    try {
        return GetPrimaryMonitor()->Scale;
    } catch (const std::exception&) {
        return 100;
    }
}

// Places a 48 x 48 button in the 540 x 304 design. The anchors keep its distance from the right
// and bottom edges: at x 492 and y 256 both are 0, so that button stays in the corner.
TImageControl* MakeButton(QWidget* frame, const QString& name, qreal x, int tag, const QImage& picture) {
    auto* image = Named(new TImageControl(frame), name);
    image->setProperty("Tag", tag);
    image->SetBitmap(picture);
    SetBounds(image, QRectF(x, 256, 48, 48));
    SetAnchors(image, akRight | akBottom);
    return image;
}

QImage Picture(PictureSet set) {
    QImage image;
    LoadBitmapFromResource(image, set.At(PrimaryScale()));
    return image;
}

} // namespace

// Later children lie above earlier ones: the image covers the memo and the buttons lie above both.
// Code that shows a text therefore has to hide DataPreview.
TContentFrame::TContentFrame(QWidget* owner) : TFrame(owner, QSizeF(540, 304)) {
    Named(this, "ContentFrame");
    TextMemo = Named(new QPlainTextEdit(this), "TextMemo");
    SetFontPixelSize(TextMemo, 10);
    SetAlign(TextMemo, TAlign::Client);

    DataPreview = Named(new TImageControl(this), "DataPreview");
    SetAlign(DataPreview, TAlign::Contents);

    HitLabel = Named(new TTextLabel(this), "HitLabel");
    HitLabel->SetFontFamily(QStringLiteral("Microsoft YaHei"));
    HitLabel->SetFontSize(18);
    HitLabel->SetFontColor(QColor(0xFFDC143Cu)); // crimson
    HitLabel->SetWordWrap(false);
    // No size yet; ShowHit gives it one when there is a text to show.
    SetBounds(HitLabel, QRectF(160, 140, 0, 0));

    // The toggle icons 2, 3 and 4 of the dialogs, in their first (NORMAL) picture.
    ScreenshotImg =
        MakeButton(this, QStringLiteral("ScreenshotImg"), 396, 2, Picture("SCREENSHOT_{}_NORMAL"));
    EditImg = MakeButton(this, QStringLiteral("EditImg"), 444, 3, Picture("EDIT_{}_NORMAL"));
    PreviewImg = MakeButton(this, QStringLiteral("PreviewImg"), 492, 4, Picture("PREVIEW_{}_NORMAL"));
    PreviewImg->OnClick = [this](QObject* sender) { PreviewImgClick(sender); };
}

void TContentFrame::ShowHit(const QString& text) {
    HitLabel->SetText(text);
    // Sized to its text, from its place.
    const QRectF place = Bounds(HitLabel);
    SetBounds(HitLabel, QRectF(place.topLeft(), HitLabel->TextSize()));
    HitLabel->show();
}

// Decides between a state message now and the delayed display. Null content, or content without a
// resource, is not pending; the delayed step then returns early and leaves the display as it was.
void TContentFrame::SetContent(TDataContent* content, bool reportMissingFile) {
    bool pending = false;
    TTransferState transfer = TTransferState::Pending;
    {
        TModelLock lock;
        FContent = TModelRef<TDataContent>(content);
        const TDataResource* r = content ? content->dataResource.get() : nullptr;
        if (r) {
            transfer = r->transferState;
            // Only local files wait here. Any other resource goes on to ShowResource, which shows
            // the data error if its transfer is not complete.
            pending = r->storageType == omx3::LOCAL_FILE && transfer != TTransferState::Complete;
        }
    }
    if (pending) {
        TextMemo->hide();
        // A failed transfer is named as an error only when the caller asks for it; otherwise it
        // gets the same text as a download in progress.
        ShowHit(transfer == TTransferState::Failed && reportMissingFile ? kDataError : kMissing);
        return;
    }
    // A later SetContent or SetFile within the 200 ms decides what the step shows; a frame
    // freed meanwhile takes its timer with it.
    QTimer::singleShot(200, this, [this] {
        if (PushForm) ShowResource();
    });
}

void TContentFrame::ShowResource() {
    bool isText = false, complete = false, pathFailed = false;
    QString text, path, thumbPath;
    {
        TModelLock lock;
        const TDataContent* content = FContent.Get();
        if (!content || !content->dataResource) return;
        const TDataResource* r = content->dataResource.get();
        isText = r->mimeType == omx3::MT_TEXT || r->mimeType == omx3::MT_H5;
        complete = r->transferState == TTransferState::Complete;
        if (complete && isText) {
            text = r->ReadText();
        } else if (complete) {
            try {
                path = r->GetFilePath();
                thumbPath = r->GetThumbnailPath();
            } catch (const std::exception&) {
                // Only noted here; the message appears below, after the lock is released.
                pathFailed = true;
            }
        }
    }
    // Everything from the previous content is reset before the early returns below, so the preview
    // button cannot open the old text or file.
    HitLabel->hide();
    FilePath.clear();
    Text.clear();
    TextMemo->setVisible(isText);
    DataPreview->hide();
    if (!complete || pathFailed) {
        ShowHit(kDataError);
        return;
    }
    if (isText) {
        Text = text;
        TextMemo->setPlainText(TextPreview(Text));
        return;
    }
    // A question pushed without material names no file, only its folder: nothing to preview.
    if (path.endsWith(u'/')) return;
    ShowFilePreview(path, thumbPath);
    FilePath = path;
}

// Prefers the thumbnail that came with the resource and otherwise makes one from the file itself.
// A missing file is reported in a box and leaves the image hidden.
void TContentFrame::ShowFilePreview(const QString& path, const QString& thumbPath) {
    DataPreview->hide();
    if (!QFileInfo(path).isFile()) {
        ShowErrorBox(this, kLoadFailed);
        return;
    }
    Text.clear();
    const QString ext = u'.' + QFileInfo(path).suffix();
    if (IsImageExt(ext) && thumbPath.isEmpty()) {
        // Only to refresh "tmp_small.jpg" in the program folder, which the push takes.
        const QImage picture(path);
        if (!picture.isNull()) {
            try {
                (void)ScaleToThumbnail(picture);
            } catch (const std::exception&) {
            }
        }
    }
    // A thumbnail that is named but absent or unreadable falls through to MakeThumbnail.
    if (!thumbPath.isEmpty() && QFileInfo(thumbPath).isFile()) {
        const QImage thumbnail(thumbPath);
        if (!thumbnail.isNull()) {
            DataPreview->SetBitmap(thumbnail);
            DataPreview->show();
            return;
        }
    }
    DataPreview->SetBitmap(MakeThumbnail(path));
    DataPreview->show();
}

void TContentFrame::SetFile(const QString& path) {
    HitLabel->hide();
    {
        TModelLock lock;
        // Also disarms a SetContent still waiting for its 200 ms: ShowResource finds no content
        // and returns instead of replacing this file.
        FContent = TModelRef<TDataContent>();
    }
    FilePath = path;
    Text.clear();
    const QString ext = LowerExt(path);
    TextMemo->setVisible(IsTextExt(ext));
    DataPreview->hide();
    if (IsTextExt(ext)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
        QByteArray bytes = file.readAll();
        // The text ends at the first zero byte: the bytes "ab", zero, "cd" give "ab".
        const qsizetype zero = bytes.indexOf('\0');
        if (zero >= 0) bytes.truncate(zero);
        Text = QString::fromUtf8(bytes);
        TextMemo->setPlainText(TextPreview(Text));
        return;
    }
    if (ext == u".jpg" || ext == u".jpeg" || ext == u".png") {
        const QImage picture(path);
        if (picture.isNull()) throw std::runtime_error("cannot load picture " + path.toStdString());
        DataPreview->SetBitmap(picture);
        DataPreview->show();
        return;
    }
    static const QStringList cards = {
        QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".xls"), QStringLiteral(".xlsx"),
        QStringLiteral(".ppt"), QStringLiteral(".pptx"), QStringLiteral(".pdf")};
    if (cards.contains(ext)) {
        DataPreview->SetBitmap(MakeThumbnail(path));
        DataPreview->show();
        return;
    }
    DataPreview->SetBitmap(QImage()); // ".bmp" and the rest: nothing shown
}

// FilePath stays as it was, but a text that is not empty takes precedence over it in
// PreviewImgClick.
void TContentFrame::SetText(const QString& text) {
    TextMemo->show();
    DataPreview->hide();
    Text = text;
    TextMemo->setPlainText(TextPreview(Text));
}

void TContentFrame::PreviewImgClick(QObject*) {
    const QString ext = LowerExt(FilePath);
    try {
        // An empty text file leaves Text empty too, so it is opened by its path in the next
        // branch.
        if (!Text.isEmpty())
            OpenEditerForm(this, Text, false);
        else if (IsTextExt(ext))
            OpenEditerFile(this, FilePath, false);
        else if (ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".bmp")
            OpenImgForm(this, FilePath);
    } catch (const std::exception&) {
        // Nothing was left open and the push dialog stayed: say why nothing opened.
        ShowErrorBox(this, kLoadFailed);
    }
}
