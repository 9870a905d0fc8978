// Tool use: construction gestures driven through the scripted-event harness, the status text,
// labels, failures and the order of a custom tool's slots.
#include "tools/tooluse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tools/activity.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/track.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// The listed objects of the current sketch, in list order.
std::vector<GObj*> Objects() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}

// The objects made by construction row, in list order.
std::vector<GObj*> OfRow(int row) {
    std::vector<GObj*> out;
    for (GObj* o : Objects())
        if (o->constraint == row) out.push_back(o);
    return out;
}

// The undo history as (action kind, name index, entry types) lines.
std::vector<std::string> History() {
    std::vector<std::string> out;
    for (UndoRecord* r : UndoHistory()) {
        const UndoRecordView v = ReadUndoRecord(r);
        std::string line = "k" + std::to_string(v.actionKind) + " n" + std::to_string(v.nameIndex);
        for (const UndoEntryView& e : v.entries)
            line += " " + std::to_string(e.type) + ":" + std::to_string(e.objects.size());
        out.push_back(line);
    }
    return out;
}

bool Near(GObj* p, double x, double y) {
    const GeomPoint q = PointObjPosition(p);
    return std::abs(q.x - x) < 1e-9 && std::abs(q.y - y) < 1e-9;
}

// A segment from (20, 50) to (200, 50) and a circle about (100, 50) through (100, 90); they
// cross at (60, 50) and (140, 50).
struct SegmentAndCircle {
    GObj* segment;
    GObj* circle;
    explicit SegmentAndCircle(TrackHarness& h) {
        GObj* a = FreePoint(20, 50);
        GObj* b = FreePoint(200, 50);
        segment = Build(kRowSegment, {a, b});
        GObj* c = FreePoint(100, 50);
        GObj* on = FreePoint(100, 90);
        circle = Build(kRowCircle, {c, on});
        h.NameNewObjects();
    }
};

// --- ToolUsePoint ---

TEST(ToolUsePoint, EmptySpaceMakesOneFreePointAtThePress) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 4; move 30 40; expect state 7; expect objects 1; down 30 40;"
                    "expect state 0; expect objects 1; expect undo 1; expect activity 0"),
              "");
    GObj* p = Objects().at(0);
    EXPECT_EQ(p->constraint, kRowFree);
    EXPECT_EQ(p->preview, 0);
    EXPECT_TRUE(Near(p, 30, 40));
    EXPECT_EQ(History(), std::vector<std::string>{"k1 n6 1:1"});
    // The release finds state 0 and changes nothing.
    EXPECT_EQ(h.Run("up; expect state 0; expect objects 1; expect undo 1"), "");
    EXPECT_EQ(h.Run("expect selection #1"), "");
}

TEST(ToolUsePoint, AnExistingPointIsSelectedAndNothingIsMade) {
    TrackHarness h;
    FreePoint(50, 50);
    h.NameNewObjects();
    EXPECT_EQ(h.Run("tool 4; move 50 50; click 50 50; expect objects 1; expect undo 0;"
                    "expect selection #1; expect state 0"),
              "");
    EXPECT_FALSE(h.Obj(1)->flags & kGObjFlagHighlighted);
}

TEST(ToolUsePoint, ACrossingMakesOneIntersectionAndAgainReusesIt) {
    TrackHarness h;
    SegmentAndCircle scene(h);
    const size_t before = Objects().size();
    ASSERT_EQ(h.Run("tool 4; move 61 51; click 61 51"), "");
    std::vector<GObj*> meets = OfRow(11);
    for (GObj* o : OfRow(12)) meets.push_back(o);
    ASSERT_EQ(meets.size(), 1u);
    GObj* x = meets[0];
    EXPECT_TRUE(Near(x, 60, 50));
    EXPECT_EQ(GObjListAt(x->parents, 0), scene.segment);
    EXPECT_EQ(GObjListAt(x->parents, 1), scene.circle);
    EXPECT_EQ(Objects().size(), before + 1);
    EXPECT_EQ(History().size(), 1u);
    // Again at the crossing: the point there is hit, nothing new, nothing recorded.
    EXPECT_EQ(h.Run("move 120 120; move 60 50; click 60 50"), "");
    EXPECT_EQ(Objects().size(), before + 1);
    EXPECT_EQ(History().size(), 1u);
    EXPECT_TRUE(GObjIsSelected(x));
}

