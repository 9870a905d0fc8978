// The label, marks, opacity, table, axis and function slots of the object sheet, run headless:
// the recording shell's UiRunDialog scripts the sheet (edits the record, calls the live update,
// answers OK or Cancel) and the tests check the object, its undo steps and what Cancel restores.
#include "dialogs/proplabel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "calc/table.h"
#include "dialogs/propmodel.h"
#include "geometry/anglemark.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/objquery.h"
#include "geometry/segmark.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "text/caption.h"
#include "text/label.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;

struct Fixture : PropSheetScript {
    calctest::CalcSketch sketch;
    explicit Fixture(int angleUnit = 0) : sketch(angleUnit, 0) {}
};

FieldDescriptor* Slot(PropertyRecord* r, int s) {
    return PropSlotOf(r, s);
}

std::u16string LabelOf(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelGetText(obj, 0, &length);
    return text ? std::u16string(text, size_t(length)) : std::u16string();
}

void Type(PropertyRecord* r, const std::u16string& text) {
    auto* buffer = static_cast<char16_t*>(Slot(r, 1)[0].value.p);
    ASSERT_NE(buffer, nullptr);
    ASSERT_LT(text.size(), size_t(kPropLabelCapacity));
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
}

GObj* Segment() {
    return Build(kRowSegment, {FreePoint(0, 0), FreePoint(90, 0)});
}

// --- PropPageLabelMarks ---

TEST(PropPageLabelMarks, FillShowsTheLabelState) {
    Fixture f;
    // A measurement without label text: an empty buffer of 256. (The object page describes the
    // object, which names it, so the label slot is filled here on its own.)
    GObj* m = geomtest::ValueObject(2);
    m->label.level = kLabelProvisional;
    FieldDescriptor seen[5] = {};
    PropSlotLabelDefaults(seen);
    PropSlotLabelExchange(kPropFill, m, seen);
    std::u16string text = static_cast<const char16_t*>(seen[0].value.p);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(seen[0].kind, kFieldBuffer);
    EXPECT_EQ(seen[0].maximum, kPropLabelCapacity);
    EXPECT_EQ(seen[0].flags, 3);
    // A measurement shows its label as its caption: no separate label, check box 1065 hidden;
    // its style is still applied.
    EXPECT_EQ(seen[1].flags, 0);
    EXPECT_EQ(seen[2].flags, 3);
    EXPECT_EQ(seen[4].value.i, kPropUseLabelItem);
    EXPECT_EQ(seen[3].flags, 2);  // a free object: the use-label box is disabled

    // A point with its label: the text, shown, separate.
    GObj* a = FreePoint(1, 2);
    LabelSetTextUser(a, u"Ab", 0);
    LabelShow(a, 1, nullptr, 0);
    GObj* s = Build(kRowSegment, {a, FreePoint(5, 5)});
    LabelSetTextUser(s, u"duž", 0);
    for (GObj* obj : {a, s}) {
        f.Run(obj, 0, {[&](PropertyRecord* r) {
                  std::copy_n(Slot(r, 1), 5, seen);
                  text = static_cast<const char16_t*>(seen[0].value.p);
              }});
        EXPECT_EQ(text, obj == a ? u"Ab" : u"duž");
        EXPECT_EQ(seen[1].value.i, obj == a ? 1 : 0);
        EXPECT_EQ(seen[1].flags, 3);
        // The segment is constructed: its use-label box is enabled.
        EXPECT_EQ(seen[3].flags, obj == a ? 2 : 3);
    }
}

