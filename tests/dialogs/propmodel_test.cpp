// The object properties model: which slots apply to which objects, the sheet's run through the
// recording shell's UiRunDialog (its script edits the record and calls the live update), the
// object slot's hidden state with undo, retargeting, the marked-slot switches, and the toolkit-free
// rules of the sheet (page growth, title, page order, control ids against the templates of res/).
#include "dialogs/propmodel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/xform.h"
#include "kernel/doc.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "text/label.h"
#include "tools/button.h"
#include "tools/menudirty.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;

// Asks PropSlotApplies about each slot and packs the answers into one mask, bit s for slot s, so
// that a slot too many shows in a comparison as clearly as one too few. The slot count has to stay
// within the 32 bits of the mask.
uint32_t Slots(GObj* obj) {
    uint32_t mask = 0;
    for (int s = 0; s < kPropSlotCount; ++s)
        if (PropSlotApplies(s, obj)) mask |= 1u << s;
    return mask;
}

// Builds the expected mask in the same layout as Slots: S({0, 1, 5}) is 1 + 2 + 32 = 35. Being
// constexpr, it can also give constants.
constexpr uint32_t S(std::initializer_list<int> slots) {
    uint32_t m = 0;
    for (int s : slots) m |= 1u << s;
    return m;
}

// A free object of a class, its class data zeroed.
GObj* OfClass(int objClass, int genus) {
    GObj* obj = gobjtest::FreeOfClass(objClass, genus);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so fit only
    // functions returning void. A null object is reported here and still handed to the caller.
    EXPECT_NE(obj, nullptr);
    return obj;
}

// The action number picks the button's kind, and with it the extra page the sheet offers. The cast
// relies on the object having been made with kClassButton, whose layout is ButtonObject.
GObj* Button(int type) {
    GObj* b = OfClass(kClassButton, 0);
    reinterpret_cast<ButtonObject*>(b)->action = type;
    return b;
}

// The recording shell (the sheet's run answers as scripted), real tools, a sketch.
struct Fixture {
    // Members are destroyed in reverse order and after the destructor's body, so PropModelReset in
    // that body still runs with the recording shell and the sketch in place.
    calctest::CalcSketch sketch{0, 0};
    ShellServicesGuard shell{RecordingShellServices()};
    Fixture() {
        // The call log, the dialog script and the property model are global and outlive a test.
        // Clearing them first keeps an earlier test's calls or edits out of this one.
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        PropModelReset();
    }
    ~Fixture() {
        UiRunDialogScript().clear();
        PropModelReset();
    }
    // Runs the sheet for obj, answering ok after the edits.
    int Run(GObj* obj, int ok, std::vector<std::function<void(PropertyRecord*)>> edits = {},
            int newFlag = 0, int page = 0, int* out = nullptr) {
        // The answer must be scripted before PropDialogRun, since the recording shell gives it
        // during that call.
        ServiceLog().Script("UiRunDialog", int64_t{ok});
        // The script's entries take an untyped pointer, as UiRunDialog does, so each edit is
        // wrapped in a function that casts it back to PropertyRecord. The wrapper copies the edit
        // and does not depend on the loop variable.
        std::vector<std::function<void(void*)>> script;
        for (auto& e : edits)
            script.push_back([e](void* d) { e(static_cast<PropertyRecord*>(d)); });
        UiRunDialogScript() = std::move(script);
        return PropDialogRun(newFlag, obj, page, out);
    }
};

// Ask only for a slot that applies to the object being shown. A null slot is reported with its
// number, but the pointer is returned all the same and callers index it at once. The descriptors
// may be read only while the sheet runs.
FieldDescriptor* Slot(PropertyRecord* r, int s) {
    EXPECT_NE(r->slots[s], nullptr) << s;
    return r->slots[s];
}

// --- PropApplicability ---

