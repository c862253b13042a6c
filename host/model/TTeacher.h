// The teacher of the open course: the party that logs in from the teacher's handheld. It
// carries the three values the course workbook records about the teacher; the connection
// part is the base's.
#pragma once

#include "TUserBase.h"

#include <memory>

class TTeacher : public TUserBase {
public:
    // Any value is taken; an empty number gives a teacher without an account.
    TTeacher(const QString& number, const QString& password, const QString& name);
    ~TTeacher() override;

    TTeacher* AsTeacher() override { return this; }

    bool HasAccount() const;

    // The handheld's login: the number must equal the stored one and the password too, unless
    // none is stored. Compared code unit by code unit: case counts, nothing is trimmed.
    bool CheckLogin(const QString& number, const QString& password) const;

    // Set once by the constructor, so any thread may read them without the model lock.
    const QString number;
    const QString name;

private:
    // Never logged, shown or handed out: CheckLogin is its only reader.
    const QString FPassword;
};

// The teacher of the most recently created or opened course; null before the first one.
// Read and replaced with the model lock held.
extern TTeacher* CurrentTeacher;

// Makes teacher the CurrentTeacher. The one it replaces stays alive until the process ends:
// a connection, a push or a queued task may still hold it.
void ReplaceCurrentTeacher(std::unique_ptr<TTeacher> teacher);