TEST(PropPageLabelMarks, ToolStepObjectsCaptionTheUseLabelBox) {
    Fixture f;
    CurrentSketch->toolEntryCount = 2;
    GObj* point = FreePoint(1, 1);
    point->toolIndex = 0;
    GObj* system = geomtest::CoordSys(0, 0, 10, 10);
    system->toolIndex = 1;
    GObj* other = FreePoint(2, 2);
    SketchToolEntry entries[2] = {{point, point->genus}, {system, system->genus}};
    CurrentSketch->toolEntries = entries;
    const struct {
        GObj* obj;
        int item;
    } cases[] = {
        {point, kPropUseLabelStep},
        {system, kPropUseLabelSystem},
        {other, kPropUseLabelToolItem},
    };
    for (const auto& c : cases) {
        FieldDescriptor seen[5] = {};
        f.Run(c.obj, 0, {[&](PropertyRecord* r) { std::copy_n(Slot(r, 1), 5, seen); }});
        EXPECT_EQ(seen[4].value.i, c.item) << c.item;
        EXPECT_EQ(seen[2].flags, 0) << c.item;
        if (c.obj != other) {
            EXPECT_EQ(seen[1].flags, 2) << c.item;  // shown, disabled
        }
    }
    CurrentSketch->toolEntryCount = 0;
    CurrentSketch->toolEntries = nullptr;
}

TEST(PropPageLabelMarks, ApplyingTheLabel) {
    Fixture f;
    GObj* a = FreePoint(1, 2);
    LabelSetTextUser(a, u"A", 0);
    LabelShow(a, 1, nullptr, 0);
    const size_t history = UndoHistory().size();

    // Only spaces: the label goes off, its text stays; one undo step brings it back.
    f.Run(a, 1, {[](PropertyRecord* r) { Type(r, u"   "); }});
    EXPECT_EQ(LabelOf(a), u"A");
    EXPECT_EQ(LabelIsShown(a), 0);
    EXPECT_EQ(UndoHistory().size(), history + 1);
    UndoStep(1);
    EXPECT_EQ(LabelIsShown(a), 1);

    // A new text: the user's label, one undo step that gives the old text back, redo again.
    f.Run(a, 1, {[](PropertyRecord* r) { Type(r, u"P{alpha}"); }});
    EXPECT_EQ(a->label.level, kLabelTyped);
    const std::u16string typed = LabelOf(a);
    EXPECT_NE(typed, u"A");
    EXPECT_EQ(typed.substr(0, 1), u"P");
    EXPECT_EQ(typed.find(u'{'), std::u16string::npos);  // the escape was expanded
    UndoStep(1);
    EXPECT_EQ(LabelOf(a), u"A");
    UndoStep(0);
    EXPECT_EQ(LabelOf(a), typed);

    // Nothing changed: no undo step; Cancel: nothing applied.
    const size_t now = UndoHistory().size();
    f.Run(a, 1);
    f.Run(a, 0, {[](PropertyRecord* r) { Type(r, u"zz"); }});
    EXPECT_EQ(UndoHistory().size(), now);
    EXPECT_EQ(LabelOf(a), typed);

    // A new object: no undo step.
    GObj* b = FreePoint(3, 3);
    f.Run(b, 1, {[](PropertyRecord* r) { Type(r, u"B"); }}, 1);
    EXPECT_EQ(LabelOf(b), u"B");
    EXPECT_EQ(UndoHistory().size(), now);
}

// The sheet's step is named after the object it shows, also when building the pages named the
// object's parents on the way (which the step holds, so undo takes those names back too).
TEST(PropPageLabelMarks, TheSheetsStepIsNamedAfterItsObject) {
    Fixture f;
    GObj* centre = FreePoint(0, 0);
    GObj* through = FreePoint(0, 20);
    GObj* circle = Build(kRowCircle, {centre, through});
    auto names = [&] { return std::vector<std::u16string>{LabelOf(centre), LabelOf(through)}; };
    const std::vector<std::u16string> before = names();
    // The label's style: a change of the object's look, no step of the page's own.
    const int size = circle->textStyle.size;
    f.Run(circle, 1, {[](PropertyRecord* r) {
              ASSERT_TRUE(Slot(r, 1)[2].flags & kFieldEnabled);
              static_cast<MfsStyle*>(Slot(r, 1)[2].value.p)->size = 31;
          }});
    EXPECT_EQ(circle->textStyle.size, 31);
    // The object page's description named the centre and the point on the circle.
    EXPECT_NE(names(), before);
    char16_t text[256] = u"Poništite ^A^B|b ^C";
    UndoActionName(text, kUndoCommandItem);
    EXPECT_EQ(std::u16string(text), u"Poništite promijenite kružnicu");
    UndoStep(1);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(circle->textStyle.size, size);
}

