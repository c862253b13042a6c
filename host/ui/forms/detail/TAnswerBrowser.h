// An H5 answer shown as a static page: a device's page runs no script, follows no link and
// loads nothing, neither from the disk nor from the network; a picture it names shows as a
// small grey box. The page text is taken as UTF-8 whatever charset it declares.
#pragma once

#include <QTextBrowser>

class TDataResource;

class TAnswerBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TAnswerBrowser(QWidget* parent = nullptr);

    // The resource's page: a file read whole, or the stored text. Model lock held.
    static QString PageOf(const TDataResource& resource);
    void ShowPage(const QString& page);

    // Never reached through the document below; kept closed for a caller that asks directly.
    QVariant loadResource(int type, const QUrl& name) override;
};
