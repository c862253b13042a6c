/*
 * Checks how a thrown exception becomes the error reply for a device. Raise turns a throwing
 * function into an exception_ptr, and ExceptionReplyFor maps that pointer to a message that
 * carries the command number and a schema type. The table of error texts is checked against the
 * same schema.
 */
#include "TOmxException.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The ellipsis also captures values outside std::exception, such as a thrown int, and the returned
// pointer keeps the exception alive after the handler ends. A function that returns normally gives
// nullptr.
std::exception_ptr Raise(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST(OmxException, CarriesCodeAndText) {
    const TOmxException e(omx3::UNKNOW, QStringLiteral("未知的指令"));
    EXPECT_EQ(e.code, 90000);
    EXPECT_EQ(e.Message(), QStringLiteral("未知的指令"));
    EXPECT_STREQ(e.what(), "未知的指令");
}

TEST(OmxException, ErrorReplies) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        omx3::ExceptionType expected;
    };
    const Case cases[] = {
        {"host exception with a text",
         [] { throw TOmxException(omx3::ACT_NOT_EXIST, QStringLiteral("指定的ACT不存在")); },
         omx3::ACT_NOT_EXIST},
        {"host exception with an empty text", [] { throw TOmxException(omx3::ACT_NOT_EXIST, QString()); },
         omx3::ACT_NOT_EXIST},
        {"unknown command", [] { throw TOmxException(omx3::UNKNOW, QStringLiteral("未知的指令")); },
         omx3::UNKNOW},
        {"other standard exception", [] { throw std::runtime_error("disk full"); }, omx3::SYSTEM},
        {"not a standard exception", [] { throw 42; }, omx3::SYSTEM},
        // A code the schema does not know could not be sent; the device gets SYSTEM.
        {"code outside the schema", [] { throw TOmxException(12345, QString()); }, omx3::SYSTEM},
    };
    for (const Case& c : cases) {
        const omx3::STCException reply = ExceptionReplyFor(303001, Raise(c.raise));
        EXPECT_EQ(reply.cmd(), 303001) << c.what;
        EXPECT_EQ(reply.type(), c.expected) << c.what;
        EXPECT_EQ(reply.params_size(), 0) << c.what;
        // IsInitialized() is false while a required protobuf field is unset.
        EXPECT_TRUE(reply.IsInitialized()) << c.what;
    }
}

TEST(OmxException, TextTableUsesSchemaCodes) {
    std::set<std::u16string> texts;
    for (const TOmxErrorText& entry : OmxErrorTexts) {
        EXPECT_TRUE(omx3::ExceptionType_IsValid(entry.code)) << entry.code;
        // insert() reports false for a text already seen, so one text cannot stand for two codes.
        EXPECT_TRUE(texts.insert(entry.text).second) << "text listed twice for code " << entry.code;
    }
}
