/*
 * Empties the three registries under one hold of the model lock, so no other holder finds them
 * half cleared.
 */
#include "TChapter.h"

#include "ModelLock.h"

std::map<qint32, std::unique_ptr<TObject>> ChapterRegistry;
std::map<qint64, qint64> ChapterIndexA;
std::map<qint64, qint64> ChapterIndexB;

TChapter::~TChapter() = default;

void TChapter::ClearAll() {
    TModelLock lock;
    ChapterRegistry.clear();
    ChapterIndexA.clear();
    ChapterIndexB.clear();
}