// The use-label box on a constructed object whose label has no text of its own: the page's one
// step, kept by the saved page and shown again by the reopened object's sheet; undo gives the
// page's bytes back as they were.
TEST(PropPageLabelMarks, TheUseLabelBoxOfAnUnnamedObjectIsKeptBySaveAndReopen) {
    // The memory streams the page is written to.
    struct Streams {
        bool made = !StreamTable && StreamTableInit() == 0;
        ~Streams() {
            if (made) StreamTableFree();
        }
    } streams;
    Fixture f;
    // The faces a reopened page gives its styles.
    for (MfsStyle& style : CurrentSketch->settings.textStyles) style.font = 1;
    GObj* seg = Segment();
    // Named as the sheet's object page names it: the points by their alphabet, the segment after
    // them, a name that is no text of its own.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(LabelNeedText(kLabelAutomatic, GObjListAt(seg->parents, i)), 0);
    ASSERT_EQ(LabelNeedText(kLabelDerived, seg), 0);
    ASSERT_LT(seg->label.level, kLabelMeasured);
    const std::u16string name = LabelOf(seg);
    const int level = seg->label.level;
    // The page's bytes, what undo leaves selected aside.
    auto page = [](SketchRecord* s) {
        GObj* const selection = s->selection;
        s->selection = nullptr;
        int rc = -1;
        const Bytes bytes = sketchtest::Write(s, 1, 2, &rc);
        s->selection = selection;
        EXPECT_EQ(rc, 0);
        return bytes;
    };
    const Bytes before = page(CurrentSketch);
    const size_t history = UndoHistory().size();
    f.Run(seg, 1, {[](PropertyRecord* r) {
              ASSERT_EQ(Slot(r, 1)[3].flags, 3);
              ASSERT_EQ(Slot(r, 1)[3].value.i, 0);
              Slot(r, 1)[3].value.i = 1;
          }});
    EXPECT_EQ(seg->label.reserved, 1);
    EXPECT_EQ(UndoHistory().size(), history + 1);
    const Bytes ticked = page(CurrentSketch);
    EXPECT_NE(ticked, before);

    SketchRecord* back = sketchtest::WriteAndReadPage(CurrentSketch);
    ASSERT_NE(back, nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(back, &previous);
    GObj* reopened = back->lastObject;
    FieldDescriptor seen[5] = {};
    f.Run(reopened, 0, {[&](PropertyRecord* r) { std::copy_n(Slot(r, 1), 5, seen); }});
    const std::u16string reopenedName = LabelOf(reopened);
    const int reopenedLevel = reopened->label.level;
    const Bytes resaved = page(back);
    SketchSetCurrent(previous, nullptr);
    SketchDestroy(back);
    EXPECT_EQ(seen[3].value.i, 1);
    EXPECT_EQ(reopenedName, name);
    EXPECT_EQ(reopenedLevel, level);
    EXPECT_EQ(resaved, ticked);

    UndoStep(1);
    EXPECT_EQ(seg->label.reserved, 0);
    EXPECT_EQ(page(CurrentSketch), before);
    UndoStep(0);
    EXPECT_EQ(page(CurrentSketch), ticked);
}

TEST(PropPageLabelMarks, MeasurementCaptionFollowsTheValuePageChoice) {
    Fixture f;
    for (int choice : {3, 1}) {
        GObj* m = geomtest::ValueObject(2);
        auto* part = reinterpret_cast<MeasureObject*>(m);
        part->part.num.captionMode = 0;
        f.Run(m, 1, {[choice](PropertyRecord* r) {
                  Type(r, u"AB");
                  Slot(r, 5)[1].value.i = choice;
              }});
        EXPECT_EQ(LabelOf(m), u"AB") << choice;
        // The label page sets mode 3 for choice 3; the value page applies the other choices.
        EXPECT_EQ(part->part.num.captionMode, choice) << choice;
    }
}

TEST(PropPageLabelMarks, AngleMarkKindArcsAndOrientation) {
    Fixture f;
    GObj* p = FreePoint(50, 0);
    GObj* v = FreePoint(0, 0);
    GObj* q = FreePoint(0, 50);
    GObj* mark = Build(kPropAngleMarkFirst, {p, v, q});
    ASSERT_NE(mark, nullptr);
    auto* m = reinterpret_cast<AngleMark*>(mark);
    m->arcs = 2;
    m->arrow = 0;
    FieldDescriptor seen[5] = {};
    f.Run(mark, 1, {[&](PropertyRecord* r) {
              FieldDescriptor* marks = Slot(r, 2);
              std::copy_n(marks, 5, seen);
              marks[0].value.i = 1;  // "Vanjski"
              marks[1].value.i = 2;  // three arcs
              marks[2].value.i = 1;  // the orientation
          }});
    EXPECT_EQ(seen[0].value.i, 0);
    EXPECT_EQ(seen[1].value.i, 1);
    EXPECT_EQ(seen[0].flags & kFieldShown, kFieldShown);
    EXPECT_EQ(seen[3].flags & kFieldShown, 0);
    EXPECT_EQ(seen[4].flags & kFieldShown, 0);
    // The same object, its construction replaced in place.
    EXPECT_EQ(mark->constraint, kPropAngleMarkFirst + 1);
    EXPECT_EQ(m->arcs, 3);
    EXPECT_EQ(m->arrow & 1, 1);
    EXPECT_EQ(MarkDefaultArcs, 3);
    EXPECT_EQ(MarkDefaultArrow, 1);
    MarkDefaultArcs = 1;
    MarkDefaultArrow = 0;
}

TEST(PropPageLabelMarks, SegmentMarkStyleDirectionAndUndo) {
    Fixture f;
    GObj* seg = Segment();
    GObj* mark = Build(120, {seg});
    ASSERT_NE(mark, nullptr);
    auto* m = reinterpret_cast<SegmentMark*>(mark);
    m->ticks = 1;
    m->style = 0;
    m->flip = 1;
    // The bar has no direction; an arrow style enables it through the live update.
    std::vector<int> flags;
    f.Run(mark, 0, {[&](PropertyRecord* r) {
              FieldDescriptor* marks = Slot(r, 2);
              flags.push_back(marks[4].flags);
              EXPECT_EQ(marks[0].flags & kFieldShown, 0);
              EXPECT_EQ(marks[3].flags, 7);
              marks[3].value.i = 2;
              PropSheetLiveUpdate(r);
              flags.push_back(marks[4].flags);
          }});
    EXPECT_EQ(flags, (std::vector<int>{2, 3}));
    EXPECT_EQ(m->style, 0);  // cancelled

    const size_t history = UndoHistory().size();
    f.Run(mark, 1, {[](PropertyRecord* r) {
              FieldDescriptor* marks = Slot(r, 2);
              marks[1].value.i = 2;  // three strokes
              marks[3].value.i = 3;  // filled arrows
              marks[4].value.i = 1;  // backward
          }});
    EXPECT_EQ(m->ticks, 3);
    EXPECT_EQ(m->style, 3);
    EXPECT_EQ(m->flip, 0);
    EXPECT_EQ(UndoHistory().size(), history + 1);
    UndoStep(1);
    EXPECT_EQ(m->ticks, 1);
    EXPECT_EQ(m->style, 0);
    EXPECT_EQ(m->flip, 1);
    UndoStep(0);
    EXPECT_EQ(m->ticks, 3);
    // Unchanged: no undo entry.
    const size_t now = UndoHistory().size();
    f.Run(mark, 1);
    EXPECT_EQ(UndoHistory().size(), now);
}

TEST(PropPageLabelMarks, CountComboListsOneToFour) {
    FieldDescriptor count[5] = {};
    PropSlotMarkerDefaults(count);
    EXPECT_EQ(PropMarkCountTexts(count[1]), (std::vector<std::u16string>{u"1", u"2", u"3", u"4"}));
    // Item i stands for value minimum + i.
    count[1].minimum = 1;
    EXPECT_EQ(PropMarkCountTexts(count[1]), (std::vector<std::u16string>{u"2", u"3", u"4"}));
}

// --- PropPageOpacityAxisFunction ---

TEST(PropPageOpacityAxisFunction, OpacityMinimumFrameAndCancel) {
    Fixture f;
    GObj* polygon = Build(8, {FreePoint(0, 0), FreePoint(90, 0), FreePoint(0, 90)});
    ASSERT_NE(polygon, nullptr);
    polygon->styleFlags &= ~1u;
    ObjClassSetOpacity(polygon, 0.5f);
    EXPECT_EQ(PropOpacityMinimum(polygon), 10);
    std::vector<double> live;
    f.Run(polygon, 0, {[&](PropertyRecord* r) {
              FieldDescriptor* layer = Slot(r, 3);
              live.push_back(layer[0].value.d);
              EXPECT_EQ(layer[1].flags, 7);
              layer[0].value.d = 0;  // below the minimum: clamped back
              PropSheetLiveUpdate(r);
              live.push_back(layer[0].value.d);
              layer[1].value.i = 1;  // the frame on: 0 allowed
              layer[0].value.d = 0;
              PropSheetLiveUpdate(r);
              live.push_back(layer[0].value.d);
              EXPECT_EQ(PropOpacityMinimum(polygon), 0);
          }});
    EXPECT_EQ(live, (std::vector<double>{50, 10, 0}));
    // Cancel: the opacity and the frame bit the sheet found.
    EXPECT_FLOAT_EQ(polygon->opacity, 0.5f);
    EXPECT_EQ(polygon->styleFlags & 1u, 0u);
    // OK keeps them.
    f.Run(polygon, 1, {[&](PropertyRecord* r) {
              FieldDescriptor* layer = Slot(r, 3);
              layer[1].value.i = 1;
              layer[0].value.d = 25;
              PropSheetLiveUpdate(r);
          }});
    EXPECT_FLOAT_EQ(polygon->opacity, 0.25f);
    EXPECT_EQ(polygon->styleFlags & 1u, 1u);

    // An angle mark with arcs may go down to 0.
    GObj* mark = Build(kPropAngleMarkFirst, {FreePoint(50, 0), FreePoint(0, 0), FreePoint(0, 50)});
    reinterpret_cast<AngleMark*>(mark)->arcs = 1;
    EXPECT_EQ(PropOpacityMinimum(mark), 0);
}

TEST(PropPageOpacityAxisFunction, TableHistoryRow) {
    Fixture f;
    GObj* table = gobjtest::FreeOfClass(kClassTable, 68);
    ASSERT_NE(table, nullptr);
    for (int state : {1, 1, 0}) {
        f.Run(table, 1, {[state](PropertyRecord* r) { Slot(r, 14)[0].value.i = state; }});
        EXPECT_EQ(TableDisplayOption(table), state);
    }
    f.Run(table, 0, {[](PropertyRecord* r) { Slot(r, 14)[0].value.i = 1; }});
    EXPECT_EQ(TableDisplayOption(table), 0);
}

TEST(PropPageOpacityAxisFunction, AxisPiLabelling) {
    const struct {
        const char* name;
        int angleUnit;
        int answer;  // the alert's answer
        int alerts;
        int unitAfter;
    } cases[] = {
        {"degrees, No", 1, 0, 1, 1},
        {"degrees, Yes", 1, 1, 1, 0},
        {"radians", 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.angleUnit);
        GObj* axis = gobjtest::FreeOfClass(kClassAxis, 0);
        ASSERT_NE(axis, nullptr);
        ServiceLog().Script("UiMessageBox", int64_t{c.answer});
        f.Run(axis, 1, {[](PropertyRecord* r) { Slot(r, 15)[0].value.i = 1; }});
        EXPECT_EQ(reinterpret_cast<AxisObject*>(axis)->trig, 1);
        EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), size_t(c.alerts));
        EXPECT_EQ(CurrentSketch->settings.angleUnit, c.unitAfter);
        // Switching off never asks.
        ServiceLog().Clear();
        f.Run(axis, 1, {[](PropertyRecord* r) { Slot(r, 15)[0].value.i = 0; }});
        EXPECT_EQ(reinterpret_cast<AxisObject*>(axis)->trig, 0);
        EXPECT_TRUE(ServiceLog().Calls("UiMessageBox").empty());
    }
}