TEST(PropApplicability, SlotsOfEachKindOfObject) {
    Fixture f;
    // The object and label pages are common to the button rows below. Each row adds the page of
    // its action, except the sound button, which has no page of its own.
    const uint32_t kButtonBase = S({0, 1});
    const struct {
        const char* name;
        // A function and not a ready object, so each object is made in the loop, just before its
        // slots are read.
        std::function<GObj*()> make;
        uint32_t slots;
    } cases[] = {
        {"free point", [] { return FreePoint(1, 2); }, S({0, 1})},
        {"segment",
         [] {
             return Build(kRowSegment, {FreePoint(0, 0), FreePoint(5, 0)});
         },
         S({0, 1})},
        {"measurement", [] { return geomtest::ValueObject(3); }, S({0, 1, 5})},
        {"axis", [] { return OfClass(kClassAxis, 0); }, S({0, 1, 15})},
        // Angle marks report the opacity capability (the fill of their rings).
        {"angle mark", [] { return OfClass(kClassAngleMark, kGenusMark); }, S({0, 1, 2, 3})},
        {"segment mark", [] { return OfClass(19, kGenusMark); }, S({0, 2})},
        {"iteration", [] { return OfClass(kClassIterRule, 0); }, S({0, 12})},
        {"iterated image", [] { return OfClass(kClassIterImage, 0); }, S({0, 12})},
        {"table of an iteration",
         [] {
             // OfClass sets only the class and the genus here, so the constraint that ties the
             // table to an iteration is set by hand. The rows below do the same for functions and
             // loci.
             GObj* t = OfClass(kClassTable, 68);
             t->constraint = 106;
             return t;
         },
         S({0, 12, 14})},
        {"picture function",
         [] {
             GObj* c = OfClass(kClassCalc, kGenusFunction);
             c->constraint = kRowDataFunction;
             return c;
         },
         S({0, 1, 16})},
        {"point locus",
         [] {
             GObj* c = OfClass(kClassSampled, kGenusPointLocus);
             c->constraint = kRowLocus;
             SampledAsCurve(c)->tracedClass = kClassPoint;
             return c;
         },
         S({0, 1, 4})},
        {"locus of a segment",
         [] {
             // Here the traced object is a segment, and the label page (slot 1) that the point
             // locus has is gone.
             GObj* c = OfClass(kClassSampled, kGenusOtherLocus);
             c->constraint = kRowLocus;
             SampledAsCurve(c)->tracedClass = kClassStraight;
             return c;
         },
         S({0, 4})},
        {"function plot",
         [] {
             // This curve traces a point, as the point locus does, yet has no label page. The
             // traced class alone therefore does not decide slot 1.
             GObj* c = OfClass(kClassSampled, kGenusFunctionPlot);
             c->constraint = kRowFunctionPlot;
             SampledAsCurve(c)->tracedClass = kClassPoint;
             return c;
         },
         S({0, 4})},
        {"hide/show button", [] { return Button(0); }, kButtonBase | S({7})},
        {"show button", [] { return Button(1); }, kButtonBase | S({7})},
        {"animation button", [] { return Button(2); }, kButtonBase | S({6})},
        {"move button", [] { return Button(3); }, kButtonBase | S({8})},
        {"move without targets", [] { return Button(4); }, kButtonBase | S({9})},
        {"link button", [] { return Button(5); }, kButtonBase | S({10})},
        {"page link button", [] { return Button(6); }, kButtonBase | S({10})},
        {"presentation button", [] { return Button(7); }, kButtonBase | S({11})},
        {"sound button", [] { return Button(8); }, kButtonBase},
    };
    for (const auto& c : cases) {
        GObj* obj = c.make();
        ASSERT_NE(obj, nullptr) << c.name;
        EXPECT_EQ(Slots(obj), c.slots) << c.name;
    }
}

// Three rules that go beyond the object's class: a capability bit adds the opacity page, a
// calculation's form and genus add the parameter page, and belonging to a tool takes pages away.
TEST(PropApplicability, CapabilitiesAndParametersAddTheirPages) {
    Fixture f;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(9, 0);
    GObj* c = FreePoint(0, 9);
    GObj* polygon = Build(8, {a, b, c});
    ASSERT_NE(polygon, nullptr);
    // The capability bits are checked before the slots, so a failure tells a change in the class
    // table from a change in the slot rule. Either bit of 0x60 is enough here.
    const uint32_t mask = ObjClassTable[polygon->objClass].propertyMask(polygon);
    ASSERT_NE(mask & 0x60u, 0u);
    EXPECT_EQ(Slots(polygon), S({0, 1, 3}));
    // A parameter: a calculation of form 4 whose genus is a parameter's.
    GObj* param = OfClass(kClassCalc, kGenusNumberParam);
    reinterpret_cast<CalcObject*>(param)->form = 4;
    EXPECT_EQ(Slots(param), S({0, 1, 5, 13}));
    // A tool-step object gets the object and label pages only.
    CurrentSketch->toolEntryCount = 1;
    // As an ordinary object this value would also have slot 5, as the measurement row of the
    // previous test shows. Index 0 with an entry count of 1 makes it a tool step and removes that
    // page.
    GObj* step = geomtest::ValueObject(1);
    step->toolIndex = 0;
    EXPECT_EQ(Slots(step), S({0, 1}));
    CurrentSketch->toolEntryCount = 0;
}

// Guards the parallel tables against each other: descriptor counts and help topics are indexed by
// slot, while the page order lists slots in its own sequence and repeats the topic.
TEST(PropApplicability, TheTablesHoldTogether) {
    Fixture f;
    for (int cls = 0; cls < 20; ++cls) {
        GObj probe = {};
        probe.objClass = cls;
        // Tool index 0 would make the zeroed probe a step of a tool, so it is set to -1, which
        // stands for an object outside tools.
        probe.toolIndex = -1;
        EXPECT_TRUE(PropSlotApplies(0, &probe)) << cls;
    }
    // Descriptors per slot, in slot order. The largest is 14, for slot 6, and
    // ControlIdsExistInTheirTemplates below sizes its array by it, so a larger slot means changing
    // both places.
    const uint32_t counts[kPropSlotCount] = {8, 5, 5, 2, 8, 5, 14, 3, 2, 1, 4, 7, 4, 6, 1, 1, 2};
    const int32_t topics[kPropSlotCount] = {7,  8,  22, 20, 9,  10, 11, 12, 13,
                                            14, 15, 16, 17, 18, 19, 21, 23};
    for (int s = 0; s < kPropSlotCount; ++s) {
        EXPECT_EQ(PropSlotTable[s].count, counts[s]) << s;
        EXPECT_EQ(PropSlotTable[s].helpTopic, topics[s]) << s;
        ASSERT_NE(PropSlotTable[s].exchange, nullptr);
        ASSERT_NE(PropSlotTable[s].defaults, nullptr);
    }
    // Every slot but the object's has one page row, with the slot's help topic.
    uint32_t seen = 0;
    for (const PropPageRow& row : PropPageOrder) {
        // The bit is tested before it is set, so a slot listed twice fails on its second row.
        EXPECT_EQ(seen & (1u << row.slot), 0u) << row.slot;
        seen |= 1u << row.slot;
        EXPECT_EQ(row.helpTopic, PropSlotTable[row.slot].helpTopic) << row.slot;
    }
    // Bits 1 to 16 set and bit 0 clear: the 17 slots without the object's. A slot left out of the
    // page order would leave its bit at 0.
    EXPECT_EQ(seen, 0x1FFFEu);
}

