/*
 * A modal-style settings dialog that edits a copy of the host's configuration: the constructor
 * builds the controls, then fills them from SysConfig, and nothing is written back while the
 * teacher types. OK parses both margins, builds a fresh settings object from the controls and
 * hands it over whole through SetSysConfig before the dialog closes as accepted. Cancel goes
 * straight to reject, so SysConfig stays as it was. The two screenshot choices travel as bits of
 * one number, which the constructor unpacks and OK packs again.
 */
#include "TSysConfigForm.h"

#include "Fonts.h"
#include "Named.h"
#include "TRoomMainForm.h"
#include "TStyleBook.h"
#include "TSysConfig.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace {

// The parent owns the widget made here, so nothing deletes it by hand. A geometry of zero width
// means the widget takes its size from its text and only the top left corner counts, as for Label7
// at (56, 36).
template <class T> T* Make(QWidget* parent, const char* name, QRect geometry, const QString& text = {}) {
    auto* w = Named(new T(parent), name);
    // A group box has a title and no setText, so the choice must be made at compile time.
    if constexpr (std::is_same_v<T, QGroupBox>)
        w->setTitle(text);
    else
        w->setText(text);
    if (geometry.width() > 0)
        w->setGeometry(geometry);
    else {
        w->adjustSize();
        w->move(geometry.topLeft());
    }
    return w;
}

void GrowToText(QWidget* w) {
    const QSize hint = w->sizeHint();
    QRect r = w->geometry();
    if (hint.height() > r.height()) {
        // Half the growth goes above: a 19 pixel box at y 84 that needs 25 moves to y 81, and its
        // centre stays put.
        r.translate(0, -(hint.height() - r.height()) / 2);
        r.setHeight(hint.height());
    }
    if (hint.width() > r.width()) r.setWidth(hint.width());
    const int room = w->parentWidget()->width() - 8;
    // QRect::right() is left + width - 1. AllowHideCbox starts at x 448 in a form 639 wide, so
    // room is 631; grown to 200 wide it would end at 647, and is shifted left to end at 630.
    if (r.right() >= room) r.moveRight(room - 1);
    w->setGeometry(r);
}

} // namespace

