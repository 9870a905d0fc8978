// The selection, copies between chains and arena lists, text styles, the relation rules of new
// objects and the ordering of objects by a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "geometry/objclass.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "tests/kernel/undo_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

namespace {

using namespace gobjtest;
using namespace undotest;
using Objs = std::vector<GObj*>;

// The menu groups that one change of the selection marks in the front sketch. Being a multiset, it
// also fails a test when a group is marked twice.
const std::multiset<int> kSelectionGroups = {1, 5, 7, 8, 14};

// The limit of 1000 ends the walk on a chain that loops, so a bad link shows as an unequal list
// and not as a hang.
Objs ChainFrom(GObj* first) {
    Objs out;
    for (GObj* o = first; o && out.size() < 1000; o = o->chainNext) out.push_back(o);
    return out;
}

Objs ListObjects(ArenaList list) {
    Objs out;
    for (int i = 0; i < ArenaCountOf(list); ++i) out.push_back(GObjListAt(list, i));
    return out;
}

// A front sketch with recording tools, its update rectangle empty and the log clear.
class FrontFixture {
  public:
    // The recording services are installed before the sketch is brought to the front, and Reset
    // then drops whatever the activation logged.
    FrontFixture() : tools_(RecordingToolServices()) {
        SketchActivateFront();
        Reset();
    }
    // Tests call this again after building their objects, so that the marks and the update
    // rectangle show just the step under test.
    void Reset() {
        Rect16SetEmpty(&sketch_->updateRect);
        ServiceLog().Clear();
    }
    SketchRecord* operator->() const { return sketch_.get(); }

