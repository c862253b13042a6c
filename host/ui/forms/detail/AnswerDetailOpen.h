// How the answer wall reaches the answer detail view: the one place that names the view's
// constructors, so the wall does not depend on how the view is built. Defined beside the view
// (TAnswerDetailFormOpen.cpp).
#pragma once

#include <QtGlobal>

#include <vector>

class QWidget;
class TAct;
class TAnswer;
class TReplyQuestionContent;

// Creates the view over the answers of act's open question, at answers[start], stores it in
// AnswerDetailForm and returns it, not shown yet (the wall hides itself first). Throws what the
// view's construction throws (a reply type it cannot show): the caller keeps its own window
// then. UI thread.
QWidget* CreateAnswerDetail(TAct* act, TReplyQuestionContent* question, std::vector<TAnswer*> answers,
                            int start);
// The same over the selected answers side by side, for that reply type.
QWidget* CreateAnswerDetail(qint32 replyType, std::vector<TAnswer*> answers);
