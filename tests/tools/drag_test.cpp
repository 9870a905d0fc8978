// Drags on the activity tick: steps against closed forms, the start of a drag and its refusals,
// box snapping and the undo record of moved objects.
#include "tools/drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/step_motion.h"
#include "tests/support/undo_reader.h"
#include "tools/motion.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

namespace {

constexpr UndoDescriptor kDragHeader = {22, -1, 0, nullptr};

GObj* ChainOf(const std::vector<GObj*>& objs) {
    GObj* head = nullptr;
    for (size_t i = objs.size(); i-- > 0;) {
        objs[i]->chainNext = head;
        head = objs[i];
    }
    return head;
}

class DragFixture : public testing::Test {
  protected:
    void TearDown() override {
        DragEnd();
        ToolCurrentId = 0;
    }
    // Extracts the chain in the current arrow's mode and begins a drag grabbed at (x, y).
    bool Begin(const std::vector<GObj*>& chain, int16_t x, int16_t y, GObj* dragged = nullptr) {
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        if (!SubgraphExtract(ToolUseArrowMode(), ChainOf(chain), &steps, &pairs)) return false;
        const int16_t point[2] = {x, y};
        return DragBegin(dragged, nullptr, point, steps, pairs, &kDragHeader) == 1;
    }
    // Reports a point and runs one activity tick.
    void To(int16_t x, int16_t y, int shift = 0) {
        const int16_t point[2] = {x, y};
        DragMoveToPoint(point, shift);
        MotionTickRun();
    }
    void MarkCentre(GObj* centre) { CurrentSketch->marked[0] = {centre, 3}; }