TEST(PropPageOpacityAxisFunction, AxisRefusedByItsCoordinateSystemAsksNothing) {
    Fixture f(1);  // degrees: an accepted switch would ask
    CoordSystemCommand(0);
    GObj* x = nullptr;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->objClass == kClassAxis && reinterpret_cast<AxisObject*>(o)->horizontal) x = o;
    ASSERT_NE(x, nullptr);
    ASSERT_NE(CoordSysOfObject(x), nullptr);
    // The system cannot record the change (no memory for its undo step): it refuses.
    FailingAllocator fake;
    std::unique_ptr<RawAllocatorGuard> guard;
    ServiceLog().Script("UiMessageBox", int64_t{1});
    f.Run(x, 1, {[&](PropertyRecord* r) {
              Slot(r, 15)[0].value.i = 1;
              fake.FailAlways();
              guard = std::make_unique<RawAllocatorGuard>(fake.Record());
          }});
    guard.reset();
    EXPECT_GT(fake.failures(), 0);
    EXPECT_EQ(reinterpret_cast<AxisObject*>(x)->trig, 0);
    EXPECT_TRUE(ServiceLog().Calls("UiMessageBox").empty());
    EXPECT_EQ(CurrentSketch->settings.angleUnit, 1);
    // With memory the same system takes the change and the question comes.
    ServiceLog().Clear();
    ServiceLog().Script("UiMessageBox", int64_t{0});
    f.Run(x, 1, {[](PropertyRecord* r) { Slot(r, 15)[0].value.i = 1; }});
    EXPECT_EQ(reinterpret_cast<AxisObject*>(x)->trig, 1);
    EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), 1u);
}

