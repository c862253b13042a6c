// Checks the compiled schemas against the numbers they must hold: a slip of one field or
// one enum value among the eight files shows up here.
#include "Communal.pb.h"
#include "Exception.pb.h"
#include "LessonBiz.pb.h"
#include "P2P.pb.h"
#include "ProtoLog.h"
#include "RoomBiz.pb.h"
#include "TLessonBiz.pb.h"
#include "Team.pb.h"
#include "mode/Learn.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MessageFactory;

namespace {

// Compares the linked protobuf descriptors with tables of expected numbers, so a schema edit that
// moves, adds or drops something fails by name. The shape table drives two tests: one counts what
// each file declares, the other creates an empty message of each type through the factory. The
// remaining tests pin declaration order, command and error numbers, and which enum numbers count
// as declared. File lookups go through FindFile, which registers the schemas before it searches
// the pool. An intended schema change has to be entered in these tables too.
struct FileShape {
    const char* name;
    const char* package;
    // Compared as a whole vector, so the order of the import statements counts as well as their
    // names.
    std::vector<std::string> imports;
    int messages;
    int fields;
    int enums;
    int values;
};

// The names are the paths under which the files are registered, so Learn keeps its folder prefix.
// A change to a row also changes the totals checked at the end of EachFileHasItsShape; the message
// counts, for instance, add up to 151 + 1 + 81 + 32 + 19 + 74 + 16 + 10 = 384.
const FileShape kFiles[] = {
    {"Communal.proto", "omx3", {}, 151, 597, 13, 860},
    {"Exception.proto", "omx3", {}, 1, 3, 1, 29},
    {"LessonBiz.proto", "omx3", {"Communal.proto"}, 81, 136, 1, 2},
    {"TLessonBiz.proto", "omx3", {"Communal.proto"}, 32, 159, 0, 0},
    {"Team.proto", "omx3", {"Communal.proto", "LessonBiz.proto", "RoomBiz.proto"}, 19, 25, 0, 0},
    {"RoomBiz.proto", "omx3", {"Communal.proto"}, 74, 194, 2, 6},
    {"mode/Learn.proto", "omx3", {"Communal.proto"}, 16, 76, 0, 0},
    {"P2P.proto", "p2p", {}, 10, 30, 2, 7},
};

// Gives null for a name the pool does not know. The pool owns the descriptor, so callers must not
// delete it.
const FileDescriptor* FindFile(const char* name) {
    omx::RegisterAllSchemas();
    return DescriptorPool::generated_pool()->FindFileByName(name);
}

} // namespace

