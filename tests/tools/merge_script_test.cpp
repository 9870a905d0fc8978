// Merging and splitting through the Edit menu's row in the scripted harness: objects drawn with
// the palette tools, the row shown and run as the shell runs it, undone and redone.
#include <gtest/gtest.h>

#include <string>

#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/track_script.h"
#include "tools/command.h"
#include "tools/menudirty.h"

namespace {

// The Edit menu's merge/split row.
constexpr const char* kRow = "26";

std::string Script(std::initializer_list<std::string> lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace

TEST(MergeScript, TwoPointsMergeUndoAndRedo) {
    TrackHarness h;
    // #1 A, #2 B, #3 C, #4 segment AC, #5 segment BC.
    ASSERT_EQ(h.Run(Script({"tool 4", "click 20 20", "click 100 20", "click 60 100", "tool 6",
                            "click 20 20", "click 60 100", "click 100 20", "click 60 100", "tool 1",
                            "expect objects 5"})),
              "");
    EXPECT_EQ(h.Run(Script({"select none", "expect menu " + std::string(kRow) +
                                               " \"Razjedinite/Sjedinite\" 0 0"})),
              "");
    EXPECT_EQ(h.Run(Script({"select #2 #1",
                            "expect menu " + std::string(kRow) + " \"Sjedinite točke\" 1 0",
                            "menu " + std::string(kRow), "expect objects 3", "expect undo 6",
                            "undo", "expect objects 5", "redo", "expect objects 3"})),
              "");
}

TEST(MergeScript, APointMergedOntoACircleFollowsItWhenDragged) {
    TrackHarness h;
    // #1 centre, #2 the circle's point, #3 circle, #4 free point P.
    ASSERT_EQ(h.Run(Script({"tool 5", "click 120 80", "click 160 80", "tool 4", "click 120 140",
                            "tool 1", "expect objects 4"})),
              "");
    EXPECT_EQ(
        h.Run(Script({"select #3 #4",
                      "expect menu " + std::string(kRow) + " \"Sjedinite točku s kružnicom\" 1 7",
                      "menu " + std::string(kRow), "expect objects 4", "expect at #4 120 120",
                      "select none", "drag 120 120 170 80", "expect at #4 160 80", "undo", "undo",
                      "expect at #4 120 140"})),
        "");
}

TEST(MergeScript, ASharedPointSplitsThroughTheSameRow) {
    TrackHarness h;
    // #1 P, #2 Q, #3 segment PQ, #4 R, #5 segment PR.
    ASSERT_EQ(h.Run(Script({"tool 6", "click 60 60", "click 140 60", "click 60 60", "click 60 140",
                            "tool 1", "expect objects 5"})),
              "");
    EXPECT_EQ(h.Run(Script({"select #1",
                            "expect menu " + std::string(kRow) + " \"Razjedinite točku\" 1 0",
                            "menu " + std::string(kRow), "expect objects 6", "undo",
                            "expect objects 5", "redo", "expect objects 6"})),
              "");
}

// The Edit menu's row as the menu shows it for each selection: the plain text with nothing that
// applies, the offers with their objects' names, and the text-with-point merge while Shift is
// held.
TEST(MergeSplitCandidates, TheEditRowShowsEachOffer) {
    TrackHarness h;
    // #1 A, #2 B, #3 segment AB, #4 its midpoint, #5 a free point P.
    ASSERT_EQ(h.Run(Script({"tool 6", "click 20 20", "click 100 20", "tool 1", "select #3",
                            "menu 1", "tool 4", "click 60 100", "tool 1", "expect objects 5"})),
              "");
    const std::string row = kRow;
    struct Case {
        const char* selection;
        const char* text;
        int enabled, form;
    };
    const Case cases[] = {
        {"none", "Razjedinite/Sjedinite", 0, 0},
        {"#5 #2", "Sjedinite točke", 1, 0},
        {"#5 #3", "Sjedinite točku s dužinom", 1, 7},
        {"#1 #4", "Razjedinite/Sjedinite", 0, 0},
        {"#4", "Razjedinite polovište od dužine", 1, 6},
        {"#3 #4", "Razjedinite polovište od dužine", 1, 7},
        {"#5", "Razjedinite/Sjedinite", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.Run("select " + std::string(c.selection) + "; expect menu " + row + " \"" +
                        c.text + "\" " + std::to_string(c.enabled) + " " + std::to_string(c.form)),
                  "")
            << c.selection;
    // A text and a point with Shift held: the text merge, enabled once its command is built.
    GObj* text = gobjtest::FreeOfClass(kClassText, kGenusText);
    ASSERT_NE(text, nullptr);
    h.NameNewObjects();  // #6
    MenuSetShiftState(1);
    const bool textMerge = CommandTable[kCommandStateCount + kExecCaptionMerge].ready;
    EXPECT_EQ(h.Run("select #6 #5; expect menu " + row + " \"Sjedinite tekst s točkom\" " +
                    (textMerge ? "1" : "0") + " 0"),
              "");
    MenuSetShiftState(0);
    EXPECT_EQ(h.Run("select #6 #5; expect menu " + row + " \"Razjedinite/Sjedinite\" 0 0"), "");
}

// The merge/split row names the object it detaches or merges first and its parents or target
// second, each in the case its preposition takes: the sentences as a user reads them.
TEST(MergeSplitWording, TheRowNamesTheObjectThenItsParentsOrTarget) {
    TrackHarness h;
    // #1 A, #2 B, #3 segment AB, #4 its midpoint, #5 a free point P; #6, #7 and line #8, #9, #10
    // and line #11, #12 their intersection; #13 and segment #14 from P, #15 and segment #16 from P
    // (two unrelated constructions share P).
    ASSERT_EQ(h.Run(Script({"tool 6",        "click 20 20",  "click 100 20",     "tool 1",
                            "select #3",     "menu 1",       "tool 4",           "click 60 100",
                            "tool 8",        "click 200 20", "click 300 120",    "click 200 120",
                            "click 300 20",  "tool 1",       "select #8 #11",    "menu 2",
                            "tool 6",        "click 60 100", "click 60 180",     "click 60 100",
                            "click 140 100", "tool 1",       "expect objects 16"})),
              "");
    // #17 a free picture.
    ASSERT_NE(gobjtest::FreeOfClass(kClassPicture, kGenusPicture), nullptr);
    h.NameNewObjects();
    const struct {
        const char* selection;
        const char* text;
        int form;
    } cases[] = {
        {"#4", "Razjedinite polovište od dužine", 6},
        {"#3 #4", "Razjedinite polovište od dužine", 7},
        {"#12", "Razjedinite presjek od pravaca", 6},
        {"#5 #3", "Sjedinite točku s dužinom", 7},
        {"#17 #5", "Sjedinite sliku s točkom", 8},
        {"#5", "Razjedinite točku", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.Run("select " + std::string(c.selection) + "; expect menu " + kRow + " \"" +
                        c.text + "\" 1 " + std::to_string(c.form)),
                  "")
            << c.selection;
}
