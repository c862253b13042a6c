// The chapter type and its three process-wide registries, emptied at every lesson end.
// Nothing fills them yet; the clearing contract is what the lesson end relies on.
#pragma once

#include "Typedef.h"

#include <map>
#include <memory>

class TChapter : public TObject {
public:
    TChapter() = default;
    ~TChapter() override;

    // Empties the three registries (freeing what ChapterRegistry owns); they stay usable.
    static void ClearAll();

    QString name;
    QString text;
    std::map<qint32, std::unique_ptr<TObject>> items;
    std::map<qint64, qint64> index;
};

extern std::map<qint32, std::unique_ptr<TObject>> ChapterRegistry;
extern std::map<qint64, qint64> ChapterIndexA;
extern std::map<qint64, qint64> ChapterIndexB;
