// The two roles the folder of a data resource follows from: what owns the resource (a content
// holding data, an answer, a student, a group chat message) and what holds that content or
// answer (an activity or an evaluation).
#pragma once

#include <QString>

class TResourceOwner {
public:
    // The folder of the owner's resource files; not created here. Empty when the owner's chain
    // ends in no activity or evaluation.
    virtual QString ResourceDir() const = 0;
    // Whether the host may give the owner a resource of its own making; a chat message holds
    // only what its device sent.
    virtual bool TakesHostResources() const { return true; }

protected:
    ~TResourceOwner() = default;
};

class TContentHolder {
public:
    // Where the files of the held content lie (materials, question stems, options).
    virtual QString ContentDir() const = 0;
    // Where the files of answers to the held content lie.
    virtual QString AnswerDir() const = 0;

protected:
    ~TContentHolder() = default;
};
