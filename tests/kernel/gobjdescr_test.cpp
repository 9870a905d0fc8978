// The placement of new text boxes and buttons: under the last one of their kind in the view's
// window, away from every shown text box and button, in further columns when a column is full.
#include "kernel/gobjdescr.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

namespace {

class GObjPlace : public ::testing::Test {
  protected:
    GObjPlace() : shell_(RecordingShellServices()) {
        // The boxes are bare records: their class data is not made or freed.
        for (int c : {kClassText, kClassMeasure, kClassCalc, kClassButton, kClassPicture,
                      kClassTable, kClassPoint}) {
            rows_[c].initData = nullptr;
            rows_[c].release = nullptr;
        }
        ServiceLog().Clear();
    }

    // A view whose window is w.
    void View(Rect16 w) {
        ServiceLog().Script("AppDocFindSketchView", static_cast<const void*>(this));
        ServiceLog().Script("ViewSyncSketchRect", int64_t{1});
        sketch_->window = w;
    }

    // A listed object of the class with the bounds, shown and defined unless told otherwise.
    GObj* Box(int objClass, Rect16 bounds, int hidden = 0, int defined = 1) {
        GObjTemplate templ{};
        templ.objClass = objClass;
        templ.hidden = hidden;
        templ.opacity = 1.0f;
        uint16_t status = 0;
        GObj* obj = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
        EXPECT_NE(obj, nullptr);
        obj->bounds = bounds;
        obj->defined = defined;
        return obj;
    }

    static Point16 Place(int objClass) {
        Point16 pos{-1, -1};
        GObjPlaceNewPos(objClass, &pos);
        return pos;
    }

