// Tool use: construction gestures driven through the scripted-event harness, the status text,
// labels, failures and the order of a custom tool's slots.
#include "tools/tooluse.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/tool_doc.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/activity.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/track.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// The listed objects of the current sketch, in list order.
std::vector<GObj*> Objects() {
    // The walk keeps preview objects too, because they sit in the same list as committed ones. A
    // count taken during a gesture therefore includes the tentative point and whatever hangs on
    // it.
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}

// The objects made by construction row, in list order.
std::vector<GObj*> OfRow(int row) {
    // Rows are matched by number alone, so a preview made by the same row is returned as well.
    // Tests that need a committed object also check its preview field.
    std::vector<GObj*> out;
    for (GObj* o : Objects())
        if (o->constraint == row) out.push_back(o);
    return out;
}

// The undo history as (action kind, name index, entry types) lines.
std::vector<std::string> History() {
    // For example "k1 n6 1:1" is action kind 1, name index 6 and one entry of type 1 holding one
    // object. Comparing whole lines also catches an extra record or an extra entry.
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
    // The tolerance only absorbs rounding. A point left at the raw cursor, a pixel or more from
    // the wanted place, fails.
    return std::abs(q.x - x) < 1e-9 && std::abs(q.y - y) < 1e-9;
}

// A segment from (20, 50) to (200, 50) and a circle about (100, 50) through (100, 90); they
// cross at (60, 50) and (140, 50).
struct SegmentAndCircle {
    GObj* segment;
    GObj* circle;
    // The harness must exist first, since the objects go into the current sketch. Six objects are
    // listed in the order a, b, segment, c, on, circle. The radius is 90 - 50 = 40, which puts the
    // crossings at x = 100 - 40 and 100 + 40.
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
    // The move already puts one tentative point in the list, so the count is 1 before the press.
    // The press commits that same object, which is why the count stays 1 while the undo history
    // grows to 1 and the state falls to 0 before any release.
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
    // The new point is left selected by the press.
    EXPECT_EQ(h.Run("expect selection #1"), "");
}

TEST(ToolUsePoint, AnExistingPointIsSelectedAndNothingIsMade) {
    TrackHarness h;
    // This point is made directly rather than through a tool, so the undo count of 0 below shows
    // that the click itself recorded nothing. The object count of 1 shows that the tentative point
    // was dropped.
    FreePoint(50, 50);
    h.NameNewObjects();
    EXPECT_EQ(h.Run("tool 4; move 50 50; click 50 50; expect objects 1; expect undo 0;"
                    "expect selection #1; expect state 0"),
              "");
    // Hovering must leave no trace once the click is done: the point ends selected but not
    // highlighted.
    EXPECT_FALSE(h.Obj(1)->flags & kGObjFlagHighlighted);
}

TEST(ToolUsePoint, ACrossingMakesOneIntersectionAndAgainReusesIt) {
    TrackHarness h;
    SegmentAndCircle scene(h);
    const size_t before = Objects().size();
    // The cursor is one pixel off the crossing in each axis. The hit still counts as the crossing,
    // and the new point lands on the exact (60, 50) instead of (61, 51).
    ASSERT_EQ(h.Run("tool 4; move 61 51; click 61 51"), "");
    // Rows 11 and 12 are both accepted as intersection rows, because which of the two is used for
    // this crossing is not what the test is about. The position check below settles that it is the
    // left one.
    std::vector<GObj*> meets = OfRow(11);
    for (GObj* o : OfRow(12)) meets.push_back(o);
    ASSERT_EQ(meets.size(), 1u);
    GObj* x = meets[0];
    EXPECT_TRUE(Near(x, 60, 50));
    // The parent order is fixed as segment first, circle second.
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
    // The segment is horizontal at y = 50, so the nearest point to the cursor at (181, 52) keeps x
    // = 181 and takes y = 50. The place is well clear of the crossing at x = 140, so the result is
    // a point on the path and not an intersection.
    ASSERT_EQ(h.Run("tool 4; move 181 52; click 181 52; expect undo 1"), "");
    const std::vector<GObj*> on = OfRow(kRowPointOnPath);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(GObjListAt(on[0]->parents, 0), scene.segment);
    EXPECT_TRUE(Near(on[0], 181, 50));
}

TEST(ToolUsePoint, LeavingUndefinesTheTentativeChainAndKeepsTheGesture) {
    TrackHarness h;
    // After the first click the move builds a preview segment from the placed vertex to the
    // tentative point. The segment depends on that point, so undefining the point must undefine
    // the segment too.
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 90 70"), "");
    GObj* segment = OfRow(kRowSegment).at(0);
    EXPECT_TRUE(segment->preview);
    EXPECT_TRUE(segment->defined);
    // Leaving only hides the chain. State 7 and the activity bit remain, so the same segment
    // object becomes defined again on the next move without being rebuilt.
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
    // The threshold is measured per axis. The move from (40, 40) to (46, 46) is about 8.5 pixels
    // long but only 6 in x and 6 in y, so it is ignored. The later move to (47, 40) is 7 in x and
    // counts, though it is shorter.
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
    // The name labels the trace, tool is the palette number given to the script, row is the
    // construction expected, and genus is used to work out the expected undo name index.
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
        // The second vertex exists beforehand, so a finished gesture adds just two objects: the
        // new first vertex and the straight or circle. That gives 3 objects in the sketch and an
        // entry of 2 in the undo record.
        GObj* b = FreePoint(120, 50);
        h.NameNewObjects();
        ASSERT_EQ(h.Run("tool " + std::to_string(c.tool) +
                        "; move 40 40; click 40 40; move 120 50; click 120 50; expect state 0;"
                        "expect objects 3; expect undo 1"),
                  "");
        const std::vector<GObj*> made = OfRow(c.row);
        ASSERT_EQ(made.size(), 1u);
        // Parents follow click order, so parent 0 is the point made at the first click and parent
        // 1 is the existing point itself, not a copy placed over it.
        GObj* a = GObjListAt(made[0]->parents, 0);
        EXPECT_TRUE(Near(a, 40, 40));  // the compass: the centre first
        EXPECT_EQ(GObjListAt(made[0]->parents, 1), b);
        EXPECT_EQ(made[0]->preview, 0);
        EXPECT_TRUE(GObjIsSelected(made[0]));
        // The name index is twice the genus less two. For the compass, genus 22 gives 42, so the
        // line reads "k1 n42 1:2". The existing point b is not counted in the entry, as the
        // gesture did not make it.
        EXPECT_EQ(History(),
                  std::vector<std::string>{"k1 n" + std::to_string(c.genus * 2 - 2) + " 1:2"});
        // One undo must take away both the object and its new first vertex, leaving b alone, and
        // the second undo checks that redo put back something that can be undone again.
        EXPECT_EQ(h.Run("undo; expect objects 1; redo; expect objects 3; undo; expect objects 1"),
                  "");
    }
}