// --- PropModelRun ---

TEST(PropModelRun, OkAppliesEverySlotCancelRestores) {
    Fixture f;
    DocServicesGuard docs(RecordingDocServices());
    GObj* point = FreePoint(3, 4);
    // Starts at 1 so that the edit below, which writes 0, is a real change that OK must keep and
    // Cancel must drop.
    point->selectable = 1;
    DocRecord* savedDoc = CurrentDoc;
    // A local document stands in as the current one. The old pointer has to be put back before
    // this record goes out of scope.
    DocRecord doc = {};
    CurrentDoc = &doc;
    for (int ok : {0, 1}) {
        SCOPED_TRACE(ok);
        ServiceLog().Clear();
        // Empties the pending menu bits, so that those read after the run come from this run and
        // not from making the point or from the previous pass.
        MenuFlushUpdates();
        const size_t history = UndoHistory().size();
        // Neither of the two valid results, so a run that never writes the flag is noticed.
        int out = 7;
        EXPECT_EQ(
            f.Run(point, ok, {[](PropertyRecord* r) { Slot(r, 0)[6].value.i = 0; }}, 0, 0, &out),
            ok);
        EXPECT_EQ(out, ok ? 0 : 1);  // the not-confirmed flag
        EXPECT_EQ(point->selectable, ok ? 0 : 1);
        const auto runs = ServiceLog().Calls("UiRunDialog");
        // Stops the test if the dialog was not run exactly once, because the lines below index the
        // first call.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].args[0], FakeArg{int64_t{1}});  // picking
        EXPECT_EQ(runs[0].args[2], FakeArg{int64_t{kPropSheetKind}});
        EXPECT_EQ(runs[0].args[3], FakeArg{static_cast<const void*>(&PropRecord)});
        // OK made one undo step, which marks the page.
        EXPECT_EQ(UndoHistory().size(), history + size_t(ok));
        const uint32_t dirty = MenuDirtyBits();
        // These menu groups are marked after either answer, since the sheet was open. The modified
        // group tested next follows OK alone.
        EXPECT_EQ(dirty & 0x41A2u, 0x41A2u);
        EXPECT_EQ((dirty >> kMenuGroupModified) & 1u, uint32_t(ok));
        // The global record must hold no descriptor arrays once the run has ended, whichever way
        // it ended. A pointer left here would be stale for the next sheet.
        for (FieldDescriptor* s : PropRecord.slots) EXPECT_EQ(s, nullptr);
        point->selectable = 1;
    }
    CurrentDoc = savedDoc;
}

// Building an axis's pages names, on demand, its parents and their parents in turn (its unit
// points). OK with nothing changed, and Cancel, take every such name back and record nothing, so
// the page is as it was.
TEST(PropModelRun, OkWithoutAChangeAndCancelTakeBackTheNamesOfEveryAncestor) {
    Fixture f;
    // The sheet compares the page written to memory before and after.
    const bool streams = !StreamTable && StreamTableInit() == 0;
    GObj* system = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(system, nullptr);
    // Takes one string per object of the sketch: the label's level as a leading character, then
    // its text. Level 0 without text gives "0", so a label that changed its level but not its text
    // still makes the lists differ.
    auto labels = [] {
        std::vector<std::u16string> out;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
            int length = 0;
            const char16_t* text = LabelRecordText(&o->label, &length);
            out.push_back(std::u16string(1, char16_t(u'0' + o->label.level)) +
                          (text ? std::u16string(text, size_t(length)) : u""));
        }
        return out;
    };
    // OK comes first. If it left a generated name behind, the comparison would fail in that same
    // pass, because the labels are read anew before each run.
    for (int ok : {1, 0}) {
        for (int axis : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " ok " << ok);
            GObj* a = GObjListAt(system->parents, axis);
            ASSERT_NE(a, nullptr);
            const std::vector<std::u16string> before = labels();
            const size_t history = UndoHistory().size();
            EXPECT_EQ(f.Run(a, ok), ok);
            EXPECT_EQ(labels(), before);
            EXPECT_EQ(UndoHistory().size(), history);
        }
    }
    // Freed only if this test set the table up. One that already existed belongs to someone else
    // and stays.
    if (streams) StreamTableFree();
}

