// The board's page list and files: going to a page, new pages, opening a picture as a page
// background (always through a copy in the board's temporary folder), exporting pages and
// handing the host's picture back.
#include "BoardControls.h"
#include "BoardMath.h"
#include "BoardResources.h"
#include "PagePicture.h"
#include "TBoardForm.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <stdexcept>

using board_math::Trunc;

namespace {

[[noreturn]] void Fail(const char* message) {
    throw std::runtime_error(message);
}

} // namespace

void TBoardForm::GotoPage(int index) {
    if (index < 0 || index >= int(PageList.size())) Fail("指定的批注或黑板不存在");
    // A stroke still being drawn belongs to the page being left: store it first.
    FinishStroke();
    FPicture.reset();
    const TPage& page = *PageList[index];
    if (page.BackgroundKind == 3 && !page.PicturePath.isEmpty()) {
        if (!QFileInfo::exists(page.PicturePath)) Fail("指定的背景文件不存在");
        QImageReader reader(page.PicturePath);
        QImage picture = reader.read();
        if (picture.isNull())
            throw std::runtime_error(
                QStringLiteral("无法读取背景图片: %1").arg(reader.errorString()).toStdString());
        FPicture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    FPenColor = page.BackgroundKind == 2 || page.BackgroundKind == 3 ? 0 : 4;
    FGridType = page.GridType;
    FGridSize = page.GridSize;
    FPageIndex = index;
    FPanX = 0;
    FPanY = 0;
    FZoom = 1.0;
    if (FPicture) {
        const int W = BoardWidth(), H = BoardHeight();
        QSize fitted = FPicture->size();
        FitSize(fitted, QSize(W, H));
        FZoom = double(fitted.width()) / FPicture->width();
        FPanX = Trunc(((fitted.width() - W) / 2) / FZoom);
        FPanY = Trunc(((fitted.height() - H) / 2) / FZoom);
    }
    RefreshToolBar();
    Repaint();
}

void TBoardForm::NewPage() {
    if (!PageList.empty() && PageList.back()->Strokes.empty()) {
        GotoPage(int(PageList.size()) - 1);
        return;
    }
    PageList.push_back(std::make_unique<TPage>(QString(), FBackgroundKind, FGridType, FGridSize));
    GotoPage(int(PageList.size()) - 1);
}

void TBoardForm::CreateImgClick() {
    NewPage();
    HidePanels();
    RefreshToolBar();
}

void TBoardForm::PriorImgClick() {
    if (FPageIndex > 0) GotoPage(FPageIndex - 1);
    HidePanels();
    RefreshToolBar();
}

void TBoardForm::NextImgClick() {
    if (FPageIndex < int(PageList.size()) - 1) GotoPage(FPageIndex + 1);
    HidePanels();
    RefreshToolBar();
}

void TBoardForm::OpenImage(const QString& path, bool ownPicture) {
    if (!path.isEmpty() && !QFileInfo::exists(path)) Fail("指定的背景不存在");
    QString copy;
    if (!IsEmptyOrZero(path)) {
        const QString suffix = QFileInfo(path).suffix();
        copy = QDir(BoardTempDir).filePath(NewGuidString() + (suffix.isEmpty() ? QString() : u'.' + suffix));
        // The page shows the copy, never the file handed over: a copy that failed would leave
        // a page without its picture, so nothing changes then.
        if (BoardTempDir.isEmpty() || !QFile::copy(path, copy)) Fail("指定的背景文件不存在");
    }
    FOwnPicture = ownPicture;
    FHostPage = nullptr;
    TPage* page = CurrentPage();
    if (page && page->Strokes.empty()) {
        page->PicturePath = copy;
        page->BackgroundKind = 3;
    } else {
        PageList.push_back(std::make_unique<TPage>(copy, FBackgroundKind, FGridType, FGridSize));
        page = PageList.back().get();
    }
    if (!ownPicture) FHostPage = page;
    GotoPage(page == CurrentPage() ? FPageIndex : int(PageList.size()) - 1);
    show();
}

bool TBoardForm::SavePageToFile(const QString& path) {
    // The host takes the file for the annotated picture: only the page that received it may
    // be written, not a blank page added behind it.
    const TPage* page = nullptr;
    for (const auto& p : PageList) {
        if (p.get() == FHostPage) page = p.get();
    }
    if (!page) return false;
    SavePagePicture(*page, path);
    return true;
}

void TBoardForm::ExportPages() {
    QString folder;
    if (!FolderPicker || !FolderPicker(this, QStringLiteral("请选择保存图片的文件夹"), folder)) return;
    if (!folder.endsWith(u'/')) folder += u'/';
    FinishStroke();
    for (int i = 0; i <= FPageIndex && i < int(PageList.size()); ++i)
        SavePagePicture(*PageList[i], folder + QString::number(i) + QStringLiteral(".jpg"));
}

void TBoardForm::FreeBoardPages() {
    FinishStroke();
    FLiveStroke = nullptr;
    FHostPage = nullptr;
    PageList.clear();
    FPageIndex = -1;
    FPicture.reset();
    FEraserOutline.reset();
    if (!BoardTempDir.isEmpty()) DeleteDirectory(BoardTempDir);
    Repaint();
}