  private:
    // Members are destroyed in reverse order, so the previous tool services are back before the
    // sketch goes away.
    ScopedSketch sketch_;
    ToolServicesGuard tools_;
};

// Boxes are 4 wide and the tests place them 20 apart, so the update rectangle tells which objects
// were redrawn.
GObj* PointAt(int16_t x) {
    GObj* p = Point();
    p->bounds = {x, 0, int16_t(x + 4), 4};
    return p;
}

// --- The selection ---

TEST(Selection, SelectingASelectedObjectChangesNothing) {
    FrontFixture s;
    GObj* p = PointAt(0);
    s.Reset();
    const uint32_t counter = s->selectionCounter;
    SelAddObject(p);
    EXPECT_EQ(s->selection, p);
    // A null selNext means the end of the selection, so this object is selected. An unselected
    // object holds kNoLink there; code must not treat the two alike.
    EXPECT_EQ(p->selNext, nullptr);
    EXPECT_EQ(s->selectionCounter, counter + 1);
    EXPECT_EQ(MarkedGroups(), kSelectionGroups);
    EXPECT_TRUE(Rect16Equal(&s->updateRect, &p->bounds));
    s.Reset();
    SelAddObject(p);
    EXPECT_EQ(s->selectionCounter, counter + 1);
    EXPECT_TRUE(MarkedGroups().empty());
    EXPECT_TRUE(Rect16IsEmpty(&s->updateRect));
}

TEST(Selection, ClearingMarksOnlyWhenThereIsASelection) {
    FrontFixture s;
    GObj* p = PointAt(0);
    GObj* q = PointAt(20);
    s.Reset();
    const uint32_t counter = s->selectionCounter;
    SelClearSelection();
    EXPECT_EQ(s->selectionCounter, counter);
    EXPECT_TRUE(MarkedGroups().empty());
    EXPECT_TRUE(Rect16IsEmpty(&s->updateRect));
    SelAddObject(p);
    SelAddObject(q);
    s.Reset();
    SelClearSelection();
    // Two additions and one clear make three. Clearing counts once, however many objects it drops.
    EXPECT_EQ(s->selectionCounter, counter + 3);
    EXPECT_EQ(MarkedGroups(), kSelectionGroups);
    // The union of the boxes {0, 0, 4, 4} and {20, 0, 24, 4}.
    const Rect16 both = {0, 0, 24, 4};
    EXPECT_TRUE(Rect16Equal(&s->updateRect, &both));
    EXPECT_EQ(s->selection, nullptr);
    EXPECT_EQ(p->selNext, kNoLink);
    EXPECT_EQ(q->selNext, kNoLink);
    for (GObj* last : s->lastSelected) EXPECT_EQ(last, nullptr);
}

TEST(Selection, AwayFromTheFrontNoMenuGroups) {
    // The sketch is never activated as the front one here. Its counter still moves, once for the
    // addition and once for the removal, but no menu group is marked.
    ScopedSketch s;
    ToolServicesGuard tools(RecordingToolServices());
    ServiceLog().Clear();
    GObj* p = Point();
    SelAddObject(p);
    SelRemoveBySearch(p);
    EXPECT_TRUE(MarkedGroups().empty());
    EXPECT_EQ(s->selectionCounter, 2u);
}

TEST(Selection, RemoveBySearch) {
    FrontFixture s;
    GObj* p = PointAt(0);
    GObj* q = PointAt(20);
    GObj* r = PointAt(40);
    GObj* other = PointAt(60);
    for (GObj* o : {p, q, r}) SelAddObject(o);
    s.Reset();
    const uint32_t counter = s->selectionCounter;
    SelRemoveBySearch(other);  // not selected: nothing at all
    EXPECT_EQ(s->selectionCounter, counter);
    EXPECT_TRUE(MarkedGroups().empty());
    EXPECT_TRUE(Rect16IsEmpty(&s->updateRect));
    // New objects go in at the head, so the selection reads newest first.
    EXPECT_EQ(Selection(), (Objs{r, q, p}));
    SelRemoveBySearch(q);  // from the middle
    EXPECT_EQ(Selection(), (Objs{r, p}));
    EXPECT_EQ(q->selNext, kNoLink);
    EXPECT_EQ(s->selectionCounter, counter + 1);
    EXPECT_EQ(MarkedGroups(), kSelectionGroups);
    EXPECT_TRUE(Rect16Equal(&s->updateRect, &q->bounds));
    SelRemoveBySearch(p);         // the last
    // The second argument is the predecessor in the selection; null says that the object is the
    // head. SelRemoveBySearch spares the caller from knowing it.
    SelRemoveObject(r, nullptr);  // the head
    EXPECT_EQ(s->selection, nullptr);
    EXPECT_EQ(s->selectionCounter, counter + 3);
}

TEST(Selection, LastSelectedPerLayer) {
    ScopedSketch s;
    GObj* p = Point();
    GObj* q = Point();
    GObj* seg = Make(2, {p, q});
    // The lastSelected array is indexed by category, so points and straight objects must differ
    // here or one entry would overwrite the other.
    const int points = GObjCategory(p);
    const int straights = GObjCategory(seg);
    ASSERT_NE(points, straights);
    SelAddObject(p);
    SelAddObject(seg);
    SelAddObject(q);
    EXPECT_EQ(s->lastSelected[points], q);
    EXPECT_EQ(s->lastSelected[straights], seg);
    SelRemoveBySearch(q);
    EXPECT_EQ(s->lastSelected[points], q);  // removal keeps it
    GObjUnlinkFromClassList(seg);           // leaving its ring forgets it
    EXPECT_EQ(s->lastSelected[straights], nullptr);
    // Linked again before the clear, so the object is back in its ring while the selection is
    // taken apart.
    GObjLinkToClassList(seg);
    SelClearSelection();
    for (GObj* last : s->lastSelected) EXPECT_EQ(last, nullptr);
}

TEST(Selection, ChainsAndListsRoundTrip) {
    ScopedSketch s;
    GObj* p = Point();
    GObj* q = Point();
    GObj* r = Point();
    int count = -1;
    // The junk values in count and list show that the call writes both, even when there is nothing
    // to copy.
    ArenaList list = 99;
    EXPECT_EQ(SelCopyToArenaList(0, &count, 1, nullptr, &list), 1);  // nothing, no room asked
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, 0u);
    // The first argument asks for spare room beyond the objects copied. With nothing selected it
    // still produces a list, empty but with a capacity of at least 2.
    EXPECT_EQ(SelCopyToArenaList(2, &count, 1, nullptr, &list), 1);  // only room
    int n = 0;
    EXPECT_GE(ArenaCountAndCapacity(list, &n), 2);
    EXPECT_EQ(n, 0);
    // The next copy overwrites the handle, so the list has to be freed first.
    ArenaFree(&list);

