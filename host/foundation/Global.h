// Constant name tables shared by every host unit. They are plain constants, complete
// before main() runs and never written, so any thread may read them without a lock.
#pragma once

#include "DateText.h"
#include "SharedNames.h"

#include <QString>

#include <array>

// Kind of an activity's content, indexed by content type - 24000.
inline constexpr std::array<const char16_t*, 4> ContentKindNames = {u"资料", u"选择题", u"主观题", u"试卷"};

// Reply kind of an open question, indexed by reply type - 1.
inline constexpr std::array<const char16_t*, 3> ReplyKindNames = {u"文本", u"图片", u"图文"};

// Sign-in states of a student, numbered 0..4.
enum TSignState { SS_IDLE = 0, SS_SIGNIN, SS_AGENT_SIGNIN, SS_PERSONAL_LEAVE, SS_SICK_LEAVE };
inline constexpr std::array<const char*, 5> SignStateCodes = {"SS_IDLE", "SS_SIGNIN", "SS_AGENT_SIGNIN",
                                                              "SS_PERSONAL_LEAVE", "SS_SICK_LEAVE"};
inline constexpr std::array<const char16_t*, 5> SignStateNames = {u"空闲", u"正常", u"代签到", u"事假",
                                                                  u"病假"};

// Lookups by the model's numbers. Indexes can come from a workbook or a device, so a
// number outside a table answers "" instead of reading past it.
QString ContentKindName(int contentType);
QString ReplyKindName(int replyType);
QString SignStateName(int state);

// The number the session gives the registered message WM_PALLWORK_OMX. Set once at the top of
// start-up, before any other thread exists; the main window swallows every message with it.
inline quint32 RegisteredMessageId = 0;

// Application title shown by the system.
inline constexpr const char16_t* AppTitle = u"Tolvane课堂";
