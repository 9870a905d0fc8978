// The update rectangle of every recompute road: each covers the old and the new painted box of
// what it recomputes (bounds and shown label, as the test computes them from the record), computes
// each object once, and asks the label service for a rectangle only where a layout is pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <utility>
#include <vector>

#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/kernel/graph_fixture.h"
#include "tests/kernel/undo_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/drag.h"
#include "tools/motion.h"

namespace {

using Box = std::array<int, 4>;

Box BoxOf(const Rect16& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The size the fake label service lays a pending label out to.
constexpr int16_t kLaidWidth = 24;
constexpr int16_t kLaidHeight = 10;

// Every object the label service was asked a rectangle of.
std::vector<GObj*> labelAsked;

// A recording label service: lays out a pending label and answers its stored place; nothing for
// a label that is not shown.
int FakeLabelRect(GObj* obj, Rect16* rect) {
    labelAsked.push_back(obj);
    LabelText& l = obj->label;
    if (!l.shown) return 0;
    if (l.width < 0) {
        l.width = kLaidWidth;
        l.height = kLaidHeight;
    }
    const int left = obj->bounds.left + l.positionX, top = obj->bounds.top + l.positionY;
    *rect = {int16_t(left), int16_t(top), int16_t(left + l.width), int16_t(top + l.height)};
    return 1;
}

// The box an object paints, from its fields: its bounds and its shown label (a pending layout
// counted at the size the fake gives it); empty for an undefined or hidden object.
Rect16 Painted(const GObj* obj) {
    Rect16 box;
    Rect16SetEmpty(&box);
    if (!obj->defined || obj->hidden != 0) return box;
    box = obj->bounds;
    const LabelText& l = obj->label;
    if (l.shown) {
        const int w = l.width < 0 ? kLaidWidth : l.width;
        const int h = l.width < 0 ? kLaidHeight : l.height;
        const int left = obj->bounds.left + l.positionX, top = obj->bounds.top + l.positionY;
        const Rect16 label = {int16_t(left), int16_t(top), int16_t(left + w), int16_t(top + h)};
        Rect16Union(&box, &label);
    }
    return box;
}

// A point's bounds: 3 pixels around its position.
Rect16 Around(const GObj* obj) {
    const PointObject* p = undotest::Pt(const_cast<GObj*>(obj));
    const int x = int(p->x), y = int(p->y);
    return {int16_t(x - 3), int16_t(y - 3), int16_t(x + 3), int16_t(y + 3)};
}

enum class Kind { kNoLabel, kShown, kPending, kMoved, kTurnsUndefined, kHidden, kSecondRect };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::kNoLabel:
            return "no label";
        case Kind::kShown:
            return "shown label";
        case Kind::kPending:
            return "label pending layout";
        case Kind::kMoved:
            return "label moved";
        case Kind::kTurnsUndefined:
            return "turning undefined";
        case Kind::kHidden:
            return "hidden";
        case Kind::kSecondRect:
            return "second-rectangle extent";
    }
    return "";
}

enum class Road { kFrom, kChain, kChainArray, kList, kAll, kUndoMove, kDragStep };

const char* RoadName(Road r) {
    switch (r) {
        case Road::kFrom:
            return "GObjUpdateFrom";
        case Road::kChain:
            return "GObjUpdateChain";
        case Road::kChainArray:
            return "GObjUpdateChain over an array";
        case Road::kList:
            return "GObjUpdateList";
        case Road::kAll:
            return "SketchRecomputeAll";
        case Road::kUndoMove:
            return "undo of a move";
        case Road::kDragStep:
            return "drag step";
    }
    return "";
}