    for (GObj* o : {p, q, r}) SelAddObject(o);
    // Chains run through the objects' own chainNext, so building a second chain relinks the same
    // objects and destroys the first. ChainFrom copies each one into a vector before that happens.
    EXPECT_EQ(ChainFrom(SelBuildChain()), (Objs{r, q, p}));  // newest first
    EXPECT_EQ(ChainFrom(SelBuildChainEarliestFirst()), (Objs{p, q, r}));
    EXPECT_EQ(SelCount(), 3);
    ASSERT_EQ(SelCopyToArenaList(3, &count, 1, nullptr, &list), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ListObjects(list), (Objs{p, q, r}));  // earliest selected first
    // Three objects plus the three extra places asked for.
    EXPECT_GE(ArenaCountAndCapacity(list, &n), 6);
    // List to chain keeps the order; chain to list reverses it; so the selection's chain gives
    // the selection's list back.
    EXPECT_EQ(ChainFrom(SelChainFromArenaList(list)), (Objs{p, q, r}));
    ArenaList again = 0;
    // A third argument of 0 takes the chain passed in the fourth; with 1 and null, as above, the
    // current selection is the source. Here the chain r, q, p is reversed into the list p, q, r.
    ASSERT_EQ(SelCopyToArenaList(0, &count, 0, SelBuildChain(), &again), 1);
    EXPECT_EQ(ListObjects(again), ListObjects(list));
    ArenaList reversed = 0;
    ASSERT_EQ(SelCopyToArenaList(0, &count, 0, SelChainFromArenaList(list), &reversed), 1);
    EXPECT_EQ(ListObjects(reversed), (Objs{r, q, p}));
    EXPECT_EQ(SelChainFromArenaList(0), nullptr);
    for (ArenaList* l : {&list, &again, &reversed}) ArenaFree(l);

    // Without room in the arena and without memory: 0 and no list.
    ArenaFiller filler;
    // The arena has to be full before the allocator is made to fail. Otherwise the copy could find
    // room and succeed without asking for memory.
    filler.Fill();
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        // A nonzero handle going in proves that failure clears it, so a caller never keeps a stale
        // list.
        list = 7;
        EXPECT_EQ(SelCopyToArenaList(0, &count, 1, nullptr, &list), 0);
        EXPECT_EQ(list, 0u);
        EXPECT_EQ(count, 3);
    }
    // Placed after the inner scope, when the guard has put the working allocator back.
    KernelReservesAlloc();
    filler.Release();
}

TEST(Selection, HasCoordinateSystemChild) {
    ScopedSketch s;
    CalcServicesGuard calc(RecordingCalcServices());
    // Static because a lambda converted to a plain function pointer cannot capture a local. It is
    // set on a separate line since an initializer would run once, not on each run of the test.
    static GObj* rectangular;
    rectangular = nullptr;
    calc.record().CoordSysIsRectangular = [](GObj* system) {
        return system == rectangular ? 1 : 0;
    };
    GObj* o = Point();
    EXPECT_EQ(ObjHasCoordSysChild(o), 0);
    Child({o});
    EXPECT_EQ(ObjHasCoordSysChild(o), 0);
    // Class 8 with genus 34 is what makes a child count as a coordinate system; the plain child
    // above does not. The answer is 1 when there is at least one such child and none of them is
    // rectangular.
    GObj* polar = Child({o}, 0, 8, 34);
    EXPECT_EQ(ObjHasCoordSysChild(o), 1);
    GObj* rect = Child({o}, 0, 8, 34);
    EXPECT_EQ(ObjHasCoordSysChild(o), 1);
    rectangular = rect;
    EXPECT_EQ(ObjHasCoordSysChild(o), 0);  // any rectangular one says no
    rectangular = polar;
    EXPECT_EQ(ObjHasCoordSysChild(o), 0);
}