// A remembered page is a wish: the sheet opens on it if the slot applies to the object and falls
// back to page 0 if not. A measurement has slot 5 and a free point does not.
TEST(PropModelRun, PageToOpenIsKeptOnlyWhenItApplies) {
    Fixture f;
    GObj* measure = geomtest::ValueObject(2);
    GObj* point = FreePoint(0, 0);
    int seen = -1;
    auto look = [&seen](PropertyRecord* r) { seen = r->pageToOpen; };
    f.Run(measure, 0, {look}, 0, 5);
    EXPECT_EQ(seen, 5);
    f.Run(point, 0, {look}, 0, 5);
    EXPECT_EQ(seen, 0);
    // The Properties command opens the sheet of the object selected last on the last page.
    SelClearSelection();
    SelAddObject(measure);
    PropState.lastPage = 5;
    // PropCommand is called without the fixture's Run, so the script is set directly. The object
    // then comes from the selection and the page from PropState, not from arguments.
    UiRunDialogScript() = {
        [&seen](void* d) { seen = static_cast<PropertyRecord*>(d)->pageToOpen; }};
    PropCommand();
    EXPECT_EQ(seen, 5);
}

TEST(PropModelRun, ButtonLabelsOfLinksAreBuiltAnew) {
    Fixture f;
    // Type 0 is the control case and keeps level 6 through OK. Types 5, 6 and 7 drop to level 0,
    // which marks a label to be built again.
    for (int type : {0, 5, 6, 7}) {
        GObj* b = Button(type);
        b->label.level = 6;
        f.Run(b, 1);
        EXPECT_EQ(b->label.level, type >= 5 ? 0 : 6) << type;
        f.Run(b, 0);
    }
}

TEST(PropModelRun, LiveUpdate) {
    Fixture f;
    GObj* m = geomtest::ValueObject(1);
    // The first case below depends on this value: choice 0 counts as untouched because it equals
    // the caption mode, so typing a label may move it to 3.
    reinterpret_cast<MeasureObject*>(m)->part.num.captionMode = 0;
    // The label slot's text as a page would hold it.
    static char16_t typed[32];
    // Puts the label page into the state it has after typing: a 32-character buffer holding the
    // text, and a caption radio the caller then sets. The buffer is static, so the descriptor's
    // pointer stays valid after this function returns.
    auto setLabel = [](PropertyRecord* r, const char16_t* text) {
        FieldDescriptor* label = Slot(r, 1);
        label[0] = {kFieldBuffer, 3, {}, 32, 0};
        // Copies at most 31 characters, but the next line writes the terminator at the text's full
        // length, so texts passed in must not be longer than 31.
        std::u16string(text).copy(typed, 31);
        typed[std::u16string(text).size()] = 0;
        label[0].value.p = typed;
        Slot(r, 5)[1] = {kFieldRadio, 3, {}, 3, 0};
        PropState.labelText[0] = 0;  // the page opened without label text
    };
    const struct {
        const char16_t* text;
        int choiceBefore;
        int choiceAfter;
    } cases[] = {
        {u"x", 0, 3},   // typed, choice equal to the caption mode
        {u"x", 1, 3},   // typed over an empty label with choice 1
        {u"x", 2, 2},   // another choice stays
        {u"  ", 3, 3},  // only spaces: still empty, nothing changed
    };
    for (const auto& c : cases) {
        int after = -1;
        f.Run(m, 0, {[&](PropertyRecord* r) {
                  setLabel(r, c.text);
                  Slot(r, 5)[1].value.i = c.choiceBefore;
                  // The live update has to be called from inside the run, because the slot arrays
                  // it reads are gone once the sheet closes.
                  PropSheetLiveUpdate(r);
                  after = Slot(r, 5)[1].value.i;
              }});
        EXPECT_EQ(after, c.choiceAfter) << c.choiceBefore;
    }
    // Erasing a typed label turns choice 3 back into 1.
    int after = -1;
    // Both updates belong to one run. The first sees "ab" with choice 0 and moves it to 3; the
    // second sees an empty buffer and moves 3 to 1, not back to the 0 it had before typing.
    f.Run(m, 0, {[&](PropertyRecord* r) {
              setLabel(r, u"ab");
              Slot(r, 5)[1].value.i = 0;
              PropSheetLiveUpdate(r);
              typed[0] = 0;
              PropSheetLiveUpdate(r);
              after = Slot(r, 5)[1].value.i;
          }});
    EXPECT_EQ(after, 1);

    // The direction of a directed mark follows its check box.
    GObj* mark = OfClass(kClassAngleMark, 75);
    std::vector<std::pair<int, int>> seen;
    f.Run(mark, 0, {[&](PropertyRecord* r) {
              FieldDescriptor* marks = Slot(r, 2);
              // The repeated 1 is deliberate: the update asks for a reload only when the
              // direction's flags change. Going on gives flags 3 and reload 1, staying on gives 3
              // and 0, going off gives 2 and 1.
              for (int on : {1, 1, 0}) {
                  marks[3].value.i = on;
                  const int reload = PropSheetLiveUpdate(r);
                  seen.push_back({marks[4].flags, reload});
              }
          }});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 1}, {3, 0}, {2, 1}}));

    // The opacity goes to the object and comes back clamped.
    GObj* a = FreePoint(0, 0);
    GObj* polygon = Build(8, {a, FreePoint(9, 0), FreePoint(0, 9)});
    int shown = -1, reload = -1;
    // Kept from before the run, since the live update writes straight into the object and Cancel
    // must bring back exactly this value.
    const float before = polygon->opacity;
    float live = -1;
    f.Run(polygon, 0, {[&](PropertyRecord* r) {
              FieldDescriptor* layer = Slot(r, 3);
              // 250 is above the field's limit of 100. It is cut to 100 in the descriptor, the
              // object receives 100 / 100 = 1.0, and the update returns 1 so that the page shows
              // the corrected number.
              layer[0] = {kFieldInteger, 3, {.i = 250}, 100, 0};
              reload = PropSheetLiveUpdate(r);
              shown = layer[0].value.i;
              live = polygon->opacity;
          }});
    EXPECT_EQ(shown, 100);
    EXPECT_EQ(reload, 1);
    EXPECT_FLOAT_EQ(live, 1.0f);
    // Cancel gives the opacity back.
    EXPECT_FLOAT_EQ(polygon->opacity, before);
}