TEST(ToolUseStraight, PressDragReleaseGivesTheSame) {
    for (int tool : {5, 6, 7, 8}) {
        SCOPED_TRACE(tool);
        TrackHarness h;
        // The press at (40, 40) places the first vertex and the release at (130, 90) the second,
        // so one drag does the work of two clicks. Both vertices are new here, which makes 3
        // objects.
        ASSERT_EQ(h.Run("tool " + std::to_string(tool) +
                        "; move 40 40; drag 40 40 130 90 steps 4; expect state 0; expect objects "
                        "3; expect undo 1"),
                  "");
        // Only the action kind is compared, because the name index differs from tool to tool.
        EXPECT_EQ(History().at(0).substr(0, 2), "k1");
        EXPECT_EQ(h.Run("undo; expect objects 0; redo; expect objects 3"), "");
    }
}

TEST(ToolUseStraight, ASegmentOverALineThroughTheSamePointsDashesTheLine) {
    TrackHarness h;
    GObj* a = FreePoint(40, 40);
    GObj* b = FreePoint(140, 90);
    GObj* line = Build(kRowLine, {a, b});
    // The dash starts at 2 so that the change to 1 can be seen. The undo count stays at 1, so
    // restyling the line adds no record of its own.
    line->lineDash = 2;
    h.NameNewObjects();
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 140 90; click 140 90; expect undo 1"),
              "");
    EXPECT_EQ(OfRow(kRowSegment).size(), 1u);
    EXPECT_EQ(line->lineDash, 1);
}