TEST(Selection, ApplyTextStyle) {
    struct Case {
        const char* what;
        int sizeStep;
        int keepDefaults;
        int16_t size;        // of the style applied
        int16_t takesSize;   // each taking part ends with this size
        bool labelSlotSet;   // slot 0 takes the style
        bool textSlotSet;    // slot 1 takes the style
        int16_t commonSize;  // 0: slots keep the style's size; else both slots get it
    };
    // One step moves the size by two: +1 takes 12 to 14 and -1 takes 12 to 10. With keepDefaults
    // set, the objects change but the slots stay as they were, whatever the step.
    const std::vector<Case> cases = {
        {"defaults kept", 0, 1, 12, 12, false, false, 0},
        {"defaults stored, no step", 0, 0, 12, 12, true, true, 0},
        {"defaults stored, size 0", 0, 0, 0, 0, true, true, 0},
        {"a step to one common size", 1, 0, 12, 14, true, true, 14},
        {"a step, defaults kept", -1, 1, 12, 10, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrontFixture s;
        TextServicesGuard text(RecordingTextServices());
        // The service field is a function pointer, so the lambda reaches the object through a
        // static and not by capture.
        static GObj* shownLabel;
        text.record().LabelIsShown = [](GObj* obj) { return obj == shownLabel ? 1 : 0; };
        GObj* t1 = FreeOfClass(0, 17);
        GObj* t2 = FreeOfClass(0, 17);
        GObj* labelled = Point();
        // Selected, but its label is not shown, so the style must pass it by. Together with
        // noLabels and unselected it covers three ways to be left out.
        GObj* unlabelled = Point();
        GObj* noLabels = FreeOfClass(8, 34);  // text group 0 without a separate label
        GObj* unselected = FreeOfClass(0, 17);
        shownLabel = labelled;
        for (GObj* o : {t1, t2, labelled, unlabelled, noLabels}) SelAddObject(o);
        MfsStyle slots[6];
        // All six slots are saved first, so that the ones the call should leave alone can be
        // compared with their earlier contents.
        for (int g = 0; g < 6; ++g) StyleSlotLoad(&slots[g], g);
        std::map<GObj*, MfsStyle> untouched;
        for (GObj* o : {unlabelled, noLabels, unselected}) untouched[o] = o->textStyle;
        s.Reset();
        MfsStyle style = {};
        style.font = 3;
        style.size = c.size;
        style.bold = 2;
        SketchApplyTextStyle(&style, c.sizeStep, c.keepDefaults);
        for (GObj* o : {t1, t2, labelled}) {
            EXPECT_EQ(o->textStyle.font, 3);
            EXPECT_EQ(o->textStyle.size, c.takesSize);
        }
        for (auto& [o, style] : untouched)
            EXPECT_EQ(std::memcmp(&o->textStyle, &style, sizeof style), 0);
        MfsStyle now[6];
        for (int g = 0; g < 6; ++g) StyleSlotLoad(&now[g], g);
        for (int g : {0, 1}) {
            // Slot 0 goes with the labelled point and slot 1 with the two text objects; both kinds
            // are selected, so both slots are candidates for the new default.
            const bool set = g == 0 ? c.labelSlotSet : c.textSlotSet;
            if (!set) {
                EXPECT_EQ(std::memcmp(&now[g], &slots[g], sizeof slots[g]), 0) << g;
                continue;
            }
            EXPECT_EQ(now[g].font, 3) << g;
            EXPECT_EQ(now[g].bold, 2) << g;
            EXPECT_EQ(now[g].size, c.commonSize ? c.commonSize : c.size) << g;
        }
        for (int g = 2; g < 6; ++g) EXPECT_EQ(std::memcmp(&now[g], &slots[g], sizeof now[g]), 0);
        // Group 14 is marked a single time, although three objects changed and two slots may have
        // been stored.
        EXPECT_EQ(MarkedGroups(), (std::multiset<int>{14}));
    }
}

// A style is a change: bold chosen for objects that are italic and underlined (and a group default
// that is) leaves the rest as it was, in the objects and in the defaults; only an attribute the
// change names is replaced.
TEST(Selection, ApplyTextStyleKeepsWhatTheChangeLeavesOut) {
    FrontFixture s;
    TextServicesGuard text(RecordingTextServices());
    static GObj* shownLabel;
    text.record().LabelIsShown = [](GObj* obj) { return obj == shownLabel ? 1 : 0; };
    GObj* caption = FreeOfClass(0, 17);
    GObj* labelled = Point();
    shownLabel = labelled;
    // In a style 2 turns an attribute on, 1 turns it off and 0 leaves it out. Starting from an
    // explicit bold = 1 proves that the change replaces an existing value and does not just fill
    // an empty one.
    MfsStyle before = {};
    before.font = 2;
    before.size = 18;
    before.italic = 2;
    before.underline = 2;
    before.bold = 1;
    for (GObj* o : {caption, labelled}) {
        SelAddObject(o);
        ObjClassApplyStyle(0, o, &before);
    }
    for (int g : {0, 1}) StyleSlotStore(g, &before);
    // Font, size, italic and underline stay 0, so the change names bold alone. Font 2 and size 18
    // must survive in the objects and in slots 0 and 1.
    MfsStyle bold = {};
    bold.bold = 2;
    SketchApplyTextStyle(&bold, 0, 0);
    MfsStyle expected = before;
    expected.bold = 2;
    for (GObj* o : {caption, labelled}) {
        const MfsStyle* shown = ObjClassShownStyle(o);
        EXPECT_EQ(std::memcmp(shown, &expected, sizeof expected), 0)
            << "font " << shown->font << " size " << shown->size << " bold " << shown->bold
            << " italic " << shown->italic << " underline " << shown->underline;
    }
    for (int g : {0, 1}) {
        MfsStyle slot;
        StyleSlotLoad(&slot, g);
        EXPECT_EQ(std::memcmp(&slot, &expected, sizeof expected), 0) << "slot " << g;
    }
}

// --- Relation rules ---

TEST(RelatedObjects, SegmentOverALineDashesIt) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* line = Child({a, b}, 71, 2, 12);
    line->lineDash = 2;
    line->bounds = {0, 0, 100, 100};
    GObj* seg = Child({a, b}, 2, 2, 14);
    seg->lineDash = 2;
    // Ends the chain at the segment, so that the new object is a chain of one.
    seg->chainNext = nullptr;
    Rect16SetEmpty(&s->updateRect);
    ObjFindRelated(seg);
    EXPECT_EQ(line->lineDash, 1);
    EXPECT_TRUE(Rect16Equal(&s->updateRect, &line->bounds));
    // A second segment on the line changes nothing more: the line is dashed already, and the first
    // segment does not hold the new one's end.
    GObj* on = Child({line}, 15);
    GObj* second = Child({a, on}, 2, 2, 14);
    second->chainNext = nullptr;
    Rect16SetEmpty(&s->updateRect);
    ObjFindRelated(second);
    EXPECT_EQ(line->lineDash, 1);
    EXPECT_EQ(seg->lineDash, 2);
    EXPECT_EQ(second->lineWidth, seg->lineWidth);
    EXPECT_TRUE(Rect16IsEmpty(&s->updateRect));
}

