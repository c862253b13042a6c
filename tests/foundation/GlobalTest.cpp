/*
 * Pins the display names that three lookups give for model numbers, the table of state codes
 * beside them, and the host's text forms for dates and times. The lookup cases take numbers from
 * inside and outside each table, where a miss must give an empty string. The date tests run both
 * ways, so text in the written form must also read back.
 */
#include "Global.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <climits>

TEST(NameTables, LookupsByModelNumbers) {
    struct Case {
        QString (*lookup)(int);
        int number;
        const char16_t* text;
    };
    const Case cases[] = {
        {ContentKindName, 24000, u"资料"},
        {ContentKindName, 24001, u"选择题"},
        {ContentKindName, 24002, u"主观题"},
        {ContentKindName, 24003, u"试卷"},
        {ReplyKindName, 1, u"文本"},
        {ReplyKindName, 3, u"图文"},
        {SignStateName, 0, u"空闲"},
        {SignStateName, 2, u"代签到"},
        {SignStateName, 3, u"事假"},
        {SignStateName, 4, u"病假"},
        // Numbers that a workbook or a device could carry but no table holds.
        {ContentKindName, 24004, u""},
        {ContentKindName, 0, u""},
        {ContentKindName, INT_MIN, u""},
        {ReplyKindName, 0, u""},
        {ReplyKindName, 4, u""},
        {SignStateName, -1, u""},
        {SignStateName, 5, u""},
        {SignStateName, INT_MAX, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lookup(c.number), QString::fromUtf16(c.text)) << "number " << c.number;
}

TEST(NameTables, StateCodesMatchTheirNumbers) {
    // The enumerators index the array directly, so a code missing before SS_SICK_LEAVE would shift
    // that entry and fail here.
    EXPECT_STREQ(SignStateCodes[SS_IDLE], "SS_IDLE");
    EXPECT_STREQ(SignStateCodes[SS_SICK_LEAVE], "SS_SICK_LEAVE");
    EXPECT_EQ(SignStateCodes.size(), SignStateNames.size());
}

TEST(DateFormats, WriteAndReadTheHostsOneForm) {
    const QDateTime moment(QDate(2022, 3, 8), QTime(14, 5, 9));
    EXPECT_EQ(DateTimeToStr(moment), QStringLiteral("2022-03-08 14:05:09"));
    EXPECT_EQ(DateToStr(moment.date()), QStringLiteral("2022-03-08"));
    EXPECT_EQ(TimeToStr(QTime(0, 0, 1)), QStringLiteral("00:00:01"));
    EXPECT_EQ(TimeToStr(QTime(23, 59, 59)), QStringLiteral("23:59:59"));

    EXPECT_EQ(StrToDateTime(QStringLiteral("2022-03-08 14:05:09")), moment);
    // A date without a time is accepted and read as midnight.
    EXPECT_EQ(StrToDateTime(QStringLiteral("2022-03-08")), QDateTime(QDate(2022, 3, 8), QTime(0, 0)));
    // Other separators, orders or clock styles, and an impossible month such as 13, give an
    // invalid QDateTime rather than a guess.
    for (const char* bad : {"", "2022/03/08", "08-03-2022", "2022-03-08 2:05 PM", "2022-13-01"})
        EXPECT_FALSE(StrToDateTime(QLatin1String(bad)).isValid()) << bad;
}