// Every vertex clicked on the segment or the circle of the scene is a point on that path at the
// nearest point to the click, after the tool ends, whichever tool places it and whether it is the
// first vertex or the one that makes the object.
TEST(ToolUseStraight, VerticesClickedOnPathsStayAtTheClickedPlace) {
    // The clicks lie exactly on the paths in whole pixels, so the wanted position equals the
    // click. On the circle, (124, 82) is 24 right and 32 down from the centre, and 24 * 24 + 32 *
    // 32 = 1600 = 40 * 40. The point (76, 18) is the same offset negated.
    struct Case {
        const char* name;
        int tool;
        std::vector<std::pair<int, int>> clicks;  // each on the segment (y 50) or the circle
    } cases[] = {
        {"segment", 6, {{30, 50}, {124, 82}}},
        {"ray", 7, {{124, 82}, {181, 50}}},
        {"line", 8, {{181, 50}, {76, 18}}},
        {"compass", 5, {{30, 50}, {124, 82}}},
        {"polygon", 10, {{30, 50}, {124, 82}, {76, 18}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        SegmentAndCircle scene(h);
        std::string script = "tool " + std::to_string(c.tool);
        for (const auto& [x, y] : c.clicks) {
            const std::string at = std::to_string(x) + " " + std::to_string(y);
            script += "; move " + at + "; click " + at;
        }
        // A polygon does not finish at its last vertex. The extra click on the first one closes it
        // and adds no point, so the number of points on paths still equals the number of clicks
        // listed.
        if (c.tool == 10) script += "; move 30 50; click 30 50";
        ASSERT_EQ(h.Run(script + "; expect state 0; expect undo 1"), "");
        const std::vector<GObj*> on = OfRow(kRowPointOnPath);
        ASSERT_EQ(on.size(), c.clicks.size());
        // The points are compared with the clicks index by index, which relies on vertices being
        // listed in the order they were placed.
        for (size_t i = 0; i < on.size(); ++i) {
            EXPECT_TRUE(Near(on[i], c.clicks[i].first, c.clicks[i].second))
                << "vertex " << i << " at " << PointObjPosition(on[i]).x << ","
                << PointObjPosition(on[i]).y;
            // A y of 50 is enough to tell the parents apart, since the circle clicks in the table
            // have y 82 or 18.
            EXPECT_EQ(GObjListAt(on[i]->parents, 0),
                      c.clicks[i].second == 50 ? scene.segment : scene.circle);
        }
    }
}

// --- ToolUsePolygon ---

TEST(ToolUsePolygon, ThreeClicksAndTheFirstVertexMakeATriangle) {
    TrackHarness h;
    // The fourth click only closes the shape. The undo entry of 4 below is three vertices and the
    // polygon, and name index 92 comes from genus 47 as 47 * 2 - 2.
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
    // The closing click lands on the second vertex, (140, 40), not the first. All four placed
    // vertices are kept: the polygon is not cut down to the loop that starts at the clicked
    // vertex. Its genus is one higher than the triangle's 47.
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
    // The move to (90, 90) gets past the seven-pixel threshold so that coming back to (40, 40)
    // counts as a new target. A shape with one vertex cannot be made, so the vertex already placed
    // is removed as well and no record is left.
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
    // Three vertices need three segments, so the closing edge from the last vertex back to the
    // first is included.
    EXPECT_EQ(edges.size(), 3u);
    for (GObj* e : edges) {
        EXPECT_TRUE(GObjIsSelected(e));
        EXPECT_EQ(e->preview, 0);
    }
    // The count of 3 shows that the edges alone are selected, not the vertices.
    EXPECT_EQ(SelCount(), 3);
    // The entry of 6 is three vertices and three segments. Index 27 is odd, while a commit named
    // after a single object uses genus * 2 - 2, which is even.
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
    // The entry of 7 is three vertices, three segments and the polygon. The record is named after
    // the polygon, with the same index 92 that the plain polygon tool gives for a triangle.
    EXPECT_EQ(History(), std::vector<std::string>{"k1 n92 1:7"});
    for (GObj* o : Objects()) EXPECT_EQ(o->preview, 0);
}

TEST(ToolUsePolygon, ThePreviewsRandomInteriorColourIsTheCommittedOne) {
    TrackHarness h;
    CurrentSketch->settings.randomInteriors = 1;
    // Eight interior colours to draw from.
    h.dialogs().record().ColorCurrentCustomList = [] {
        // The first element is the number of colours that follow. The array is static because the
        // returned pointer is used after the function has ended.
        static uint32_t palette[] = {8,        0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF,
                                     0xFF00FF, 0xFFFF00, 0x808080, 0x404040};
        return palette;
    };
    // Comparing seeds shows whether a random draw took place: an equal seed means none did, or
    // that the draw was taken back.
    const uint32_t seedBefore = GeomRandomSeed();
    ASSERT_EQ(h.Run("tool 11; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 90 120; click 90 120; move 60 130"),
              "");
    const std::vector<GObj*> preview = OfRow(8);
    ASSERT_EQ(preview.size(), 1u);
    // The colour is taken while the polygon is still a preview. The commit must keep it, or the
    // interior would change colour under the user at the closing click.
    const uint32_t colour = preview[0]->colour;
    const uint32_t seedAfterPreview = GeomRandomSeed();
    EXPECT_NE(seedAfterPreview, seedBefore);  // the preview drew its colour
    ASSERT_EQ(h.Run("move 40 40; click 40 40; expect state 0"), "");
    ASSERT_EQ(OfRow(8).size(), 1u);
    EXPECT_EQ(OfRow(8)[0]->colour, colour);
    // An unchanged seed rules out a second draw at the commit that happened to give the same
    // colour.
    EXPECT_EQ(GeomRandomSeed(), seedAfterPreview);
}

TEST(ToolUsePolygon, ADoubleClickCancelsBelowTwoVerticesAndClosesWithThree) {
    TrackHarness h;
    // The double click repeats the place of the last click. With one vertex placed there is
    // nothing to close, so the gesture is cancelled and the vertex goes with it.
    ASSERT_EQ(h.Run("tool 11; move 40 40; click 40 40; dbl; expect state 0; expect objects 0;"
                    "expect undo 0"),
              "");
    TrackHarness k;
    ASSERT_EQ(k.Run("tool 11; move 40 40; click 40 40; move 140 40; click 140 40;"
                    "move 90 120; click 90 120; dbl; expect state 0; expect undo 1"),
              "");
    ASSERT_EQ(OfRow(8).size(), 1u);
    // The double click adds no vertex of its own, so the triangle keeps 3 parents and not 4.
    EXPECT_EQ(ArenaCountOf(OfRow(8)[0]->parents), 3);
}

// --- ToolUseContract ---

TEST(ToolUseContract, AReleaseClicksForCompassAndStraightsNotForPolygons) {
    for (int tool : {5, 6, 7, 8}) {
        SCOPED_TRACE(tool);
        TrackHarness h;
        // The release at (90, 90) is far from the press, so it acts as the second click and
        // completes the object in one press and release.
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
        // The press placed the only vertex. The release at (90, 90) added none, and the gesture
        // goes on waiting in state 7.
        EXPECT_EQ(ToolUseGesture.vertexCount, 1);
    }
}

TEST(ToolUseContract, ThePointToolsPressEndsItsGestureAndTheNextWaits) {
    TrackHarness h;
    // Distances are counted per axis from the press at (40, 40). The move to (46, 46) is 6 in each
    // axis and leaves state 0; the move to (47, 46) reaches 7 in x and starts the next gesture.
    // Its tentative point is the second object.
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
    // The pointer is taken before the Alt move, so the check after it is on the same tentative
    // object. It goes back to the clicked (40, 40) and does not stay at the last cursor place
    // (100, 80).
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
        // The snapshot is taken before the tool is chosen, so equality later covers everything the
        // gesture touched, not just the object list.
        const SketchSnapshot before = TakeSketchSnapshot();
        ASSERT_EQ(h.Run(std::string("tool 6; move 40 40; click 40 40; move 90 90; ") + end +
                        "; expect undo 0"),
                  "");
        // Changing to tool 7 starts a new gesture, so any object still listed must be a preview of
        // that one. After the other two endings the list is empty, which the next check confirms,
        // and this loop has nothing to do.
        for (GObj* o : Objects()) EXPECT_EQ(o->preview, std::string(end) == "tool 7");
        if (std::string(end) != "tool 7") {
            EXPECT_EQ(h.Run("expect objects 0; expect activity 0"), "");
            EXPECT_EQ(TakeSketchSnapshot(), before);
        }
    }
}

// --- ToolUseSnap ---

TEST(ToolUseSnap, ShiftSnapsTheDirectionAboutThePreviousClickNeverOnTheFirst) {
    TrackHarness h;
    // The first click has no earlier click to measure a direction from, so Shift leaves it at (40,
    // 47). That click then becomes the centre for the snapping of the second vertex.
    ASSERT_EQ(h.Run("tool 6; move 40 47 shift; click 40 47 shift; move 140 54 shift"), "");
    GObj* a = OfRow(kRowSegment).at(0) ? GObjListAt(OfRow(kRowSegment)[0]->parents, 0) : nullptr;
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(Near(a, 40, 47));  // the first click: never snapped
    // The cursor is 100 right and 7 down from the click, about 4 degrees. The snapped point keeps
    // the cursor's x of 140 and takes the click's y of 47.
    GObj* tp = ObjRefDeref(ToolUseGesture.tentativePoint);
    EXPECT_TRUE(Near(tp, 140, 47));  // 4 degrees off the horizontal: on it
    ASSERT_EQ(h.Run("move 110 112 shift"), "");
    // 43 degrees: 45, at the same distance from the click.
    const GeomPoint p = PointObjPosition(tp);
    // The cursor at (110, 112) is 70 right and 65 down, about 42.9 degrees. Equal offsets in x and
    // y mean the point is exactly on the diagonal; the comparison is deliberately without
    // tolerance.
    EXPECT_EQ(p.x - 40, p.y - 47);
    ASSERT_EQ(h.Run("move 140 54"), "");
    EXPECT_TRUE(Near(tp, 140, 54));  // without Shift
    // The point tool's only click is a first click.
    TrackHarness k;
    ASSERT_EQ(k.Run("tool 4; move 100 47 shift; click 100 47 shift"), "");
    EXPECT_TRUE(Near(Objects().at(0), 100, 47));
}

// Nearness is judged per axis. From the node at (140, 120), the cursor at (154, 134) is 14 away in
// both axes and snaps, though it is nearly 20 pixels off in a straight line. The cursor at (150,
// 135) is closer, but 15 in y, and stays where it is.
TEST(ToolUseSnap, TheGridSnapsWithinFourteenPixelsNotFifteen) {
    struct Case {
        int x, y;
        double wantX, wantY;
    };
    // A rectangular grid of 40 pixels about (100, 200): a node at (140, 120).
    const Case cases[] = {
        {154, 120, 140, 120}, {154, 134, 140, 120}, {155, 120, 155, 120}, {150, 135, 150, 135}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        TrackHarness h;
        // With the origin at (100, 200) and a unit of 40 pixels, the node at (140, 120) is one
        // unit along x and two along y.
        GObj* origin = FreePoint(100, 200);
        GObj* ux = geomtest::ValueObject(40);
        GObj* uy = geomtest::ValueObject(40);
        GObj* xAxis = Build(kRowAxisLength, {origin, ux});
        GObj* yAxis = Build(kRowAxisLength, {origin, uy});
        (void)xAxis;
        (void)yAxis;
        GObj* system = Build(kRowCoordSystem, {xAxis, yAxis});
        ASSERT_NE(system, nullptr);
        // An undefined system would give no grid to snap to, and the two cases that expect no
        // snapping would then pass for the wrong reason.
        ASSERT_TRUE(system->defined);
        CurrentSketch->marked[24] = {system, 3};
        CurrentSketch->snapPoints = 1;  // the page's Snap Points option
        h.NameNewObjects();
        // The count is taken after the grid's own objects are built, so the one extra object is
        // the clicked point, found at the end of the list.
        const size_t before = Objects().size();
        ASSERT_EQ(h.Run("tool 4; move " + std::to_string(c.x) + " " + std::to_string(c.y) +
                        "; click " + std::to_string(c.x) + " " + std::to_string(c.y)),
                  "");
        ASSERT_EQ(Objects().size(), before + 1);
        EXPECT_TRUE(Near(Objects().back(), c.wantX, c.wantY));
        CurrentSketch->marked[24] = {};
    }
}

// --- ToolUseStatus ---

TEST(ToolUseStatus, KindsFollowTheTargetAndTheTool) {
    // A kind of -1 marks a step that is only run, such as the click that places the first vertex,
    // without a check.
    struct Step {
        const char* script;
        int kind;
    };
    const Step pointTool[] = {{"move 230 150", 1},   // empty space: kind 0 becomes 1
                              {"move 20 50", 8},     // a point
                              {"move 61 51", 9},     // the crossing
                              {"move 181 52", 10}};  // the segment
    // The first click shifts the kinds for the same three targets by 3: a point goes from 2 to 5,
    // the crossing from 3 to 6 and the segment from 4 to 7. The point tool has its own kinds, 8 to
    // 10.
    const Step segmentTool[] = {{"move 230 150", 1}, {"move 20 50", 2},     {"move 61 51", 3},
                                {"move 181 52", 4},  {"click 230 150", -1}, {"move 20 50", 5},
                                {"move 61 51", 6},   {"move 181 52", 7}};
    // The arrays have different lengths, 4 and 8, and turn into plain pointers inside the tuples.
    // Their sizes have to be carried beside them.
    for (const auto& [tool, steps, count] : {std::tuple{4, pointTool, std::size(pointTool)},
                                             std::tuple{6, segmentTool, std::size(segmentTool)}}) {
        TrackHarness h;
        SegmentAndCircle scene(h);
        ASSERT_EQ(h.Run("tool " + std::to_string(tool)), "");
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(steps[i].script);
            ASSERT_EQ(h.Run(steps[i].script), "");
            if (steps[i].kind < 0) continue;
            EXPECT_EQ(ToolUseStatus.kind, steps[i].kind);
            EXPECT_EQ(StatusLine.installedCallback, ToolUseStatusText);
        }
    }
}

