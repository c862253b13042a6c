/*
 * Checks a teacher's login and swaps the current teacher under the model lock, keeping each one it
 * is given in a static list so older pointers stay valid.
 */
#include "TTeacher.h"

#include "ModelLock.h"

#include <vector>

TTeacher* CurrentTeacher = nullptr;

namespace {

// Every teacher that has been current, in order; freed only at process exit.
std::vector<std::unique_ptr<TTeacher>>& KeptTeachers() {
    static std::vector<std::unique_ptr<TTeacher>> teachers;
    return teachers;
}

} // namespace

TTeacher::TTeacher(const QString& number_, const QString& password, const QString& name_)
    : number(number_), name(name_), FPassword(password) {}

TTeacher::~TTeacher() = default;

bool TTeacher::HasAccount() const {
    return !number.isEmpty();
}

bool TTeacher::CheckLogin(const QString& givenNumber, const QString& givenPassword) const {
    // Without this test an empty given number would match an empty stored one.
    if (number.isEmpty()) return false;
    if (givenNumber != number) return false;
    if (FPassword.isEmpty()) return true;
    return givenPassword == FPassword;
}

void ReplaceCurrentTeacher(std::unique_ptr<TTeacher> teacher) {
    TModelLock lock;
    // The raw pointer is taken before the move empties teacher. Null leaves no current teacher and
    // adds nothing to the list.
    CurrentTeacher = teacher.get();
    if (teacher) KeptTeachers().push_back(std::move(teacher));
}