    ScopedSketch sketch_;
};

void ExpectAt(GObj* p, double x, double y) {
    const GeomPoint at = Pos(p);
    EXPECT_NEAR(at.x, x, 1e-9);
    EXPECT_NEAR(at.y, y, 1e-9);
}

// --- DragSteps ---

using DragSteps = DragFixture;

TEST_F(DragSteps, TranslateRotateAndDilateAgainstClosedForms) {
    struct Case {
        const char* name;
        int tool;  // 0 translate arrow, 2 rotate, 3 dilate
        int16_t grab[2];
        int16_t to[2];
        GeomPoint a, b;  // the segment's ends after the step; the ends start at (10, 0), (20, 0)
    };
    const double r2 = std::sqrt(2.0);
    const Case cases[] = {
        {"translate", 0, {15, 0}, {45, -40}, {40, -40}, {50, -40}},
        {"quarter turn", 2, {10, 0}, {0, 10}, {0, 10}, {0, 20}},
        {"eighth turn, the pointer farther out",
         2,
         {10, 0},
         {30, 30},
         {5 * r2, 5 * r2},
         {10 * r2, 10 * r2}},
        {"dilate by 3", 3, {10, 0}, {30, 7}, {30, 0}, {60, 0}},
        {"dilate by -1 through the centre", 3, {10, 0}, {-10, 4}, {-10, 0}, {-20, 0}},
        {"rotate grabbed on the centre does not turn", 2, {0, 0}, {30, 30}, {10, 0}, {20, 0}},
        {"dilate grabbed on the centre does not scale", 3, {0, 0}, {30, 30}, {10, 0}, {20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        MarkCentre(FreePoint(0, 0));
        GObj* a = FreePoint(10, 0);
        GObj* b = FreePoint(20, 0);
        GObj* seg = Build(kRowSegment, {a, b});
        ToolCurrentId = c.tool;
        ASSERT_TRUE(Begin({seg}, c.grab[0], c.grab[1], seg));
        To(c.to[0], c.to[1]);
        ExpectAt(a, c.a.x, c.a.y);
        ExpectAt(b, c.b.x, c.b.y);
        DragEnd();
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

TEST_F(DragSteps, AlternatingStepsEndBitExactAtTheStart) {
    for (int tool : {0, 2, 3}) {
        SCOPED_TRACE(tool);
        ScopedSketch sketch;
        MarkCentre(FreePoint(-3.25, 1.5));
        GObj* p = FreePoint(10.3, 20.7);
        ToolCurrentId = tool;
        ASSERT_TRUE(Begin({p}, 10, 20));
        for (int i = 0; i < 1000; ++i) {
            if (i % 2)
                To(10, 20);
            else
                To(int16_t(37 + i % 7), int16_t(51 - i % 5));
        }
        EXPECT_EQ(Pos(p).x, 10.3);
        EXPECT_EQ(Pos(p).y, 20.7);
        DragEnd();
    }
}

// Points that keep their place in a value (a parameter on a path, a unit length) return to the
// start when the pointer does, and take each step from the start, not from the last step.
TEST_F(DragSteps, PointsKeepingAValueStepFromTheirStart) {
    struct Case {
        const char* name;
        bool onSegment;  // a point on the segment (0, 0)-(100, 0) at 0.25, else a unit point of
                         // length 40 at the origin
    };
    const Case cases[] = {{"point on a segment", true}, {"unit point", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        GObj* origin = FreePoint(0, 0);
        GObj* far = FreePoint(100, 0);
        GObj* q = c.onSegment ? Build(kRowPointOnPath, {Build(kRowSegment, {origin, far})}, {0.25})
                              : Build(kRowUnitX, {origin}, {40});
        const GeomPoint start = Pos(q);
        ASSERT_TRUE(Begin({q}, int16_t(start.x), 0, q));
        To(int16_t(start.x + 35), 20);
        ExpectAt(q, start.x + 35, 0);
        To(int16_t(start.x + 10), 0);
        ExpectAt(q, start.x + 10, 0);
        To(int16_t(start.x), 0);
        EXPECT_EQ(Pos(q).x, start.x);
        EXPECT_EQ(Pos(q).y, start.y);
        DragEnd();
        // The value, not only the position, is back: the far end to 200 puts 0.25 at 50; the
        // origin to 10 puts the unit point at 50.
        geomtest::Move(c.onSegment ? far : origin, c.onSegment ? 200 : 10, 0);
        ExpectAt(q, 50, 0);
    }
}

TEST_F(DragSteps, ShiftKeepsFifteenDegreeDirectionsAboutTheStillEnd) {
    GObj* p = FreePoint(100, 0);
    GObj* q = FreePoint(0, 0);
    Build(kRowSegment, {q, p});
    ASSERT_TRUE(Begin({p}, 100, 0));
    To(70, 73, 1);
    const GeomPoint at = Pos(p);
    const double degrees = std::atan2(at.y, at.x) * 180 / 3.14159265358979;
    EXPECT_NEAR(std::remainder(degrees, 15.0), 0, 1e-9);
    EXPECT_NEAR(std::hypot(at.x, at.y), std::hypot(70.0, 73.0), 1e-9);
    // Without Shift the pointer's point is taken as it is.
    To(70, 73, 0);
    ExpectAt(p, 70, 73);
    DragEnd();
    // When the other end moves too there is no still end to snap about.
    ASSERT_TRUE(Begin({p, q}, 70, 73));
    To(100, 100, 1);
    ExpectAt(p, 100, 100);
    ExpectAt(q, 30, 27);
}

TEST_F(DragSteps, GridSnapWhileDraggingFollowsTheSnapTarget) {
    // Systems at (100, 200) with units of 10 pixels; the point is dragged from the origin by
    // (23, -38), which is 2.3 units right and 3.8 units up.
    const double r3 = std::sqrt(3.0);
    struct Case {
        const char* name;
        int form;        // the system's grid
        int slotState;   // the marked-system slot's state; 3 when the sketch snaps to it
        bool undefined;  // the system's unit is made undefined after marking
        GeomPoint want;
    };
    const Case cases[] = {
        {"rectangular grid: the nearest grid point", kCoordSysRectangular, 3, false, {120, 160}},
        {"square grid", kCoordSysSquare, 3, false, {120, 160}},
        {"polar grid: the nearest ring on the nearest 15-degree ray",
         kCoordSysPolar,
         3,
         false,
         {120, 200 - 20 * r3}},
        {"the system is not the snap target", kCoordSysRectangular, 1, false, {123, 162}},
        {"an undefined system does not snap", kCoordSysRectangular, 3, true, {123, 162}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        cstest::Sys sys = cstest::MakeSys(10, 10, c.form, 0, 0);
        ASSERT_EQ(sys.cs->defined, 1);
        CurrentSketch->marked[24] = {sys.cs, c.slotState};
        CurrentSketch->snapPoints = 1;
        if (c.undefined) cstest::SetUnits(sys, 0, 10);
        GObj* p = FreePoint(100, 200);
        ASSERT_TRUE(Begin({p}, 100, 200));
        EXPECT_EQ(CurrentSketch->gridSnapDrag, c.slotState == 3 && !c.undefined ? 1 : 0);
        To(123, 162);
        ExpectAt(p, c.want.x, c.want.y);
        DragEnd();
        EXPECT_EQ(CurrentSketch->gridSnapDrag, 0);
    }
}

TEST_F(DragSteps, DependentsFollowOnTheSameTick) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* mid = Build(kRowMidpoint, {seg});
    ASSERT_TRUE(Begin({a}, 0, 0));
    To(20, 0);
    ExpectAt(mid, 15, 0);
}

TEST_F(DragSteps, ImagesMoveThroughTheirPreImages) {
    // Dragging a transformation image moves its pre-image by the inverse map, so that the image
    // itself follows the pointer as a free point would.
    struct Case {
        const char* name;
        int tool;  // 0 translate arrow, 2 rotate about the marked centre (0, 0), 3 dilate
        int row;   // the image's construction: 20 a translation by a vector of two points, 33 a
                   // stored rotation, 37 a stored dilation, 41 a reflection
        int16_t to[2];  // the pointer, grabbed at the image's start (20, 10)
        GeomPoint image;
    };
    const Case cases[] = {
        {"translate a rotated image", 0, 33, {27, 7}, {27, 7}},
        {"translate a dilated image", 0, 37, {27, 7}, {27, 7}},
        {"translate a reflected image", 0, kRowReflection, {27, 7}, {27, 7}},
        {"turn a rotated image", 2, 33, {-10, 20}, {-10, 20}},
        {"turn a reflected image", 2, kRowReflection, {-10, 20}, {-10, 20}},
        {"scale a dilated image", 3, 37, {40, 20}, {40, 20}},
        {"scale a reflected image", 3, kRowReflection, {40, 20}, {40, 20}},
        {"translate a translated image", 0, 20, {27, 7}, {27, 7}},
        {"turn a translated image", 2, 20, {-10, 20}, {-10, 20}},
        {"scale a translated image", 3, 20, {40, 20}, {40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        MarkCentre(FreePoint(0, 0));
        // Each transformation carries its pre-image onto (20, 10).
        GObj* source = nullptr;
        GObj* pre = nullptr;
        if (c.row == 33) {  // a quarter turn about (10, 0): (20, 10) comes from (0, 10)
            pre = FreePoint(0, 10);
            source = FreePoint(10, 0);
        } else if (c.row == 37) {  // by 2 about (0, 0)
            pre = FreePoint(10, 5);
            source = FreePoint(0, 0);
        } else if (c.row == 20) {  // by the vector from (0, 0) to (10, 10)
            pre = FreePoint(10, 0);
        } else {  // in the line x = 15
            pre = FreePoint(10, 10);
            source = Build(kRowLine, {FreePoint(15, 0), FreePoint(15, 30)});
        }
        GObj* image = c.row == 20   ? Build(20, {pre, FreePoint(0, 0), FreePoint(10, 10)})
                      : c.row == 33 ? Build(33, {pre, source}, {-1, 0, 90, 1})
                      : c.row == 37 ? Build(37, {pre, source}, {2})
                                    : Build(c.row, {pre, source});
        ASSERT_EQ(image->defined, 1);
        ExpectAt(image, 20, 10);
        ToolCurrentId = c.tool;
        ASSERT_TRUE(Begin({image}, 20, 10, image));
        To(c.to[0], c.to[1]);
        ExpectAt(image, c.image.x, c.image.y);
        DragEnd();
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// --- DragStart ---

using DragStart = DragFixture;

TEST_F(DragStart, RotateWithoutMarkedCentreUsesThePointNearestTheWindowCentre) {
    CurrentSketch->window = {0, 0, 200, 100};
    GObj* near = FreePoint(95, 55);
    FreePoint(10, 10);
    GObj* p = FreePoint(107, 55);
    ToolCurrentId = 2;
    ASSERT_TRUE(Begin({p}, 107, 55));
    To(95, 70);  // a quarter turn about (95, 55)
    ExpectAt(p, 95, 67);
    ExpectAt(near, 95, 55);
}

// A test kind that records holds.
std::vector<int> holdLog;
int objectOf(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 0;
    return 0;
}
int valueOf(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 1;
    return 0;
}
void recordHold(RunningMotion*, int flag) {
    holdLog.push_back(flag);
}
constexpr MotionKind kHoldKind = {.init = nullptr,
                                  .begin = nullptr,
                                  .setSpeed = nullptr,
                                  .reverse = nullptr,
                                  .release = nullptr,
                                  .hold = recordHold,
                                  .step = nullptr,
                                  .object = objectOf,
                                  .involves = nullptr};
constexpr MotionKind kValueKind = {.init = nullptr,
                                   .begin = nullptr,
                                   .setSpeed = nullptr,
                                   .reverse = nullptr,
                                   .release = nullptr,
                                   .hold = recordHold,
                                   .step = nullptr,
                                   .object = valueOf,
                                   .involves = nullptr};
// Kind 1 moves its object as a value, every other kind as geometry.
constexpr MotionKind kHoldKinds[kMotionKindCount] = {kHoldKind, kValueKind, kHoldKind,
                                                     kHoldKind, kHoldKind,  kHoldKind};

struct KindsGuard {
    const MotionKind* previous = MotionKinds;
    KindsGuard() {
        MotionKinds = kHoldKinds;
        holdLog.clear();
    }
    ~KindsGuard() {
        while (RunningMotion* m = CurrentSketch->motions) MotionFree(m);
        MotionKinds = previous;
    }
};

TEST_F(DragStart, MotionsOfDraggedObjectsAreHeldUntilTheEnd) {
    KindsGuard kindsGuard;
    GObj* p = FreePoint(0, 0);
    int newObjects = 0;
    ASSERT_EQ(MotionStart(nullptr, MotionNew(0, p, nullptr, 0, 1), &newObjects), 0);
    ASSERT_TRUE(Begin({p}, 0, 0));
    EXPECT_EQ(holdLog, (std::vector<int>{1}));
    DragEnd();
    EXPECT_EQ(holdLog, (std::vector<int>{1, 0}));
}

// Each allocation of DragBegin fails in turn: no drag, no record, every buffer freed (the
// extraction's lists too), the held motion released.
TEST_F(DragStart, FailingAllocationsRefuseTheDrag) {
    KindsGuard kindsGuard;
    GObj* a = FreePoint(0, 0);
    GObj* seg = Build(kRowSegment, {a, FreePoint(10, 0)});
    int newObjects = 0;
    ASSERT_EQ(MotionStart(nullptr, MotionNew(0, a, nullptr, 0, 1), &newObjects), 0);
    const UndoRecord* top = CurrentSketch->undoTop;
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    bool began = false;
    for (long k = 0; k < 50 && !began; ++k) {
        SCOPED_TRACE(k);
        fake.SucceedAlways();
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        ASSERT_EQ(SubgraphExtract(0, ChainOf({seg}), &steps, &pairs), 1);
        holdLog.clear();
        fake.FailFrom(k);
        const int16_t point[2] = {5, 0};
        began = DragBegin(seg, nullptr, point, steps, pairs, &kDragHeader) == 1;
        fake.SucceedAlways();
        if (!began) {
            EXPECT_EQ(DragState.active, 0);
            EXPECT_EQ(CurrentSketch->undoTop, top);
            EXPECT_EQ(fake.liveBlocks(), 0u);
            EXPECT_TRUE(holdLog.empty() || holdLog == (std::vector<int>{1, 0}));
        }
    }
    EXPECT_TRUE(began);
    EXPECT_NE(CurrentSketch->undoTop, top);
    DragEnd();
    UndoClearAll(CurrentSketch);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

// The drag's buffers name the sketch and its objects: destroying the sketch ends the drag first.
TEST_F(DragStart, DestroyingTheSketchEndsItsDrag) {
    {
        ScopedSketch doomed;
        GObj* p = FreePoint(0, 0);
        ASSERT_TRUE(Begin({p}, 0, 0));
    }
    EXPECT_EQ(DragState.active, 0);
    EXPECT_EQ(DragState.entries, nullptr);
    EXPECT_EQ(DragState.sketch, nullptr);
}

TEST_F(DragStart, AxisGrabWithoutTickValuesIsRefused) {
    GObj* p = FreePoint(0, 0);
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    ASSERT_EQ(SubgraphExtract(0, ChainOf({p}), &steps, &pairs), 1);
    const int16_t point[2] = {0, 0};
    EXPECT_EQ(DragBegin(p, p, point, steps, pairs, &kDragHeader), 0);
    EXPECT_EQ(DragState.active, 0);
}

constexpr UndoDescriptor kAxisHeader = {17, -2, 0, nullptr};

// Dragging a tick number of a unit-point axis moves the unit point so that the grabbed tick stays
// under the pointer; the marked system's grid does not pull the unit point.
TEST_F(DragStart, AxisNumberDragKeepsTheGrabbedTickUnderThePointer) {
    struct Case {
        const char* name;
        bool horizontal;
        int trig;
        int label;        // the grabbed label's index
        int16_t move[2];  // the pointer's move from the grab point
    };
    const Case cases[] = {
        {"horizontal, pulled outwards", true, 0, 2, {30, 6}},
        {"horizontal, pushed towards the origin", true, 0, 3, {-25, 0}},
        {"horizontal, left of the origin", true, 0, -2, {-12, 0}},
        {"trigonometric horizontal", true, 1, 1, {30, 0}},
        {"vertical, above the origin", false, 0, 2, {5, -20}},
        {"vertical, below the origin", false, 0, -1, {0, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        GObj* origin = FreePoint(cstest::kOrigin.x, cstest::kOrigin.y);
        GObj* unit = Build(c.horizontal ? kRowUnitX : kRowUnitY, {origin}, {40});
        GObj* axis = cstest::MakeAxis(kRowAxisUnitPoint, {origin, unit}, c.horizontal, c.trig);
        ASSERT_EQ(axis->defined, 1);
        GObj* other = cstest::MakeAxis(
            kRowAxisUnitPoint,
            {origin, Build(c.horizontal ? kRowUnitY : kRowUnitX, {origin}, {40})}, !c.horizontal);
        GObj* cs = c.horizontal ? cstest::MakeSystem(axis, other, kCoordSysRectangular)
                                : cstest::MakeSystem(other, axis, kCoordSysRectangular);
        CurrentSketch->marked[24] = {cs, 3};
        CurrentSketch->snapPoints = 1;
        GObj* grabbed = nullptr;
        ASSERT_EQ(AxisUnitPoint(axis, &grabbed), 1);
        ASSERT_EQ(grabbed, unit);
        Rect16 label;
        ASSERT_EQ(AxisLabelRect(axis, c.label, &label), 1);
        const int16_t grab[2] = {int16_t((label.left + label.right) / 2),
                                 int16_t((label.top + label.bottom) / 2)};
        double value = 0, offset = 0;
        ASSERT_EQ(AxisValueAtScreen(&value, axis, &offset, Point16{grab[0], grab[1]}), 1);
        // The grabbed tick's screen position along the axis.
        auto tick = [&] {
            const AxisObject& a = cstest::AX(axis);
            return a.origin[c.horizontal ? 0 : 1] + value * a.multiplier * a.unit;
        };
        const double before = tick();
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        ASSERT_EQ(SubgraphExtract(0, ChainOf({unit}), &steps, &pairs), 1);
        ToolCurrentId = 2;  // the arrow's mode does not apply to axis numbers
        ASSERT_EQ(DragBegin(axis, axis, grab, steps, pairs, &kAxisHeader), 1);
        EXPECT_EQ(DragState.mode, kDragTranslate);
        EXPECT_EQ(CurrentSketch->gridSnapDrag, 0);
        To(int16_t(grab[0] + c.move[0]), int16_t(grab[1] + c.move[1]));
        EXPECT_NEAR(tick(), before + c.move[c.horizontal ? 0 : 1], 1e-9);
        const GeomPoint o = Pos(origin);
        EXPECT_EQ(o.x, cstest::kOrigin.x);
        EXPECT_EQ(o.y, cstest::kOrigin.y);
        // Back at the grab point the axis has its start unit.
        To(grab[0], grab[1]);
        EXPECT_NEAR(tick(), before, 1e-9);
        // Undo takes a finished drag back to the start unit, redo to the end.
        To(int16_t(grab[0] + c.move[0]), int16_t(grab[1] + c.move[1]));
        DragEnd();
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_NEAR(tick(), before, 1e-9);
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_NEAR(tick(), before + c.move[c.horizontal ? 0 : 1], 1e-9);
        ToolCurrentId = 0;
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// The grabbed value divides every step: a grab that gives no value, a 0 value or one that is not
// finite is refused with nothing moved and the lists freed.
int fakeAxisAnswer;
double fakeAxisValue;
int fakeAxisValueAtScreen(double* value, GObj*, double* offset, Point16) {
    *value = fakeAxisValue;
    *offset = 80;
    return fakeAxisAnswer;
}

TEST_F(DragStart, AxisGrabOffTheLabelsOrOnAZeroTickIsRefused) {
    struct Case {
        const char* name;
        int answer;
        double value;
    };
    const Case cases[] = {
        {"no tick label under the grab point", 0, 2},
        {"a tick of value 0", 1, 0},
        {"a tick of negative zero", 1, -0.0},
        {"a value that is not finite", 1, std::nan("")},
        {"an infinite value", 1, INFINITY},
    };
    CalcServices fake = *CalcServicesDefault();
    fake.AxisValueAtScreen = fakeAxisValueAtScreen;
    const CalcServices* saved = CalcServicesInstall(&fake);
    GObj* origin = FreePoint(cstest::kOrigin.x, cstest::kOrigin.y);
    GObj* unit = Build(kRowUnitX, {origin}, {40});
    GObj* axis = cstest::MakeAxis(kRowAxisUnitPoint, {origin, unit}, 1);
    const UndoRecord* top = CurrentSketch->undoTop;
    FailingAllocator counter;
    RawAllocatorGuard guard(counter.Record());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeAxisAnswer = c.answer;
        fakeAxisValue = c.value;
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        ASSERT_EQ(SubgraphExtract(0, ChainOf({unit}), &steps, &pairs), 1);
        const int16_t point[2] = {180, 210};
        EXPECT_EQ(DragBegin(axis, axis, point, steps, pairs, &kAxisHeader), 0);
        EXPECT_EQ(DragState.active, 0);
        EXPECT_EQ(DragState.subgraph, nullptr);
        EXPECT_EQ(CurrentSketch->undoTop, top);
        EXPECT_EQ(counter.liveBlocks(), 0u);
    }
    CalcServicesInstall(saved);
    // With a usable value the same grab begins.
    fakeAxisAnswer = 1;
    fakeAxisValue = 2;
    CalcServicesInstall(&fake);
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    ASSERT_EQ(SubgraphExtract(0, ChainOf({unit}), &steps, &pairs), 1);
    const int16_t point[2] = {180, 210};
    EXPECT_EQ(DragBegin(axis, axis, point, steps, pairs, &kAxisHeader), 1);
    DragEnd();
    CalcServicesInstall(saved);
}

// --- DragBoxSnap ---

using DragBoxSnap = DragFixture;

GObj* Caption(Rect16 box) {
    GObj* obj = gobjtest::FreeOfClass(0, 19);
    obj->bounds = box;
    obj->defined = 1;
    return obj;
}

TEST_F(DragBoxSnap, CaptionsSnapToTheirNeighbours) {
    struct Case {
        const char* name;
        Rect16 target;
        int16_t dropBy[2];  // the pointer's move from the grab point
        Rect16 want;        // the dragged caption's box after the step
    };
    // The dragged caption starts at {100, 100, 160, 120}.
    const Case cases[] = {
        {"top 3 below the other's bottom: up 2, left edge taken",
         {50, 40, 120, 80},
         {-47, -17},
         {50, 81, 110, 101}},
        {"left edges 5 apart stay apart", {50, 40, 120, 80}, {-45, -17}, {55, 81, 115, 101}},
        {"beside it: tops aligned", {200, 95, 260, 115}, {37, -3}, {139, 95, 199, 115}},
        {"too far: no snap", {50, 40, 120, 70}, {-47, -17}, {53, 83, 113, 103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        Caption(c.target);
        GObj* dragged = Caption({100, 100, 160, 120});
        ASSERT_TRUE(Begin({dragged}, 0, 0, dragged));
        const int16_t point[2] = {c.dropBy[0], c.dropBy[1]};
        DragMoveToPoint(point, 0);
        DragApply();
        EXPECT_TRUE(Rect16Equal(&dragged->bounds, &c.want))
            << dragged->bounds.left << " " << dragged->bounds.top << " " << dragged->bounds.right
            << " " << dragged->bounds.bottom;
        DragEnd();
    }
}

// --- MoveUndo ---

using MoveUndo = DragFixture;

TEST_F(MoveUndo, RecordRestoresTheStartAndRedoTheEnd) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    SelAddObject(seg);
    ASSERT_TRUE(Begin({seg}, 5, 0, seg));
    To(5, 30);
    DragEnd();
    const UndoRecordView r = ReadUndoRecord(CurrentSketch->undoTop);
    EXPECT_EQ(r.actionKind, 22);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].type, kUndoMoved);
    EXPECT_EQ(r.entries[0].objects, (std::vector<GObj*>{a, b}));
    EXPECT_EQ(r.entries[1].type, kUndoStates);
    EXPECT_EQ(r.entries[1].payload.size(), 32u);  // two points, two doubles each
    EXPECT_EQ(r.entries[2].type, kUndoSelect);
    EXPECT_EQ(r.entries[2].objects, (std::vector<GObj*>{seg}));
    EXPECT_EQ(UndoCheckHistory(), "");
    ASSERT_EQ(UndoStep(1), 0);
    ExpectAt(a, 0, 0);
    ExpectAt(b, 10, 0);
    ASSERT_EQ(UndoStep(0), 0);
    ExpectAt(a, 0, 30);
    ExpectAt(b, 10, 30);
    EXPECT_EQ(UndoCheckHistory(), "");
}

TEST_F(MoveUndo, PointOnSegmentKeepsItsParameterThroughUndo) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* q = Build(kRowPointOnPath, {seg}, {0.25});
    ExpectAt(q, 25, 0);
    ASSERT_TRUE(Begin({q}, 25, 0, q));
    To(60, 20);
    ExpectAt(q, 60, 0);
    DragEnd();
    ASSERT_EQ(UndoStep(1), 0);
    ExpectAt(q, 25, 0);
    geomtest::Move(b, 200, 0);  // the parameter, not the position, is what was restored
    ExpectAt(q, 50, 0);
}

// A dragged unit point keeps its distance from the origin in its values; taken again from its
// restored position, the distance would differ in the last bits ((100.1 + 40.1) - 100.1 is not
// 40.1, and 90.7 - (90.7 - 21.9) is not 21.9), and so would the saved page. Undo and redo give
// back the distance it had.
TEST_F(MoveUndo, DraggedUnitPointGetsBackItsStoredDistanceExactly) {
    struct Case {
        const char* name;
        int row;
        double distance;
        int16_t toX, toY;
    };
    const Case cases[] = {
        {"horizontal", kRowUnitX, 40.1, 173, 40},
        {"vertical", kRowUnitY, 21.9, 112, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        GObj* origin = FreePoint(100.1, 90.7);
        GObj* unit = Build(c.row, {origin}, {c.distance});
        ASSERT_TRUE(unit);
        double stored = 0;
        ASSERT_TRUE(PointObjStoredDistance(unit, &stored));
        ASSERT_EQ(stored, c.distance);
        const GeomPoint start = Pos(unit);
        ASSERT_TRUE(Begin({unit}, int16_t(start.x), int16_t(start.y), unit));
        To(c.toX, c.toY);
        DragEnd();
        double moved = 0;
        ASSERT_TRUE(PointObjStoredDistance(unit, &moved));
        ASSERT_NE(moved, c.distance);
        const GeomPoint end = Pos(unit);

        ASSERT_EQ(UndoStep(1), 0);
        double back = 0;
        ASSERT_TRUE(PointObjStoredDistance(unit, &back));
        EXPECT_EQ(back, c.distance);
        EXPECT_EQ(Pos(unit).x, start.x);
        EXPECT_EQ(Pos(unit).y, start.y);
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        double again = 0;
        ASSERT_TRUE(PointObjStoredDistance(unit, &again));
        EXPECT_EQ(again, moved);
        EXPECT_EQ(Pos(unit).x, end.x);
        EXPECT_EQ(Pos(unit).y, end.y);
        EXPECT_EQ(UndoCheckHistory(), "");
    }
}

TEST_F(MoveUndo, OwnValuesAndValuesGetTheirEntries) {
    KindsGuard kindsGuard;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* q = Build(kRowPointOnPath, {seg}, {0.25});
    GObj* value = geomtest::ValueObject(2.5);
    int newObjects = 0;
    // q runs along its segment while the segment's ends are dragged: it moves and stores its
    // own values (23); the value moves as a value (24).
    ASSERT_EQ(MotionStart(nullptr, MotionNew(0, q, nullptr, 0, 1), &newObjects), 0);
    ASSERT_EQ(MotionStart(nullptr, MotionNew(1, value, nullptr, 0, 1), &newObjects), 0);
    ASSERT_TRUE(Begin({a, b}, 0, 0));
    const UndoRecordView r = ReadUndoRecord(CurrentSketch->undoTop);
    std::vector<int> types;
    for (const UndoEntryView& e : r.entries) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int>{kUndoMoved, kUndoStates, kUndoValues, kUndoParams}));
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[0].objects, (std::vector<GObj*>{a, b, value}));
    EXPECT_EQ(r.entries[2].payload.size(), 4u + 4u * uint32_t(ArenaCountOf(q->values)));
    ASSERT_EQ(r.entries[3].payload.size(), 32u);
    double saved = 0;
    std::memcpy(&saved, r.entries[3].payload.data() + 8, 8);
    EXPECT_EQ(saved, 2.5);
    EXPECT_EQ(UndoCheckHistory(), "");
}

TEST_F(MoveUndo, NothingMovingWritesNothingAndAFailedRecordGives100) {
    GObj* p = FreePoint(0, 0);
    const UndoRecord* top = CurrentSketch->undoTop;
    EXPECT_EQ(MoveRecordUndo(&kDragHeader, nullptr), 0);
    EXPECT_EQ(CurrentSketch->undoTop, top);
    ASSERT_TRUE(Begin({p}, 0, 0));
    DragState.firstBuild = 1;  // record the drag's entries once more
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    const UndoRecord* before = CurrentSketch->undoTop;
    EXPECT_EQ(MoveRecordUndo(&kDragHeader, nullptr), kDragNoMemory);
    EXPECT_EQ(CurrentSketch->undoTop, before);
    fake.SucceedAlways();
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

}  // namespace

// --- DragStepRules ---

using DragStepRules = DragFixture;

// What a step could touch: positions, bounds and change counters of the objects, the update
// rectangle and the undo record.
struct StepTrace {
    std::vector<GeomPoint> at;
    std::vector<Rect16> bounds;
    std::vector<uint32_t> counts;
    Rect16 update;
    UndoRecord* undoTop;
    size_t undoSize;
    uint32_t steps;

    explicit StepTrace(const std::vector<GObj*>& objs) {
        for (GObj* obj : objs) {
            at.push_back(obj->objClass == kClassPoint ? Pos(obj) : GeomPoint{});
            bounds.push_back(obj->bounds);
            counts.push_back(obj->recomputeCount);
        }
        update = CurrentSketch->updateRect;
        undoTop = CurrentSketch->undoTop;
        undoSize = ReadUndoRecord(undoTop).size;
        steps = DragState.steps;
    }
};

void ExpectSame(const StepTrace& a, const StepTrace& b) {
    ASSERT_EQ(a.at.size(), b.at.size());
    for (size_t i = 0; i < a.at.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.at[i].x, b.at[i].x);
        EXPECT_EQ(a.at[i].y, b.at[i].y);
        EXPECT_TRUE(Rect16Equal(&a.bounds[i], &b.bounds[i]));
        EXPECT_EQ(a.counts[i], b.counts[i]);
    }
    EXPECT_TRUE(Rect16Equal(&a.update, &b.update));
    EXPECT_EQ(a.undoTop, b.undoTop);
    EXPECT_EQ(a.undoSize, b.undoSize);
    EXPECT_EQ(a.steps, b.steps);
}

// The pointer resting with the button held: the same point and Shift state, tick after tick,
// restore, recompute and invalidate nothing, in every arrow mode, and the tick may stop; the next
// point arms it again and is stepped.
TEST_F(DragStepRules, SamePointAndModifiersStepNothing) {
    for (int tool : {0, 2, 3}) {
        for (int shift : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "tool " << tool << " shift " << shift);
            ScopedSketch sketch;
            MarkCentre(FreePoint(-5, 2));
            GObj* a = FreePoint(10, 0);
            GObj* b = FreePoint(20, 0);
            GObj* seg = Build(kRowSegment, {a, b});
            GObj* mid = Build(kRowMidpoint, {seg});
            GObj* circle = Build(kRowCircle, {mid, b});
            ToolCurrentId = tool;
            ASSERT_TRUE(Begin({b}, 20, 0, b));
            To(31, 7, shift);
            const std::vector<GObj*> objs = {a, b, seg, mid, circle};
            Rect16SetEmpty(&CurrentSketch->updateRect);
            const StepTrace before(objs);
            IdleTask* tick = &CurrentSketch->activity.task;
            for (int i = 0; i < 3; ++i) {
                const int16_t point[2] = {31, 7};
                DragMoveToPoint(point, shift);
                EXPECT_EQ(MotionTickRun(), 0);
                IdleTaskRemove(tick);  // what a quiet tick does
                DragMoveToPoint(point, shift);
                EXPECT_FALSE(tick->installed);
            }
            ExpectSame(before, StepTrace(objs));
            EXPECT_TRUE(Rect16IsEmpty(&CurrentSketch->updateRect));
            const int16_t next[2] = {32, 7};
            DragMoveToPoint(next, shift);
            EXPECT_TRUE(tick->installed);
            To(32, 7, shift);
            EXPECT_EQ(DragState.steps, before.steps + 1);
            EXPECT_FALSE(Rect16IsEmpty(&CurrentSketch->updateRect));
            EXPECT_NE(mid->recomputeCount, before.counts[3]);
            DragEnd();
        }
    }
}

// Shift pressed with the pointer still: the step is made and the point takes its 15-degree
// direction about the still end; released again, it goes back under the pointer.
TEST_F(DragStepRules, ShiftNewlyPressedSnaps) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(50, 0);
    Build(kRowSegment, {a, b});
    ASSERT_TRUE(Begin({b}, 50, 0, b));
    To(40, 12);
    ExpectAt(b, 40, 12);
    To(40, 12, 1);
    const double r = std::hypot(40.0, 12.0);
    ExpectAt(b, r * std::cos(M_PI / 12), r * std::sin(M_PI / 12));
    To(40, 12, 0);
    ExpectAt(b, 40, 12);
}

// A running motion turns the mirror of the dragged image: with the pointer resting the drag step
// is still made on every tick, so the pre-image follows the mirror. A motion of an object the drag
// does not hang on leaves the resting drag without steps while it moves its own object.
TEST_F(DragStepRules, StepAfterAMotionMovedAParentRecomputes) {
    const MotionKind* kinds = MotionKinds;
    MotionKinds = steptest::kRightKinds;
    for (bool parent : {true, false}) {
        SCOPED_TRACE(parent ? "the mirror moves" : "a point elsewhere moves");
        ScopedSketch sketch;
        GObj* pre = FreePoint(100, 100);
        GObj* m1 = FreePoint(150, 40);
        GObj* mirror = Build(kRowLine, {m1, FreePoint(150, 160)});
        GObj* image = Build(kRowReflection, {pre, mirror});
        GObj* elsewhere = FreePoint(400, 300);
        ASSERT_EQ(image->defined, 1);
        int newObjects = 0;
        GObj* animated = parent ? m1 : elsewhere;
        ASSERT_EQ(MotionStart(nullptr, MotionNew(0, animated, nullptr, 0, 1), &newObjects), 0);
        const GeomPoint grab = Pos(image);
        ASSERT_TRUE(Begin({image}, int16_t(grab.x), int16_t(grab.y), image));
        To(int16_t(grab.x + 10), int16_t(grab.y + 20));
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const GeomPoint animatedBefore = Pos(animated);
            const GeomPoint preBefore = Pos(pre);
            const uint32_t steps = DragState.steps;
            const uint32_t imageCount = image->recomputeCount;
            To(int16_t(grab.x + 10), int16_t(grab.y + 20));
            ASSERT_FALSE(Pos(animated).x == animatedBefore.x &&
                         Pos(animated).y == animatedBefore.y);
            if (parent) {
                EXPECT_EQ(DragState.steps, steps + 1);
                EXPECT_FALSE(Pos(pre).x == preBefore.x && Pos(pre).y == preBefore.y);
            } else {
                EXPECT_EQ(DragState.steps, steps);
                EXPECT_EQ(Pos(pre).x, preBefore.x);
                EXPECT_EQ(Pos(pre).y, preBefore.y);
                EXPECT_EQ(image->recomputeCount, imageCount);
            }
        }
        DragEnd();
        while (RunningMotion* m = CurrentSketch->motions) MotionFree(m);
    }
    MotionKinds = kinds;
}
