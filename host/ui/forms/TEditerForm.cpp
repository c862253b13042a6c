#include "TEditerForm.h"

#include "FormRegistry.h"
#include "WinStatReport.h"

#include <QCloseEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <stdexcept>

TEditerForm::TEditerForm(QWidget* owner) : TRegistryForm(EditerForm, QStringLiteral("EditerForm"), owner) {
    setWindowTitle(QStringLiteral("编辑"));
    // The dialog base lays out its own frame; the memo fills the client area.
    ContentMemo = new QPlainTextEdit(ClientRect);
    ContentMemo->setObjectName(QStringLiteral("ContentMemo"));
    ContentMemo->setPlainText(QStringLiteral("测试文本"));
    auto* layout = new QVBoxLayout(ClientRect);
    layout->setContentsMargins(10, 10, 10, 0);
    layout->addWidget(ContentMemo);
    resize(640, 480);
}

TEditerForm::~TEditerForm() {
    // The base clears the slot before it posts, so the report sent here no longer lists us.
    if (EditerForm.data() == this) EditerForm = nullptr;
    PushTState();
}

void TEditerForm::SetText(const QString& text, bool editable) {
    Text = text;
    Saved = false;
    ContentMemo->setPlainText(Text);
    ContentMemo->setReadOnly(!editable);
}

void TEditerForm::LoadFile(const QString& fileName, bool editable) {
    Text.clear();
    Saved = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + fileName.toStdString());
    QByteArray bytes = file.readAll();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    Text = QString::fromUtf8(bytes);
    ContentMemo->setPlainText(Text);
    ContentMemo->setReadOnly(!editable);
}

void TEditerForm::showEvent(QShowEvent* event) {
    TRegistryForm::showEvent(event);
    PushTState();
}

void TEditerForm::closeEvent(QCloseEvent* event) {
    if (PushForm) {
        // Hidden, not freed: the push dialog takes the text and deletes the editor.
        PushForm->show();
        event->ignore();
        hide();
        return;
    }
    event->accept();
}
