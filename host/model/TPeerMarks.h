// Peer marking of an open question's answers one by one: a rotation pairs every answer's
// student with the next answer but offset, so nobody marks his own answer and every answer has
// exactly one marker; the marks stay pending (-1) in both answers until the marker sends his.
#pragma once

#include <QtGlobal>

#include <vector>

class TAnswer;
class TStudent;

// Answer i's student marks answer (i + offset) mod n: offset 1 for two answers, else
// 1 + draw mod (n - 2). n < 2: 0 (nobody marks).
int PeerMarkOffset(int n, quint64 draw);

struct TPeerMarkPair {
    TStudent* marker;
    TStudent* target;
};
// Writes every pending mark of the rotation, both ways (the marker's given mark and the
// target's received mark, -1), and returns who marks whom in answer order. Nothing with fewer
// than two answers or a null one. Model lock held.
std::vector<TPeerMarkPair> WritePendingPeerMarks(const std::vector<TAnswer*>& answers, int offset);
