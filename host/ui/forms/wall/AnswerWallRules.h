// The answer wall's arithmetic, apart from its widgets: the order of its tiles, where they go
// in either view and the counter's text. Each works on values the
// wall copied out of the model in one hold of the lock, so it can be checked case by case.
#pragma once

#include "StretchLayout.h"
#include "Typedef.h"

#include <QCollator>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// What the sort reads of one tile.
struct TWallTileKey {
    bool GroupTile = false;
    qint32 GroupNum = 0;
    QString Number; // the student's number; empty on a group tile
    quint64 Id = 0; // the student's numeric id, the key when the number is empty
    bool Online = false;
    bool Answered = false;
    TDateTime AnswerTime = 0;
    qint32 Score = 0;
};

// The text a tile is ordered by: a group number padded with a blank to two places (so " 7"
// comes before "12"), a student's number, or the student's id when the number is empty.
QString WallSortText(const TWallTileKey& key);

// The four orders of OrderCbox.
enum TWallOrder { woNumber = 0, woSignIn = 1, woAnswerTime = 2, woCorrectFirst = 3 };

// Negative when a comes first, 0 when equal. order: OrderCbox's index; running: the act runs;
// individual: the act is answered one by one (the online test of woSignIn applies).
int CompareWallTiles(const TWallTileKey& a, const TWallTileKey& b, int order, bool running, bool individual,
                     const QCollator& collator);

// count tiles of design size tile in the visible area: a grid of touching tiles as wide as the
// area holds (tile view), or every tile stretched so that all fill the area (at most 15 rows
// tried; its proportions are not kept).
TWallLayout AnswerWallLayout(QSizeF area, QSizeF tile, int count, bool tileView);

// The counter's figures, as one rebuild read them.
struct TWallCount {
    enum TKind { Other, Choice, Open, Paper };
    bool GroupTiles = false;
    TKind Kind = Other;
    int Submitted = 0;  // answers that count as submitted; paper: complete students
    int Incomplete = 0; // paper: students with some but not all items answered
    int SignedIn = 0;
    int Roster = 0;
    int Groups = 0;
};
// The counter's text; nothing when the label keeps the one it has.
std::optional<QString> WallCounterText(const TWallCount& count);

// A number right-aligned in width places, padded with blanks, never zeros ("%3d").
QString Padded(int value, int width);
