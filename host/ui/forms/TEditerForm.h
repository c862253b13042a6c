// The text editor ("编辑"). Until the push dialogs land, the least the content preview needs:
// a memo that shows a text or a UTF-8 file read-only or editable, the text and whether it was
// saved; it lives in the EditerForm slot, and while a push dialog exists closing only hides it
// and brings the push dialog back.
#pragma once

#include "TRegistryForm.h"

class QPlainTextEdit;

class TEditerForm : public TRegistryForm {
public:
    explicit TEditerForm(QWidget* owner = nullptr);
    ~TEditerForm() override;

    void SetText(const QString& text, bool editable);
    // The file read whole and decoded as UTF-8 up to its first zero byte. Raises
    // std::runtime_error when it cannot be read; Text is then empty.
    void LoadFile(const QString& fileName, bool editable);

    QString Text;
    bool Saved = false;
    QPlainTextEdit* ContentMemo;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