TEST(ToolUsePoint, ASegmentGetsAPointOnItAtTheNearestPoint) {
    TrackHarness h;
    SegmentAndCircle scene(h);
    ASSERT_EQ(h.Run("tool 4; move 181 52; click 181 52; expect undo 1"), "");
    const std::vector<GObj*> on = OfRow(kRowPointOnPath);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(GObjListAt(on[0]->parents, 0), scene.segment);
    EXPECT_TRUE(Near(on[0], 181, 50));
}

TEST(ToolUsePoint, LeavingUndefinesTheTentativeChainAndKeepsTheGesture) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 90 70"), "");
    GObj* segment = OfRow(kRowSegment).at(0);
    EXPECT_TRUE(segment->preview);
    EXPECT_TRUE(segment->defined);
    ASSERT_EQ(h.Run("leave; expect state 7; expect activity 0x01"), "");
    EXPECT_FALSE(segment->defined);
    EXPECT_FALSE(ObjRefDeref(ToolUseGesture.tentativePoint)->defined);
    ASSERT_EQ(h.Run("move 100 60"), "");
    EXPECT_TRUE(segment->defined);
    // The point tool's own tentative point too.
    TrackHarness p;
    ASSERT_EQ(p.Run("tool 4; move 30 30; leave; expect state 7"), "");
    EXPECT_FALSE(Objects().at(0)->defined);
}

TEST(ToolUsePoint, AMoveUnderSevenPixelsAfterAClickUpdatesNothing) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 46 46"), "");
    GObj* tp = ObjRefDeref(ToolUseGesture.tentativePoint);
    EXPECT_FALSE(tp->defined);
    EXPECT_EQ(ToolUseGesture.targetMode, 0);
    ASSERT_EQ(h.Run("move 47 40"), "");
    EXPECT_TRUE(tp->defined);
    EXPECT_TRUE(Near(tp, 47, 40));
}

// --- ToolUseStraight ---

struct StraightCase {
    const char* name;
    int tool;
    int row;
    int genus;
};

TEST(ToolUseStraight, EmptySpaceThenAnExistingPointMakesOneRecord) {
    const StraightCase cases[] = {{"segment", 6, kRowSegment, kGenusSegment},
                                  {"ray", 7, kRowRay, kGenusRay},
                                  {"line", 8, kRowLine, kGenusLine},
                                  {"compass", 5, kRowCircle, 22}};
    for (const StraightCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        GObj* b = FreePoint(120, 50);
        h.NameNewObjects();
        ASSERT_EQ(h.Run("tool " + std::to_string(c.tool) +
                        "; move 40 40; click 40 40; move 120 50; click 120 50; expect state 0;"
                        "expect objects 3; expect undo 1"),
                  "");
        const std::vector<GObj*> made = OfRow(c.row);
        ASSERT_EQ(made.size(), 1u);
        GObj* a = GObjListAt(made[0]->parents, 0);
        EXPECT_TRUE(Near(a, 40, 40));  // the compass: the centre first
        EXPECT_EQ(GObjListAt(made[0]->parents, 1), b);
        EXPECT_EQ(made[0]->preview, 0);
        EXPECT_TRUE(GObjIsSelected(made[0]));
        EXPECT_EQ(History(), std::vector<std::string>{"k1 n" + std::to_string(c.genus * 2 - 2) +
                                                      " 1:2"});
        EXPECT_EQ(h.Run("undo; expect objects 1; redo; expect objects 3; undo; expect objects 1"),
                  "");
    }
}

