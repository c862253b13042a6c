// The arithmetic of the option statistics chart, kept free of widgets and of the model so it
// can be checked case by case: the count of the students' choices and the cell size of the
// option tiles.
#pragma once

#include <QSize>
#include <QString>

#include <vector>

struct TOptionCounts {
    std::vector<int> options; // students who chose each option, option A first
    int wrong = 0;            // answers whose letters differ from the correct ones
    int right = 0;            // answers whose letters equal the correct ones

    friend bool operator==(const TOptionCounts&, const TOptionCounts&) = default;
};

// Adds one student's choice flags ("0101": B and D) to counts, which holds optionNum
// counters. "0" and flags of 32 characters or more are malformed and count nowhere;
// characters other than '1' are options not chosen; a choice of no option counts neither
// right nor wrong.
void CountChoice(TOptionCounts& counts, const QString& choice, const QString& corrects);

// The cell of the option tiles for the widest tile W and the tallest H (design units): scaled
// down into 320 x 128 and an area of 10000 when larger, never below 64 x 44.
QSize OptionCellSize(double widest, double tallest);

// "错误[33%]" / "正确[66%]": the pie's labels for its counts; total must be above 0.
QString WrongSliceLabel(int wrong, int total);
QString RightSliceLabel(int right, int total);