TEST(RelatedObjects, Rules) {
    struct Built {
        GObj* made;       // the new object
        GObj* candidate;  // the existing object looked at
    };
    struct Case {
        const char* what;
        // A function and not a ready object, because the objects must be created inside the sketch
        // that the loop opens for each case.
        std::function<Built()> build;
        int candidateDash;  // after, from 2
        int madeWidth;      // after
    };
    const std::vector<Case> cases = {
        {"ray over a line",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             // The line and the ray name the same two points in the same order, which is how the
             // ray is known to lie on the line.
             GObj* line = Child({a, b}, 71, 2, 12);
             return Built{Child({a, b}, 72, 2, 13), line};
         },
         1, 1},
        {"ray on an axis is drawn heavier",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             // With an axis the roles change: the existing object keeps its dash of 2 and the new
             // one goes from width 1 to 2.
             GObj* axis = Child({a, b}, 66);
             return Built{Child({a, b}, 72), axis};
         },
         2, 2},
        {"segment on an axis",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             GObj* axis = Child({a, b}, 66);
             return Built{Child({a, b}, 2), axis};
         },
         2, 2},
        {"never beyond width 3",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             GObj* axis = Child({a, b}, 66);
             GObj* seg = Child({a, b}, 2);
             // Already at the top width, so one more increase would give 4. The loop below leaves
             // this value alone for that reason.
             seg->lineWidth = 3;
             return Built{seg, axis};
         },
         2, 3},
        {"ray from the other end is not on the line's points in order",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             // An unrelated third point. Sharing a is not enough, since the ray from a to c may
             // run in another direction.
             GObj* c = Point();
             GObj* line = Child({a, b}, 71);
             return Built{Child({a, c}, 72), line};
         },
         2, 1},
        {"arc through three points of a circle",
         [] {
             GObj* circle = Child({Point(), Point()}, 3);
             GObj* p1 = Child({circle}, 15);
             GObj* p2 = Child({circle}, 15);
             // Three points on the circle determine it, so an arc through them must lie on it. The
             // next case replaces one of them with a free point, and the circle stays solid.
             GObj* p3 = Child({circle}, 15);
             return Built{Child({p1, p2, p3}, 93), circle};
         },
         1, 1},
        {"arc through two points of a circle and one off it",
         [] {
             GObj* circle = Child({Point(), Point()}, 3);
             GObj* p1 = Child({circle}, 15);
             GObj* p2 = Child({circle}, 15);
             return Built{Child({p1, p2, Point()}, 93), circle};
         },
         2, 1},
        {"arc on the same circle through a shared point",
         [] {
             GObj* circle = Child({Point(), Point()}, 3);
             GObj* p = Child({circle}, 15);
             // The old arc and the new one have the same circle and p in common but different far
             // ends; the existing arc is the one that gets dashed.
             GObj* old = Child({circle, p, Child({circle}, 15)}, 92);
             return Built{Child({circle, p, Child({circle}, 15)}, 92), old};
         },
         1, 1},
        {"arc on another circle through the same point",
         [] {
             GObj* circle = Child({Point(), Point()}, 3);
             GObj* other = Child({Point(), Point()}, 3);
             // Here p lies on the first circle while the new arc is built on the other, so a
             // shared point without a shared circle changes nothing.
             GObj* p = Child({circle}, 15);
             GObj* old = Child({circle, p, Child({circle}, 15)}, 92);
             return Built{Child({other, p, Child({other}, 15)}, 92), old};
         },
         2, 1},
        {"the circle under an arc on it has another source",
         [] {
             GObj* circle = Child({Point(), Point()}, 3);
             GObj* p = Child({circle}, 15);
             // Compare with the arc of constraint 93 above, which dashes its circle. An arc of
             // constraint 92 leaves the circle it is built on solid.
             return Built{Child({circle, p, Child({circle}, 15)}, 92), circle};
         },
         2, 1},
        {"a hidden line is left alone",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             GObj* line = Child({a, b}, 71);
             // The same segment over a line would dash it if the line were visible.
             GObjSetHidden(line, 1, 0);
             return Built{Child({a, b}, 2), line};
         },
         2, 1},
        {"an undefined new segment changes nothing",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             GObj* line = Child({a, b}, 71);
             GObj* seg = Child({a, b}, 2);
             // Switched off after creation, so the pair matches by its points and the missing
             // definition alone stops the rule.
             seg->defined = 0;
             return Built{seg, line};
         },
         2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch s;
        Built built = c.build();
        // Fixed starting looks keep the outcome independent of what creation gave the objects: a
        // dash that ends at 1 was set by the rule.
        built.candidate->lineDash = 2;
        built.made->chainNext = nullptr;
        if (built.made->lineWidth != 3) built.made->lineWidth = 1;
        ObjFindRelated(built.made);
        EXPECT_EQ(built.candidate->lineDash, c.candidateDash);
        EXPECT_EQ(built.made->lineWidth, c.madeWidth);
    }
}

