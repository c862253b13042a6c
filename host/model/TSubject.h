// The course, as far as the lesson needs it: the folder of the course workbook.
#pragma once

#include "Typedef.h"

class TSubject : public TObject {
public:
    // The folder part of the course workbook's path, ending with a separator.
    QString folder;
};
