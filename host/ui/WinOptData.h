// What the handheld's window operations hand to a dialog and read back from it, without the
// window table: a dialog that takes part names these and nothing else of the table.
#pragma once

#include <QtGlobal>

#include <memory>

namespace google::protobuf {
class Message;
}

// What a deferred dialog operation carries from the request: fun and opt, and an owned copy of
// the sub-message it needs (groupOpt for window 3, screenOpt for 6, actOpt for 11, the whole
// StartOptReq for 9; none for 12). A sub-message the request lacks is copied as its type's
// default instance.
struct TWinOptData {
    qint32 fun = 0;
    qint32 opt = 0;
    std::unique_ptr<google::protobuf::Message> copy;
};

// The choice question behind a -6 of windows 11 and 12: its multiple-choice flag and its
// number of options.
struct TChoiceFacts {
    qint32 isMult = 0;
    qint32 optionCnt = 0;
};