// The looks the rules give are the creation's: its undo gives an existing line its solid dash
// back (and takes the heavier new ray away), its redo gives both again.
TEST(RelatedObjects, UndoingTheCreationGivesTheLooksBack) {
    struct Case {
        const char* what;
        int candidateConstraint, candidateClass, candidateGenus;
        int madeConstraint, madeClass, madeGenus;
        int candidateDash, madeWidth;  // after the creation, from 2 and 1
    };
    const Case cases[] = {
        {"segment over a line", 71, 2, 12, 2, 2, 14, 1, 1},
        {"ray over a line", 71, 2, 12, 72, 2, 13, 1, 1},
        {"ray on an axis", 66, 1, 4, 72, 1, 4, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch s;
        GObj* a = Point();
        GObj* b = Point();
        GObj* candidate = Child({a, b}, c.candidateConstraint, c.candidateClass, c.candidateGenus);
        candidate->lineDash = 2;
        candidate->lineWidth = 1;
        GObj* made = Child({a, b}, c.madeConstraint, c.madeClass, c.madeGenus);
        made->lineDash = 2;
        made->lineWidth = 1;
        made->chainNext = nullptr;
        // Recorded before the rules run, so that the looks they change fall into the same undo
        // step. Recorded afterwards, the candidate's new dash would not be part of what a single
        // UndoStep takes back.
        ASSERT_EQ(GObjRecordCreateUndo(0, made, 1), made);
        ObjFindRelated(made);
        ASSERT_EQ(candidate->lineDash, c.candidateDash);
        ASSERT_EQ(made->lineWidth, c.madeWidth);

        // An argument of 1 undoes and 0 redoes; a result of 0 means success.
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_FALSE(GObjIsListed(made));
        // The candidate was there before the creation, so it stays listed and must get its own
        // dash back.
        EXPECT_EQ(candidate->lineDash, 2);
        EXPECT_EQ(candidate->lineWidth, 1);
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_TRUE(GObjIsListed(made));
        EXPECT_EQ(candidate->lineDash, c.candidateDash);
        EXPECT_EQ(made->lineWidth, c.madeWidth);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// --- Ordering by key ---

struct Keys {
    std::map<const GObj*, int> key;  // candidates and their keys
    bool preferLater = false;        // the tie-break answer
    std::vector<GObj*> tiePrevious;  // the previous pick of each tie-break call
};

int KeyFilter(GObj* obj, void* user) {
    return static_cast<Keys*>(user)->key.count(obj) ? 1 : 0;
}

// The first pick is scored by its plain key and later ones by the distance to the previous pick.
// The lowest score wins.
int KeyScore(GObj* previous, GObj* obj, void* user) {
    auto& key = static_cast<Keys*>(user)->key;
    return previous ? std::abs(key.at(obj) - key.at(previous)) : key.at(obj);
}

// Ignores the two tied objects and notes which pick came before. Answering 1 lets the later object
// in list order replace the earlier one.
int KeyTieBreak(GObj* previous, GObj*, GObj*, void* user) {
    auto* keys = static_cast<Keys*>(user);
    keys->tiePrevious.push_back(previous);
    return keys->preferLater ? 1 : 0;
}

const KeyOrderOps kOps = {.filter = KeyFilter, .score = KeyScore, .tieBreak = KeyTieBreak};

// The pointer works both ways: it carries the object to start from and receives the pick. Mode 0
// asks for the first object, mode 1 for the one that follows.
GObj* Order(Keys* keys, int mode, GObj* from) {
    GObj* inOut = from;
    GraphOrderByKey(&kOps, keys, mode, &inOut);
    return inOut;
}

TEST(KeyOrder, FirstPickAndEachNext) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    GObj* d = Point();
    GObj* outside = Point();
    Keys keys;
    keys.key = {{a, 30}, {b, 0}, {c, 10}, {d, 11}};
    // Greedy by distance from the previous pick: b (0), c (10), d (11), a (30).
    EXPECT_EQ(Order(&keys, 0, nullptr), b);
    EXPECT_EQ(Order(&keys, 1, b), c);
    EXPECT_EQ(Order(&keys, 1, c), d);
    // From d (11) the nearest key is b at distance 11, against 19 for a. But b was picked already,
    // so a comes next: the order is worked out from its start and not from d alone.
    EXPECT_EQ(Order(&keys, 1, d), a);
    EXPECT_EQ(Order(&keys, 1, a), b);        // from the last back to the first
    EXPECT_EQ(Order(&keys, 1, outside), b);  // not a candidate: the first
    EXPECT_EQ(Order(&keys, 1, nullptr), b);
    const uint32_t generation = s->markGeneration;
    Order(&keys, 1, c);
    // One call uses two mark generations, so marks left from before the call cannot be taken for
    // its own.
    EXPECT_EQ(s->markGeneration, generation + 2);
    Keys none;
    EXPECT_EQ(Order(&none, 0, a), nullptr);
    EXPECT_EQ(Order(&none, 1, a), nullptr);
    Keys one;
    one.key = {{c, 4}};
    // A single candidate is its own successor, because the order wraps from the last to the first.
    EXPECT_EQ(Order(&one, 1, c), c);
}

TEST(KeyOrder, TieBreaks) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    Keys keys;
    keys.key = {{a, 5}, {b, 5}, {c, 5}};
    EXPECT_EQ(Order(&keys, 0, nullptr), a);  // equal keys: the first in list order stays
    // Three equal keys need two comparisons, and both belong to the first pick, which has no
    // predecessor.
    EXPECT_EQ(keys.tiePrevious, (Objs{nullptr, nullptr}));
    keys.preferLater = true;
    EXPECT_EQ(Order(&keys, 0, nullptr), c);  // each later one preferred in turn
    // After the first pick c, the tie-break sees c as the previous pick, and then b.
    keys.tiePrevious.clear();
    // The call repeats the first pick, with two ties that end at c, and then meets one tie between
    // a and b at distance 0 from c. Preferring the later object gives b.
    EXPECT_EQ(Order(&keys, 1, c), b);
    EXPECT_EQ(keys.tiePrevious, (Objs{nullptr, nullptr, c}));
}

}  // namespace
