/*
 * Keeps pages and headers in two parallel lists and derives what is on screen from them, from the
 * active page pointer and from a visibility flag stored on each header. Adding, activating, hiding
 * and resizing all end in Lay, which sets the whole picture afresh. A header click goes through
 * SetActiveTab just as a call from code does, so either can run Change.
 */
#include "TWaitTab.h"

#include "Named.h"

#include <QPushButton>

#include <algorithm>

namespace {

constexpr int HeaderWidth = 98;
constexpr int HeaderHeight = 32;

} // namespace

TWaitTab::TWaitTab(QWidget* parent) : QWidget(parent) {}

QWidget* TWaitTab::AddTab(const QString& name, const QString& text) {
    auto* header = Named(new QPushButton(text, this), name + QStringLiteral("Header"));
    header->setCheckable(true);
    header->setFocusPolicy(Qt::NoFocus);
    auto* page = Named(new QWidget(this), name);
    page->hide();
    FPages.push_back(page);
    FHeaders.push_back(header);
    QObject::connect(header, &QPushButton::clicked, this, [this, page] { SetActiveTab(page); });
    // The first tab is the active one, as the design says.
    if (!FActive) FActive = page;
    Lay();
    return page;
}

void TWaitTab::SetActiveTab(QWidget* page) {
    // Lay runs even for the unchanged tab: a click has already toggled the checkable header, and
    // Lay checks it again.
    if (page == FActive) {
        Lay();
        return;
    }
    FActive = page;
    Lay();
    if (Change) Change();
}

void TWaitTab::SetTabVisible(QWidget* page, bool visible) {
    // The wish is kept as a property because isVisible() is also false while a parent is hidden.
    if (QAbstractButton* header = Header(page)) header->setProperty("tabVisible", visible);
    Lay();
}

bool TWaitTab::TabVisible(QWidget* page) const {
    const QAbstractButton* header = Header(page);
    return header && header->property("tabVisible").toBool();
}

QAbstractButton* TWaitTab::Header(QWidget* page) const {
    for (std::size_t i = 0; i < FPages.size(); ++i)
        if (FPages[i] == page) return FHeaders[i];
    return nullptr;
}

void TWaitTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Lay();
}

void TWaitTab::Lay() {
    int x = 0;
    for (std::size_t i = 0; i < FPages.size(); ++i) {
        QAbstractButton* header = FHeaders[i];
        if (!header->property("tabVisible").isValid()) header->setProperty("tabVisible", true);
        const bool visible = header->property("tabVisible").toBool();
        header->setVisible(visible);
        header->setChecked(FPages[i] == FActive);
        if (visible) {
            header->setGeometry(x, 0, HeaderWidth, HeaderHeight);
            // Only shown headers advance x: with the second of three hidden, the third sits at 98,
            // not 196.
            x += HeaderWidth;
        }
        // A hidden active tab keeps its page: its settings stay what a push reads.
        FPages[i]->setGeometry(0, HeaderHeight, width(), std::max(0, height() - HeaderHeight));
        FPages[i]->setVisible(FPages[i] == FActive);
    }
}
