// Answers the modal boxes and dialogs that code under test opens with exec(), which blocks the
// test's thread: a timer looks for the active modal widget and hands it to the next expected
// answer. A modal widget that no answer expects is recorded and rejected, so a test fails
// instead of hanging.
#pragma once

#include "TestSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>

class TModalDriver {
public:
    using Answer = std::function<void(QWidget* modal)>;

    TModalDriver() {
        TestApp();
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    void Expect(Answer answer) { FAnswers.push_back(std::move(answer)); }

    // Every modal widget seen, by object name, in order.
    QStringList seen;
    // Texts of the message boxes seen, in order.
    QStringList texts;
    // Captions of the modal widgets seen, in order.
    QStringList captions;
    int unexpected = 0;

    // Common answers.
    static void Ok(QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        static_cast<QDialog*>(modal)->accept();
    }
    static void Close(QWidget* modal) { modal->close(); }
    static Answer Click(const char* buttonName) {
        return [buttonName](QWidget* modal) {
            modal->findChild<QAbstractButton*>(QLatin1String(buttonName))->click();
        };
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == FLast) return;
        FLast = modal;
        seen << modal->objectName();
        captions << modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) texts << box->text();
        if (FAnswers.empty()) {
            ++unexpected;
            QTimer::singleShot(0, modal, [modal] {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            });
            return;
        }
        // Answered from a fresh timer event: an answer that opens another modal box must not
        // block this poll, or the box would never be seen.
        QTimer::singleShot(0, modal, [modal, answer = std::move(FAnswers.front())] { answer(modal); });
        FAnswers.pop_front();
    }

    QTimer FTimer;
    QPointer<QWidget> FLast;
    std::deque<Answer> FAnswers;
};
