// The teacher of a course, connected through the handheld. The course side adds the
// teacher's own fields; the connection part is the base's.
#pragma once

#include "TUserBase.h"

class TTeacher : public TUserBase {
public:
    TTeacher() = default;
};