TEST(Schema, EachFileHasItsShape) {
    int messages = 0, fields = 0, enums = 0, values = 0;
    for (const auto& shape : kFiles) {
        SCOPED_TRACE(shape.name);
        const FileDescriptor* file = FindFile(shape.name);
        // An ASSERT, because the lines after it dereference the pointer; the checks below use
        // EXPECT so that one run reports each mismatch.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), shape.package);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i)
            imports.push_back(file->dependency(i)->name());
        EXPECT_EQ(imports, shape.imports);

        int fileFields = 0;
        for (int i = 0; i < file->message_type_count(); ++i) {
            const Descriptor* m = file->message_type(i);
            fileFields += m->field_count();
            // With no nested messages or enums allowed, the top-level counts taken here are the
            // complete counts of the file.
            EXPECT_EQ(m->nested_type_count(), 0) << m->name();
            EXPECT_EQ(m->enum_type_count(), 0) << m->name();
            for (int f = 0; f < m->field_count(); ++f) {
                const FieldDescriptor* fd = m->field(f);
                // Without explicit defaults, an unset enum field reads as the first value declared
                // in its enum. That makes the order of enum values part of the behaviour, not just
                // of the layout.
                EXPECT_FALSE(fd->has_default_value()) << m->name() << "." << fd->name();
                // Repeated numbers must go out one tag per element; WireRulesTest checks the
                // resulting bytes.
                EXPECT_FALSE(fd->is_packed()) << m->name() << "." << fd->name();
                EXPECT_NE(fd->type(), FieldDescriptor::TYPE_BYTES) << m->name() << "." << fd->name();
                EXPECT_NE(fd->type(), FieldDescriptor::TYPE_DOUBLE) << m->name() << "." << fd->name();
            }
        }
        int fileValues = 0;
        for (int i = 0; i < file->enum_type_count(); ++i)
            fileValues += file->enum_type(i)->value_count();
        EXPECT_EQ(file->message_type_count(), shape.messages);
        EXPECT_EQ(fileFields, shape.fields);
        EXPECT_EQ(file->enum_type_count(), shape.enums);
        EXPECT_EQ(fileValues, shape.values);
        EXPECT_EQ(file->service_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        messages += file->message_type_count();
        fields += fileFields;
        enums += file->enum_type_count();
        values += fileValues;
    }
    // The sums are accumulated from the descriptors, not from the table, so they are a second
    // check on the rows above.
    EXPECT_EQ(messages, 384);
    EXPECT_EQ(fields, 1220);
    EXPECT_EQ(enums, 19);
    EXPECT_EQ(values, 904);
}

TEST(Schema, FactoryKnowsEveryMessageOfEveryFile) {
    for (const auto& shape : kFiles) {
        const FileDescriptor* file = FindFile(shape.name);
        ASSERT_NE(file, nullptr) << shape.name;
        for (int i = 0; i < file->message_type_count(); ++i) {
            const Descriptor* d = file->message_type(i);
            const google::protobuf::Message* proto = MessageFactory::generated_factory()->GetPrototype(d);
            ASSERT_NE(proto, nullptr) << d->full_name();
            // New() hands ownership to the caller, hence the unique_ptr; the prototype itself
            // stays with the factory.
            std::unique_ptr<google::protobuf::Message> fresh(proto->New());
            EXPECT_EQ(fresh->GetDescriptor(), d);
            // A fresh message has no field present, so it takes no bytes even where the schema has
            // required fields.
            EXPECT_EQ(fresh->ByteSizeLong(), 0u) << d->full_name();
        }
    }
}

TEST(Schema, DeclaredOrderIsKept) {
    // The first and last declared names of each file, and a few runs whose order differs
    // from the numeric one.
    const FileDescriptor* communal = FindFile("Communal.proto");
    ASSERT_NE(communal, nullptr);
    // Indexes follow the order of declaration in the file, so inserting a message or enum value
    // ahead of these shifts them even when no number changes.
    EXPECT_EQ(communal->message_type(0)->name(), "P2pTokenReq");
    EXPECT_EQ(communal->message_type(10)->name(), "FindLesson");
    EXPECT_EQ(communal->enum_type(0)->name(), "Cmd");
    const EnumDescriptor* actType = communal->FindEnumTypeByName("ActType");
    ASSERT_NE(actType, nullptr);
    EXPECT_EQ(actType->value(2)->name(), "AT_OUT_CLASS");
    EXPECT_EQ(actType->value(3)->name(), "AT_IN_CLASS");

    const EnumDescriptor* ex = FindFile("Exception.proto")->enum_type(0);
    // Collects the numbers as declared, without sorting. Entry 12 is 90013 because 90012 is not
    // declared: 90000 to 90013 would be fourteen numbers, and one is left out. The list then drops
    // to 80000, and further on 20001 sits between 10001 and 10002.
    std::vector<int> order;
    for (int i = 0; i < ex->value_count(); ++i)
        order.push_back(ex->value(i)->number());
    EXPECT_EQ(order.front(), 90000);
    EXPECT_EQ(order[12], 90013);
    EXPECT_EQ(order[13], 80000);
    EXPECT_EQ(order[15], 10001);
    EXPECT_EQ(order[16], 20001);
    EXPECT_EQ(order[17], 10002);
    EXPECT_EQ(order.back(), 10050);

    // Gaps in field numbers belong to the schema.
    EXPECT_EQ(omx3::MarkReq::descriptor()->field(0)->number(), 2);
    EXPECT_EQ(omx3::KeywordListRes::descriptor()->field(0)->number(), 2);
    EXPECT_EQ(omx3::UpdateHeadImgReq::descriptor()->field(0)->number(), 3);
    EXPECT_EQ(p2p::P2PLoginReq::descriptor()->FindFieldByNumber(2), nullptr);
    EXPECT_NE(p2p::P2PLoginReq::descriptor()->FindFieldByNumber(3), nullptr);
}

TEST(Schema, CmdHasEveryValueOnceWithNoneFirst) {
    const EnumDescriptor* cmd = omx3::Cmd_descriptor();
    ASSERT_EQ(cmd->value_count(), 784);
    EXPECT_EQ(cmd->value(0)->name(), "NONE");
    EXPECT_EQ(cmd->value(0)->number(), 0);
    // A set drops duplicates, so its size equals the value count only if no number is used twice.
    std::set<int> numbers;
    for (int i = 0; i < cmd->value_count(); ++i)
        numbers.insert(cmd->value(i)->number());
    EXPECT_EQ(numbers.size(), 784u) << "two values share a number";
}

TEST(Schema, CommandNumbersAndErrorCodes) {
    struct Case {
        // Held as plain int so that values of both enums, Cmd and ExceptionType, convert
        // implicitly and fit in one table.
        int value;
        int number;
    };
    // A sample of both enums, with the error codes starting at UNKNOW. Command numbers do not
    // share one length: PUSH_TEAM_CHAT is 7020011 while PUSH_TEAM_PUSH_CLOSE is 702019, so code
    // must not expect six digits.
    const Case cases[] = {
        {omx3::HEART_BEAT, 100000},
        {omx3::EXCEPTION, 101000},
        {omx3::LOGIN, 101002},
        {omx3::FIND_LESSON_RES, 302006},
        {omx3::FIND_LESSON_REQ, 302025},
        {omx3::PUSH_ACT, 301005},
        {omx3::PUSH_EVALUATE_PLAN, 301033},
        {omx3::GET_MAX, 302033},
        {omx3::LESSON_LOGIN_RES, 302028},
        {omx3::T_SCREEN_RESOLUTION, 302103},
        {omx3::GET_WIN_STAT, 303005},
        {omx3::PUSH_WIN_STAT, 303003},
        {omx3::PUSH_TEAM_CHAT, 7020011},
        {omx3::PUSH_TEAM_PUSH_CLOSE, 702019},
        {omx3::STU_GET_AUTH_WEB_TOKEN, 5010614},
        {omx3::COURSE_LESSON_EXCEL, 170009},
        {omx3::FIND_BUILD_BY_AREA, 12303010},
        {omx3::ADD_ARTICLE_FAVORITE, 202299},
        {omx3::M_TEACHING_PLAN_LIST, 1010001},
        {omx3::UNKNOW, 90000},
        {omx3::SYSTEM, 90001},
        {omx3::LOGIN_USER_TOO_MORE, 90013},
        {omx3::NET_TIMEOUT, 80001},
        {omx3::EXTERNAL_LOGIN_CONNECT, 20001},
        {omx3::ACT_NOT_EXIST, 10003},
        {omx3::CHAT_NOT_EXIST, 10050},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.number);
    EXPECT_FALSE(omx3::Cmd_IsValid(701002)) << "the TEAM_LOGIN answer travels under an undeclared number";
    EXPECT_FALSE(omx3::Cmd_IsValid(702011));
    // This is the gap in the error codes between those declared before it and 90013.
    EXPECT_FALSE(omx3::ExceptionType_IsValid(90012));
}

TEST(Schema, EnumValidityFollowsDeclaredValues) {
    for (int n : {0, 24000, 24007, 24010, 24013})
        EXPECT_TRUE(omx3::ContentType_IsValid(n)) << n;
    // 24008 and 24009 lie in a gap inside the declared range, so a check against the lowest and
    // highest number would wrongly accept them.
    for (int n : {24008, 24009, 1, 24014})
        EXPECT_FALSE(omx3::ContentType_IsValid(n)) << n;
    // These enums have no zero value, so an unset field of such a type cannot read as 0; it reads
    // as the first declared value.
    EXPECT_FALSE(omx3::ChatStatus_IsValid(0));
    EXPECT_FALSE(omx3::FindType_IsValid(0));
    EXPECT_TRUE(omx3::MimeType2_IsValid(7));
    EXPECT_FALSE(omx3::MimeType2_IsValid(8));
    EXPECT_FALSE(omx3::GroupStatus_IsValid(2));
}