TEST(ToolUseStatus, TextsExpandGroupFifteenAndEachChangeInstallsOnce) {
    TrackHarness h;
    SegmentAndCircle scene(h);
    // The text is read only after idling and waiting, while the kind itself is already right
    // straight after a move, as the test above checks.
    ASSERT_EQ(h.Run("tool 4; move 20 50; idle; wait 10; idle"), "");
    EXPECT_EQ(h.Run("expect status \"...u točki...\""), "");
    ASSERT_EQ(h.Run("move 61 51; wait 10; idle; expect status \"...presjeka.\""), "");
    // Moving along the segment keeps the triple: no new provider.
    ASSERT_EQ(h.Run("move 181 52"), "");
    // The id tells one installation from another, so an equal id after further moves along the
    // same segment shows that the status line was not set up again.
    const uint32_t id = ToolUseStatusProvider.id;
    ASSERT_EQ(h.Run("move 185 52; move 190 51"), "");
    EXPECT_EQ(ToolUseStatusProvider.id, id);
    const char16_t* text = nullptr;
    StatusTextGet(&text);
    ASSERT_NE(text, nullptr);
    const std::u16string shown = text;
    EXPECT_EQ(shown.substr(0, 4), u"…na ");
    // More than 5 characters means that something stands between the four-character opening and
    // the full stop. What it says is not checked.
    EXPECT_GT(shown.size(), 5u);
    EXPECT_EQ(shown.back(), u'.');
    // Leaving a gesture clears the tool's text.
    ASSERT_EQ(h.Run("tool 1"), "");
    // Checked right after the change to the arrow, with no idle step between, so the kind must be
    // reset by the tool change itself.
    EXPECT_EQ(ToolUseStatus.kind, kToolPromptNone);
}