// A free point p and a dependent point o 40 pixels right and 20 down, with o's label as the kind
// says. Once armed, o's compute moves its label or leaves it undefined, as the kind says.
TEST(RecomputeBoundsOnce, EveryRoadCoversTheOldAndNewPaintedBoxes) {
    const Kind kinds[] = {Kind::kNoLabel,        Kind::kShown,  Kind::kPending,   Kind::kMoved,
                          Kind::kTurnsUndefined, Kind::kHidden, Kind::kSecondRect};
    const Road roads[] = {Road::kFrom, Road::kChain,    Road::kChainArray, Road::kList,
                          Road::kAll,  Road::kUndoMove, Road::kDragStep};
    for (Kind kind : kinds) {
        for (Road road : roads) {
            SCOPED_TRACE(testing::Message() << KindName(kind) << " by " << RoadName(road));
            ScopedSketch sketch;
            gobjtest::ClassTableGuard classes;
            if (kind == Kind::kSecondRect) classes[1].secondRectExtent = 1;
            TextServicesGuard text(RecordingTextServices());
            text.record().LabelGetRect = FakeLabelRect;
            CountingCompute compute;
            bool armed = false;

            GObj* p = gobjtest::Point();
            GObj* o = undotest::Child({p});
            ASSERT_EQ(o->objClass, 1);
            undotest::Pt(p)->x = 100;
            undotest::Pt(p)->y = 100;
            compute.Script(p, [](GObj* obj, const ObjRef*, int) { obj->bounds = Around(obj); });
            compute.Script(o, [&](GObj* obj, const ObjRef* parents, int) {
                const PointObject* from = undotest::Pt(ObjRefDeref(parents[0]));
                undotest::Pt(obj)->x = from->x + 40;
                undotest::Pt(obj)->y = from->y + 20;
                obj->bounds = Around(obj);
                if (!armed) return;
                if (kind == Kind::kMoved) {
                    obj->label.positionX = int16_t(obj->label.positionX - 30);
                    obj->label.positionY = int16_t(obj->label.positionY + 25);
                }
                if (kind == Kind::kTurnsUndefined) obj->defined = 0;
            });
            GObjUpdateFrom(p);
            if (kind != Kind::kNoLabel && kind != Kind::kSecondRect) {
                o->label.shown = 1;
                o->label.positionX = 8;
                o->label.positionY = -40;
                o->label.width = 30;
                o->label.height = 12;
            }
            if (kind == Kind::kSecondRect) o->extent = {400, 400, 500, 500};
            if (kind == Kind::kHidden) GObjSetHidden(o, 1, 0);

            // What comes before the step: the move undone, the drag begun.
            if (road == Road::kUndoMove) {
                const undotest::Entry states{kUndoStates, undotest::PointState(100, 100)};
                undotest::Pt(p)->x = 160;
                undotest::Pt(p)->y = 70;
                GObjUpdateFrom(p);
                ASSERT_EQ(undotest::Commit({undotest::Objects(kUndoMoved, {p}), states}, 0,
                                           {22, -1, 0, nullptr}),
                          0);
            }
            if (road == Road::kDragStep) {
                SubgraphStep* steps = nullptr;
                GObjUpdatePair* pairs = nullptr;
                p->chainNext = nullptr;
                ASSERT_EQ(SubgraphExtract(0, p, &steps, &pairs), 1);
                const int16_t grab[2] = {100, 100};
                const UndoDescriptor header = {22, -1, 0, nullptr};
                ASSERT_EQ(DragBegin(p, nullptr, grab, steps, pairs, &header), 1);
                const int16_t to[2] = {125, 90};
                DragMoveToPoint(to, 0);
            }
            if (kind == Kind::kPending || kind == Kind::kHidden) o->label.width = -1;
            armed = true;

            const Rect16 oldP = Painted(p), oldO = Painted(o);
            Rect16SetEmpty(&CurrentSketch->updateRect);
            compute.Clear();
            labelAsked.clear();
            switch (road) {
                case Road::kFrom:
                    undotest::Pt(p)->x += 25;
                    GObjUpdateFrom(p);
                    break;
                case Road::kChain: {
                    undotest::Pt(p)->x += 25;
                    GObj* head = p;
                    GObjCollectDependents(&head, 1);
                    GObjUpdateChain(head, 1, nullptr);
                    break;
                }
                case Road::kChainArray: {
                    undotest::Pt(p)->x += 25;
                    GObj** order = GObjUpdateOrderArray(p);
                    ASSERT_NE(order, nullptr);
                    GObjUpdateChain(nullptr, 0, order);
                    KernelFree(order);
                    break;
                }
                case Road::kList: {
                    undotest::Pt(p)->x += 25;
                    const GObjUpdatePair list[] = {{p, 0}, {o, 0}, {nullptr, 0}};
                    GObjUpdateList(list);
                    break;
                }
                case Road::kAll:
                    undotest::Pt(p)->x += 25;
                    SketchRecomputeAll(1);
                    break;
                case Road::kUndoMove:
                    ASSERT_EQ(UndoStep(1), 0);
                    ASSERT_EQ(undotest::Pt(p)->x, 100);
                    break;
                case Road::kDragStep:
                    ASSERT_EQ(MotionTickRun(), 1);
                    break;
            }
            const Rect16 newP = Painted(p), newO = Painted(o);
            Rect16 expected = oldP;
            for (const Rect16* r : {&oldO, &newP, &newO}) Rect16Union(&expected, r);
            EXPECT_EQ(BoxOf(CurrentSketch->updateRect), BoxOf(expected));
            // The object moved: its new box is not its old one.
            if (kind != Kind::kTurnsUndefined && kind != Kind::kHidden) {
                EXPECT_NE(BoxOf(oldO), BoxOf(newO));
            }

            // A placed object (the undone move's) is not recomputed; everything else once.
            EXPECT_EQ(compute.Calls(p), road == Road::kUndoMove ? 0 : 1);
            EXPECT_EQ(compute.Calls(o), 1);
            const std::vector<GObj*> asked =
                kind == Kind::kPending ? std::vector<GObj*>{o} : std::vector<GObj*>{};
            EXPECT_EQ(labelAsked, asked);
            if (road == Road::kDragStep) DragEnd();
            EXPECT_EQ(SketchCheckInvariants(), "");
        }
    }
}

