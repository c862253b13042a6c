// The image viewer ("图片浏览"). Until the push dialogs land, the least the content preview
// needs: a borderless stay-on-top window over the primary monitor with the picture fitted in
// it; a click on the picture closes it. Outside the dialog registry, in the ImgForm slot; while a
// push dialog exists closing only hides it and brings the push dialog back.
#pragma once

#include <QWidget>

class TImageControl;

class TImgForm : public QWidget {
public:
    // Raises std::runtime_error when the picture cannot be loaded; nothing is left behind.
    TImgForm(QWidget* owner, const QString& fileName);
    ~TImgForm() override;

    TImageControl* MainImg;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