TEST(ToolUseStatus, ALongGivenNameIsCutAt255Characters) {
    TrackHarness h;
    OneGivenToolDoc tool;
    h.text().record().LabelGetNameAndText = [](char16_t* out, GObj*, int, int, int capacity, int) {
        int n = 0;
        for (; n < 400 && n < capacity - 1; ++n) out[n] = u'x';
        out[n] = 0;
        return n;
    };
    ASSERT_EQ(ToolActivateCustom(tool.doc), 1);
    ASSERT_EQ(h.Run("move 200 140"), "");
    EXPECT_EQ(ToolUseStatus.kind, 0);
    // The callback hands over an allocated text, which the caller releases with KernelFree.
    // Calling it directly gives the whole text without waiting for the status line.
    char16_t* text = nullptr;
    ToolUseStatusText(&text, &ToolUseStatusProvider);
    ASSERT_NE(text, nullptr);
    const std::u16string t = text;
    EXPECT_EQ(t.size(), 255u);
    // The fixed opening takes 11 of the 255 characters, so 244 characters of the name are left.
    // The last character is an x, which shows that the cut falls inside the name and no ending
    // follows it.
    EXPECT_EQ(t.substr(0, 11), u"1. Spojite ");
    EXPECT_EQ(t.back(), u'x');
    KernelFree(text);
    // The given, clicked: the custom gesture commits the point under the tool's undo name.
    ASSERT_EQ(h.Run("click 200 140; expect state 0; expect undo 1"), "");
    // A name text takes action kind 0 (the name is the whole text).
    EXPECT_EQ(History(), std::vector<std::string>{"k0 n65534 1:1"});
}

// --- ToolUseLabels ---

TEST(ToolUseLabels, PreviewsUseNoLettersAndPlacedVerticesKeepTheirs) {
    TrackHarness h;
    // The default text services replace the harness's own record so that new points get real
    // letters. This must come before the tool runs.
    h.text().record() = *TextServicesDefault();
    CurrentSketch->settings.labelNewPoints = 1;
    const auto label = [](GObj* obj) {
        int n = 0;
        const char16_t* t = LabelRecordText(&obj->label, &n);
        return t ? std::u16string(t, size_t(n)) : std::u16string();
    };
    // Four moves update the preview before the click. If each one used up a letter, the committed
    // point would be D and not A.
    ASSERT_EQ(h.Run("tool 4; move 20 20; move 40 30; move 60 40; move 80 60; click 80 60"), "");
    ASSERT_EQ(Objects().size(), 1u);
    EXPECT_EQ(label(Objects()[0]), u"A");
    ASSERT_EQ(h.Run("move 120 20; move 130 30; click 130 30"), "");
    EXPECT_EQ(label(Objects()[1]), u"B");
    // A triangle's vertices take C, D, E in order; the previews between used nothing.
    ASSERT_EQ(h.Run("tool 11; move 40 100; click 40 100; move 90 110; move 140 100;"
                    "click 140 100; move 100 140; move 90 150; click 90 150; move 60 120;"
                    "move 40 100; click 40 100; expect undo 3"),
              "");
    std::vector<std::u16string> names;
    // The list also holds the polygon, so only points are collected. List order is the order of
    // placing, which makes the letters comparable as a sequence.
    for (GObj* o : Objects())
        if (o->objClass == kClassPoint) names.push_back(label(o));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"C", u"D", u"E"}));
}

