// A merged point's name: a name the user gave the merged point goes to a replacement that has
// none, with the real label code.
#include <gtest/gtest.h>

#include <string>

#include "geometry/constraint.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/merge.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "text/label.h"

namespace {

std::string LabelOf(GObj* obj) {
    // n receives the length, so the text is copied by count. A missing or empty label both read as
    // "".
    int n = 0;
    const char16_t* text = LabelGetText(obj, 0, &n);
    return text && n > 0 ? U8(std::u16string(text, size_t(n))) : "";
}

}  // namespace

// The first object selected survives a merge and the second is dropped from the list. So b takes
// over from a, and later c from d, which lets the test decide which point has to end up with the
// name.
TEST(MergePoints, AUserLabelMovesToAnUnnamedReplacement) {
    ScopedSketch sketch;
    FakeClock clock;
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 0);
    GObj* c = ScenePoint(100, 0);
    GObj* d = ScenePoint(0, 50);
    ASSERT_TRUE(a && b && c && d);
    ASSERT_EQ(LabelSetTextUser(a, u"Alfa", 0), 0);
    // The first half needs b without a name given by the user; otherwise b would keep its own
    // name, as c does below.
    ASSERT_LE(b->label.level, kLabelNumbered);
    SelClearSelection();
    SelAddObject(b);
    SelAddObject(a);
    GraphMergeCommand(0);
    ASSERT_FALSE(GObjIsListed(a));
    EXPECT_EQ(LabelOf(b), "Alfa");
    // The label's level has to rise along with the text, so that the moved name counts as one the
    // user gave.
    EXPECT_GT(b->label.level, kLabelNumbered);
    // A replacement with a name of its own keeps it.
    ASSERT_EQ(LabelSetTextUser(d, u"Delta", 0), 0);
    ASSERT_EQ(LabelSetTextUser(c, u"Ce", 0), 0);
    SelClearSelection();
    SelAddObject(c);
    SelAddObject(d);
    GraphMergeCommand(0);
    ASSERT_FALSE(GObjIsListed(d));
    EXPECT_EQ(LabelOf(c), "Ce");
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// An angle measurement names its points. Merging its vertex into another point or splitting it
// renames the caption; Undo names the vertex again, and Redo the replacement.
TEST(MergePoints, UndoNamesTheRestoredPointInTheTextsThatQuoteIt) {
    struct Case {
        const char* name;
        bool split;
    };
    // Both commands run the same checks, each in a fresh sketch, because they reach the caption by
    // different paths: a merge removes b, a split keeps working on b alone.
    for (const Case c : {Case{"merge", false}, Case{"split", true}}) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        FakeClock clock;
        GObj* a = ScenePoint(200, 250);
        GObj* b = ScenePoint(400, 250);
        GObj* cc = ScenePoint(400, 400);
        GObj* ab = SceneMake(kRowSegment, {a, b});
        GObj* bc = SceneMake(kRowSegment, {b, cc});
        // b is the middle parent and so the vertex, which makes the caption quote the names in the
        // order ABC.
        GObj* angle = SceneMake(48, {a, b, cc});
        GObj* e = ScenePoint(300, 100);
        ASSERT_TRUE(ab && bc && angle && e);
        for (auto [obj, name] : {std::pair{a, u"A"}, {b, u"B"}, {cc, u"C"}, {e, u"E"}})
            ASSERT_EQ(LabelSetTextUser(obj, name, 0), 0);
        auto caption = [&] {
            // The text is read from the measurement's tree at the moment of the call, so each use
            // sees what the last command, Undo or Redo left there.
            return calctest::CaptionPlainText(reinterpret_cast<TextObject*>(angle)->tree);
        };
        const std::string before = caption();
        ASSERT_NE(before.find("ABC"), std::string::npos) << before;
        SelClearSelection();
        if (c.split) {
            SelAddObject(b);
            GraphSplitCommand(0);
        } else {
            // e is selected first and therefore replaces b; the caption then has to lose the run
            // ABC.
            SelAddObject(e);
            SelAddObject(b);
            GraphMergeCommand(0);
            ASSERT_FALSE(GObjIsListed(b));
        }
        const std::string changed = caption();
        EXPECT_EQ(changed.find("ABC"), std::string::npos) << changed;
        // Argument 1 goes back and 0 goes forward again. The caption is compared whole with the
        // saved strings, so a name that was only partly restored fails as well.
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(caption(), before);
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(caption(), changed);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}