// Picking another object while the sheet is open commits the edits to the old object and then
// shows the new one. Holding Shift keeps the current page, provided the new object has it.
TEST(PropModelRun, RetargetAppliesToTheOldObjectAndShiftKeepsThePage) {
    Fixture f;
    GObj* m1 = geomtest::ValueObject(1);
    GObj* m2 = geomtest::ValueObject(2);
    GObj* point = FreePoint(0, 0);
    // Static, so that the function given to shiftHeld can read it without a capture.
    static bool shift = false;
    // Page 5 is the current one. The second measurement keeps it with Shift and opens on page 0
    // without. The point opens on page 0 even with Shift, since slot 5 does not apply to it.
    for (const auto& c : std::vector<std::tuple<GObj*, bool, int>>{
             {m2, true, 5}, {m2, false, 0}, {point, true, 0}}) {
        GObj* target = std::get<0>(c);
        shift = std::get<1>(c);
        int page = -1;
        GObj* now = nullptr;
        f.Run(m1, 0, {[&](PropertyRecord* r) {
                  PropState.shiftHeld = [] { return shift; };
                  PropState.lastValidated = 5;
                  Slot(r, 0)[6].value.i = 0;  // not selectable any more
                  int32_t out = 0;
                  // Picking and switching are two steps: this call takes the target and sets out
                  // to 1, and PropRetarget then makes the change. The slots are fetched again
                  // afterwards, because they then describe the new object.
                  PropPickTarget(target, nullptr, 0, r, &out);
                  EXPECT_EQ(out, 1);
                  EXPECT_EQ(PropRetarget(r), 1);
                  EXPECT_EQ(PropState.notConfirmed, 0);
                  page = r->pageToOpen;
                  now = static_cast<GObj*>(Slot(r, 0)[0].value.p);
              }});
        // The run itself is answered with Cancel, yet the edit stays: it was confirmed at the
        // moment of retargeting, and Cancel then concerns the new object.
        EXPECT_EQ(m1->selectable, 0);  // applied to the old object
        m1->selectable = 1;
        EXPECT_EQ(now, target);
        EXPECT_EQ(page, std::get<2>(c));
    }
}