TEST(ToolUseLabels, ADiscardedChainRestoresAlphabetsAndSeed) {
    TrackHarness h;
    h.text().record() = *TextServicesDefault();
    CurrentSketch->settings.labelNewPoints = 1;
    CurrentSketch->settings.randomInteriors = 1;
    h.dialogs().record().ColorCurrentCustomList = [] {
        static uint32_t palette[] = {3, 0x0000FF, 0x00FF00, 0xFF0000};
        return palette;
    };
    ASSERT_EQ(h.Run("tool 11"), "");
    // The seed is read with the tool already chosen but before any polygon preview exists, so it
    // is the value that discarding the preview has to bring back.
    const uint32_t seed = GeomRandomSeed();
    ASSERT_EQ(h.Run("move 40 100; click 40 100; move 140 100; click 140 100; move 100 140"), "");
    ASSERT_EQ(OfRow(8).size(), 1u);
    EXPECT_NE(GeomRandomSeed(), seed);  // the preview drew its colour
    // The counter is read with two vertices placed and the preview still there. The discard must
    // not wind it back, because those two vertices keep their letters; only what the preview used
    // is restored.
    const LabelCounters placed = CurrentSketch->labelCounters[kClassPoint];
    ToolUseDiscardTentative();
    EXPECT_TRUE(OfRow(8).empty());
    EXPECT_EQ(GeomRandomSeed(), seed);
    EXPECT_EQ(CurrentSketch->labelCounters[kClassPoint].letter, placed.letter);
}

// --- ToolUseFailure ---

const char* const kSegmentGesture = "tool 6; move 40 40; click 40 40; move 120 90; down 120 90";

TEST(ToolUseFailure, EachFailingAllocationCancelsTheSegmentGestureCleanly) {
    // A first run with every request granted counts the allocations up to the press that completes
    // the segment. The second part then repeats the gesture once for each of them, failing from
    // request k onwards.
    long total = 0;
    {
        TrackHarness h;
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.SucceedAlways();
        ASSERT_EQ(h.Run(kSegmentGesture), "");
        total = fake.requests();
        // The release comes after the count is stored, so its requests are not among those made to
        // fail.
        ASSERT_EQ(h.Run("up"), "");
        ASSERT_EQ(OfRow(kRowSegment).size(), 1u);
    }
    // A very small total would mean that the fake allocator was not in use, and the loop below
    // would test next to nothing.
    ASSERT_GT(total, 3);
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        TrackHarness h;
        const SketchSnapshot before = TakeSketchSnapshot();
        FailingAllocator fake;
        {
            // The guard has its own scope so that the normal allocator is back before the reserves
            // are filled again and before the results are examined.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            // The commands one by one, up to the press that completes the segment: once the
            // gesture is cancelled the arrow would meet the failing allocator too.
            for (const char* command :
                 {"tool 6", "move 40 40", "click 40 40", "move 120 90", "down 120 90"}) {
                ASSERT_EQ(h.Run(command), "");
                // A tool number other than 6 shows that the gesture has been cancelled.
                if (ToolCurrentId != 6) break;
            }
        }
        // The failures may have used up the kernel's reserves, so they are filled again before the
        // script goes on and before the next k starts.
        KernelReservesAlloc();
        ASSERT_EQ(h.Run("up"), "");
        if (fake.failures() == 0) {
            // Past the gesture's last allocation (one-time set-ups of the first run counted too).
            EXPECT_EQ(h.Run("expect undo 1; expect objects 3"), "");
            break;
        }
        EXPECT_EQ(h.Run("expect alert none; expect state 0; expect activity 0; expect undo 0"), "");
        EXPECT_EQ(ToolCurrentId, 1);
        // The snapshot shows that the sketch is as it was before the tool was chosen. The block
        // count below shows in addition that nothing allocated through the fake is still held.
        EXPECT_EQ(TakeSketchSnapshot(), before);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
}

TEST(ToolUseFailure, WithoutTheReserveAlert100AndNoGesture) {
    TrackHarness h;
    FailingAllocator fake;
    {
        RawAllocatorGuard guard(fake.Record());
        // The reserves are given up before the allocator starts to fail, so there is nothing to
        // fall back on. This is the difference from the test above, where the same kind of failure
        // ends without an alert.
        KernelReservesFree();
        fake.FailAlways();
        ASSERT_EQ(h.Run("tool 6; expect alert 100; expect state 0; expect activity 0;"
                        "expect objects 0"),
                  "");
    }
    EXPECT_EQ(ToolCurrentId, 1);
    // The reserves are shared by the whole process, so they are put back for the tests that
    // follow, after the failing allocator has gone out of use.
    KernelReservesAlloc();
}

TEST(ToolUseFailure, AFailingCommitRecordRollsTheGesturesObjectsBack) {
    // The last allocation of the press that completes a segment is its undo record.
    long requests = 0;
    // The order matters: the run without a failure measures how many requests the press makes, and
    // the second run uses that number.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        TrackHarness h;
        // The second vertex hits this existing point. It was not made by the gesture, so it must
        // survive the rollback, which is why 1 object is expected at the end and not 0.
        FreePoint(120, 90);
        h.NameNewObjects();
        const SketchSnapshot before = TakeSketchSnapshot();
        // The gesture up to the press runs on the normal allocator, so the fake counts the
        // requests of the press alone.
        ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 120 90"), "");
        FailingAllocator fake;
        {
            RawAllocatorGuard guard(fake.Record());
            if (fail) {
                // Requests are numbered from 0, so with 8 requests the failure would start at
                // number 7, the last one. By then the segment is complete and only the record is
                // missing.
                fake.FailFrom(requests - 1);
            } else {
                fake.SucceedAlways();
            }
            ASSERT_EQ(h.Run("down 120 90"), "");
            if (!fail) requests = fake.requests();
        }
        KernelReservesAlloc();
        if (!fail) {
            EXPECT_EQ(h.Run("up; expect undo 1; expect objects 3"), "");
            continue;
        }
        // Makes sure that the failure really took place; otherwise the checks below would be
        // judging an ordinary commit.
        EXPECT_GE(fake.failures(), 1);
        EXPECT_EQ(h.Run("up; expect alert none; expect state 0; expect undo 0; expect objects 1"),
                  "");
        EXPECT_EQ(TakeSketchSnapshot(), before);
        EXPECT_EQ(ToolCurrentId, 1);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
}

