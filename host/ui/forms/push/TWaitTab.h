// The push dialog's tab control: a row of tab headers over one page per tab. Unlike a plain
// tab widget it keeps its active tab when that tab is hidden (the activity view hides every
// header but its own, a chosen document hides the question tabs under the active one), may
// have no active tab at all, and tells Change only when the active tab really changes.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;

class TWaitTab : public QWidget {
public:
    explicit TWaitTab(QWidget* parent = nullptr);

    // A new tab: its page (a child of the control) with the header's text, 98 x 32.
    QWidget* AddTab(const QString& name, const QString& text);

    // The active tab's page, or null.
    QWidget* ActiveTab() const { return FActive; }
    // Makes page the active tab (null: none); Change runs when it differs from the old one.
    void SetActiveTab(QWidget* page);

    void SetTabVisible(QWidget* page, bool visible);
    bool TabVisible(QWidget* page) const;
    QAbstractButton* Header(QWidget* page) const;
    const std::vector<QWidget*>& Pages() const { return FPages; }

    std::function<void()> Change;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Lay();

    std::vector<QWidget*> FPages;
    std::vector<QAbstractButton*> FHeaders;
    QWidget* FActive = nullptr;
};