TEST(PropModelRun, OutOfMemoryLeavesEverythingAsItWas) {
    Fixture f;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(9, 0);
    GObj* polygon = Build(8, {a, b, FreePoint(0, 9)});
    // The polygon is hidden because opening its sheet shows it for the time being. A failure on
    // the way has to hide it again, which a visible object would not test.
    GObjSetHidden(polygon, 1, 0);
    const SketchSnapshot before = TakeSketchSnapshot();
    const auto history = UndoHistory();
    bool shown = false;
    // Each pass lets the failure begin one allocation later, until the sheet opens. The bound of
    // 60 ends the loop if that never happens.
    for (long from = 0; from < 60 && !shown; ++from) {
        ServiceLog().Clear();
        int result = -1;
        size_t live = 0;
        {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(from);
            result = f.Run(polygon, 1);
            // Read while the fake allocator still exists. Leaving the block then ends the guard,
            // so the snapshots below are taken with the normal allocator.
            live = fake.liveBlocks();
        }
        // Reaching the dialog means that opening had enough memory. That pass was answered with
        // OK, so the checks for an untouched sketch no longer apply to it.
        const bool ran = !ServiceLog().Calls("UiRunDialog").empty();
        if (ran) {
            shown = true;
            continue;
        }
        EXPECT_EQ(result, 0) << from;
        EXPECT_EQ(live, 0u) << from;
        EXPECT_EQ(polygon->hidden, 1) << from;
        EXPECT_EQ(TakeSketchSnapshot(), before) << from;
        EXPECT_EQ(UndoHistory(), history) << from;
        for (FieldDescriptor* s : PropRecord.slots) EXPECT_EQ(s, nullptr);
    }
    // Without this check, a sheet that failed to open in all 60 passes would look like success.
    EXPECT_TRUE(shown);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// --- PropObjectSlot ---

TEST(PropObjectSlot, AHiddenPointShowsWhileItsSheetIsOpen) {
    Fixture f;
    GObj* p = FreePoint(1, 1);
    GObjSetHidden(p, 1, 0);
    const auto history = UndoHistory();
    int during = -1;
    // Cancel after a look: the point is visible while the sheet is open, hidden again afterwards,
    // and neither change is recorded for undo.
    f.Run(p, 0, {[&](PropertyRecord*) { during = p->hidden; }});
    EXPECT_EQ(during, 0);
    EXPECT_EQ(p->hidden, 1);
    EXPECT_EQ(UndoHistory(), history);
    // Unchecking Hidden and OK: shown, one undo step.
    f.Run(p, 1, {[](PropertyRecord* r) { Slot(r, 0)[2].value.i = 0; }});
    EXPECT_EQ(p->hidden, 0);
    ASSERT_EQ(UndoHistory().size(), history.size() + 1);
    // Argument 1 undoes and 0 redoes, each returning 0 on success. Hidden goes from 0 to 1 and
    // back to 0, so the step holds the state from before the sheet and not the temporary showing.
    EXPECT_EQ(UndoStep(1), 0);
    EXPECT_EQ(p->hidden, 1);
    EXPECT_EQ(UndoStep(0), 0);
    EXPECT_EQ(p->hidden, 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// The new-object flag (the last argument, 1) turns off both the Hidden field and the undo
// recording. The value written into the disabled field is still applied on OK, so the missing undo
// step is not due to a missing change.
TEST(PropObjectSlot, ANewObjectRecordsNoUndo) {
    Fixture f;
    GObj* p = FreePoint(1, 1);
    const auto history = UndoHistory();
    int enabled = -1;
    f.Run(p, 1, {[&](PropertyRecord* r) {
              enabled = Slot(r, 0)[2].flags & kFieldEnabled;
              Slot(r, 0)[2].value.i = 1;
          }},
          1);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(p->hidden, 1);
    EXPECT_EQ(UndoHistory(), history);
}

TEST(PropObjectSlot, ParentAndChildCopiesAreUnique) {
    Fixture f;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(9, 0);
    GObj* c = FreePoint(0, 9);
    // The first point is given twice, so the polygon has a repeated parent for the sheet to
    // reduce.
    GObj* polygon = Build(8, {a, b, c, a});
    ASSERT_NE(polygon, nullptr);
    std::vector<uint32_t> parents, children;
    int parentsEnabled = -1;
    f.Run(polygon, 0, {[&](PropertyRecord* r) {
              FieldDescriptor* s = Slot(r, 0);
              // The descriptor carries the number of an arena list, not a pointer. Its items are
              // copied out inside the run, while the list is still the sheet's.
              const ArenaList list = ArenaList(s[4].value.i);
              for (int i = 0; i < ArenaCountOf(list); ++i) parents.push_back(ArenaItemAt(list, i));
              parentsEnabled = s[4].flags & kFieldEnabled;
          }});
    // The repeated parent appears once and the order of first appearance is kept: a, b, c, a
    // becomes a, b, c.
    EXPECT_EQ(parents, (std::vector<uint32_t>{ObjRefOf(a), ObjRefOf(b), ObjRefOf(c)}));
    EXPECT_EQ(parentsEnabled, kFieldEnabled);
    // The segments are made after the first run, which gives the point three children. The polygon
    // must count once among them although it has the point as a parent twice.
    GObj* s1 = Build(kRowSegment, {a, b});
    GObj* s2 = Build(kRowSegment, {a, c});
    int enabled = -1;
    f.Run(a, 0, {[&](PropertyRecord* r) {
              FieldDescriptor* s = Slot(r, 0);
              const ArenaList list = ArenaList(s[5].value.i);
              for (int i = 0; i < ArenaCountOf(list); ++i) children.push_back(ArenaItemAt(list, i));
              enabled = s[4].flags & kFieldEnabled;
          }});
    EXPECT_EQ(enabled, 0);  // a free point has no parents
    // Both lists are sorted before comparing, so the test does not depend on the order in which
    // children are listed. For parents, above, the order does matter.
    std::sort(children.begin(), children.end());
    std::vector<uint32_t> expected = {ObjRefOf(polygon), ObjRefOf(s1), ObjRefOf(s2)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(children, expected);
}

TEST(PropObjectSlot, ToolStepsAndIterationsLockTheirFields) {
    Fixture f;
    CurrentSketch->toolEntryCount = 1;
    GObj* step = FreePoint(0, 0);
    step->toolIndex = 0;
    // The sketch will point to this local entry, so the pointer has to be cleared before the test
    // returns.
    SketchToolEntry entry = {step, step->genus};
    CurrentSketch->toolEntries = &entry;
    int hidden = -1, arrow = -1, runs = 0;
    std::u16string description;
    ServiceLog().Clear();
    f.Run(step, 0, {[&](PropertyRecord* r) {
              hidden = Slot(r, 0)[2].flags & kFieldEnabled;
              arrow = Slot(r, 0)[6].flags & kFieldEnabled;
              const auto* text = static_cast<const char16_t*>(Slot(r, 0)[7].value.p);
              description = text ? text : u"";
          }});
    const std::u16string ending = u"je korak korisničkog alata.";
    // Must hold before the next line, where subtracting a longer ending from a shorter description
    // would wrap around.
    ASSERT_GE(description.size(), ending.size());
    EXPECT_EQ(description.substr(description.size() - ending.size()), ending);
    // Counts the runs whose first argument is 0. An ordinary sketch passes 1 there, as
    // OkAppliesEverySlotCancelRestores checks.
    for (const FakeCall& c : ServiceLog().Calls("UiRunDialog"))
        runs += c.args[0] == FakeArg{int64_t{0}};
    EXPECT_EQ(runs, 1);  // no picking in a tool-step sketch
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(arrow, 0);
    // Ends the tool state before the iteration is tested, so that its locked Hidden field is due
    // to its class and not to the sketch.
    CurrentSketch->toolEntryCount = 0;
    CurrentSketch->toolEntries = nullptr;
    GObj* iteration = OfClass(kClassIterRule, 0);
    f.Run(iteration, 0, {[&](PropertyRecord* r) { hidden = Slot(r, 0)[2].flags & kFieldEnabled; }});
    EXPECT_EQ(hidden, 0);
}

TEST(PropObjectSlot, AHiddenSelectedObjectLeavesTheSelection) {
    Fixture f;
    GObj* p = FreePoint(0, 0);
    f.Run(p, 1, {[](PropertyRecord* r) { Slot(r, 0)[2].value.i = 1; }});
    EXPECT_EQ(p->hidden, 1);
    EXPECT_FALSE(GObjIsSelected(p));
}

// --- PropMarkedFlags ---

TEST(PropMarkedFlags, EachMarkedSlotSetsItsSwitches) {
    const struct {
        int slot;
        // Picks out the switches a slot is responsible for, so one loop can compare records that
        // use different fields.
        std::function<std::vector<int>(const XformDialogRecord&)> read;
        std::vector<int> set, cleared;
    } cases[] = {
        {2,
         [](const XformDialogRecord& r) {
             return std::vector<int>{r.translateKind, r.markedPoints};
         },
         {2, 2},
         {0, 1}},
        {5,
         [](const XformDialogRecord& r) {
             return std::vector<int>{r.angleMarked, r.rotationMarked};
         },
         {1, 1},
         {0, 0}},
        {12,
         [](const XformDialogRecord& r) {
             return std::vector<int>{r.angleMarked, r.rotationMarked};
         },
         {1, 1},
         {0, 0}},
        {13,
         [](const XformDialogRecord& r) {
             return std::vector<int>{r.angleMarked, r.rotationMarked};
         },
         {1, 1},
         {0, 0}},
        {14, [](const XformDialogRecord& r) { return std::vector<int>{r.ratioMarked}; }, {1}, {0}},
        {15, [](const XformDialogRecord& r) { return std::vector<int>{r.ratioMarked}; }, {1}, {0}},
        {18, [](const XformDialogRecord& r) { return std::vector<int>{r.ratioMarked}; }, {1}, {0}},
        {22, [](const XformDialogRecord& r) { return std::vector<int>{r.lengthMarked}; }, {1}, {0}},
        {23, [](const XformDialogRecord& r) { return std::vector<int>{r.yMarked}; }, {1}, {0}},
    };
    for (const auto& c : cases) {
        XformDialogRecord r = {};
        // 7 is not an expected value in any row, so both setting and clearing have to write these
        // fields to pass.
        r.markedPoints = 7;
        r.translateKind = 7;
        // The function counts its slots from 2, so slot 2 is passed as 0 and slot 23 as 21.
        // Clearing slot 2 sets translateKind to 0 but markedPoints to 1.
        PropSetMarkedFlagBody(&r, c.slot - 2, 1);
        EXPECT_EQ(c.read(r), c.set) << c.slot;
        PropSetMarkedFlagBody(&r, c.slot - 2, 0);
        EXPECT_EQ(c.read(r), c.cleared) << c.slot;
    }
    // The other slots change nothing.
    for (int slot : {3, 4, 6, 7, 8, 9, 10, 11, 16, 17, 19, 20, 21, 0, 1, 24}) {
        XformDialogRecord r = {};
        PropSetMarkedFlagBody(&r, slot - 2, 1);
        const XformDialogRecord zero = {};
        // Comparing the whole record also catches a write to a field that none of the cases above
        // reads.
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0) << slot;
    }
}

// --- PropSheetFrame ---

TEST(PropSheetFrame, PageGrowth) {
    // The results fit the first number minus the second plus a margin of 14, and never less than
    // 0: 130 - 100 + 14 = 44, while 80 gives -6 and so 0. At 86 the sum is exactly 0, and at 87 it
    // is 1.
    EXPECT_EQ(PropPageGrowth(130, 100), 44);  // 30 below the tab
    EXPECT_EQ(PropPageGrowth(80, 100), 0);    // above it
    EXPECT_EQ(PropPageGrowth(86, 100), 0);
    EXPECT_EQ(PropPageGrowth(87, 100), 1);
}

// Slots 2 and 4 choose among several templates by the flags of their descriptors, so the flags
// must be set before the template is asked for. Each template brings its own extent control.
TEST(PropSheetFrame, TemplatesAndOrder) {
    FieldDescriptor marks[5] = {};
    int extent = 0;
    marks[0].flags = kFieldShown;
    EXPECT_EQ(PropPageTemplate(2, marks, &extent), 293);
    EXPECT_EQ(extent, 1728);
    // The shown flag of descriptor 0 makes the choice. The enabled flag alone does not count, so
    // the other marks page is taken.
    marks[0].flags = kFieldEnabled;
    EXPECT_EQ(PropPageTemplate(2, marks, &extent), 302);
    EXPECT_EQ(extent, 1729);
    FieldDescriptor locus[8] = {};
    EXPECT_EQ(PropPageTemplate(4, locus, &extent), 168);
    EXPECT_EQ(extent, 1144);
    // Descriptors 3 and 5 together decide the curve page: neither flagged gives 168, both give
    // 181, and 3 without 5 gives 283.
    locus[3].flags = kFieldEnabled;
    locus[5].flags = kFieldEnabled;
    EXPECT_EQ(PropPageTemplate(4, locus, &extent), 181);
    EXPECT_EQ(extent, 1284);
    locus[5].flags = 0;
    EXPECT_EQ(PropPageTemplate(4, locus, &extent), 283);
    // The object slot has a fixed template, so no descriptors are needed.
    EXPECT_EQ(PropPageTemplate(0, nullptr, &extent), kPropObjectTemplate);
    EXPECT_EQ(extent, kPropObjectExtent);
    // A button's pages: label, then hide/show, move, presentation, move without targets, link.
    std::vector<int> order;
    for (const PropPageRow& row : PropPageOrder)
        if (row.slot == 1 || (row.slot >= 6 && row.slot <= 11)) order.push_back(row.slot);
    // Pages do not follow slot numbers: presentation (11) comes before move without targets (9)
    // and link (10). Slot 6 is the animation page and slot 7 hide/show.
    EXPECT_EQ(order, (std::vector<int>{1, 6, 7, 8, 11, 9, 10}));
}

TEST(PropSheetFrame, ControlIdsExistInTheirTemplates) {
    // The descriptors each template shows: the marks page is one of two by its first descriptor.
    struct Shape {
        int slot;
        int hidden;        // the descriptor whose flags are 0 (its page is the other), -1 none
        uint32_t indices;  // bit i: descriptor i has its control on the page
    };
    std::vector<Shape> shapes;
    for (int s = 0; s < kPropSlotCount; ++s) {
        // The marks and curve slots have more than one template each, so their shapes are added by
        // hand below, with the descriptors each page really shows.
        if (s == 2 || s == 4) continue;
        // The label style (slot 1, descriptor 2) has a control id but no control on the page.
        shapes.push_back({s, -1, s == 1 ? ~(1u << 2) : ~0u});
    }
    shapes.push_back({2, -1, 0x07});  // angle marks: kind, arcs, orientation
    // 0x1A is bits 1, 3 and 4. Descriptor 0 has its flags cleared, which makes PropPageTemplate
    // choose the other marks page.
    shapes.push_back({2, 0, 0x1A});   // segment marks: strokes, style, direction
    // 0x5B is bits 0, 1, 3, 4 and 6. Descriptor 5 affects the choice of the template but is not
    // looked for on the page.
    shapes.push_back({4, -1, 0x5B});  // plots: samples, continuity, domain, arrows
    shapes.push_back({4, 5, 0x5B});   // another curve with a domain
    // 0xC3 is bits 0, 1, 6 and 7: the domain descriptors 3 and 4 are left out and descriptor 7
    // comes in.
    shapes.push_back({4, 3, 0xC3});   // no domain: samples, continuity, arrows, distortion
    std::vector<std::string> missing;
    for (const Shape& shape : shapes) {
        // 14 is the largest descriptor count of a slot. The flags are set on the whole array, and
        // shorter slots simply leave the rest unused.
        FieldDescriptor shown[14] = {};
        for (FieldDescriptor& d : shown) d.flags = kFieldShown | kFieldEnabled;
        if (shape.hidden >= 0) shown[shape.hidden].flags = 0;
        int extent = 0;
        const int templ = PropPageTemplate(shape.slot, shown, &extent);
        const DialogTemplate* t = ResFindDialog(uint32_t(templ));
        // A missing template is noted as slot:template and the loop goes on, so one failed run
        // names every gap at the end.
        if (!t) {
            missing.push_back(std::to_string(shape.slot) + ":" + std::to_string(templ));
            continue;
        }
        auto has = [t](int id) {
            for (int k = 0; k < t->controlCount; ++k)
                if (t->controls[k].id == uint32_t(id)) return true;
            return false;
        };
        for (int i = 0; i < 14; ++i) {
            const int id = PropControlId(shape.slot, i);
            // Id 0 means that the descriptor has no control. This also passes over the indices
            // beyond a shorter slot's descriptors.
            if (!id || !(shape.indices & (1u << i))) continue;
            EXPECT_TRUE(has(id)) << "slot " << shape.slot << " control " << id;
        }
        // The growth rule measures the extent control: it is on the page.
        if (extent && extent != 65535) {
            EXPECT_TRUE(has(extent)) << "extent of " << templ;
        }
    }
    // Every page has its template.
    EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST(PropSheetFrame, TitleRule) {
    Fixture f;
    TextServicesGuard text(*TextServicesDefault());
    // The title gets shorter as the label grows. "Svojstva " has 9 characters, so 34 more make 43,
    // which still takes the prefix; 37 would make 46, and the label then stands alone. The
    // one-letter label leaves room for the kind of object as well.
    const struct {
        std::u16string label, title;
    } cases[] = {
        {u"M", u"Svojstva točke M"},                                          // the name
        {std::u16string(34, u'x'), u"Svojstva " + std::u16string(34, u'x')},  // the label
        {std::u16string(37, u'y'), std::u16string(37, u'y')},                 // the label alone
    };
    for (const auto& c : cases) {
        GObj* p = FreePoint(0, 0);
        // The title is built from the label, so a label that could not be made ends the test here.
        ASSERT_EQ(LabelBuild(p, kLabelTyped, c.label.c_str(), 1, 0), 0);
        EXPECT_EQ(PropSheetTitle(p), c.title) << c.label.size();
    }
}

}  // namespace
