// The view's three actions that reach beyond it: the picture answer handed to the shell for
// annotation and the annotated page offered back as the reference answer, the shown answer
// made the reference answer, and the vote on the shown answers through the push dialog. The
// shell and the view share "tmp.jpg" of the program folder; each writes it under a temporary
// name and renames it, and the two window messages order the writers.
//
// Every question to the teacher is a nested event loop in which the lesson may end: after it a
// handler looks at its view and its activity again before it goes on.
#include "TAnswerDetailForm.h"

#include "FormRegistry.h"
#include "Named.h"
#include "Prompt.h"
#include "ShellMessages.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TReplyQuestionContent.h"
#include "Utils.h"
#include "forms/push/TPushForm.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace {

bool AskYes(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, parent->windowTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
    Named(&box, "AskBox");
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// Writes bytes through a temporary file renamed over path; the reason on failure.
bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    *error = file.errorString();
    return false;
}

// Ends the activity when it still runs; false when the lesson went meanwhile.
bool EndIfRunning(const TModelRef<TAct>& ref) {
    TAct* act = nullptr;
    {
        TModelLock lock;
        act = ref.Get();
        if (!act) return false;
        if (act->GetStatus() != 1) return true;
    }
    if (DmMain) DmMain->EndAct(act);
    return true;
}

} // namespace

bool TAnswerDetailForm::StillOpen(const QPointer<TAnswerDetailForm>& self) {
    // The lesson's end empties the slot at once and frees the view later.
    return self && AnswerDetailForm.data() == self.data();
}

QString TAnswerDetailForm::ExchangeFile() {
    return HostAppDir() + QStringLiteral("tmp.jpg");
}

// ---- annotation ---------------------------------------------------------------------------------

void TAnswerDetailForm::AnnounceBtnClick() {
    if (!FAnswers) return;
    QPointer<TAnswerDetailForm> self(this);
    bool running = false;
    {
        TModelLock lock;
        const TAct* act = FAct.Get();
        running = act && act->GetStatus() == 1;
    }
    if (running) {
        const bool yes = AskYes(this, QMessageBox::Information,
                                QStringLiteral("系统发现该问题还没有结束，是否结束答题并进行批注讲解？"));
        if (!StillOpen(self) || !yes || !EndIfRunning(FAct)) return;
    }
    QString path;
    {
        TModelLock lock;
        const TAnswer* answer =
            FIndex < int(FAnswers->size()) ? (*FAnswers)[std::size_t(FIndex)].Get() : nullptr;
        if (answer && answer->answerData && answer->answerData->IsLocalFile())
            path = answer->answerData->GetFilePath();
    }
    QFile source(path);
    if (path.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        ShowErrorBox(this, QStringLiteral("没有找到待批阅的答案！"));
        return;
    }
    // Byte for byte: the shell opens the very picture the student sent.
    QString error;
    if (!WriteWhole(ExchangeFile(), source.readAll(), &error)) {
        ShowErrorBox(this, error);
        return;
    }
    SendToShell(int(WM_SHELL_NOTIFY), SN_ANNOTATE, 0);
    if (!StillOpen(self)) return;
    // The view waits hidden, still the registered one, until the shell reports back.
    hide();
}

omx::platform::LResult TAnswerDetailForm::WndProc(unsigned message, omx::platform::WParam wParam,
                                                  omx::platform::LParam lParam) {
    if (message != WM_ANNOTATION_SAVED) return TBaseForm::WndProc(message, wParam, lParam);
    show();
    raise();
    activateWindow();
    // Asked from the event loop, once the view has been painted, not inside the delivery of
    // the shell's message.
    QTimer::singleShot(0, this, &TAnswerDetailForm::OfferAnnotation);
    return 0;
}

void TAnswerDetailForm::OfferAnnotation() {
    if (IsSideBySide() || !QFileInfo::exists(ExchangeFile())) return;
    {
        TModelLock lock;
        if (!FContent.Get()) return;
    }
    QPointer<TAnswerDetailForm> self(this);
    const bool yes =
        AskYes(this, QMessageBox::Information, QStringLiteral("是否将当前批注内容作为参考答案？"));
    if (!StillOpen(self) || !yes) return;
    PublishReference([](TReplyQuestionContent* question) {
        return TDataResource::CreateFromFile(question, ExchangeFile());
    });
}

// ---- reference answer ---------------------------------------------------------------------------

