// The board's settings file: defaults, the attributes' exact texts, values outside their
// tables, and files that must stop the shell's start.
#include "TSysConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each row of the table is written to a file in a fresh temporary folder, a TSysConfig is built
// from its path, and Read copies the public fields into a TSettings, so that one comparison covers
// all the settings. The second test feeds malformed files to the same constructor and expects
// std::runtime_error. Values that parse but make no sense fall back to defaults, while text that
// is no XML or no integer throws.
struct TSettings {
    bool autoEnter;
    int maxWidth, maxHeight, bkg, penColor, penWidth, penModel, gridType, gridSize;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TSettings; without it a failed comparison would show raw bytes.
void PrintTo(const TSettings& s, std::ostream* os) {
    *os << "{autoEnter " << s.autoEnter << ", max " << s.maxWidth << "x" << s.maxHeight << ", bkg " << s.bkg
        << ", pen " << s.penColor << "/" << s.penWidth << "/" << s.penModel << ", grid " << s.gridType << "/"
        << s.gridSize << "}";
}

bool operator==(const TSettings& a, const TSettings& b) {
    return a.autoEnter == b.autoEnter && a.maxWidth == b.maxWidth && a.maxHeight == b.maxHeight &&
           a.bkg == b.bkg && a.penColor == b.penColor && a.penWidth == b.penWidth &&
           a.penModel == b.penModel && a.gridType == b.gridType && a.gridSize == b.gridSize;
}

// The values are matched by position, so their order must follow the declaration of TSettings; two
// swapped ints would compile without a word.
TSettings Read(const TSysConfig& c) {
    return {c.autoEnter, c.maxWidth, c.maxHeight, c.bkg,     c.penColor,
            c.penWidth,  c.penModel, c.gridType,  c.gridSize};
}

struct TCase {
    const char* name;
    std::optional<const char*> file; // no file at all when empty
    TSettings expected;
};

// The expected values stand in the order of TSettings. penModel has two fall-backs: 1 without a
// file or for a value outside its table, 0 when the root merely lacks the attribute.
const TCase kCases[] = {
    {"no file", std::nullopt, {false, 5760, 3240, 0, 0, 0, 1, 0, 0}},
    // A file without attributes: the missing values, so the soft pen.
    {"empty root", "<Tolvane/>", {false, 5760, 3240, 0, 0, 0, 0, 0, 0}},
    {"autoEnter True", R"(<c autoEnter="True"/>)", {false, 5760, 3240, 0, 0, 0, 0, 0, 0}},
    {"autoEnter 1", R"(<c autoEnter="1"/>)", {false, 5760, 3240, 0, 0, 0, 0, 0, 0}},
    {"autoEnter true", R"(<c autoEnter="true"/>)", {true, 5760, 3240, 0, 0, 0, 0, 0, 0}},
    {"only maxWidth", R"(<c maxWidth="1920"/>)", {false, 1920, 3240, 0, 0, 0, 0, 0, 0}},
    {"complete",
     R"(<?xml version="1.0" encoding="UTF-8"?>)"
     R"(<cfg autoEnter="true" maxWidth="3840" maxHeight="2160" bkg="2" penColor="5" penWidth="2" penModel="1" gridType="2" gridSize="1"/>)",
     {true, 3840, 2160, 2, 5, 2, 1, 2, 1}},
    // Children, other attributes and the declaration's encoding are not read.
    {"children ignored",
     R"(<?xml version="1.0" encoding="GBK"?><a bkg="1" other="x"><b bkg="2"/><c>text</c></a>)",
     {false, 5760, 3240, 1, 0, 0, 0, 0, 0}},
    // Outside the tables the board indexes: the table's default.
    {"out of range",
     R"(<c bkg="4" penColor="-1" penWidth="3" penModel="2" gridType="9" gridSize="-3"/>)",
     {false, 5760, 3240, 0, 0, 0, 1, 0, 0}},
    {"no picture size", R"(<c maxWidth="0" maxHeight="-20"/>)", {false, 5760, 3240, 0, 0, 0, 0, 0, 0}},
};

class SysConfigTest : public ::testing::TestWithParam<TCase> {};

TEST_P(SysConfigTest, ReadsTheRootAttributes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tolvane.bin"));
    // Without content the path names a file that was never created. Otherwise f closes at the end
    // of this block, which flushes the text before TSysConfig reads it.
    if (GetParam().file) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*GetParam().file);
    }
    const TSysConfig config(path);
    EXPECT_EQ(Read(config), GetParam().expected);
}

// GoogleTest accepts only letters, digits and underscores here, so "no file" becomes no_file.
// Names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Files, SysConfigTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(SysConfigErrors, FilesThatStopTheStart) {
    const char* const files[] = {
        "this is not XML",
        "",                               // empty file
        R"(<c maxWidth="1920">)",         // root never closed
        R"(<c maxWidth="wide"/>)",        // not an integer
        R"(<c bkg="1.5"/>)",              // not a decimal integer
        R"(<c gridSize="99999999999"/>)", // beyond int32
    };
    QTemporaryDir dir;
    for (const char* content : files) {
        const QString path = dir.filePath(QStringLiteral("Tolvane.bin"));
        QFile f(path);
        // The path is the same for each content, so the previous text must go; for "" the open
        // alone leaves the empty file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // f is still in scope when the constructor reads the file, so the text has to be flushed
        // by hand.
        f.close();
        // The braces matter: with parentheses the statement would declare a variable named path
        // instead of building a temporary from it.
        EXPECT_THROW(TSysConfig{path}, std::runtime_error) << content;
    }
}

} // namespace
