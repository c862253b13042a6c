// Pinyin initials: the telling rows of the table, the conversion rules and rare characters.
#include "Utils.h"

#include <gtest/gtest.h>

TEST(Pinyin, TableRows) {
    // One fixed reading per character, whatever the word.
    const std::pair<char16_t, char> rows[] = {
        {u'一', 'y'},
        {u'丁', 'd'},
        {u'中', 'z'},
        {u'乐', 'l'},
        {u'会', 'h'},
        {u'女', 'n'},
        {u'学', 'x'},
        {u'曾', 'c'},
        {u'朝', 'c'},
        {u'行', 'x'},
        {u'觉', 'j'},
        {u'调', 'd'},
        {u'都', 'd'},
        {u'重', 'z'},
        {u'长', 'z'},
        {u'龥', 'y'},
        // More common and rare characters.
        {u'語', 'y'},
        {u'数', 's'},
        {u'班', 'b'},
        {u'高', 'g'},
        {u'物', 'w'},
        {u'理', 'l'},
        {u'化', 'h'},
        {u'生', 's'},
        {u'英', 'y'},
        {u'历', 'l'},
        {u'地', 'd'},
        {u'政', 'z'},
        {u'鑫', 'x'},
        {u'犇', 'b'},
        {u'龘', 'd'},
        {u'嫑', 'b'},
        {u'奀', 'e'},
        {u'囧', 'j'},
        {u'丌', 'j'},
        {u'鼗', 't'},
        {u'爨', 'c'},
        {u'耄', 'm'},
        {u'饕', 't'},
        {u'罍', 'l'},
        // Characters without a reading in the Unihan data, chosen by hand.
        {u'兙', 's'},
        {u'兡', 'b'},
        {u'嗧', 'j'},
        {u'瓱', 'h'},
        {u'甅', 'l'},
    };
    for (const auto& [ch, want] : rows) {
        const QString in(QChar{ch});
        EXPECT_EQ(ToPinyinInitials(in), QString(QLatin1Char(want))) << "U+" << std::hex << int(ch);
    }
}

TEST(Pinyin, EveryEntryIsOneOfTheLetters) {
    for (char16_t c = 0x4E00; c <= 0x9FA5; ++c) {
        const QString out = ToPinyinInitials(QString(QChar{c}));
        ASSERT_EQ(out.size(), 1) << std::hex << int(c);
        const char16_t l = out.at(0).unicode();
        ASSERT_TRUE(l >= u'a' && l <= u'z' && l != u'i' && l != u'u' && l != u'v') << std::hex << int(c);
    }
}

TEST(Pinyin, Texts) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"语文", u"yw"},
        {u"数学", u"sx"},
        {u"音乐", u"yl"},
        {u"高一(2)班", u"gy2b"},
        {u"Class 3班", u"Class3b"},
        {u"A_b-9", u"A_b9"},
        {u"，。！？、", u""},
        {u"１２３", u""},             // full-width digits
        {u"\u3400\uF900\u9FA6", u""}, // extension A, compatibility, past the range
        {u"\U00020000x", u"x"},       // both halves of a surrogate pair dropped
        {u"Привет мир", u""},
        {u"", u""},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(ToPinyinInitials(QString::fromUtf16(in)), QString::fromUtf16(want))
            << QString::fromUtf16(in).toStdString();
    }
}

TEST(Pinyin, StopsAtTheFirstNul) {
    const QString in = QStringLiteral("语") + QChar(0) + QStringLiteral("文");
    EXPECT_EQ(ToPinyinInitials(in), QStringLiteral("y"));
}
