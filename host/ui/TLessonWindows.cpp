#include "TLessonWindows.h"

#include "FormRegistry.h"
#include "Global.h"
#include "Named.h"
#include "TRoomMainForm.h"
#include "TSysConfigForm.h"
#include "forms/marking/TGroupScoreForm.h"
#include "forms/wall/TCorrectForm.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <initializer_list>
#include <memory>

namespace {

// The notice of a broken settings file while it is up.
QPointer<QMessageBox> SettingsNotice;

// Each leaves its slot at once, so no message handled meanwhile reaches it.
void CloseForms(std::initializer_list<QPointer<QWidget>*> forms, bool closeFirst) {
    for (QPointer<QWidget>* slot : forms) {
        QWidget* form = slot->data();
        if (!form) continue;
        if (closeFirst) form->close();
        *slot = nullptr;
        form->hide();
        form->deleteLater();
    }
}

} // namespace

bool TLessonWindows::RunSettingsDialog() {
    // Closed before the dialog (over the notice of a broken file): as if "取消" was pressed.
    if (RoomMainForm && RoomMainForm->Closed()) return false;
    auto form = std::make_unique<TSysConfigForm>();
    SysConfigForm = form.get();
    // Centred on the main window, which exists but is not shown yet.
    const QRect area = RoomMainForm
                           ? RoomMainForm->geometry()
                           : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                               : QRect(0, 0, 1024, 768));
    form->move(area.center() - form->rect().center());
    const int result = form->exec();
    SysConfigForm = nullptr;
    return result == QDialog::Accepted;
}

void TLessonWindows::ShowSettingsNotLoaded(const QString& reason) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf16(AppTitle),
                    QStringLiteral("系统配置文件无法读取：\n%1\n\n请重新设置。").arg(reason),
                    QMessageBox::Ok);
    Named(&box, "SysBinBrokenBox");
    SettingsNotice = &box;
    box.exec();
}

void TLessonWindows::EndStartDialogs() {
    if (SettingsNotice) SettingsNotice->done(QMessageBox::Ok);
    if (SysConfigForm) SysConfigForm->reject();
}

// The marking dialogs end the normal way while the devices are still connected: they hear that
// the marking is over, and the picked students' results reach the course before it is saved.
void TLessonWindows::CloseMarkingForms() {
    CloseForms({&MarkForm, &TeacherMarkForm, &GroupScoreForm}, true);
}

// The requests and the questions list what the applications map and the lesson hold.
void TLessonWindows::CloseRequestForms() {
    CloseForms({&ApplyForm, &AskForm}, false);
}

// The group-screen dialog belongs to no lesson. An open correct-answer dialog closes past its
// close query; whoever runs it finds its activity gone.
void TLessonWindows::CloseLessonForms() {
    if (auto* form = qobject_cast<TCorrectForm*>(CorrectForm.data())) form->CloseForLessonEnd();
    for (QPointer<QWidget>* slot : FormRegistry) {
        if (slot == &TeamForm) continue;
        QWidget* form = slot->data();
        if (!form) continue;
        *slot = nullptr;
        form->hide();
        form->deleteLater();
    }
}

void TLessonWindows::ShowSaveFailure(const QString& file) {
    auto* box =
        Named(new QMessageBox(
                  QMessageBox::Warning, QStringLiteral("下课"),
                  QStringLiteral("课程记录未能保存到：\n%1\n\n请检查磁盘空间和文件夹的写入权限。").arg(file),
                  QMessageBox::Ok),
              "SaveFailedBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the lesson's end must not wait inside a nested loop for the teacher.
    box->show();
}