// The update rectangle as the plain loop grows it: by each recomputed object's old box before its
// compute and by its new box after it. The walk may put off a write, but code outside the walk (a
// compute, the label service) must always see this rectangle. Each check empties the rectangle, so
// the next one sees only what was added since.
struct TwoUnions {
    Rect16 rect;
    GObj* computed = nullptr;  // the object computed last, its new box not yet counted
    std::vector<GObj*> order;  // the dependents in list order
    // Dependents the walk recomputes without a compute call (a tool document's, or below an object
    // turning undefined), with their boxes before the update; counted once the walk passed them.
    std::vector<std::pair<GObj*, Rect16>> passive;

    // Counts the new box of the object computed last and the boxes of the passive dependents
    // before upTo (all of them for null).
    void CatchUp(const GObj* upTo) {
        if (computed) {
            const Rect16 box = Painted(computed);
            Rect16Union(&rect, &box);
            computed = nullptr;
        }
        const auto end = upTo ? std::find(order.begin(), order.end(), upTo) : order.end();
        for (auto& [obj, old] : passive) {
            if (!obj || std::find(order.begin(), end, obj) == end) continue;
            const Rect16 now = Painted(obj);
            Rect16Union(&rect, &old);
            Rect16Union(&rect, &now);
            obj = nullptr;
        }
    }
    // Checks the sketch's rectangle against the model and empties both.
    void Check(const char* who) {
        EXPECT_EQ(BoxOf(CurrentSketch->updateRect), BoxOf(rect)) << who;
        Rect16SetEmpty(&CurrentSketch->updateRect);
        Rect16SetEmpty(&rect);
    }
};
TwoUnions* twoUnions = nullptr;

// The recording label service that also checks the rectangle it is asked beside.
int CheckingLabelRect(GObj* obj, Rect16* rect) {
    // Asked for the new box of the object just computed, or for the old box of the next one.
    if (obj != twoUnions->computed) twoUnions->CatchUp(obj);
    twoUnions->Check("label service");
    return FakeLabelRect(obj, rect);
}