TEST(ToolUseStraight, PressDragReleaseGivesTheSame) {
    for (int tool : {5, 6, 7, 8}) {
        SCOPED_TRACE(tool);
        TrackHarness h;
        ASSERT_EQ(h.Run("tool " + std::to_string(tool) +
                        "; move 40 40; drag 40 40 130 90 steps 4; expect state 0; expect objects "
                        "3; expect undo 1"),
                  "");
        EXPECT_EQ(History().at(0).substr(0, 2), "k1");
        EXPECT_EQ(h.Run("undo; expect objects 0; redo; expect objects 3"), "");
    }
}

TEST(ToolUseStraight, ASegmentOverALineThroughTheSamePointsDashesTheLine) {
    TrackHarness h;
    GObj* a = FreePoint(40, 40);
    GObj* b = FreePoint(140, 90);
    GObj* line = Build(kRowLine, {a, b});
    line->lineDash = 2;
    h.NameNewObjects();
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 140 90; click 140 90; expect undo 1"),
              "");
    EXPECT_EQ(OfRow(kRowSegment).size(), 1u);
    EXPECT_EQ(line->lineDash, 1);
}

// --- ToolUsePolygon ---

TEST(ToolUsePolygon, ThreeClicksAndTheFirstVertexMakeATriangle) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 11; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 90 120; click 90 120; move 40 40; click 40 40; expect state 0;"
                    "expect undo 1"),
              "");
    const std::vector<GObj*> polygons = OfRow(8);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0]->genus, 47);
    EXPECT_EQ(ArenaCountOf(polygons[0]->parents), 3);
    EXPECT_EQ(History(), std::vector<std::string>{"k1 n92 1:4"});
    EXPECT_EQ(Objects().size(), 4u);
}

TEST(ToolUsePolygon, AClickOnAnEarlierVertexClosesWithEveryPlacedVertex) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 11; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 140 120; click 140 120; move 40 120; click 40 120;"
                    "move 140 40; click 140 40; expect state 0; expect undo 1"),
              "");
    const std::vector<GObj*> polygons = OfRow(8);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(ArenaCountOf(polygons[0]->parents), 4);
    EXPECT_EQ(polygons[0]->genus, 48);
}

TEST(ToolUsePolygon, TheFirstVertexAgainAsTheSecondClickCancelsSilently) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 11; move 40 40; click 40 40; move 90 90; move 40 40; click 40 40;"
                    "expect state 0; expect objects 0; expect undo 0; expect alert none;"
                    "expect activity 0"),
              "");
    EXPECT_EQ(ToolCurrentId, 11);  // a template failure keeps the tool
}

TEST(ToolUsePolygon, TheEdgesToolSelectsItsSegmentsAndNamesThemPlural) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 9; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 90 120; click 90 120; move 40 40; click 40 40; expect state 0"),
              "");
    EXPECT_TRUE(OfRow(8).empty());
    const std::vector<GObj*> edges = OfRow(kRowSegment);
    EXPECT_EQ(edges.size(), 3u);
    for (GObj* e : edges) {
        EXPECT_TRUE(GObjIsSelected(e));
        EXPECT_EQ(e->preview, 0);
    }
    EXPECT_EQ(SelCount(), 3);
    EXPECT_EQ(History(), std::vector<std::string>{"k1 n27 1:6"});
    EXPECT_EQ(h.Run("undo; expect objects 0; redo; expect objects 6"), "");
}

TEST(ToolUsePolygon, ThePolygonWithEdgesToolMakesBoth) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 10; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 90 120; click 90 120; move 40 40; click 40 40; expect state 0"),
              "");
    EXPECT_EQ(OfRow(8).size(), 1u);
    EXPECT_EQ(OfRow(kRowSegment).size(), 3u);
    EXPECT_EQ(History(), std::vector<std::string>{"k1 n92 1:7"});
    for (GObj* o : Objects()) EXPECT_EQ(o->preview, 0);
}

