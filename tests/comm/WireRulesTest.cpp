// How the host meets peers' bytes: defaults of unset fields, unknown enum numbers kept
// and written back, unpacked repeated numbers, the checking parse and the library's logs.
#include "Communal.pb.h"
#include "Exception.pb.h"
#include "P2P.pb.h"
#include "ProtoLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds wire bytes by hand with two small writers, so that what the library parses or produces is
// compared with bytes it did not make itself. PutField writes a tag through PutVarint and then the
// value, and the tests feed the result to either the checking parse or a partial one. The
// difference between the two matters throughout: the checking parse refuses a message that lacks a
// required field, while the partial one accepts it.
void PutVarint(std::string& out, uint64_t v) {
    // Seven bits go out at a time, lowest first, with the top bit set while more follow. 300 is
    // 0x12C: its low bits 0x2C become 0xAC, the remaining 2 ends the loop, and the bytes are AC
    // 02.
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void PutField(std::string& out, int number, uint64_t value) {
    // The low three bits of a tag hold the wire type, and leaving them 0 means varint. Field 3
    // with value 9 becomes 18 09.
    PutVarint(out, static_cast<uint64_t>(number) << 3);
    PutVarint(out, value);
}

} // namespace

TEST(WireRules, UnsetEnumsReadTheirFirstDeclaredValue) {
    // Nothing is set on any of these messages; the getters fall back to the first declared value,
    // which for the exception type is 90000 and not 0.
    omx3::STCException error;
    EXPECT_EQ(error.type(), omx3::UNKNOW);
    EXPECT_EQ(error.type(), 90000);
    omx3::ChatPb chat;
    EXPECT_EQ(chat.status(), omx3::CS_NORMAL);
    p2p::ChatRes p2pChat;
    EXPECT_EQ(p2pChat.status(), p2p::CS_NORMAL);
    omx3::ActPb act;
    EXPECT_EQ(act.acttype(), omx3::AT_0);
    omx3::WHCourseListReq courses;
    EXPECT_EQ(courses.type(), omx3::HOT_WEEK);
}

TEST(WireRules, UnknownEnumNumberIsKeptAndWrittenBack) {
    std::string bytes;
    PutField(bytes, 1, 7);     // id
    PutField(bytes, 2, 25000); // storageType LOCAL_FILE
    PutField(bytes, 3, 9);     // mimeType: not declared

    omx3::DataResourcePb res;
    // mimeType is required, so the checking parse refuses the message...
    EXPECT_FALSE(omx::ParseChecked(res, bytes));
    // ...while a partial parse keeps the number among the unknown fields.
    res.Clear();
    ASSERT_TRUE(res.ParsePartialFromString(bytes));
    EXPECT_FALSE(res.has_mimetype());
    EXPECT_EQ(res.mimetype(), omx3::MT_0);
    EXPECT_EQ(res.storagetype(), omx3::LOCAL_FILE);
    // The bytes match exactly because the unknown field also has the highest number. Unknown
    // fields are written after the known ones, so an undeclared value in field 1 would come back
    // in a different place.
    EXPECT_EQ(omx::SerializePartial(res), bytes);

    std::string content;
    PutField(content, 1, 1);
    PutField(content, 3, 24008);
    omx3::ContentPb c;
    // Here the checking parse succeeds although 24008 is not declared: the number counts as an
    // unknown field, and no required field of the message is missing.
    ASSERT_TRUE(omx::ParseChecked(c, content));
    EXPECT_FALSE(c.has_contenttype());
    EXPECT_EQ(c.contenttype(), omx3::CT_0);
    EXPECT_EQ(c.SerializeAsString(), content);

    std::string chatBytes;
    PutField(chatBytes, 4, 0); // status 0 is not a ChatStatus
    omx3::ChatPb chat;
    ASSERT_TRUE(chat.ParsePartialFromString(chatBytes));
    EXPECT_FALSE(chat.has_status());
    EXPECT_EQ(chat.status(), omx3::CS_NORMAL);
}

TEST(WireRules, UnsetSubMessageReadsItsDefaultInstance) {
    omx3::ActPb act;
    EXPECT_FALSE(act.has_content());
    // The addresses are compared because the getter returns a reference to the shared default
    // instance and allocates nothing. Chained reads through unset messages therefore work without
    // null checks.
    EXPECT_EQ(&act.content(), &omx3::ContentPb::default_instance());
    EXPECT_EQ(act.content().id(), 0);
    EXPECT_EQ(act.content().optioncontent().optionnum(), 0);
    EXPECT_FALSE(act.has_content()) << "reading must not set it";
}