TSysConfigForm::TSysConfigForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("SysConfigForm"));
    setWindowTitle(QStringLiteral("系统配置"));
    setFixedSize(639, 381);
    setFont(PixelFont(QFont(), 16));
    // The host's own look, as its other dialogs have it: boxes and choices show their indicators.
    setStyleSheet(RoomMainForm ? RoomMainForm->MainStyle->StyleSheet() : TStyleBook::BuiltIn());

    Label7 = Make<QLabel>(this, "Label7", {56, 36, 0, 0}, QStringLiteral("教室IP："));
    RoomIpEdit = Make<QLineEdit>(this, "RoomIpEdit", {132, 28, 200, 32}, QStringLiteral("192.168."));
    Label5 = Make<QLabel>(this, "Label5", {54, 80, 0, 0}, QStringLiteral("图标位置(右边距、下边距)："));
    MarginRightEdit = Make<QLineEdit>(this, "MarginRightEdit", {252, 76, 77, 32}, QStringLiteral("0"));
    MarginBottomEdit = Make<QLineEdit>(this, "MarginBottomEdit", {340, 76, 77, 32}, QStringLiteral("0"));
    AllowHideCbox =
        Make<QCheckBox>(this, "AllowHideCbox", {448, 84, 181, 19}, QStringLiteral("允许隐藏桌面图标"));
    AllowHideCbox->setChecked(true);

    // Qt makes radio buttons exclusive among siblings, so each pair needs its own group box as
    // parent; with one common parent the two questions would share a single answer.
    SssBox = Make<QGroupBox>(this, "SssBox", {48, 128, 400, 80}, QStringLiteral("允许学生截屏"));
    RadioButton1 =
        Make<QRadioButton>(SssBox, "RadioButton1", {24, 36, 140, 19}, QStringLiteral("不允许截屏"));
    AllowScreenRbtn =
        Make<QRadioButton>(SssBox, "AllowScreenRbtn", {181, 36, 124, 19}, QStringLiteral("允许截屏"));
    RadioButton1->setChecked(true);

    SsvBox = Make<QGroupBox>(this, "SsvBox", {48, 220, 400, 80}, QStringLiteral("截屏变更设置"));
    AllowChangeRbtn =
        Make<QRadioButton>(SsvBox, "AllowChangeRbtn", {181, 36, 124, 19}, QStringLiteral("允许课中变更"));
    RadioButton4 =
        Make<QRadioButton>(SsvBox, "RadioButton4", {24, 36, 150, 19}, QStringLiteral("不允许课中变更"));
    RadioButton4->setChecked(true);

    OkBtn = Make<QPushButton>(this, "OkBtn", {224, 328, 100, 32}, QStringLiteral("确定"));
    CancelBtn = Make<QPushButton>(this, "CancelBtn", {348, 328, 100, 32}, QStringLiteral("取消"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then click one.
    OkBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    connect(OkBtn, &QPushButton::clicked, this, &TSysConfigForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Fonts come before sizes: adjustSize and sizeHint measure with the widget's current font, so
    // the labels' sizes from Make are taken again below.
    for (QWidget* w : std::initializer_list<QWidget*>{Label7, Label5, AllowHideCbox, SssBox, RadioButton1,
                                                      AllowScreenRbtn, SsvBox, AllowChangeRbtn, RadioButton4})
        w->setFont(PixelFont(16));
    for (QLabel* label : {Label7, Label5})
        label->adjustSize();
    // The design's boxes are a little small for the CJK face that stands in here: each grows to
    // its text about its centre line, and stays inside its parent.
    for (QWidget* w : std::initializer_list<QWidget*>{AllowHideCbox, RadioButton1, AllowScreenRbtn,
                                                      AllowChangeRbtn, RadioButton4})
        GrowToText(w);

    // Digits and minus signs only; whether that makes an integer is checked on OK.
    const QRegularExpression marginChars(QStringLiteral("[-0-9]*"));
    MarginRightEdit->setValidator(new QRegularExpressionValidator(marginChars, MarginRightEdit));
    MarginBottomEdit->setValidator(new QRegularExpressionValidator(marginChars, MarginBottomEdit));

    // Without settings the values set above stand: "192.168.", margins 0, hiding allowed, both
    // screenshot choices off.
    if (SysConfig) {
        RoomIpEdit->setText(SysConfig->roomIp);
        MarginRightEdit->setText(QString::number(SysConfig->marginRight));
        MarginBottomEdit->setText(QString::number(SysConfig->marginBottom));
        AllowHideCbox->setChecked(SysConfig->allowHide);
        // Bit 0 allows screenshots, bit 1 allows changing that during class: 2 selects
        // RadioButton1 and AllowChangeRbtn. Higher bits are not shown, and OK does not carry them
        // over.
        const int stat = SysConfig->screenshotStat;
        (stat & 1 ? AllowScreenRbtn : RadioButton1)->setChecked(true);
        (stat & 2 ? AllowChangeRbtn : RadioButton4)->setChecked(true);
    }
}

void TSysConfigForm::OkBtnClick() {
    // Both margins are checked before anything is replaced, so a failed OK leaves no
    // half-made settings object behind.
    qint32 margins[2] = {};
    QLineEdit* const edits[2] = {MarginRightEdit, MarginBottomEdit};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        // The validator lets an empty field, "-" or "1-2" through, and toInt rejects them, as it
        // does a number beyond 32 bits; "-5" is accepted.
        margins[i] = edits[i]->text().toInt(&ok, 10);
        if (!ok) {
            QMessageBox box(QMessageBox::Critical, windowTitle(),
                            QStringLiteral("“%1”不是有效的整数。").arg(edits[i]->text()), QMessageBox::Ok,
                            this);
            Named(&box, "InvalidIntegerBox");
            box.exec();
            // The loop stops at the first bad margin, the right one before the bottom one, and the
            // dialog stays open with the cursor there.
            edits[i]->setFocus();
            return;
        }
    }
    auto config = std::make_unique<TSysConfig>();
    config->roomIp = RoomIpEdit->text();
    config->marginRight = margins[0];
    config->marginBottom = margins[1];
    config->allowHide = AllowHideCbox->isChecked();
    config->screenshotStat = (AllowScreenRbtn->isChecked() ? 1 : 0) + (AllowChangeRbtn->isChecked() ? 2 : 0);
    // Ownership passes on here, so config is empty afterwards. It comes before accept so that
    // whoever waits for the dialog's result finds the new settings in place.
    SetSysConfig(std::move(config));
    accept();
}
