// The two badges the tiles place on themselves: a white disc with a short group number, and
// a small rounded square with an option letter that turns into a blue letter on white once
// the option is chosen. Both are made in code: construct with the tile as owner, set the
// parent, set the bounds, then the text (the font size follows the height only then).
#pragma once

#include "TControl.h"

class TGroupMark : public TShape {
public:
    explicit TGroupMark(QWidget* owner);

    // Font size: three quarters of the height for up to two characters, half of it beyond.
    void SetText(const QString& text);
    TTextLabel* Label() const { return FLabel; }

private:
    void ApplyFontSize();
    TTextLabel* FLabel; // owned through the parent
};

class TOptionMark : public TShape {
public:
    explicit TOptionMark(QWidget* owner);

    void SetText(const QString& text);
    void SetChosen(bool chosen);
    bool Chosen() const { return FChosen; }
    TTextLabel* Label() const { return FLabel; }

private:
    void Restyle();
    bool FChosen = false;
    TTextLabel* FLabel;
};