    gobjtest::ClassTableGuard rows_;  // outlives the sketch, whose objects it describes
    ScopedSketch sketch_;
    ShellServicesGuard shell_;
};

using XY = std::pair<int, int>;

XY xy(Point16 p) {
    return {p.x, p.y};
}

TEST_F(GObjPlace, WithoutAWindowEveryPlacedClassGetsItsRowOffset) {
    // A caption where the offset lies must not move the fallback.
    Box(kClassText, {0, 0, 100, 100});
    for (int c :
         {kClassText, kClassMeasure, kClassCalc, kClassTable, kClassButton, kClassPicture}) {
        EXPECT_EQ(xy(Place(c)), XY(10, 5)) << "no view, class " << c;
    }
    // A view that cannot report its window counts as none.
    ServiceLog().Script("AppDocFindSketchView", static_cast<const void*>(this));
    ServiceLog().Script("ViewSyncSketchRect", int64_t{0});
    sketch_->window = {300, 300, 900, 900};
    EXPECT_EQ(xy(Place(kClassText)), XY(10, 5));
}

TEST_F(GObjPlace, FirstPlaceIsTheWindowsTopLeftPlusTheOffset) {
    View({100, 200, 900, 800});
    EXPECT_EQ(xy(Place(kClassText)), XY(110, 205));
    EXPECT_EQ(xy(Place(kClassButton)), XY(110, 205));
    // Geometric objects are never in the way.
    Box(kClassPoint, {100, 200, 900, 800});
    EXPECT_EQ(xy(Place(kClassText)), XY(110, 205));
}

TEST_F(GObjPlace, ANewBoxGoesUnderTheLastOneOfItsKindByTheRowsGap) {
    View({100, 200, 900, 800});
    Box(kClassText, {110, 205, 170, 221});
    Box(kClassMeasure, {400, 300, 470, 316});  // the last text box: the next goes under it
    EXPECT_EQ(xy(Place(kClassCalc)), XY(400, 317));
    Box(kClassButton, {600, 205, 650, 225});
    EXPECT_EQ(xy(Place(kClassPicture)), XY(600, 228));
    // Under the last text box still, not under the button that came later.
    EXPECT_EQ(xy(Place(kClassText)), XY(400, 317));
}

TEST_F(GObjPlace, ObjectsThatAreNoPlaceToGoUnderAreSkipped) {
    View({100, 200, 900, 800});
    Box(kClassText, {110, 205, 170, 221});  // the one the new text goes under
    const struct {
        const char* name;
        int objClass, hidden, defined, constraint;
        Rect16 bounds;
    } cases[] = {
        {"hidden", kClassText, 1, 1, 0, {400, 400, 460, 415}},
        {"undefined", kClassText, 0, 0, 0, {400, 400, 460, 415}},
        {"outside the window", kClassText, 0, 1, 0, {1000, 400, 1060, 415}},
        {"pegged to an object", kClassText, 0, 1, kRowMergedText, {400, 400, 460, 415}},
        {"of the other kind", kClassButton, 0, 1, 0, {400, 400, 460, 415}},
    };
    for (const auto& c : cases) {
        GObj* skipped = Box(c.objClass, c.bounds, c.hidden, c.defined);
        skipped->constraint = c.constraint;
        EXPECT_EQ(xy(Place(kClassText)), XY(110, 222)) << c.name;
        skipped->constraint = 0;
        GObjDestroy(skipped, 1, 1);
    }
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(GObjPlace, ABoxInTheWayPushesTheNewOneBelowIt) {
    View({0, 0, 800, 600});
    // A button at the start and a text box under it: the text goes under both, moved right to the
    // text box's left edge.
    Box(kClassButton, {0, 0, 40, 10});
    Box(kClassText, {30, 12, 90, 30});
    Box(kClassText, {0, 300, 60, 320})->hidden = 2;  // not shown: never in the way
    Point16 pos{10, 5};
    EXPECT_EQ(GObjPlaceAvoidOverlap(&pos, &GObjPlaceRows[kPlaceTextBox], &sketch_->window), 1);
    EXPECT_EQ(xy(pos), XY(30, 31));
    pos = {10, 5};  // a button keeps its own row's gap
    EXPECT_EQ(GObjPlaceAvoidOverlap(&pos, &GObjPlaceRows[kPlaceButton], &sketch_->window), 1);
    EXPECT_EQ(xy(pos), XY(30, 33));
    // The row's box is width x height pixels: touching the next pixel row is free.
    pos = {200, 0};
    Box(kClassText, {200, 15, 260, 30});
    EXPECT_EQ(GObjPlaceAvoidOverlap(&pos, &GObjPlaceRows[kPlaceTextBox], &sketch_->window), 1);
    EXPECT_EQ(xy(pos), XY(200, 0));
}

TEST_F(GObjPlace, AFullColumnStartsTheNextAFifthOfTheWindowFurtherRight) {
    View({0, 0, 500, 100});
    Box(kClassText, {10, 5, 70, 50});
    Box(kClassText, {10, 51, 70, 90});
    EXPECT_EQ(xy(Place(kClassText)), XY(110, 5));
    Box(kClassText, {110, 5, 170, 95});
    EXPECT_EQ(xy(Place(kClassText)), XY(210, 5));
}

TEST_F(GObjPlace, NoRoomKeepsTheFirstPlace) {
    View({0, 0, 100, 100});
    Box(kClassText, {0, 0, 100, 100});
    Point16 pos{10, 5};
    EXPECT_EQ(GObjPlaceAvoidOverlap(&pos, &GObjPlaceRows[kPlaceTextBox], &sketch_->window), 0);
    EXPECT_EQ(xy(Place(kClassText)), XY(10, 5));
}

TEST_F(GObjPlace, DegenerateWindowsAndTheEdgeOfThePlaneEndTheWalk) {
    const GObjPlaceRow* row = &GObjPlaceRows[kPlaceTextBox];
    // Narrower than five pixels and lower than the box: columns still advance, and the walk ends.
    const Rect16 tiny = {0, 0, 3, 10};
    Point16 pos{-200, 0};
    EXPECT_EQ(GObjPlaceAvoidOverlap(&pos, row, &tiny), 0);
    const Rect16 empty = {0, 0, -1, -1};
    pos = {10, 5};
    EXPECT_EQ(GObjPlaceAvoidOverlap(&pos, row, &empty), 0);
    // A row without a gap still moves under what is in the way.
    const Rect16 window = {0, 0, 500, 100};
    Box(kClassText, {0, 0, 100, 40});
    const GObjPlaceRow gapless = {.x = 10, .y = 5, .gap = 0, .width = 60, .height = 15};
    pos = {10, 5};
    EXPECT_EQ(GObjPlaceAvoidOverlap(&pos, &gapless, &window), 1);
    EXPECT_EQ(xy(pos), XY(10, 41));
    // A box reaching the bottom of the 16-bit plane: the place under it lies beyond the window,
    // not at the top of the plane.
    View({0, 32700, 500, 32767});
    Box(kClassText, {10, 32705, 70, 32767});
    EXPECT_EQ(xy(Place(kClassText)), XY(110, 32705));
}

}  // namespace
