// The resource compiler: each rejection names its line; a clean script keeps its texts exactly
// and yields the group-table image byte for byte.
#include "buildtools/rescomp/rescomp.h"

#include <gtest/gtest.h>

#include <iterator>

#include "kernel/restable.h"

namespace {

// A two-group table used by most scripts below: group 0 is ids 100-104, group 1 ids 200-201.
const char kTable[] =
    "[grouptable]\n"
    "0 100 104\n"
    "1 200 201\n";

// Outcome of one compile. The table holds usable data only when ok is true, so tests assert ok
// before reading it; diags can hold entries from either stage.
struct Result {
    bool ok;
    std::vector<ResCompDiag> diags;
    ResCompTable table;
};

// Runs the two stages in order and stops at the first that fails: a script that does not parse is
// never built, and its table stays as default-constructed. Both stages append to the same diags.
// The name "t.rcs" is only a label for diagnostics, and the tests compare against it, so change it
// in all places together.
Result compile(const std::string& body) {
    Result r;
    ResCompScript script;
    r.ok = ResCompParse("t.rcs", body, &script, &r.diags);
    if (r.ok) r.ok = ResCompBuild(script, &r.table, &r.diags);
    return r;
}

// One script that must fail, shared by the string and the dialog tests. Lines count from 1 at the
// start of the whole script, including any prefix put before the faulty part.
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
        // Stops the test before diags[0] is read from an empty vector. Only the first diagnostic
        // is checked here, so a script may yield further ones.
        ASSERT_FALSE(r.diags.empty());
        EXPECT_EQ(r.diags[0].file, "t.rcs");
        EXPECT_EQ(r.diags[0].line, c.line) << ResCompFormatDiag(r.diags[0]);
    }
}

// The fault is an absent section, so no line is expected; the test asks only that the compile
// fails.
TEST(ResCompiler, RejectsAScriptSetWithoutGroupTable) {
    Result r = compile("[ungrouped]\n5 \"a\"\n");
    EXPECT_FALSE(r.ok);
}

// A text is what stands between its quotes: blanks at its ends stay, a # inside it is text, and a
// quoted string inside a comment is ignored. An empty text still counts as a string.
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
    // The strings come out by ascending id and not in script order: the ungrouped 7 is written
    // last but stands first. A grouped item gets its group's first id plus its number, so item 4
    // of group 0 is 104 and item 1 of group 1 is 201.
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
    // The second field is the text's length in UTF-16 units, leading blank included: 42 here.
    EXPECT_NE(cpp.find("{100, 42, u\" Ne postoji jer neki roditelji ne postoje.\"}"),
              std::string::npos);
    EXPECT_NE(
        cpp.find("{104, 20, u\"To\\u010Dka \\\"x\\\" \\\\ \\xA\" u\"\\x9\" u\"\\u2192 end \"}"),
        std::string::npos)
        << cpp;
    EXPECT_NE(cpp.find("kResStringCount = 4;"), std::string::npos);
}

TEST(ResCompiler, GroupTableImageIsLittleEndianCountThenPairs) {
    // A script with a group table and no strings is valid. Three groups give 2 + 3 * 4 = 14 bytes,
    // and the last pair reaches 65535, the highest id that fits 16 bits.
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
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // message wording free.
    EXPECT_EQ(ResCompFormatDiag(r.diags[1]).rfind("t.rcs:7: ", 0), 0u);
}

}  // namespace