TEST(WireRules, RepeatedNumbersTravelUnpacked) {
    omx3::GroupWorkPb work;
    for (int n : {3, 4, 300})
        work.add_questionnums(n);
    std::string expected;
    PutField(expected, 2, 3);
    PutField(expected, 2, 4);
    PutField(expected, 2, 300);
    EXPECT_EQ(work.SerializeAsString(), expected);

    // A packed block from a later-syntax peer is still understood.
    std::string packed;
    // Wire type 2 marks a length-delimited block. The whole message is 12 02 05 06: the tag, a
    // length of two bytes, then the values 5 and 6.
    PutVarint(packed, (2 << 3) | 2);
    std::string payload;
    PutVarint(payload, 5);
    PutVarint(payload, 6);
    PutVarint(packed, payload.size());
    packed += payload;
    omx3::GroupWorkPb parsed;
    ASSERT_TRUE(omx::ParseChecked(parsed, packed));
    ASSERT_EQ(parsed.questionnums_size(), 2);
    EXPECT_EQ(parsed.questionnums(1), 6);
}

TEST(WireRules, RecordsNestAndCopyWhole) {
    omx3::ContentPb paper;
    paper.set_id(1);
    paper.set_contenttype(omx3::PAPER);
    auto* item = paper.add_paperitems();
    item->set_seqnum(1);
    // mutable_content() creates the sub-message on first use and keeps ownership of it, so the raw
    // pointers here need no delete but are valid only while paper lives.
    item->mutable_content()->set_id(2);
    auto* inner = item->mutable_content()->add_paperitems();
    inner->set_seqnum(1);
    inner->mutable_content()->set_id(3);
    omx3::ContentPb back;
    ASSERT_TRUE(omx::ParseChecked(back, paper.SerializeAsString()));
    EXPECT_EQ(back.paperitems(0).content().paperitems(0).content().id(), 3);

    omx3::RGroupPb group;
    group.set_groupid(9);
    for (int i = 0; i < 3; ++i) {
        auto* m = group.add_members();
        m->set_num(i);
        m->add_studentids(100 + i);
    }
    omx3::RGroupPb copy;
    copy.CopyFrom(group);
    ASSERT_EQ(copy.members_size(), 3);
    EXPECT_EQ(copy.members(2).studentids(0), 102);

    omx3::FindLesson find;
    find.set_coursename("语文");
    find.set_teachername("王老师");
    find.set_port(1234);
    std::vector<int> present;
    const auto* d = find.GetDescriptor();
    // Walks the fields in declaration order and keeps the numbers of those that are present, so
    // the result shows that exactly fields 1, 3 and 5 were set.
    for (int i = 0; i < d->field_count(); ++i)
        if (find.GetReflection()->HasField(find, d->field(i))) present.push_back(d->field(i)->number());
    EXPECT_EQ(present, (std::vector<int>{1, 3, 5}));
}

TEST(WireRules, CheckingParseRefusesAndTheLibraryStaysQuiet) {
    std::vector<std::string> seen;
    // The handler holds a reference to the local vector, so it has to be replaced before this test
    // returns; the call without an argument further down does that.
    omx::InstallProtoLogHandler([&](int, const std::string& m) { seen.push_back(m); });

    omx3::STCException error;
    error.set_cmd(302033); // type left out: a peer sent an incomplete reply
    const std::string incomplete = omx::SerializePartial(error);
    EXPECT_FALSE(incomplete.empty());

    testing::internal::CaptureStderr();
    omx3::STCException parsed;
    EXPECT_FALSE(omx::ParseChecked(parsed, incomplete));
    EXPECT_EQ(parsed.type(), omx3::UNKNOW);
    // Eleven bytes that all have the continuation bit set: a varint may take at most ten, so even
    // the first tag cannot be read. The length passed below leaves out the literal's closing zero
    // byte.
    const char garbage[] = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
    omx3::ActPb act;
    EXPECT_FALSE(omx::ParseChecked(act, garbage, sizeof garbage - 1));
    // Both failures must leave stderr empty, which shows that the library's messages went to the
    // handler instead of its default output.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(seen.empty()) << "the missing field is reported to our sink";

    omx::InstallProtoLogHandler();
    omx3::STCException full;
    full.set_cmd(302033);
    full.set_type(omx3::ACT_NOT_EXIST);
    omx3::STCException round;
    ASSERT_TRUE(omx::ParseChecked(round, omx::SerializePartial(full)));
    EXPECT_EQ(round.type(), 10003);
    EXPECT_EQ(round.cmd(), 302033);
    EXPECT_EQ(round.params_size(), 0);
}
