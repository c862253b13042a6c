#include "TUserBase.h"

#include "ModelLock.h"

// The connection is the server's: it is neither closed nor touched here.
TUserBase::~TUserBase() = default;

bool TUserBase::IsOnline() const {
    TModelLock lock;
    return connection != nullptr;
}