TEST(PropPageOpacityAxisFunction, FunctionSmoothingAndNotation) {
    Fixture f;
    GObj* fn = gobjtest::FreeOfClass(kClassCalc, kGenusFunction);
    ASSERT_NE(fn, nullptr);
    fn->constraint = kRowDataFunction;
    ASSERT_TRUE(ArenaAppend(&fn->values, 0x10u));
    // Live smoothing while the slider moves, restored on Cancel.
    std::vector<int> live;
    f.Run(fn, 0, {[&](PropertyRecord* r) {
              FieldDescriptor* d = Slot(r, 16);
              EXPECT_EQ(d[0].flags, 15);
              for (int level : {3, 7, 9}) {
                  d[0].value.i = level;
                  PropSheetLiveUpdate(r);
                  live.push_back(SampledFnGetSmoothing(fn));
              }
          }});
    EXPECT_EQ(live, (std::vector<int>{3, 7, 7}));
    EXPECT_EQ(SampledFnGetSmoothing(fn), 0);
    EXPECT_EQ(ArenaItemAt(fn->values, 0), 0x10u);  // the other bits untouched
    f.Run(fn, 1, {[](PropertyRecord* r) { Slot(r, 16)[0].value.i = 5; }});
    EXPECT_EQ(SampledFnGetSmoothing(fn), 5);

    // The "y=" notation: one undo step, undone again.
    auto* calc = reinterpret_cast<CalcObject*>(fn);
    calc->notation = 1;
    const size_t history = UndoHistory().size();
    int shown = -1;
    f.Run(fn, 1, {[&](PropertyRecord* r) {
              shown = Slot(r, 16)[1].value.i;
              Slot(r, 16)[1].value.i = 1;
          }});
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(calc->notation, 0);
    EXPECT_EQ(UndoHistory().size(), history + 1);
    UndoStep(1);
    EXPECT_EQ(calc->notation, 1);
    // Unchanged: nothing recorded.
    f.Run(fn, 1);
    EXPECT_EQ(UndoHistory().size(), history);

    // Another function has no smoothing: the slider's descriptor is hidden.
    GObj* other = gobjtest::FreeOfClass(kClassCalc, kGenusFunction);
    FieldDescriptor d[2] = {};
    PropSlotFunctionDefaults(d);
    PropSlotFunctionExchange(kPropFill, other, d);
    EXPECT_EQ(d[0].flags, 0);
}

}  // namespace