void TAnswerDetailForm::SetCorrectBtnClick() {
    if (!FAnswers) return;
    QPointer<TAnswerDetailForm> self(this);
    bool running = false;
    {
        TModelLock lock;
        const TAct* act = FAct.Get();
        running = act && act->GetStatus() == 1;
    }
    if (running) {
        const bool yes =
            AskYes(this, QMessageBox::Information,
                   QStringLiteral("系统发现该问题还没有结束，是否结束并设置当前答案为参考答案？"));
        if (!StillOpen(self) || !yes || !EndIfRunning(FAct)) return;
    } else {
        const bool yes = AskYes(this, QMessageBox::Information, QStringLiteral("确定将当前答案为参考答案？"));
        if (!StillOpen(self) || !yes) return;
    }
    const TModelRef<TAnswer> shown =
        FIndex < int(FAnswers->size()) ? (*FAnswers)[std::size_t(FIndex)] : TModelRef<TAnswer>();
    PublishReference([shown](TReplyQuestionContent* question) -> std::unique_ptr<TDataResource> {
        const TAnswer* answer = shown.Get();
        if (!answer || !answer->answerData) return nullptr;
        return TDataResource::CreateCopy(question, *answer->answerData);
    });
}

void TAnswerDetailForm::PublishReference(
    const std::function<std::unique_ptr<TDataResource>(TReplyQuestionContent*)>& make) {
    TAct* act = nullptr;
    TContent* content = nullptr;
    try {
        TModelLock lock;
        act = FAct.Get();
        content = FContent.Get();
        TReplyQuestionContent* question = content ? content->AsReply() : nullptr;
        if (!act || !question) return;
        std::unique_ptr<TDataResource> reference = make(question);
        if (!reference) return;
        // The replaced resource's file stays in the question's folder.
        question->correct = std::move(reference);
    } catch (const std::exception& e) {
        ShowErrorBox(this, QString::fromUtf8(e.what()));
        return;
    }
    if (DmMain) DmMain->PushActCorrect(act, content);
}

// ---- vote -----------------------------------------------------------------------------------------

QImage TAnswerDetailForm::VotePicture() {
    // The answer area without the title bar and the button bar; every page is a plain widget
    // here, so all shown answers are in it.
    const QRect area(5, 47, width() - 10, height() - 100);
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    render(&picture, QPoint(), QRegion(area), QWidget::DrawChildren);
    return picture;
}

void TAnswerDetailForm::VoteBtnClick() {
    QPointer<TAnswerDetailForm> self(this);
    const bool yes = AskYes(this, QMessageBox::Question,
                            QStringLiteral("系统将在投票前关闭当前问题，确定关闭当前问题并进行投票？"));
    if (!StillOpen(self) || !yes) return;
    // The lesson's current question, whichever activity the view shows.
    TModelRef<TAct> last;
    {
        TModelLock lock;
        last = TModelRef<TAct>(CurrentLesson ? CurrentLesson->GetLastAct() : nullptr);
    }
    bool running = false;
    {
        TModelLock lock;
        running = last.Get() && last.Get()->GetStatus() == 1;
    }
    if (running && EndIfRunning(last)) {
        TModelLock lock;
        if (TAct* act = last.Get()) act->voteClosed = true;
    }

    const QString path = ExchangeFile();
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        VotePicture().save(&buffer, "JPG");
    }
    QString error;
    if (jpeg.isEmpty() || !WriteWhole(path, jpeg, &error)) {
        ShowErrorBox(this, error.isEmpty() ? QStringLiteral("cannot encode the picture") : error);
        return;
    }
    // One push dialog at a time: the vote's replaces one left open.
    if (QWidget* open = PushForm.data()) {
        PushForm = nullptr;
        open->close();
    }
    new TPushForm(qApp, path, std::max(int(FItems.size()), 2));
    // The push dialog comes up when the main window handles the closes of wall and view.
    if (QWidget* wall = AnswerForm.data()) {
        AnswerForm = nullptr;
        wall->close();
    }
    close();
}

// ---- opening ---------------------------------------------------------------------------------------

TAnswerDetailForm* OpenAnswerDetailForm(TModelRef<TAct> act, TModelRef<TContent> content,
                                        std::vector<TModelRef<TAnswer>> answers, int index) {
    auto* form =
        CreateInSlot<TAnswerDetailForm>(AnswerDetailForm, nullptr, act, content, std::move(answers), index);
    form->show();
    return form;
}

TAnswerDetailForm* OpenAnswerDetailForm(qint32 replyType, const std::vector<TModelRef<TAnswer>>& answers) {
    auto* form = CreateInSlot<TAnswerDetailForm>(AnswerDetailForm, nullptr, replyType, answers);
    form->show();
    return form;
}
