#include "TAnswerBrowser.h"

#include "Communal.pb.h"
#include "TDataResource.h"

#include <QFile>
#include <QImage>
#include <QTextDocument>

namespace {

// What every named resource gets instead of its contents. The text layout falls back to
// loading a picture's file by its name when a resource comes back empty, so a picture gets a
// real (placeholder) image, never nothing.
QVariant Placeholder(int type) {
    if (type == QTextDocument::ImageResource) {
        static const QImage box = [] {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(QColor(0xFFC8C8C8u));
            return image;
        }();
        return box;
    }
    return QVariant(QByteArray(""));
}

class TStaticDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl&) override { return Placeholder(type); }
};

} // namespace

TAnswerBrowser::TAnswerBrowser(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new TStaticDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setSearchPaths({});
}

QString TAnswerBrowser::PageOf(const TDataResource& resource) {
    // The devices' pages carry this line; the text is decoded as UTF-8 before it is read, so
    // the charset it names changes nothing.
    static const QString prefix = QStringLiteral(R"(<meta content="text/html; charset=GB2312">)");
    if (resource.storageType != omx3::LOCAL_FILE) return prefix + resource.data;
    QFile file(resource.GetFilePath());
    if (!file.open(QIODevice::ReadOnly)) return prefix;
    return prefix + QString::fromUtf8(file.readAll());
}

void TAnswerBrowser::ShowPage(const QString& page) {
    setHtml(page);
}

QVariant TAnswerBrowser::loadResource(int type, const QUrl&) {
    return Placeholder(type);
}