// --- ToolUseOrder ---

// A tool document: givens P0, P1, P2 (points), steps S3 = segment (P0, P1), S4 = circle (P2,
// P0), S5 = segment (P1, P2); the givens list in the order asked.
struct HandTool {
    SketchRecord* doc = nullptr;
    GObj* objects[6] = {};
    explicit HandTool(std::vector<int> givenOrder) {
        doc = SketchCreate(nullptr);
        SketchRecord* previous = nullptr;
        // The new document is made current while its objects are built, because the builders work
        // on the current sketch. The earlier one is restored before the tool data is attached.
        SketchSetCurrent(doc, &previous);
        objects[0] = FreePoint(10, 10);
        objects[1] = FreePoint(50, 10);
        objects[2] = FreePoint(30, 40);
        objects[3] = Build(kRowSegment, {objects[0], objects[1]});
        objects[4] = Build(kRowCircle, {objects[2], objects[0]});
        objects[5] = Build(kRowSegment, {objects[1], objects[2]});
        SketchSetCurrent(previous, nullptr);
        auto* steps = static_cast<SketchToolSteps*>(
            KernelAlloc(sizeof(SketchToolSteps) + 5 * sizeof(GObj*), 0));
        // The list covers all six objects, givens included, and each object's toolIndex equals its
        // place in it. These indices are the slot numbers that the expected chains are written in.
        steps->count = 6;
        for (int i = 0; i < 6; ++i) {
            objects[i]->toolIndex = i;
            steps->objects[i] = objects[i];
        }
        doc->toolData = steps;
        doc->toolEntries =
            static_cast<SketchToolEntry*>(KernelAlloc(3 * sizeof(SketchToolEntry), 0));
        // Only the list of givens is permuted. The step indices stay as they are, so a different
        // order of givens shows up in the chain and nowhere else.
        for (int i = 0; i < 3; ++i) doc->toolEntries[i] = {objects[givenOrder[size_t(i)]], 4};
        doc->toolEntryCount = 3;
    }
    // Only the document is released here. The steps and the entries were handed to it and are not
    // freed separately.
    ~HandTool() { SketchDestroy(doc); }
};

std::vector<int> Chain() {
    std::vector<int> out;
    // The limit of 20 keeps a chain that loops back on itself from hanging the test; the
    // comparison then fails instead.
    for (int i = ToolUseGesture.chainHead; i != kToolSlotEnd && out.size() < 20;
         i = ToolUseGesture.map.slots[i].next)
        out.push_back(i);
    return out;
}