// --- Captions that quote a renamed object ---

namespace {

std::string CaptionOf(GObj* obj) {
    return calctest::CaptionPlainText(reinterpret_cast<TextObject*>(obj)->tree);
}

// One object renamed through the label page, and the caption that quotes it.
struct Quoting {
    const char* what;
    GObj* renamed;
    GObj* caption;
    std::string before;  // the caption's text with the old name
    std::string after;   // and with the new one
};

}  // namespace

TEST(RenameCaptions, EveryQuotingCaptionIsRebuiltAndRedrawnOnRenameUndoAndRedo) {
    Fixture f;
    auto named = [](GObj* obj, const char16_t* name) {
        LabelSetTextUser(obj, name, 0);
        return obj;
    };
    // A segment AB and its length; an angle at V and its measure; a circle k and its
    // circumference; a parameter t in the calculation t + 1.
    GObj* a = named(FreePoint(0, 0), u"A");
    GObj* b = named(FreePoint(300, 400), u"B");
    GObj* length = Build(43, {Build(kRowSegment, {a, b})});
    GObj* v = named(FreePoint(0, 0), u"V");
    GObj* angle = Build(48, {named(FreePoint(50, 0), u"P"), v, named(FreePoint(0, 50), u"Q")});
    GObj* k = named(Build(kRowCircle, {FreePoint(0, 0), FreePoint(0, 20)}), u"k");
    GObj* circumference = Build(47, {k});
    GObj* t = calctest::MakeCaptionedCalculation("3", {}, 3);
    ASSERT_NE(t, nullptr);
    named(t, u"t");
    GObj* sum = calctest::MakeCaptionedCalculation("$0+1", {t}, 0);
    ASSERT_TRUE(length && angle && circumference && sum);
    std::vector<Quoting> cases = {
        {"segment end point", a, length, "", ""},
        {"angle vertex", v, angle, "", ""},
        {"circle", k, circumference, "", ""},
        {"parameter in a calculation", t, sum, "", ""},
    };
    const char16_t* newNames[] = {u"R", u"W", u"m", u"s"};
    const char* oldNames[] = {"A", "V", "k", "t"};
    const char* newNarrow[] = {"R", "W", "m", "s"};
    for (size_t i = 0; i < cases.size(); i++) {
        Quoting& c = cases[i];
        c.before = CaptionOf(c.caption);
        const size_t at = c.before.rfind(oldNames[i], c.before.find(" = "));
        ASSERT_NE(at, std::string::npos) << c.what << ": " << c.before;
        c.after = c.before;
        c.after.replace(at, 1, newNarrow[i]);
    }
    auto expectCaptions = [&](size_t upTo, const char* step) {
        for (size_t i = 0; i < cases.size(); i++)
            EXPECT_EQ(CaptionOf(cases[i].caption), i < upTo ? cases[i].after : cases[i].before)
                << cases[i].what << " after " << step;
    };
    // The sheet also applies its value page, which updates a parameter's dependents on its own;
    // undo and redo run the rename alone, which rebuilds each quoting caption once.
    auto checked = [&](const Quoting& c, const char* step, const std::function<void()>& act) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << step);
        const Rect16 oldBox = c.caption->bounds;
        const uint32_t recomputes = c.caption->recomputeCount;
        Rect16SetEmpty(&CurrentSketch->updateRect);
        act();
        if (std::string(step) != "rename") {
            EXPECT_EQ(c.caption->recomputeCount, recomputes + 1) << "rebuilt once";
        } else {
            EXPECT_GT(c.caption->recomputeCount, recomputes) << "rebuilt";
        }
        EXPECT_TRUE(Rect16Contains(&CurrentSketch->updateRect, &oldBox)) << "old text redrawn";
        EXPECT_TRUE(Rect16Contains(&CurrentSketch->updateRect, &c.caption->bounds))
            << "new text drawn";
        EXPECT_EQ(SketchCheckInvariants(), "");
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Quoting& c = cases[i];
        const char16_t* name = newNames[i];
        checked(c, "rename",
                [&] { f.Run(c.renamed, 1, {[name](PropertyRecord* r) { Type(r, name); }}); });
        expectCaptions(i + 1, "rename");
        checked(c, "undo", [] { ASSERT_EQ(UndoStep(1), 0); });
        expectCaptions(i, "undo");
        checked(c, "redo", [] { ASSERT_EQ(UndoStep(0), 0); });
        expectCaptions(i + 1, "redo");
    }
}