TEST(ToolUsePolygon, ThePreviewsRandomInteriorColourIsTheCommittedOne) {
    TrackHarness h;
    CurrentSketch->settings.randomInteriors = 1;
    ASSERT_EQ(h.Run("tool 11; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 90 120; click 90 120; move 60 130"),
              "");
    const std::vector<GObj*> preview = OfRow(8);
    ASSERT_EQ(preview.size(), 1u);
    const uint32_t colour = preview[0]->colour;
    const uint32_t seedAfterPreview = GeomRandomSeed();
    ASSERT_EQ(h.Run("move 40 40; click 40 40; expect state 0"), "");
    ASSERT_EQ(OfRow(8).size(), 1u);
    EXPECT_EQ(OfRow(8)[0]->colour, colour);
    EXPECT_EQ(GeomRandomSeed(), seedAfterPreview);
}

TEST(ToolUsePolygon, ADoubleClickCancelsBelowTwoVerticesAndClosesWithThree) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 11; move 40 40; click 40 40; dbl; expect state 0; expect objects 0;"
                    "expect undo 0"),
              "");
    TrackHarness k;
    ASSERT_EQ(k.Run("tool 11; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 90 120; click 90 120; dbl; expect state 0; expect undo 1"),
              "");
    ASSERT_EQ(OfRow(8).size(), 1u);
    EXPECT_EQ(ArenaCountOf(OfRow(8)[0]->parents), 3);
}

// --- ToolUseContract ---

TEST(ToolUseContract, AReleaseClicksForCompassAndStraightsNotForPolygons) {
    for (int tool : {5, 6, 7, 8}) {
        SCOPED_TRACE(tool);
        TrackHarness h;
        ASSERT_EQ(h.Run("tool " + std::to_string(tool) +
                        "; move 40 40; down 40 40; move 90 90; up; expect state 0; expect undo 1"),
                  "");
    }
    for (int tool : {9, 10, 11}) {
        SCOPED_TRACE(tool);
        TrackHarness h;
        ASSERT_EQ(h.Run("tool " + std::to_string(tool) +
                        "; move 40 40; down 40 40; move 90 90; up; expect state 7; expect undo 0"),
                  "");
        EXPECT_EQ(ToolUseGesture.vertexCount, 1);
    }
}

TEST(ToolUseContract, ThePointToolsPressEndsItsGestureAndTheNextWaits) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 4; move 40 40; down 40 40; expect state 0; move 43 43;"
                    "expect state 0; up; expect state 0; move 46 46; expect state 0;"
                    "move 47 46; expect state 7; expect objects 2"),
              "");
    // A press that moved far begins the next gesture at its release.
    TrackHarness k;
    ASSERT_EQ(k.Run("tool 4; move 40 40; down 40 40; move 90 90; expect state 0; up;"
                    "expect state 7; expect objects 2"),
              "");
}

TEST(ToolUseContract, AltKeepsTheTentativeObjectsAtTheLastClick) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 100 80"), "");
    GObj* tp = ObjRefDeref(ToolUseGesture.tentativePoint);
    ASSERT_EQ(h.Run("move 130 90 alt; expect cursor 13; expect prompt 13; expect state 7"), "");
    EXPECT_TRUE(Near(tp, 40, 40));
    // An Alt press scrolls and returns to state 7.
    ASSERT_EQ(h.Run("down 130 90 alt; expect state 4; move 120 80 alt; up; expect state 7"), "");
}

TEST(ToolUseContract, AbortAndAToolChangeCancelAnUnfinishedSegment) {
    for (const char* end : {"abort", "tool 1", "tool 7"}) {
        SCOPED_TRACE(end);
        TrackHarness h;
        const SketchSnapshot before = TakeSketchSnapshot();
        ASSERT_EQ(h.Run(std::string("tool 6; move 40 40; click 40 40; move 90 90; ") + end +
                        "; expect undo 0"),
                  "");
        for (GObj* o : Objects()) EXPECT_EQ(o->preview, std::string(end) == "tool 7");
        if (std::string(end) != "tool 7") {
            EXPECT_EQ(h.Run("expect objects 0; expect activity 0"), "");
            EXPECT_EQ(TakeSketchSnapshot(), before);
        }
    }
}

}  // namespace