// The seed s, then a (s), a free u, b (a, u), the 16 free parents of l besides b, l (b and those
// 16: longer than the list the walk copies on the stack), c (l), a free v and e (s): one twist on
// one of a, l or e at a time. Every compute checks the rectangle against the two unions per
// object, then moves its object 7 right and 3 down.
TEST(RecomputeBoundsOnce, EveryComputeAndLabelCallSeesTheRectangleOfTwoUnionsPerObject) {
    enum class Twist {
        kNone,
        kShownLabel,
        kPendingLabel,
        kPendingAfterTheCompute,
        kHidden,
        kTurnsUndefined,
        kToolObject,
        kChangesTheStructure,
        kTakesAGeneration,
    };
    const struct {
        const char* name;
        Twist twist;
    } twists[] = {
        {"nothing", Twist::kNone},
        {"a shown label", Twist::kShownLabel},
        {"a label pending layout", Twist::kPendingLabel},
        {"a label its compute leaves pending", Twist::kPendingAfterTheCompute},
        {"hidden", Twist::kHidden},
        {"turning undefined", Twist::kTurnsUndefined},
        {"an object of a tool document", Twist::kToolObject},
        {"a compute that changes the structure", Twist::kChangesTheStructure},
        {"a compute that takes a generation", Twist::kTakesAGeneration},
    };
    for (const auto& t : twists) {
        for (const char* where : {"a", "l", "e"}) {
            SCOPED_TRACE(testing::Message() << t.name << " on " << where);
            ScopedSketch sketch;
            TextServicesGuard text(RecordingTextServices());
            text.record().LabelGetRect = CheckingLabelRect;
            CountingCompute compute;
            TwoUnions model;
            twoUnions = &model;

            using graphtest::Free;
            using graphtest::Make;
            GObj* s = Free();
            GObj* a = Make(kRowMidpoint, {s});
            GObj* u = Free();
            GObj* b = Make(kRowMidpoint, {a, u});
            std::vector<GObj*> lParents = {b};
            for (int i = 0; i < 16; ++i) lParents.push_back(Free());
            GObj* l = Make(kRowMidpoint, lParents);
            GObj* c = Make(kRowMidpoint, {l});
            GObj* v = Free();
            GObj* e = Make(kRowMidpoint, {s});
            GObj* twisted = where[0] == 'a' ? a : where[0] == 'l' ? l : e;
            const std::vector<GObj*> dependents = {s, a, b, l, c, e};
            int16_t at = 0;
            for (GObj* o : graphtest::ListOrder()) {
                o->bounds = {at, int16_t(at + 1), int16_t(at + 6), int16_t(at + 5)};
                at = int16_t(at + 10);
            }

            LabelText& label = twisted->label;
            switch (t.twist) {
                case Twist::kShownLabel:
                case Twist::kPendingLabel:
                case Twist::kPendingAfterTheCompute:
                    label.shown = 1;
                    label.positionX = 9;
                    label.positionY = -30;
                    label.width = t.twist == Twist::kPendingLabel ? int16_t(-1) : int16_t(40);
                    label.height = 12;
                    break;
                case Twist::kHidden:
                    twisted->hidden = 4;
                    break;
                case Twist::kToolObject:
                    twisted->toolIndex = 0;
                    break;
                default:
                    break;
            }
            // Below an object turning undefined, constructions that need defined parents are not
            // computed; an object of a tool document is left alone.
            std::vector<GObj*> uncomputed;
            if (t.twist == Twist::kToolObject) uncomputed = {twisted};
            if (t.twist == Twist::kTurnsUndefined && twisted == a) uncomputed = {b, l, c};
            if (t.twist == Twist::kTurnsUndefined && twisted == l) uncomputed = {c};
            model.order = dependents;
            for (GObj* o : uncomputed) model.passive.push_back({o, Painted(o)});
            compute.ScriptAll([&](GObj* obj, const ObjRef*, int) {
                model.CatchUp(obj);
                const Rect16 old = Painted(obj);
                Rect16Union(&model.rect, &old);
                model.Check("compute");
                model.computed = obj;
                Rect16Offset(&obj->bounds, 7, 3);
                if (obj != twisted) return;
                if (t.twist == Twist::kPendingAfterTheCompute) obj->label.width = -1;
                if (t.twist == Twist::kTurnsUndefined) obj->defined = 0;
                if (t.twist == Twist::kChangesTheStructure) CurrentSketch->structureCounter++;
                if (t.twist == Twist::kTakesAGeneration) GraphNewGeneration();
            });

            Rect16SetEmpty(&CurrentSketch->updateRect);
            model.rect = CurrentSketch->updateRect;
            labelAsked.clear();
            GObjUpdateFrom(s);
            model.CatchUp(nullptr);
            model.Check("after the update");

            for (GObj* o : dependents) {
                const bool computed =
                    std::find(uncomputed.begin(), uncomputed.end(), o) == uncomputed.end();
                EXPECT_EQ(compute.Calls(o), computed ? 1 : 0) << o;
            }
            for (GObj* o : {u, v}) EXPECT_EQ(compute.Calls(o), 0);
            for (GObj* o : lParents) {
                if (o != b) {
                    EXPECT_EQ(compute.Calls(o), 0);
                }
            }
            // The service is asked only for a layout pending before or after the compute.
            std::vector<GObj*> asked;
            if (t.twist == Twist::kPendingLabel || t.twist == Twist::kPendingAfterTheCompute)
                asked = {twisted};
            EXPECT_EQ(labelAsked, asked);
            twisted->toolIndex = -1;
            twoUnions = nullptr;
        }
    }
}

}  // namespace
