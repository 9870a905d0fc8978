// The resource compiler: each rejection names its line; a clean script keeps its texts exactly
// and yields the group-table image byte for byte.
#include "buildtools/rescomp/rescomp.h"

#include <gtest/gtest.h>

namespace {

// A two-group table used by most scripts below: group 0 is ids 100-104, group 1 ids 200-201.
const char kTable[] =
    "[grouptable]\n"
    "0 100 104\n"
    "1 200 201\n";

struct Result {
    bool ok;
    std::vector<ResCompDiag> diags;
    ResCompTable table;
};

Result compile(const std::string& body) {
    Result r;
    ResCompScript script;
    r.ok = ResCompParse("t.rcs", body, &script, &r.diags);
    if (r.ok) r.ok = ResCompBuild(script, &r.table, &r.diags);
    return r;
}

struct Rejection {
    const char* what;
    std::string script;
    int line;  // line the diagnostic must name
};

TEST(ResCompiler, EachRejectionNamesItsLine) {
    std::string t = kTable;  // three lines
    const Rejection cases[] = {
        {"duplicate id", t + "[group 0]\n1 \"a\"\n[ungrouped]\n50 \"x\"\n[group 0]\n1 \"b\"\n", 9},
        {"duplicate through id and item", t + "[group 0]\n0 \"a\"\n[group 0]\n 0 \"c\"\n", 7},
        {"item beyond its group", t + "[group 1]\n2 \"a\"\n", 5},
        {"group not in the table", t + "[group 2]\n0 \"a\"\n", 5},
        {"ungrouped id in a range", t + "[ungrouped]\n99 \"ok\"\n200 \"a\"\n", 6},
        {"ungrouped id above 65535", t + "[ungrouped]\n65536 \"a\"\n", 5},
        {"group id above 65535", "[grouptable]\n0 100 104\n1 65000 65536\n", 3},
        {"overlapping groups", "[grouptable]\n0 100 104\n1 104 110\n", 3},
        {"descending groups", "[grouptable]\n0 100 104\n1 50 60\n", 3},
        {"first above last", "[grouptable]\n0 100 99\n", 2},
        {"group numbers out of order", "[grouptable]\n0 100 104\n2 200 201\n", 3},
        {"string not closed", t + "[group 0]\n0 \"abc\n", 5},
        {"unknown escape", t + "[group 0]\n0 \"a\\qb\"\n", 5},
        {"short \\u escape", t + "[group 0]\n0 \"a\\u12\"\n", 5},
        {"text after the string", t + "[group 0]\n0 \"a\" b\n", 5},
        {"missing quotes", t + "[group 0]\n0 abc\n", 5},
        {"invalid UTF-8", t + "[group 0]\n0 \"a\xc3(\"\n", 5},
        {"overlong UTF-8", t + "[group 0]\n0 \"\xc0\xaf\"\n", 5},
        {"UTF-8 surrogate", t + "[group 0]\n0 \"\xed\xa0\x80\"\n", 5},
        {"invalid UTF-8 in a comment", t + "# \xff\n[group 0]\n", 4},
        {"entry outside a section", "0 \"a\"\n" + t, 1},
        {"unknown section", t + "[groups 0]\n", 4},
    };
    for (const Rejection& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = compile(c.script);
        EXPECT_FALSE(r.ok);
        ASSERT_FALSE(r.diags.empty());
        EXPECT_EQ(r.diags[0].file, "t.rcs");
        EXPECT_EQ(r.diags[0].line, c.line) << ResCompFormatDiag(r.diags[0]);
    }
}

TEST(ResCompiler, RejectsAScriptSetWithoutGroupTable) {
    Result r = compile("[ungrouped]\n5 \"a\"\n");
    EXPECT_FALSE(r.ok);
}

TEST(ResCompiler, KeepsBlanksEscapesAndNonAsciiText) {
    Result r = compile(std::string(kTable) +
                       "# comment \"not a string\"\n"
                       "[group 0]\n"
                       "  0   \" Ne postoji jer neki roditelji ne postoje.\"  # lead blank\n"
                       "4 \"Točka \\\"x\\\" \\\\ \\n\\t\\u2192 end \"\n"
                       "[group 1]\n"
                       "1 \"\"\n"
                       "[ungrouped]\n"
                       "7 \"α # not a comment\"\n");
    ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : ResCompFormatDiag(r.diags[0]));
    ASSERT_EQ(r.table.strings.size(), 4u);
    EXPECT_EQ(r.table.strings[0].id, 7);
    EXPECT_EQ(r.table.strings[0].text, u"α # not a comment");
    EXPECT_EQ(r.table.strings[1].id, 100);
    EXPECT_EQ(r.table.strings[1].text, u" Ne postoji jer neki roditelji ne postoje.");
    EXPECT_EQ(r.table.strings[2].id, 104);
    EXPECT_EQ(r.table.strings[2].text, u"Točka \"x\" \\ \n\t\u2192 end ");
    EXPECT_EQ(r.table.strings[3].id, 201);
    EXPECT_EQ(r.table.strings[3].text, u"");

    // The emitted source spells each text so that it compiles back to the same units.
    std::string cpp = ResCompEmitCpp(r.table);
    EXPECT_NE(cpp.find("{100, 42, u\" Ne postoji jer neki roditelji ne postoje.\"}"),
              std::string::npos);
    EXPECT_NE(
        cpp.find("{104, 20, u\"To\\u010Dka \\\"x\\\" \\\\ \\xA\" u\"\\x9\" u\"\\u2192 end \"}"),
        std::string::npos)
        << cpp;
    EXPECT_NE(cpp.find("kResStringCount = 4;"), std::string::npos);
}

TEST(ResCompiler, GroupTableImageIsLittleEndianCountThenPairs) {
    Result r = compile("[grouptable]\n0 3072 3249\n1 3280 3560\n2 65534 65535\n");
    ASSERT_TRUE(r.ok);
    const std::vector<uint8_t> expected = {
        0x03, 0x00,              // count
        0x00, 0x0c, 0xb1, 0x0c,  // 3072, 3249
        0xd0, 0x0c, 0xe8, 0x0d,  // 3280, 3560
        0xfe, 0xff, 0xff, 0xff,  // 65534, 65535
    };
    EXPECT_EQ(r.table.groupTableImage, expected);
}

TEST(ResCompiler, ReportsEveryBadLineInOneRun) {
    Result r = compile(std::string(kTable) + "[group 0]\n0 \"a\n1 \"ok\"\n2 x\n");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diags.size(), 2u);
    EXPECT_EQ(r.diags[0].line, 5);
    EXPECT_EQ(r.diags[1].line, 7);
    EXPECT_EQ(ResCompFormatDiag(r.diags[1]).rfind("t.rcs:7: ", 0), 0u);
}

}  // namespace