TEST(ToolUseOrder, EachGivenIsFollowedByTheStepsItMakesComputable) {
    struct Case {
        const char* name;
        std::vector<int> givens;
        int filled;  // a given slot holding an object before ordering; -1 none
        std::vector<int> chain;
    };
    // In index order, P0 alone makes nothing computable, P1 completes S3, and P2 completes S4 and
    // S5, which gives 0 1 3 2 4 5. With the givens listed as 2, 0, 1, P0 completes S4 first, then
    // P1 completes S3 and S5.
    const Case cases[] = {
        {"index order", {0, 1, 2}, -1, {0, 1, 3, 2, 4, 5}},
        {"a filled given comes first", {0, 1, 2}, 1, {1, 0, 3, 2, 4, 5}},
        {"the givens list decides", {2, 0, 1}, -1, {2, 0, 4, 1, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        // Stands for an object already chosen for a given. It lives in the scoped sketch, not in
        // the tool document.
        GObj* stand = FreePoint(1, 1);
        HandTool tool(c.givens);
        ASSERT_EQ(ToolGestureInit(tool.doc, 1, 1), 0);
        EXPECT_EQ(ToolUseGesture.map.givenCount, 3);
        EXPECT_EQ(ToolUseGesture.map.slotCount, 6);
        EXPECT_EQ(ToolUseGesture.map.slotCapacity, 6);
        // Filling a slot by hand takes the place of a click, so the ordering can be tested without
        // driving the mouse. Slot 1 filled puts P1 in front, and S3 still waits for P0.
        if (c.filled >= 0)
            ToolUseGesture.map.slots[c.filled] = {ObjRefOf(stand), kToolSlotExisting, 0};
        ToolUseOrderSlots();
        EXPECT_EQ(Chain(), c.chain);
        // The gesture is ended before the tool document goes out of scope, while the objects it
        // was set up from still exist.
        ToolUseEnd(1, 0, 0);
        EXPECT_EQ(ToolUseGesture.map.slots, nullptr);
    }
}

// --- Lifetime ---

TEST(ToolUseLifetime, DestroyingTheGesturesSketchEndsTheGesture) {
    TrackHarness h;
    DocRecord* doc = nullptr;
    SketchRecord* other = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    DocAddNewSketch(kDocPages, doc, &other, nullptr, 0);
    ASSERT_NE(other, nullptr);
    // The new page has to be current and in front before the tool starts, so that the gesture
    // belongs to a sketch that can be destroyed without touching the harness's own.
    SketchSetCurrent(other, nullptr);
    SketchActivateFront();
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 90 90; expect state 7"), "");
    // Confirms that there is a gesture to end, so the null check after the destruction means
    // something.
    ASSERT_NE(ToolUseGesture.map.slots, nullptr);
    DocFree(doc);  // destroys its page
    EXPECT_EQ(ToolUseGesture.map.slots, nullptr);
    EXPECT_EQ(ActivityWord & kActivityToolGesture, 0u);
    EXPECT_EQ(ToolTrack.state, kTrackStateIdle);
    ToolUseEnd(1, 1, 0);  // nothing left to end
    // The destroyed page was the current sketch, so the harness's own is made current again before
    // any further script runs.
    SketchSetCurrent(h.sketch(), nullptr);
    SketchActivateFront();
    // No tool command is needed: the segment tool is still current and the first move starts a
    // fresh gesture, which then completes normally.
    EXPECT_EQ(h.Run("move 60 60; expect state 7; click 60 60; move 120 100; click 120 100;"
                    "expect undo 1; expect objects 3"),
              "");
}

TEST(ToolUseLifetime, APaletteWhoseDefaultIsAConstructionToolStartsItsGestureAfterTheEnd) {
    TrackHarness h;
    // A palette of the point and segment tools, the point tool its default.
    ToolboxLayout* layout = ToolboxLayoutAlloc(4);
    const ToolboxEntry entries[] = {{kToolboxHeader, 2, 0, 0},
                                    {kToolboxGroup, 2, 0, 0},
                                    {kToolboxTool, 4, 0, 0},
                                    {kToolboxTool, 6, 0, 0}};
    for (int i = 0; i < 4; ++i) ToolboxEntries(layout)[i] = entries[i];
    ToolboxLayout* previous = nullptr;
    // Installing gives back the layout that was in use, and the caller frees it.
    ASSERT_EQ(ToolboxInstall(layout, &previous), 0);
    KernelFree(previous);
    // The installation itself makes the palette's default tool current, before any script command.
    ASSERT_EQ(ToolCurrentId, 4);
    ASSERT_EQ(h.Run("tool 6; move 40 40; click 40 40; move 90 90"), "");
    // Ending with the palette walk makes the point tool current, whose gesture begins in the
    // same record while the old one is ending: it must be the one left running.
    ToolUseEnd(1, 1, 1);
    EXPECT_EQ(ToolCurrentId, 4);
    EXPECT_NE(ToolUseGesture.map.slots, nullptr);
    // The first vertex of the unfinished segment is gone and nothing was recorded for it, so the
    // point tool's click gives the only object and the only record.
    EXPECT_EQ(h.Run("expect state 7; expect activity 0x01; expect undo 0; move 120 100;"
                    "click 120 100; expect undo 1; expect objects 1"),
              "");
}

TEST(ToolUseOrder, SlotGrowthStopsBeforeTheLinksRunOut) {
    ScopedSketch sketch;
    GObj* p = FreePoint(5, 5);
    const int savedTool = ToolCurrentId;
    // The tool number is set directly, without activating the tool, and only for the length of the
    // initialisation. It is put back so that later tests find the tool they expect.
    ToolCurrentId = 9;
    ASSERT_EQ(ToolGestureInit(nullptr, 0, 0), 0);
    ToolCurrentId = savedTool;
    ToolCopyMap& map = ToolUseGesture.map;
    map.slots[0].next = kToolSlotEnd;
    struct Case {
        int capacity;
        int result;
        int capacityAfter;
    };
    // Full at the last capacity the links can name: refused; full 8 below it: grows to it.
    for (const Case& c : {Case{kToolSlotMax, kToolNoMemory, kToolSlotMax},
                          Case{kToolSlotMax - 8, 0, kToolSlotMax}}) {
        SCOPED_TRACE(c.capacity);
        // The block is resized by hand to the capacity under test, which avoids appending
        // thousands of objects to get there.
        void* block = map.slots;
        ASSERT_EQ(KernelRealloc(1, size_t(c.capacity) * sizeof(ToolGestureSlot), &block), 1);
        map.slots = static_cast<ToolGestureSlot*>(block);
        map.slotCapacity = c.capacity;
        // With the extra slots set to the capacity less the slot count, the map looks exactly
        // full, so the next append has to grow it or refuse.
        ToolUseGesture.extraSlots = c.capacity - map.slotCount;
        ToolUseGesture.chainHead = 0;
        ToolUseGesture.firstVertexSlot = -1;
        EXPECT_EQ(ToolUseAppendSlot(p, kToolSlotExisting), c.result);
        EXPECT_EQ(map.slotCapacity, c.capacityAfter);
        if (c.result == 0) {
            // The new slot is numbered by the old capacity and becomes the head of the chain. Its
            // number must stay below kToolSlotUnordered, or a link to the slot could not be told
            // from that special value.
            EXPECT_EQ(ToolUseGesture.chainHead, c.capacity);
            EXPECT_LT(ToolUseGesture.chainHead, kToolSlotUnordered);
        }
    }
    // The counts are brought back to a short chain before the end, because the slots in the
    // enlarged block were never filled in by this test.
    ToolUseGesture.extraSlots = 1;
    ToolUseGesture.firstVertexSlot = -1;
    ToolUseGesture.chainHead = 0;
    ToolUseEnd(1, 0, 0);
    // The map is a reference into the gesture record, so it still shows the cleared pointer after
    // the end.
    EXPECT_EQ(map.slots, nullptr);
}

}  // namespace
