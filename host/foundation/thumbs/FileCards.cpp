/*
 * Paints the cards in memory along two paths. Word and presentation files go through
 * NameAndSizeCard, which builds both text lines and gets the icon before it paints; spreadsheets
 * and PDFs go through IconCard, which needs no path. Both start from WhiteCard and take the
 * picture from IconOf, so a missing picture ends in an exception and not in a card without an
 * icon.
 */
#include "FileCards.h"

#include "Thumbnails.h"
#include "Utils.h"

#include <QFileInfo>
#include <QFont>
#include <QPainter>

#include <stdexcept>

namespace {

constexpr int ICON_SIZE = 128;

QImage IconOf(const FileTypeIconSource& icons, int index) {
    QImage icon = icons ? icons(index, QSize(ICON_SIZE, ICON_SIZE)) : QImage();
    // An empty source function ends here too, because it is replaced by a null image above.
    if (icon.isNull()) throw std::runtime_error("no file-type picture " + std::to_string(index));
    return icon;
}

QImage WhiteCard() {
    QImage card(THUMB_WIDTH, THUMB_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    card.fill(QColor::fromRgba(0xFFFFFFFF));
    return card;
}

QImage NameAndSizeCard(const QString& path, const FileTypeIconSource& icons, int index) {
    const QString nameLine = FileCardNameLine(path);
    const QString sizeLine = FileCardSizeLine(path);
    const QImage icon = IconOf(icons, index);
    QImage card = WhiteCard();
    QPainter p(&card);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The 128-pixel icon is drawn at half size, hence the smooth hint; 76 + 64 + 76 = 216 centres
    // it vertically.
    p.drawImage(QRect(24, 76, 64, 64), icon);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor::fromRgba(0xFF000000));
    // One line each; a long name runs to the card's right edge and is cut there.
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(QRect(100, 76, 284, 24), flags, nameLine);
    p.drawText(QRect(100, 112, 284, 24), flags, sizeLine);
    return card;
}

QImage IconCard(const FileTypeIconSource& icons, int index) {
    const QImage icon = IconOf(icons, index);
    QImage card = WhiteCard();
    QPainter p(&card);
    // Drawn unscaled when the source keeps to the requested size. The top margin of (216 - 128) /
    // 2 = 44 is used on the left too, so the icon stands left of centre.
    p.drawImage(QRect(44, 44, ICON_SIZE, ICON_SIZE), icon);
    return card;
}

} // namespace

QString FileCardNameLine(const QString& path) {
    return QStringLiteral("文件名称: ") + QFileInfo(path).fileName();
}

// Adding 1023 before the integer division rounds up: 1 byte gives 1 KB, 1024 bytes give 1, 1025
// give 2.
QString FileCardSizeLine(const QString& path) {
    // -1 for an unreadable file gives 0 KB.
    const qint64 kb = (FileSizeOf(path) + 1023) / 1024;
    return QStringLiteral("文件大小: ") + QString::number(kb) + QStringLiteral(" KB");
}

QImage MakeWordThumbnail(const QString& path, const FileTypeIconSource& icons) {
    return NameAndSizeCard(path, icons, FILE_ICON_DOC);
}

QImage MakePptThumbnail(const QString& path, const FileTypeIconSource& icons) {
    return NameAndSizeCard(path, icons, FILE_ICON_PPT);
}

QImage MakeExcelThumbnail(const QString&, const FileTypeIconSource& icons) {
    return IconCard(icons, FILE_ICON_XLS);
}

QImage MakePdfThumbnail(const QString&, const FileTypeIconSource& icons) {
    return IconCard(icons, FILE_ICON_PDF);
}