namespace {

// Each control line gives kind, id, x, y, width, height, text and then optional flags. The caption
// holds a bracket pair to show that a ] inside quotes does not end the header. Id 65535 stands
// twice because it is exempt from the rule against repeated ids.
const char kDialog171[] =
    "[grouptable]\n"
    "0 100 104\n"
    "[dialog 171 252 94 \"Poruka [x]\"]\n"
    "ltext 1077 38 8 206 52 \"Mjesto za poruku\"\n"
    "defpush 1 195 72 50 14 \"U redu\"\n"
    "push 2 101 72 50 14 \"Poništite\" disabled hidden\n"
    "ltext 65535 7 60 20 8 \"\"\n"
    "ltext 65535 30 60 20 8 \"Pomoć\"  # no id repeats\n"
    "push 57670 7 72 50 14 \"Pomoć\"\n";

TEST(ResDialogTemplates, Template171CompilesToItsTable) {
    Result r = compile(kDialog171);
    ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : ResCompFormatDiag(r.diags[0]));
    ASSERT_EQ(r.table.dialogs.size(), 1u);
    const ResCompDialog& d = r.table.dialogs[0];
    EXPECT_EQ(d.id, 171u);
    EXPECT_EQ(d.w, 252u);
    EXPECT_EQ(d.h, 94u);
    EXPECT_EQ(d.caption, u"Poruka [x]");
    // Guards the indexing below, which pairs controls with the expected rows by position: controls
    // keep their script order.
    ASSERT_EQ(d.controls.size(), 6u);
    const struct {
        DlgKind kind;
        uint32_t id, x, y, w, h, flags;
        const char16_t* text;
    } want[] = {
        {DlgKind::kLText, 1077, 38, 8, 206, 52, 0, u"Mjesto za poruku"},
        {DlgKind::kDefPush, 1, 195, 72, 50, 14, 0, u"U redu"},
        {DlgKind::kPush, 2, 101, 72, 50, 14, kDlgDisabled | kDlgHidden, u"Poništite"},
        {DlgKind::kLText, 65535, 7, 60, 20, 8, 0, u""},
        {DlgKind::kLText, 65535, 30, 60, 20, 8, 0, u"Pomoć"},
        {DlgKind::kPush, 57670, 7, 72, 50, 14, 0, u"Pomoć"},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const ResCompControl& c = d.controls[i];
        EXPECT_EQ(c.kind, static_cast<uint8_t>(want[i].kind));
        EXPECT_EQ(c.id, want[i].id);
        EXPECT_EQ(c.x, want[i].x);
        EXPECT_EQ(c.y, want[i].y);
        EXPECT_EQ(c.w, want[i].w);
        EXPECT_EQ(c.h, want[i].h);
        EXPECT_EQ(c.flags, want[i].flags);
        EXPECT_EQ(c.text, want[i].text);
    }
    const std::string cpp = ResCompEmitCpp(r.table);
    // The emitted source spells the kind as a number cast to DlgKind and the flags in hex, so
    // renumbering the enum changes this expected text.
    EXPECT_NE(cpp.find("{DlgKind(4), 1, 195, 72, 50, 14, 0x0, u\"U redu\"}"), std::string::npos)
        << cpp;
    // The dialog's row refers to its control array by a name made from the id, followed by the
    // number of controls.
    EXPECT_NE(cpp.find("{171, u\"Poruka [x]\", 252, 94, kDialog171, 6}"), std::string::npos);
    EXPECT_NE(cpp.find("kResDialogCount = 1;"), std::string::npos);
}

// The bounds are crossed by one unit: 60 + 41 = 101 in a dialog 100 wide, and 45 + 6 = 51 in one
// 50 high. Radio ids 10, 11, 13 are reported at the third button, where the run breaks.
TEST(ResDialogTemplates, EachRejectionNamesItsLine) {
    const std::string t = "[grouptable]\n0 100 104\n[dialog 171 100 50 \"a\"]\n";  // 3 lines
    const Rejection cases[] = {
        {"template id twice", t + "push 1 0 0 10 10 \"\"\n[dialog 171 10 10 \"b\"]\n", 5},
        {"control id twice", t + "push 1 0 0 10 10 \"\"\npush 1 20 0 10 10 \"\"\n", 5},
        {"control right of the dialog", t + "push 1 60 0 41 10 \"\"\n", 4},
        {"control below the dialog", t + "push 1 0 45 10 6 \"\"\n", 4},
        {"radio ids not consecutive",
         t + "radio 10 0 0 10 10 \"\"\nradio 11 0 10 10 10 \"\"\nradio 13 0 20 10 10 \"\"\n", 6},
        {"reserved toolkit id low end", t + "push 4999 0 0 10 10 \"\"\n", 4},
        {"reserved toolkit id high end", t + "push 5999 0 0 10 10 \"\"\n", 4},
        {"id above 0x7FFF", t + "push 32768 0 0 10 10 \"\"\n", 4},
        {"unknown kind", t + "button 1 0 0 10 10 \"\"\n", 4},
        {"unknown flag", t + "push 1 0 0 10 10 \"\" grey\n", 4},
        {"missing text", t + "push 1 0 0 10 10\n", 4},
        {"malformed header", "[grouptable]\n0 100 104\n[dialog 171 100 \"a\"]\n", 3},
    };
    for (const Rejection& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = compile(c.script);
        EXPECT_FALSE(r.ok);
        // Stricter than the string test: one fault must give exactly one diagnostic, with no
        // follow-up errors.
        ASSERT_EQ(r.diags.size(), 1u);
        EXPECT_EQ(r.diags[0].file, "t.rcs");
        EXPECT_EQ(r.diags[0].line, c.line) << ResCompFormatDiag(r.diags[0]);
    }
}

// The passing side of the limits: 4998 and 6000 lie just outside the reserved ids, 32767 is
// 0x7FFF, and the check box ends exactly at 90 + 10 = 100 and 40 + 10 = 50. Id 57670 passes
// although it is above 0x7FFF. Radio 40 may follow 21 because the check box between them ends the
// first run of radio buttons.
TEST(ResDialogTemplates, IdsAtTheEdgesOfTheRulesPass) {
    const std::string t = "[grouptable]\n0 100 104\n[dialog 5 100 50 \"a\"]\n";
    Result r = compile(t +
                       "push 4998 0 0 10 10 \"\"\npush 6000 0 0 10 10 \"\"\n"
                       "push 32767 0 0 10 10 \"\"\npush 57670 0 0 10 10 \"\"\n"
                       "radio 20 0 0 10 10 \"\"\nradio 21 0 0 10 10 \"\"\n"
                       "check 30 90 40 10 10 \"\"\nradio 40 0 0 10 10 \"\"\n");
    EXPECT_TRUE(r.ok) << (r.diags.empty() ? "" : ResCompFormatDiag(r.diags[0]));
}

}  // namespace
