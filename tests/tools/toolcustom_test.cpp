// Custom tools: tool-document lists, genus rules, matching givens, copying and applying tools,
// and the missing-givens report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/derive.h"
#include "calc/measure.h"
#include "docfile/pickle.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/segmark.h"
#include "geometry/straightobj.h"
#include "geometry/textobj.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/palette_fixture.h"
#include "tests/support/sketch_dump.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "tests/tools/tool_fixture.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/button.h"
#include "tools/missinggivens.h"
#include "tools/toolbox.h"
#include "tools/toolcopy.h"
#include "tools/toolcreate.h"
#include "tools/toollist.h"
#include "tools/toolmatch.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

using geomtest::Build;
using geomtest::FreePoint;
using tooltest::Selected;
using tooltest::SelectInOrder;
using tooltest::StreamTableScope;
using tooltest::TestTool;

namespace {

// A tool of one segment given whose steps are its midpoint and the perpendicular there.
void MakeBisectorTool(TestTool& t) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* mid = Build(kRowMidpoint, {seg});
    GObj* perp = Build(kRowPerpendicular, {mid, seg});
    t.objects = {seg, mid, perp};
    t.Finish({{0, kGenusSegment}});
}

// A copy map over a tool document with empty slots.
struct TestMap {
    ToolCopyMap map = {};
    explicit TestMap(SketchRecord* doc) {
        auto* steps = static_cast<SketchToolSteps*>(doc->toolData);
        map.source = doc;
        map.givenCount = doc->toolEntryCount;
        map.slotCount = map.slotCapacity = steps ? steps->count : 0;
        map.slots = static_cast<ToolGestureSlot*>(
            KernelAlloc(size_t(map.slotCapacity + 1) * sizeof(ToolGestureSlot), kAllocZero));
    }
    ~TestMap() {
        ArenaFree(&map.derivatives);
        KernelFree(map.slots);
    }
    TestMap(const TestMap&) = delete;
    TestMap& operator=(const TestMap&) = delete;
};

std::u16string Text(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

std::u16string Label(GObj* obj) {
    int n = 0;
    const char16_t* t = LabelRecordText(&obj->label, &n);
    return t ? std::u16string(t, size_t(n)) : std::u16string();
}

int ObjectCount() {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext) ++n;
    return n;
}

}  // namespace

// --- ToolLists ---

// The palette fixture with the real tool-list services.
class ToolLists : public palettetest::PaletteTest {
  protected:
    ToolLists() {
        tools_.record().ToolDocsAdd = ToolServicesDefault()->ToolDocsAdd;
        tools_.record().ToolDocsFreeAll = ToolServicesDefault()->ToolDocsFreeAll;
        tools_.record().ToolGivensSort = ToolServicesDefault()->ToolGivensSort;
    }
};

TEST_F(ToolLists, CreateGrowAndTheCurrentToolFollowsAMove) {
    ToolDocList* list = ToolListCreate(0, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity, 5);
    EXPECT_EQ(ToolDocsDeref(list), 0);
    EXPECT_EQ(ToolDocsDeref(nullptr), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(ToolDocsAdd(&list, nullptr), 1);
    EXPECT_EQ(list->capacity, 5);
    // The current custom tool is kept as (list, index) and follows the block when it grows.
    ToolCustomList = list;
    ToolCustomIndex = 3;
    ASSERT_EQ(ToolDocsAdd(&list, nullptr), 1);
    EXPECT_EQ(list->capacity, 10);
    EXPECT_EQ(list->count, 6);
    EXPECT_EQ(ToolCustomList, list);
    EXPECT_EQ(ToolCustomIndex, 3);
    ToolCustomList = nullptr;
    ToolCustomIndex = 0;
    ToolDocsFreeAll(list);
    ToolDocList* three = ToolListCreate(3, nullptr);
    EXPECT_EQ(three->capacity, 3);
    ToolDocsFreeAll(three);
}

TEST_F(ToolLists, NamesAndFindingByName) {
    TestTool a, b, c;
    a.Finish({});
    b.Finish({});
    c.Finish({});
    SketchSetTitle(u"Simetrala", a.doc);
    SketchSetTitle(u"Simetrala", b.doc);
    ToolDocList* list = ToolListCreate(0, nullptr);
    ToolDocsAdd(&list, a.Release());
    ToolDocsAdd(&list, b.Release());
    ToolDocsAdd(&list, c.Release());                   // empty title
    ToolDocsAdd(&list, nullptr);                       // missing file
    EXPECT_EQ(ToolFindByName(list, u"Simetrala"), 1);  // the later of two
    EXPECT_EQ(ToolFindByName(list, u"Konstrukcije"), 2);
    EXPECT_EQ(ToolFindByName(list, u"(Nedostupno)"), 3);
    EXPECT_EQ(ToolFindByName(list, u"Drugo"), -1);
    EXPECT_EQ(ToolFindByName(nullptr, u"Simetrala"), -1);
    char16_t name[8] = {};
    EXPECT_EQ(ToolDocsGetName(list, 0, name, 8), 1);
    EXPECT_EQ(Text(name), u"Simetra");  // cut to the buffer
    EXPECT_EQ(ToolDocsGetName(list, 3, name, 8), 0);
    char16_t full[64] = {};
    EXPECT_EQ(ToolDocsGetName(list, 3, full, 64), 0);
    EXPECT_EQ(Text(full), u"(Nedostupno)");
    EXPECT_EQ(ToolDocsGetName(list, 9, full, 64), 0);
    // A title cut inside a surrogate pair loses the whole character.
    const char16_t pair[] = {u'a', u'b', 0xD835, 0xDC00, 0};
    ToolEntryRename(list, 0, pair);
    char16_t cut[4] = {};
    ToolDocsGetName(list, 0, cut, 4);
    EXPECT_EQ(Text(cut), u"ab");
    ToolDocsFreeAll(list);
}

TEST_F(ToolLists, AcquireReleaseAndEntryAccessors) {
    TestTool a;
    a.Finish({});
    ToolDocList* list = ToolListCreate(0, nullptr);
    SketchRecord* doc = a.Release();
    ToolDocsAdd(&list, doc);
    ToolDocsAdd(&list, nullptr);
    SketchRecord* out = nullptr;
    EXPECT_EQ(ToolEntryAcquire(list, 0, &out), 0);
    EXPECT_EQ(out, doc);
    EXPECT_EQ(ToolDocListEntries(list)[0].useCount, 1);
    EXPECT_EQ(ToolEntryAcquire(list, 1, &out), 204);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ToolEntryAcquire(list, 2, &out), 204);
    ToolEntryRelease(list, 0);
    EXPECT_EQ(ToolDocListEntries(list)[0].useCount, 0);
    ToolEntrySetValue(list, 0, 77);
    EXPECT_EQ(ToolEntryValue(list, 0), 77u);
    ToolEntrySetFlags(list, 0, 0x05);
    ToolEntryClearFlags(list, 0, 0x01);
    EXPECT_EQ(ToolEntryTestFlags(list, 0, 0x01), 0);
    EXPECT_EQ(ToolEntryTestFlags(list, 0, 0x04), 1);
    // A swap carries the current custom tool with its entry.
    ToolCustomList = list;
    ToolCustomIndex = 0;
    ToolEntrySwap(list, 0, 1);
    EXPECT_EQ(ToolDocListEntries(list)[1].toolDoc, doc);
    EXPECT_EQ(ToolCustomIndex, 1);
    ToolCustomList = nullptr;
    ToolCustomIndex = 0;
    DocRecord* owner = reinterpret_cast<DocRecord*>(list);  // any non-null address
    list->owner = owner;
    EXPECT_EQ(ToolListOwner(list), owner);
    ToolListClearOwner(list);
    EXPECT_EQ(ToolListOwner(list), nullptr);
    ToolDocsFreeAll(list);
}

TEST_F(ToolLists, RemovingEntriesMovesOrClearsTheCurrentTool) {
    TestTool a, b, c;
    a.Finish({});
    b.Finish({});
    c.Finish({});
    ToolDocList* list = ToolListCreate(0, nullptr);
    ToolDocsAdd(&list, a.Release());
    ToolDocsAdd(&list, b.Release());
    SketchRecord* third = c.Release();
    ToolDocsAdd(&list, third);
    ToolCustomList = list;
    ToolCustomIndex = 2;
    ToolCustomDoc = third;
    ToolDocListEntries(list)[2].useCount = 1;
    int wasCurrent = -1;
    ToolRemoveEntry(list, 0, &wasCurrent);  // an earlier entry: the index moves down
    EXPECT_EQ(wasCurrent, 0);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(ToolCustomList, list);
    EXPECT_EQ(ToolCustomIndex, 1);
    EXPECT_EQ(ToolDocListEntries(list)[1].toolDoc, third);
    ToolRemoveEntry(list, 1, &wasCurrent);  // the current tool: cleared
    EXPECT_EQ(wasCurrent, 1);
    EXPECT_EQ(ToolCustomList, nullptr);
    EXPECT_EQ(ToolCustomDoc, nullptr);
    EXPECT_EQ(list->count, 1);
    ToolRemoveEntry(list, 5, &wasCurrent);  // outside: nothing
    EXPECT_EQ(wasCurrent, 0);
    EXPECT_EQ(list->count, 1);
    ToolDocsFreeAll(list);
}

// The gesture's map points into the tool document: removing it ends the gesture first, so
// nothing reads freed memory (the sanitised build checks).
TEST_F(ToolLists, RemovingAToolInUseEndsItsGestureFirst) {
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        SketchActivateFront();
        TestTool t;
        MakeBisectorTool(t);
        ToolDocList* list = ToolListCreate(0, nullptr);
        SketchRecord* doc = t.Release();
        ToolDocsAdd(&list, doc);
        ASSERT_EQ(ToolSelect(list, 0), 1);
        ASSERT_NE(ToolUseGesture.map.slots, nullptr);
        ASSERT_EQ(ToolUseGesture.map.source, doc);
        if (how == 0) {
            ToolRemoveEntry(list, 0, nullptr);
        } else if (how == 1) {
            ToolDocsRemove(list, 0);
        } else {
            ToolDocsFreeAll(list);
            list = nullptr;
        }
        EXPECT_EQ(ToolUseGesture.map.slots, nullptr);
        EXPECT_EQ(ToolUseGesture.map.source, nullptr);
        EXPECT_EQ(ActivityWord & 0x01, 0u);
        EXPECT_EQ(ToolCustomList, nullptr);
        EXPECT_EQ(ToolCustomDoc, nullptr);
        if (list) ToolDocsFreeAll(list);
        ToolActivate(1);
    }
}

// --- ToolGenusRules ---

TEST(ToolGenusRules, IsAAndCombine) {
    EXPECT_EQ(ToolGenusIsA(kGenusSegment, 7), 1);
    EXPECT_EQ(ToolGenusIsA(89, 7), 1);  // ray or segment: both are straight
    EXPECT_EQ(ToolGenusIsA(77, 7), 0);  // segment or distance: not both
    EXPECT_EQ(ToolGenusIsA(89, 89), 1);
    struct Case {
        int a, b, expected;
    };
    const Case cases[] = {
        {14, 14, 14},                // equal
        {4, 12, 12},                 // both simple: the larger
        {14, 7, 14},                 // segment with straight object
        {7, 14, 14},  {14, 89, 14},  // simple that is-a the composite
        {7, 89, 89},                 // both alternatives are-a the simple genus
        {7, 77, 14},                 // only the first alternative
        {28, 77, 43},                // only the second
        {4, 89, 98},                 // neither
        {89, 86, 89},                // composites: one is-a the other
        {86, 89, 89}, {77, 89, 98},  // unrelated composites
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolGenusCombine(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(ToolGenusRules, InferGenera) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* c = FreePoint(50, 50);
    GObj* unused = FreePoint(9, 9);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* perp = Build(kRowPerpendicular, {c, seg});
    GObj* mirror = Build(kRowReflection, {c, seg});
    // Givens a, b, c, unused; steps segment, perpendicular, reflection.
    {
        ToolBuildRecord r[7] = {{a, 1, 0, 0, 0},      {b, 1, 0, 0, 0},   {c, 1, 0, 0, 0},
                                {unused, 1, 0, 0, 0}, {seg, 1, 3, 0, 0}, {perp, 1, 3, 0, 0},
                                {mirror, 1, 3, 0, 0}};
        ToolInferGenera(r, 4, 3);
        EXPECT_EQ(r[0].genus, kGenusPoint);
        EXPECT_EQ(r[1].genus, kGenusPoint);
        // c is the point of the perpendicular and the pre-image of the reflection (genus 92: the
        // pre-image's requirement 88 combined with the reflected point's record).
        EXPECT_EQ(r[2].genus, kGenusPoint);
        EXPECT_EQ(r[3].genus, 1);  // unused: any object
        EXPECT_EQ(r[4].genus, kGenusSegment);
        EXPECT_EQ(r[5].genus, 42);
        EXPECT_EQ(r[6].genus, ToolGenusCombine(1, 88) == 98 ? GenusTable[mirror->genus].shape : 88);
    }
    // A segment given used only as the straight parent of a perpendicular accepts any straight
    // object.
    {
        ToolBuildRecord r[3] = {{seg, 1, 0, 0, 0}, {c, 1, 0, 0, 0}, {perp, 1, 3, 0, 0}};
        ToolInferGenera(r, 2, 1);
        EXPECT_EQ(r[0].genus, 7);
        EXPECT_EQ(r[1].genus, kGenusPoint);
    }
}

// --- ToolSelectionMatch ---

TEST(ToolSelectionMatch, SelectionsAgainstGivens) {
    ScopedSketch sketch;
    SketchActivateFront();
    GObj* p[3] = {FreePoint(0, 0), FreePoint(10, 0), FreePoint(20, 0)};
    GObj* q = FreePoint(5, 40);
    GObj* s[3] = {Build(kRowSegment, {p[0], p[1]}), Build(kRowSegment, {p[1], p[2]}),
                  Build(kRowSegment, {p[0], p[2]})};
    // Two point givens, three points selected: the first selected one fits both, so no match.
    TestTool twoPoints;
    twoPoints.objects = {FreePoint(0, 0), FreePoint(1, 1)};
    twoPoints.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
    SelectInOrder({p[0], p[1], p[2]});
    EXPECT_EQ(ToolMatchSelection(twoPoints.doc, nullptr), 0);
    SelectInOrder({p[0], p[1]});
    ToolSelectionMatch m;
    EXPECT_EQ(ToolMatchSelection(twoPoints.doc, &m), 1);
    EXPECT_EQ(m.matched[0], p[0]);  // the first selected lands on the first given
    EXPECT_EQ(m.matched[1], p[1]);
    ToolSelectionMatchFree(&m);
    // {segment, point} with a point and three segments: three applications.
    TestTool segPoint;
    {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(segPoint.doc, &previous);
        GObj* x = FreePoint(0, 0);
        GObj* y = FreePoint(9, 0);
        segPoint.objects = {Build(kRowSegment, {x, y}), FreePoint(3, 3)};
        SketchSetCurrent(previous, nullptr);
    }
    segPoint.Finish({{0, kGenusSegment}, {1, kGenusPoint}});
    SketchSetTitle(u"Okomica", segPoint.doc);
    SelectInOrder({q, s[0], s[1], s[2]});
    ASSERT_EQ(ToolMatchSelection(segPoint.doc, &m), 3);
    EXPECT_EQ(m.matched[1], q);
    EXPECT_EQ(m.repeated, 0);
    EXPECT_EQ(m.extraCount, 2);
    ToolSelectionMatchFree(&m);
    char16_t text[256] = {};
    ToolMenuItemText(segPoint.doc, 3, text);
    EXPECT_EQ(Text(text), u"Okomica (3x)");
    ToolMenuItemText(segPoint.doc, 1, text);
    EXPECT_EQ(Text(text), u"Okomica");
    ToolMenuItemText(nullptr, 1, text);
    EXPECT_EQ(Text(text), u"Konstrukcije");
    // No givens (or only assumed ones): once with nothing selected, never with a selection.
    TestTool none;
    none.Finish({});
    TestTool assumed;
    assumed.objects = {FreePoint(0, 0)};
    ToolGivenSetAssumed(assumed.objects[0], 1);
    assumed.Finish({{0, kGenusPoint}});
    for (SketchRecord* doc : {none.doc, assumed.doc}) {
        SelClearSelection();
        EXPECT_EQ(ToolMatchSelection(doc, nullptr), 1);
        SelectInOrder({p[0]});
        EXPECT_EQ(ToolMatchSelection(doc, nullptr), 0);
    }
    // 100 givens are too many.
    TestTool many;
    std::vector<std::pair<int, int>> givens;
    for (int i = 0; i < 100; ++i) {
        many.objects.push_back(FreePoint(i, i));
        givens.push_back({i, 1});
    }
    many.Finish(givens);
    SelectInOrder({p[0]});
    EXPECT_EQ(ToolMatchSelection(many.doc, nullptr), 0);
    SelClearSelection();
}

TEST(ToolSelectionMatch, TitlesAreCutAtAWholeCharacter) {
    ScopedSketch sketch;
    TestTool t;
    t.Finish({});
    std::u16string title(254, u'a');
    title += char16_t(0xD835);
    title += char16_t(0xDC00);
    title += u"tail";
    SketchSetTitle(title.c_str(), t.doc);
    char16_t text[256] = {};
    ToolMenuItemText(t.doc, 1, text);
    EXPECT_EQ(Text(text), std::u16string(254, u'a'));
}

// --- ToolAssumedGivens ---

TEST(ToolAssumedGivens, FoundByLabelWithScores) {
    ScopedSketch sketch;
    // Three points labelled A: hidden with a shown label (2), shown without (1), then another
    // one shown without (1). The search runs from the last object: the later score-1 point is
    // replaced only by a strictly higher score.
    GObj* hiddenShownLabel = FreePoint(0, 0);
    GObj* plain1 = FreePoint(10, 0);
    GObj* plain2 = FreePoint(20, 0);
    for (GObj* o : {hiddenShownLabel, plain1, plain2}) LabelSetTextUser(o, u"A", 0);
    hiddenShownLabel->label.shown = 1;
    hiddenShownLabel->hidden = 1;
    TestTool t;
    GObj* given = FreePoint(0, 0);
    LabelSetTextUser(given, u"A", 0);
    ToolGivenSetAssumed(given, 1);
    t.objects = {given};
    t.Finish({{0, kGenusPoint}});
    EXPECT_EQ(ToolFindObjectByLabel(given, kGenusPoint), hiddenShownLabel);
    plain1->label.shown = 1;  // score 3 ends the search at once
    EXPECT_EQ(ToolFindObjectByLabel(given, kGenusPoint), plain1);
    EXPECT_EQ(ToolFindObjectByLabel(given, kGenusSegment), nullptr);  // genus must fit
    TestMap tm(t.doc);
    int unmatched = -1;
    EXPECT_EQ(ToolMatchAssumedGivens(&tm.map, &unmatched, 1), 1);
    EXPECT_EQ(unmatched, 0);
    EXPECT_EQ(ObjRefDeref(tm.map.slots[0].object), plain1);
    EXPECT_EQ(tm.map.slots[0].flags, kToolSlotExisting);
}

TEST(ToolAssumedGivens, CoordinateSystemGivenAndStopOnMissing) {
    for (int stop = 0; stop < 2; ++stop) {
        SCOPED_TRACE(stop);
        ScopedSketch sketch;
        SketchActivateFront();
        TestTool t;
        GObj* cs = FreePoint(0, 0);
        GObj* b = FreePoint(1, 1);
        LabelSetTextUser(b, u"B", 0);
        ToolGivenSetAssumed(cs, 1);
        ToolGivenSetAssumed(b, 1);
        t.objects = {cs, b};
        t.Finish({{0, 34}, {1, kGenusPoint}});
        TestMap tm(t.doc);
        int unmatched = -1;
        const int matched = ToolMatchAssumedGivens(&tm.map, &unmatched, stop);
        EXPECT_EQ(unmatched, 1);  // no point labelled B
        // The coordinate system is found or made unless missing givens stop the match.
        EXPECT_EQ(matched, stop ? 0 : 1);
        EXPECT_EQ(ObjRefIsLive(tm.map.slots[0].object), stop == 0);
    }
}

// --- ToolCopy ---

TEST(ToolCopy, ParentsWithoutAnObjectOrFailingTheTemplateGive202) {
    ScopedSketch sketch;
    GObj* p = FreePoint(0, 0);
    GObj* q = FreePoint(10, 0);
    GObj* seg = Build(kRowSegment, {p, q});
    TestTool t;
    {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(t.doc, &previous);
        GObj* a = FreePoint(0, 0);
        GObj* b = FreePoint(9, 0);
        t.objects = {a, b, Build(kRowSegment, {a, b})};
        SketchSetCurrent(previous, nullptr);
    }
    t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
    TestMap tm(t.doc);
    ToolCopyMap& map = tm.map;
    const SketchSnapshot before = TakeSketchSnapshot();
    GObj* out = seg;
    // An empty slot.
    map.slots[0] = {p->ref, kToolSlotExisting, 0};
    EXPECT_EQ(ToolCopyObject(&map, t.objects[2], 0, &out), kToolTemplateFailed);
    EXPECT_EQ(out, nullptr);
    // A slot whose object fails the template (a segment where a point is asked).
    map.slots[1] = {seg->ref, kToolSlotExisting, 0};
    EXPECT_EQ(ToolCopyObject(&map, t.objects[2], 0, &out), kToolTemplateFailed);
    // A parent whose tool index lies outside the map.
    map.slots[1] = {q->ref, kToolSlotExisting, 0};
    t.objects[1]->toolIndex = 7;
    EXPECT_EQ(ToolCopyObject(&map, t.objects[2], 0, &out), kToolTemplateFailed);
    t.objects[1]->toolIndex = -1;
    EXPECT_EQ(ToolCopyObject(&map, t.objects[2], 0, &out), kToolTemplateFailed);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_EQ(SketchCheckInvariants(), "");
    t.objects[1]->toolIndex = 1;
    // Mapped properly the segment exists already: it is reused (flag bit 0).
    EXPECT_EQ(ToolCopyObject(&map, t.objects[2], 0, &out), 0);
    EXPECT_EQ(out, seg);
    EXPECT_EQ(map.slots[2].flags & kToolSlotExisting, kToolSlotExisting);
}

TEST(ToolCopy, LabelReferences) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    LabelSetTextUser(a, u"A", 0);
    LabelSetTextUser(b, u"B", 0);
    TestTool t;
    t.objects = {FreePoint(0, 0), FreePoint(1, 0), FreePoint(2, 0)};
    t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
    TestMap tm(t.doc);
    ToolCopyMap& map = tm.map;
    map.slots[0] = {a->ref, kToolSlotExisting, 0};
    map.slots[1] = {b->ref, kToolSlotExisting, 0};
    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"{1}{2}", u"AB"},
        {u"d({1}, {2})", u"d(A, B)"},
        {u"{3}", u"?"},  // no object stands for the step yet
        {u"{0}{4}", u"{0}{4}"},
        {u"{1", u"{1"},
        {u"{" + std::u16string(40, u'9') + u"}", u"{" + std::u16string(40, u'9') + u"}"},
        {u"{4294967297}", u"{4294967297}"},
    };
    for (const Case& c : cases) {
        char16_t text[kToolLabelMax + 1] = {};
        std::copy(c.in.begin(), c.in.end(), text);
        ToolExpandLabelRefs(&map, text);
        EXPECT_EQ(Text(text), c.out) << std::string(c.in.begin(), c.in.end());
    }
    // Several long labels stay within 255 characters.
    LabelSetTextUser(a, std::u16string(200, u'x').c_str(), 0);
    char16_t text[kToolLabelMax + 1] = u"{1}{1}{1}";
    ToolExpandLabelRefs(&map, text);
    EXPECT_EQ(Text(text).size(), size_t(kToolLabelMax));
}

TEST(ToolCopy, IndependentGivenCopies) {
    ScopedSketch sketch;
    TestTool t;
    GObj* named = FreePoint(3, 4);
    LabelSetTextUser(named, u"P", 0);
    t.objects = {named, FreePoint(5, 6)};
    t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
    TestMap tm(t.doc);
    ToolCopyMap& map = tm.map;
    GObj* out = nullptr;
    // A tool given: an undefined free point keeping the typed label.
    ASSERT_EQ(ToolCopyObjectAt(&map, 0, &out, 0), 0);
    EXPECT_EQ(out->constraint, kRowFree);
    EXPECT_EQ(out->objClass, kClassPoint);
    EXPECT_EQ(out->defined, 0);
    EXPECT_EQ(Label(out), u"P");
    EXPECT_EQ(out->label.level, kLabelTyped);
    EXPECT_EQ(map.slots[0].flags, kToolSlotExisting);
    // A clip form keeps the values: the same position.
    CurrentSketch->loadMode = kLoadClipBuild;
    ASSERT_EQ(ToolCopyObjectAt(&map, 1, &out, 1), 0);
    CurrentSketch->loadMode = 0;
    EXPECT_EQ(geomtest::Pos(out).x, 5);
    EXPECT_EQ(geomtest::Pos(out).y, 6);
    EXPECT_EQ(ObjRefDeref(map.slots[1].object), out);
    EXPECT_EQ(ToolCopyObjectAt(&map, 5, &out, 0), kToolTemplateFailed);
    EXPECT_EQ(out, nullptr);
}

namespace {

constexpr int kRowMark = 120;
constexpr int kRowDistance = 44;
constexpr int kRowPictureThreePoints = 99;

// Builds objects in the tool document: the scope makes it current.
struct InTool {
    SketchRecord* previous = nullptr;
    explicit InTool(TestTool& t) { SketchSetCurrent(t.doc, &previous); }
    ~InTool() { SketchSetCurrent(previous, nullptr); }
    InTool(const InTool&) = delete;
    InTool& operator=(const InTool&) = delete;
};

GObj* MarkOn(GObj* path, double position, int ticks, int style, int flip) {
    SegMarkState state = {position, ticks, style, flip, 0};
    uint16_t status = 0;
    GObj* m = GObjCreate(kRowMark, 0, gobjtest::Parents({path}), &state, 0, 1, 0, &status);
    EXPECT_NE(m, nullptr);
    if (m) GObjRecompute(m, nullptr, 0);
    return m;
}

// A free caption of the current sketch holding the markup at (x, y).
GObj* CaptionOf(const char* markup, int x, int y) {
    CaptionText rec{};
    MfsParseContext ctx{};
    ctx.encoding = kEncodingUtf8;
    EXPECT_LT(MfsParseTemplate(&ctx, &rec.tree, markup, std::strlen(markup)), 2);
    rec.style.font = 1;
    rec.style.size = 14;
    rec.x = int16_t(x);
    rec.y = int16_t(y);
    GObjTemplate templ{};
    templ.constraint = kRowFree;
    templ.objClass = kClassText;
    templ.genus = 19;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    templ.layerKey = kGObjLayerKeyUnplaced;
    const StyleSlot style = rec.style;
    GObj* obj = GObjCreateWithParents(&templ, &rec, 0, 0, nullptr, 1, 0, &status, 0);
    EXPECT_NE(obj, nullptr);
    if (!obj) return nullptr;
    ObjClassTable[kClassText].textRecords->applyStyle(obj, &style);
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

// The object lines of a sketch's dump (the page fields and the selection left out).
std::string ObjectLines(SketchRecord* s) {
    const std::string dump = SketchDumpText(s);
    const size_t from = dump.find("\n1: ");
    const size_t to = dump.find("\nselection");
    return from == std::string::npos || to == std::string::npos ? dump
                                                                : dump.substr(from, to - from);
}

}  // namespace

// A circle-line intersection on givens whose straight parent is reversed builds the other
// intersection; unreversed, the same one.
TEST(ToolCopy, AReversedParentSwapsTheTwoIntersections) {
    ScopedSketch sketch;
    GObj* line = Build(kRowLine, {FreePoint(0, 50), FreePoint(100, 50)});
    GObj* circle = Build(kRowCircle, {FreePoint(50, 50), FreePoint(80, 50)});
    GObj* first = Build(kRowStraightCircleMeet, {line, circle});
    GObj* second = Build(kRowStraightCircleMeet + 1, {line, circle});
    ASSERT_TRUE(first && second);
    ASSERT_NE(geomtest::Pos(first).x, geomtest::Pos(second).x);
    TestTool t;
    {
        InTool in(t);
        GObj* l = Build(kRowLine, {FreePoint(0, 0), FreePoint(10, 0)});
        GObj* c = Build(kRowCircle, {FreePoint(5, 0), FreePoint(8, 0)});
        t.objects = {l, c, Build(kRowStraightCircleMeet, {l, c})};
    }
    t.Finish({{0, 7}, {1, kGenusPath}});
    for (int reversed = 0; reversed < 2; ++reversed) {
        SCOPED_TRACE(reversed);
        TestMap tm(t.doc);
        tm.map.slots[0] = {line->ref,
                           uint16_t(kToolSlotExisting | (reversed ? kToolSlotReversed : 0)), 0};
        tm.map.slots[1] = {circle->ref, kToolSlotExisting, 0};
        GObj* out = nullptr;
        ASSERT_EQ(ToolCopyObject(&tm.map, t.objects[2], 0, &out), 0);
        EXPECT_EQ(out, reversed ? second : first);
        EXPECT_EQ(tm.map.slots[2].flags & kToolSlotExisting, kToolSlotExisting);
    }
}

// A segment mark on a reversed segment stands at 1 - v; an arrow mark also turns round, a tick
// mark keeps its flag.
TEST(ToolCopy, ASegmentMarkOnAReversedSegmentFlips) {
    struct Case {
        int reversed, style;
        double position;
        int flip;
    };
    const Case cases[] = {{0, 1, 0.25, 1}, {1, 1, 0.75, 0}, {1, 0, 0.75, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reversed << " " << c.style);
        ScopedSketch sketch;
        GObj* seg = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 0)});
        TestTool t;
        {
            InTool in(t);
            GObj* s = Build(kRowSegment, {FreePoint(0, 0), FreePoint(10, 0)});
            t.objects = {s, MarkOn(s, 0.25, 2, c.style, 1)};
        }
        t.Finish({{0, kGenusSegment}});
        TestMap tm(t.doc);
        tm.map.slots[0] = {seg->ref,
                           uint16_t(kToolSlotExisting | (c.reversed ? kToolSlotReversed : 0)), 0};
        GObj* out = nullptr;
        ASSERT_EQ(ToolCopyObject(&tm.map, t.objects[1], 0, &out), 0);
        ASSERT_NE(out, nullptr);
        const auto* mark = reinterpret_cast<SegmentMark*>(out);
        EXPECT_DOUBLE_EQ(mark->position, c.position);
        EXPECT_EQ(mark->ticks, 2);
        EXPECT_EQ(mark->style, c.style);
        EXPECT_EQ(mark->flip, c.flip);
    }
}

// A point on a path gets a fresh value block of its path's size when a tool is applied, none
// while a tool is built, and a copy of its values otherwise.
TEST(ToolCopy, PointsOnAPathTakeTheirValueBlockByMode) {
    ScopedSketch sketch;
    GObj* seg = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 0)});
    const CurveClassRow* curve = CurveRowOf(seg);
    ASSERT_NE(curve, nullptr);
    TestTool t;
    std::vector<uint32_t> sourceValues;
    {
        InTool in(t);
        GObj* s = Build(kRowSegment, {FreePoint(0, 0), FreePoint(10, 0)});
        GObj* on = Build(kRowPointOnPath, {s}, {0.3});
        int n = 0;
        const uint32_t* items = ArenaCountAndPointer(on->values, &n);
        sourceValues.assign(items, items + n);
        t.objects = {s, on};
    }
    t.Finish({{0, kGenusSegment}});
    struct Case {
        int mode;
        size_t items;
        bool copied;
    };
    const Case cases[] = {{kLoadToolApply, size_t(curve->blockItems), false},
                          {kLoadToolBuild, 0, false},
                          {0, sourceValues.size(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestMap tm(t.doc);
        tm.map.slots[0] = {seg->ref, kToolSlotExisting, 0};
        CurrentSketch->loadMode = c.mode;
        GObj* out = nullptr;
        const int rc = ToolCopyObject(&tm.map, t.objects[1], 0, &out);
        CurrentSketch->loadMode = 0;
        ASSERT_EQ(rc, 0);
        ASSERT_NE(out, nullptr);
        int n = 0;
        const uint32_t* items = ArenaCountAndPointer(out->values, &n);
        ASSERT_EQ(size_t(n), c.items);
        if (c.copied) {
            EXPECT_EQ(std::vector<uint32_t>(items, items + n), sourceValues);
        } else {
            for (int i = 0; i < n; ++i) EXPECT_EQ(items[i], 0u) << i;
        }
        GObjDestroy(out, 1, 1);
    }
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// A full copy (clip forms) keeps the style block, typed labels and the class data: copying a
// sketch object by object into an empty one gives the same objects, bit for bit.
TEST(ToolCopy, AFullCopyKeepsStyleLabelsAndClassData) {
    ScopedSketch sketch;
    TestTool t;
    {
        InTool in(t);
        GObj* a = FreePoint(10, 20);
        LabelSetTextUser(a, u"Vrh", 0);
        GObj* p = FreePoint(0, 100);
        GObj* q = FreePoint(100, 100);
        GObj* line = Build(kRowLine, {p, q});
        line->colour = 0x3366CC;
        line->lineWidth = 3;
        line->lineDash = 1;
        GObj* m = Build(kRowDistance, {a, p});
        ASSERT_NE(m, nullptr);
        auto* mo = reinterpret_cast<MeasureObject*>(m);
        mo->part.num.precision = 3;
        StyleSlot style = m->textStyle;
        style.size = 18;
        style.font = 1;
        ObjClassTable[kClassMeasure].textRecords->applyStyle(m, &style);
        GObj* caption = CaptionOf("<T'Naslov'>", 30, 40);
        caption->colour = 0xAA0000;
        t.objects = {a, p, q, line, m, caption};
    }
    t.Finish({});
    const std::string expected = ObjectLines(t.doc);
    ASSERT_NE(expected.find("label 7"), std::string::npos);
    TestMap tm(t.doc);
    CurrentSketch->loadMode = kLoadClipBuild;
    for (GObj* o : t.objects) {
        GObj* out = nullptr;
        ASSERT_EQ(ToolCopyObject(&tm.map, o, 0, &out), 0) << o->constraint;
        GObjRecompute(out, nullptr, 0);
    }
    CurrentSketch->loadMode = 0;
    EXPECT_EQ(ObjectLines(sketch.get()), expected);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// Every failing allocation during a copy leaves the sketch as it was before that copy.
TEST(ToolCopy, EachFailingAllocationLeavesTheSketchAsItWas) {
    TestTool t;
    {
        InTool in(t);
        GObj* s = Build(kRowSegment, {FreePoint(0, 0), FreePoint(10, 0)});
        LabelSetTextUser(s, u"s", 0);
        GObj* mid = Build(kRowMidpoint, {s});
        LabelSetTextUser(mid, u"={1}'", 0);
        t.objects = {s, mid, MarkOn(s, 0.5, 1, 0, 0), Build(kRowPerpendicular, {mid, s})};
    }
    t.Finish({{0, kGenusSegment}});
    for (int mode : {kLoadToolApply, kLoadClipBuild}) {
        for (size_t step = 1; step < t.objects.size(); ++step) {
            for (long k = 0;; ++k) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " step " << step << " request " << k);
                ScopedSketch sketch;
                GObj* seg = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 0)});
                TestMap tm(t.doc);
                tm.map.slots[0] = {seg->ref, kToolSlotExisting, 0};
                CurrentSketch->loadMode = mode;
                for (size_t i = 1; i < step; ++i)
                    ASSERT_EQ(ToolCopyObject(&tm.map, t.objects[i], 0, nullptr), 0);
                const SketchSnapshot before = TakeSketchSnapshot();
                FailingAllocator fake;
                int rc = 0;
                GObj* out = seg;
                {
                    RawAllocatorGuard guard(fake.Record());
                    fake.FailFrom(k);
                    rc = ToolCopyObject(&tm.map, t.objects[step], 0, &out);
                }
                CurrentSketch->loadMode = 0;
                if (fake.failures() == 0) {
                    EXPECT_EQ(rc, 0);
                    break;
                }
                ASSERT_EQ(rc, kToolNoMemory);
                EXPECT_EQ(out, nullptr);
                EXPECT_EQ(tm.map.slots[step].object, 0u);
                EXPECT_EQ(TakeSketchSnapshot(), before);
                EXPECT_EQ(SketchCheckInvariants(), "");
                ASSERT_LT(k, 400);
            }
        }
    }
}

// A copied picture shows its source's image: one more reference, no second image.
TEST(ToolCopy, ACopiedPictureSharesItsImage) {
    ASSERT_EQ(ImageStoreCreate(), 1);
    {
        ScopedSketch sketch;
        GObj* pts[3] = {FreePoint(0, 0), FreePoint(100, 100), FreePoint(0, 100)};
        auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
        item->picture = PixBufNewBlank(4, 2);
        item->width = 4;
        item->height = 2;
        const int32_t index = ImageStoreAdd(item, 0);
        ASSERT_GT(index, 0);
        TestTool t;
        {
            InTool in(t);
            GObj* p = FreePoint(0, 0);
            GObj* q = FreePoint(8, 8);
            GObj* r = FreePoint(0, 8);
            const int16_t sizes[4] = {4, 2, 4, 2};
            uint16_t status = 0;
            GObj* pic = GObjCreate(kRowPictureThreePoints, 0, gobjtest::Parents({p, q, r}),
                                   const_cast<int16_t*>(sizes), 0, 1, 0, &status);
            ASSERT_NE(pic, nullptr);
            ImageStoreAddRef(index);
            reinterpret_cast<PicObject*>(pic)->imageIndex = index;
            t.objects = {p, q, r, pic};
        }
        t.Finish({{0, kGenusPoint}, {1, kGenusPoint}, {2, kGenusPoint}});
        const int refs = ImageStoreRefs(index);
        TestMap tm(t.doc);
        for (int i = 0; i < 3; ++i) tm.map.slots[i] = {pts[i]->ref, kToolSlotExisting, 0};
        CurrentSketch->loadMode = kLoadToolApply;
        GObj* out = nullptr;
        const int rc = ToolCopyObject(&tm.map, t.objects[3], 0, &out);
        CurrentSketch->loadMode = 0;
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(reinterpret_cast<PicObject*>(out)->imageIndex, index);
        EXPECT_EQ(ImageStoreRefs(index), refs + 1);
        GObjDestroy(out, 1, 1);
        EXPECT_EQ(ImageStoreRefs(index), refs);
        ImageStoreRelease(index);
    }
    ImageStoreDestroy();
}

// A copied measurement shows the labels of the parents its name is built from when the sketch
// shows measured objects' labels.
TEST(ToolCopy, ACopiedMeasurementShowsItsParentsLabels) {
    for (int setting = 0; setting < 2; ++setting) {
        SCOPED_TRACE(setting);
        ScopedSketch sketch;
        CurrentSketch->settings.labelMeasured = setting;
        CurrentSketch->settings.labelNewPoints = 0;
        GObj* a = FreePoint(0, 0);
        GObj* b = FreePoint(30, 40);
        TestTool t;
        {
            InTool in(t);
            GObj* p = FreePoint(0, 0);
            GObj* q = FreePoint(3, 4);
            t.objects = {p, q, Build(kRowDistance, {p, q})};
        }
        t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
        TestMap tm(t.doc);
        tm.map.slots[0] = {a->ref, kToolSlotExisting, 0};
        tm.map.slots[1] = {b->ref, kToolSlotExisting, 0};
        CurrentSketch->loadMode = kLoadToolApply;
        GObj* out = nullptr;
        const int rc = ToolCopyObject(&tm.map, t.objects[2], 0, &out);
        CurrentSketch->loadMode = 0;
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(out->constraint, kRowDistance);
        EXPECT_EQ(a->label.shown, setting);
        EXPECT_EQ(b->label.shown, setting);
    }
}

// A derivative step is copied with the derivative genus, listed for re-deriving, and re-derived
// from the function that stands for its given, not from the tool's own function.
TEST(ToolCopy, ADerivativeIsListedAndDerivedFromItsNewFunction) {
    calctest::CalcSketch sketch;
    GObj* g = calctest::MakeFunction("x^3", {});
    ASSERT_NE(g, nullptr);
    TestTool t;
    {
        InTool in(t);
        GObj* f = calctest::MakeFunction("x^2", {});
        ASSERT_NE(f, nullptr);
        CalcCreationRecord rec = {};
        rec.form = calctest::AsCalc(f)->form;
        ASSERT_TRUE(CaptionInitFormat(kMeasureKindFunction, &rec.caption));
        rec.caption.captionMode = 3;
        CalcKeyDef def = {rec.form, 0, nullptr};
        ArenaList parents = 0;
        ASSERT_EQ(ExprDerive(f, &def, &parents, 1, nullptr), 0);
        rec.count = def.count;
        rec.tokens = def.tokens;
        uint16_t status = 0;
        GObj* d = GObjCreate(kRowDerivative, 0, parents, &rec, 0, 1, 0, &status);
        ASSERT_NE(d, nullptr);
        t.objects = {f, d};
    }
    t.Finish({{0, t.objects[0]->genus}});
    TestMap tm(t.doc);
    tm.map.slots[0] = {g->ref, kToolSlotExisting, 0};
    CurrentSketch->loadMode = kLoadToolApply;
    GObj* out = nullptr;
    const int rc = ToolCopyObject(&tm.map, t.objects[1], 0, &out);
    CurrentSketch->loadMode = 0;
    ASSERT_EQ(rc, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->constraint, kRowDerivative);
    EXPECT_EQ(out->genus, kGenusDerivative);
    EXPECT_EQ(GObjListAt(out->parents, 0), g);
    ASSERT_EQ(ArenaCountOf(tm.map.derivatives), 1);
    EXPECT_EQ(ObjRefDeref(ArenaItems(tm.map.derivatives)[0]), out);
    ASSERT_EQ(CalcRederiveList(&tm.map.derivatives), 0);
    CalcKeyDef exact = {calctest::AsCalc(g)->form, 0, nullptr};
    ArenaList parents = 0;
    ASSERT_EQ(ExprDerive(g, &exact, &parents, 1, nullptr), 0);
    const CalcObject* copied = calctest::AsCalc(out);
    EXPECT_EQ(calctest::Show({copied->tokens, size_t(copied->tokenCount)}),
              calctest::Show({exact.tokens, size_t(exact.count)}));
    KernelFree(exact.tokens);
    ArenaFree(&parents);
}

// Label display of copied steps: a new point is labelled when the sketch labels new points; an
// object whose source showed its label shows its own; otherwise labels stay hidden.
TEST(ToolCopy, LabelsOfCopiedStepsShowByTheSketchAndTheSource) {
    struct Case {
        int labelNewPoints, sourceShown;
        int pointShown, lineShown;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.labelNewPoints << " " << c.sourceShown);
        ScopedSketch sketch;
        CurrentSketch->settings.labelNewPoints = c.labelNewPoints;
        CurrentSketch->settings.labelMeasured = 0;
        GObj* seg = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 0)});
        TestTool t;
        {
            InTool in(t);
            GObj* s = Build(kRowSegment, {FreePoint(0, 0), FreePoint(10, 0)});
            GObj* mid = Build(kRowMidpoint, {s});
            GObj* perp = Build(kRowPerpendicular, {mid, s});
            if (c.sourceShown) {
                LabelShow(mid, 1, nullptr, 0);
                LabelShow(perp, 1, nullptr, 0);
            }
            t.objects = {s, mid, perp};
        }
        t.Finish({{0, kGenusSegment}});
        TestMap tm(t.doc);
        tm.map.slots[0] = {seg->ref, kToolSlotExisting, 0};
        CurrentSketch->loadMode = kLoadToolApply;
        GObj* mid = nullptr;
        GObj* perp = nullptr;
        ASSERT_EQ(ToolCopyObject(&tm.map, t.objects[1], 0, &mid), 0);
        ASSERT_EQ(ToolCopyObject(&tm.map, t.objects[2], 0, &perp), 0);
        CurrentSketch->loadMode = 0;
        EXPECT_EQ(mid->label.shown, c.pointShown);
        EXPECT_EQ(perp->label.shown, c.lineShown);
    }
}

// --- ToolApply ---

TEST(ToolApply, ThreeSegmentsInOneUndoRecord) {
    ScopedSketch sketch;
    SketchActivateFront();
    TestTool t;
    MakeBisectorTool(t);
    SketchSetTitle(u"Simetrala", t.doc);
    GObj* p[4] = {FreePoint(0, 0), FreePoint(100, 0), FreePoint(100, 80), FreePoint(0, 80)};
    GObj* s[3] = {Build(kRowSegment, {p[0], p[1]}), Build(kRowSegment, {p[1], p[2]}),
                  Build(kRowSegment, {p[2], p[3]})};
    // The first segment already has its midpoint: it is reused, not created again.
    GObj* existingMid = Build(kRowMidpoint, {s[0]});
    SelectInOrder({s[0], s[1], s[2]});
    const int before = ObjectCount();
    ASSERT_EQ(ToolApplyToSelection(t.doc), 0);
    EXPECT_EQ(ObjectCount(), before + 5);
    // The created steps are selected.
    EXPECT_EQ(Selected().size(), 5u);
    const std::vector<UndoRecord*> history = UndoHistory();
    ASSERT_EQ(history.size(), 1u);
    const UndoRecordView view = ReadUndoRecord(history.back());
    EXPECT_EQ(view.name, u"Simetrala (3x)");
    ASSERT_EQ(view.entries.size(), 2u);
    EXPECT_EQ(view.entries[0].type, kUndoCreated);
    EXPECT_EQ(view.entries[0].objects.size(), 5u);
    EXPECT_EQ(view.entries[1].type, kUndoSelect);
    EXPECT_EQ(view.entries[1].objects, std::vector<GObj*>{existingMid});
    // Each perpendicular stands at its segment's midpoint.
    int perpendiculars = 0;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
        if (o->constraint == kRowPerpendicular) {
            ++perpendiculars;
            GObj* mid = GObjListAt(o->parents, 0);
            EXPECT_EQ(mid->constraint, kRowMidpoint);
            EXPECT_EQ(GObjListAt(o->parents, 1), GObjListAt(mid->parents, 0));
        }
    EXPECT_EQ(perpendiculars, 3);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(ObjectCount(), before);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(ObjectCount(), before + 5);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(ObjectCount(), before);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(ToolApply, RelationRulesDashALineUnderACreatedSegment) {
    ScopedSketch sketch;
    SketchActivateFront();
    // A tool of two point givens whose step is their segment.
    TestTool t;
    {
        GObj* a = FreePoint(0, 0);
        GObj* b = FreePoint(50, 0);
        GObj* seg = Build(kRowSegment, {a, b});
        seg->lineDash = 2;
        t.objects = {a, b, seg};
    }
    t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
    SketchSetTitle(u"Dužina", t.doc);
    // Two points on a solid line through them, and two points with no line.
    GObj* p = FreePoint(0, 0);
    GObj* q = FreePoint(80, 30);
    GObj* line = Build(kRowLine, {p, q});
    line->lineDash = 2;
    GObj* r = FreePoint(10, 90);
    GObj* u = FreePoint(90, 90);
    SelectInOrder({p, q});
    ASSERT_EQ(ToolApplyToSelection(t.doc), 0);
    GObj* made = Selected().at(0);
    ASSERT_EQ(made->constraint, kRowSegment);
    EXPECT_EQ(line->lineDash, 1);  // the line under the new segment is drawn dashed
    // A segment between points on no line relates to nothing; the line stays as it is.
    SelectInOrder({r, u});
    ASSERT_EQ(ToolApplyToSelection(t.doc), 0);
    EXPECT_EQ(Selected().at(0)->constraint, kRowSegment);
    EXPECT_EQ(line->lineDash, 1);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(ToolApply, AHiddenEqualObjectIsShownAndHiddenAgainByUndo) {
    ScopedSketch sketch;
    SketchActivateFront();
    TestTool t;
    MakeBisectorTool(t);
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(60, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* mid = Build(kRowMidpoint, {seg});
    GObjSetHidden(mid, 1, 0);
    SelectInOrder({seg});
    ASSERT_EQ(ToolApplyToSelection(t.doc), 0);
    EXPECT_EQ(mid->hidden, 0);
    const UndoRecordView view = ReadUndoRecord(UndoHistory().back());
    std::vector<int> types;
    for (const UndoEntryView& e : view.entries) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int>{kUndoCreated, kUndoShown}));
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(mid->hidden, 1);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(ToolApply, ASelectionThatDoesNotFitChangesNothing) {
    ScopedSketch sketch;
    SketchActivateFront();
    TestTool t;
    MakeBisectorTool(t);
    GObj* a = FreePoint(0, 0);
    SelectInOrder({a});
    const SketchSnapshot before = TakeSketchSnapshot();
    EXPECT_EQ(ToolApplyToSelection(t.doc), 200);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_TRUE(UndoHistory().empty());
}

// A tool that assumes a given labelled "A": without such a point the application stops with 206,
// shows the report once and changes nothing; with it, the assumed given is found by its label.
TEST(ToolApply, AMissingAssumedGivenGives206AndTheReport) {
    ScopedSketch sketch;
    SketchActivateFront();
    ShellServicesGuard shell(RecordingShellServices());
    TestTool t;
    {
        InTool in(t);
        GObj* a = FreePoint(0, 0);
        LabelSetTextUser(a, u"A", 0);
        ToolGivenSetAssumed(a, 1);
        GObj* b = FreePoint(10, 0);
        t.objects = {a, b, Build(kRowSegment, {a, b})};
    }
    t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
    GObj* p = FreePoint(50, 50);
    GObj* q = FreePoint(90, 20);
    SelectInOrder({q});
    const SketchSnapshot before = TakeSketchSnapshot();
    ServiceLog().Clear();
    EXPECT_EQ(ToolApplyToSelection(t.doc), kToolMissingGivens);
    EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_TRUE(UndoHistory().empty());
    EXPECT_EQ(Selected(), std::vector<GObj*>{q});
    // Labelled, the point is found and the segment joins it to the selected one.
    LabelSetTextUser(p, u"A", 0);
    SelectInOrder({q});
    ServiceLog().Clear();
    ASSERT_EQ(ToolApplyToSelection(t.doc), 0);
    EXPECT_TRUE(ServiceLog().Calls("UiRunDialog").empty());
    const std::vector<GObj*> made = Selected();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->constraint, kRowSegment);
    EXPECT_EQ(GObjListAt(made[0]->parents, 0), p);
    EXPECT_EQ(GObjListAt(made[0]->parents, 1), q);
}

// --- MissingGivensReport ---

TEST(MissingGivensReport, OneAndSeveralMissingAndNone) {
    ScopedSketch sketch;
    SketchActivateFront();
    ShellServicesGuard shell(RecordingShellServices());
    TestTool t;
    GObj* a = FreePoint(0, 0);
    GObj* x = FreePoint(1, 0);
    GObj* y = FreePoint(2, 0);
    GObj* s = Build(kRowSegment, {x, y});
    LabelSetTextUser(a, u"A", 0);
    LabelSetTextUser(s, u"s", 0);
    ToolGivenSetAssumed(a, 1);
    ToolGivenSetAssumed(s, 1);
    t.objects = {a, s};
    t.Finish({{0, kGenusPoint}, {1, kGenusSegment}});
    SketchSetTitle(u"T1", t.doc);
    ToolGestureSlot slots[2] = {};
    MissingGivensContext one = {t.doc, slots, 1, kGenusPoint, false};
    // Only the point missing.
    slots[1] = {s->ref, kToolSlotExisting, 0};
    MfsNode* tree = MissingGivensBuild(&one);
    ASSERT_NE(tree, nullptr);
    const std::string text = calctest::CaptionPlainText(tree);
    MfsFreeTree(tree);
    EXPECT_NE(text.find("Naredba “T1” pretpostavlja"), std::string::npos) << text;
    EXPECT_NE(text.find("označen A"), std::string::npos) << text;
    // Both missing: item 177 with the count and the plural common genus.
    slots[1] = {};
    ServiceLog().Clear();
    EXPECT_EQ(ToolMissingGivensReport(t.doc, slots), 2);
    EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
    MissingGivensContext two = {t.doc, slots, 2, GenusCommonAncestor(kGenusPoint, kGenusSegment),
                                false};
    tree = MissingGivensBuild(&two);
    ASSERT_NE(tree, nullptr);
    const std::string text2 = calctest::CaptionPlainText(tree);
    MfsFreeTree(tree);
    EXPECT_NE(text2.find("uključuje 2 "), std::string::npos) << text2;
    EXPECT_NE(text2.find("ali se ti objekti"), std::string::npos) << text2;
    // None missing: no dialog.
    slots[0] = {a->ref, kToolSlotExisting, 0};
    slots[1] = {s->ref, kToolSlotExisting, 0};
    ServiceLog().Clear();
    EXPECT_EQ(ToolMissingGivensReport(t.doc, slots), 0);
    EXPECT_TRUE(ServiceLog().Calls("UiRunDialog").empty());
}

// --- ToolCreate ---

namespace {

// The names the scripted naming dialog answers with, in turn; an empty name cancels.
std::vector<std::u16string> askedNames;
std::vector<std::u16string> proposedNames;
int scriptedAskName(char16_t* buffer, int capacity) {
    proposedNames.push_back(buffer);
    if (askedNames.empty() || askedNames.front().empty()) {
        if (!askedNames.empty()) askedNames.erase(askedNames.begin());
        return 0;
    }
    const std::u16string name = askedNames.front();
    askedNames.erase(askedNames.begin());
    const size_t n = std::min(name.size(), size_t(capacity - 1));
    std::copy(name.begin(), name.begin() + std::ptrdiff_t(n), buffer);
    buffer[n] = 0;
    return 1;
}

}  // namespace

// The tool-list fixture with a scripted naming dialog and a front document whose page is
// current.
class ToolCreate : public ToolLists {
  protected:
    ToolCreate() {
        shell_.record().UiAskName = scriptedAskName;
        askedNames.clear();
        proposedNames.clear();
        EXPECT_EQ(DocCreate(&doc_, nullptr), 0);
        DocAddNewSketch(kDocPages, doc_, &page_, nullptr, 0);
        SketchSetCurrent(page_, nullptr);
        SketchActivateFront();
    }
    ~ToolCreate() override {
        ToolUseEnd(1, 1, 0);
        ToolCustomDoc = nullptr;
        DocFree(doc_);
        SketchSetCurrent(sketch_.get(), nullptr);
        SketchActivateFront();
    }
    ToolDocList* List() const { return static_cast<ToolDocList*>(doc_->lists[kDocToolDocs].items); }
    // The tool document's givens as (genus) in givens-list order and its step count.
    static std::vector<int> GivenGenera(SketchRecord* tool) {
        std::vector<int> out;
        for (int i = 0; i < tool->toolEntryCount; ++i) out.push_back(tool->toolEntries[i].genus);
        return out;
    }
    static int StepCount(SketchRecord* tool) {
        return static_cast<SketchToolSteps*>(tool->toolData)->count - tool->toolEntryCount;
    }
    DocRecord* doc_ = nullptr;
    SketchRecord* page_ = nullptr;
};

TEST_F(ToolCreate, TwoPointsAndTheirSegment) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* s = Build(kRowSegment, {a, b});
    SelectInOrder({a, b, s});
    askedNames = {u"T1"};
    SketchRecord* tool = nullptr;
    ASSERT_EQ(ToolCreateFromSelection(&tool), 0);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(Text(tool->title), u"T1");
    EXPECT_EQ(proposedNames, std::vector<std::u16string>{u"Alat #1"});
    EXPECT_EQ(GivenGenera(tool), (std::vector<int>{kGenusPoint, kGenusPoint}));
    EXPECT_EQ(StepCount(tool), 1);
    EXPECT_EQ(tool->loadMode, kLoadToolDocument);
    // The sketch's objects are back outside any tool; the step alone is selected again.
    for (GObj* o : {a, b, s}) EXPECT_EQ(o->toolIndex, -1);
    EXPECT_EQ(Selected(), std::vector<GObj*>{s});
    // The givens are independent undefined points with distinct labels; the step is a segment on
    // them.
    auto* steps = static_cast<SketchToolSteps*>(tool->toolData);
    GObj* g0 = steps->objects[0];
    GObj* g1 = steps->objects[1];
    EXPECT_EQ(g0->constraint, kRowFree);
    EXPECT_EQ(g0->defined, 0);
    EXPECT_NE(Label(g0), u"");
    EXPECT_NE(Label(g0), Label(g1));
    EXPECT_EQ(steps->objects[2]->constraint, kRowSegment);
    // The tool applies: the segment between two new points.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(tool, &previous);
    // Its first parent is the first given: the first selected point.
    EXPECT_EQ(GObjListAt(steps->objects[2]->parents, 0), tool->toolEntries[0].obj);
    EXPECT_EQ(GObjListAt(steps->objects[2]->parents, 1), tool->toolEntries[1].obj);
    SketchSetCurrent(previous, nullptr);
    ToolDocDestroy(tool);
}

TEST_F(ToolCreate, NothingDeterminedGives200) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    SelectInOrder({a, b});
    SketchRecord* tool = nullptr;
    EXPECT_EQ(ToolCreateFromSelection(&tool), kToolNothingDefined);
    EXPECT_EQ(tool, nullptr);
    EXPECT_TRUE(proposedNames.empty());
    SelClearSelection();
    EXPECT_EQ(ToolCreateFromSelection(&tool), kToolNothingDefined);
}

TEST_F(ToolCreate, UndefinedObjectsAreAskedAboutOnce) {
    for (int answer = 0; answer < 2; ++answer) {
        SCOPED_TRACE(answer);
        SketchRecord* page = nullptr;
        DocAddNewSketch(kDocPages, doc_, &page, nullptr, 0);
        SketchSetCurrent(page, nullptr);
        SketchActivateFront();
        GObj* a = FreePoint(0, 0);
        GObj* b = FreePoint(100, 0);
        GObj* c = FreePoint(0, 50);
        GObj* d = FreePoint(100, 50);
        GObj* e = FreePoint(0, 90);
        GObj* f = FreePoint(100, 90);
        GObj* ab = Build(kRowLine, {a, b});
        GObj* cd = Build(kRowLine, {c, d});
        GObj* ef = Build(kRowLine, {e, f});
        GObj* x1 = Build(kRowStraightMeet, {ab, cd});  // parallel: undefined
        GObj* x2 = Build(kRowStraightMeet, {ab, ef});
        ASSERT_EQ(x1->defined, 0);
        ASSERT_EQ(x2->defined, 0);
        SelectInOrder({a, b, c, d, e, f, ab, cd, ef});
        ServiceLog().Clear();
        ServiceLog().Script("UiMessageBox", FakeArg{answer});
        askedNames = {u"Paralele"};
        SketchRecord* tool = nullptr;
        ASSERT_EQ(ToolCreateFromSelection(&tool), 0);
        EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), 1u);
        EXPECT_EQ(StepCount(tool), answer ? 5 : 3);
        ToolDocDestroy(tool);
    }
}

TEST_F(ToolCreate, GivenOrderAndImplicitParents) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* c = FreePoint(50, 80);
    GObj* ab = Build(kRowSegment, {a, b});
    GObj* perp = Build(kRowPerpendicular, {c, ab});
    // The segment is selected, its endpoints are not: they are not part of the tool; the
    // perpendicular's point c is selected after the segment.
    SelectInOrder({ab, c, perp});
    askedNames = {u"Okomica"};
    SketchRecord* tool = nullptr;
    ASSERT_EQ(ToolCreateFromSelection(&tool), 0);
    // Givens from the first selected to the last: the segment (as any straight object), then c.
    EXPECT_EQ(GivenGenera(tool), (std::vector<int>{7, kGenusPoint}));
    EXPECT_EQ(StepCount(tool), 1);
    ToolDocDestroy(tool);
}

TEST_F(ToolCreate, TheCommandAddsReplacesAndCancels) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* s = Build(kRowSegment, {a, b});
    SelectInOrder({a, b, s});
    // Cancelling the name: no list change.
    askedNames = {u""};
    ToolCreateCommand();
    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(List()->count, 0);
    EXPECT_EQ(List()->capacity, 5);
    // Created: the new tool is current with use count 1.
    SelectInOrder({a, b, s});
    askedNames = {u"Dužina"};
    ToolCreateCommand();
    ASSERT_EQ(List()->count, 1);
    SketchRecord* first = ToolDocListEntries(List())[0].toolDoc;
    EXPECT_EQ(ToolCustomList, List());
    EXPECT_EQ(ToolCustomIndex, 0);
    EXPECT_EQ(ToolDocListEntries(List())[0].useCount, 1);
    // The proposal skips taken names; a taken name asks, No asks again, Yes replaces.
    SketchSetTitle(u"Alat #1", first);
    SelectInOrder({a, b, s});
    proposedNames.clear();
    askedNames = {u"Alat #1", u"Alat #1"};
    ServiceLog().Clear();
    ServiceLog().Script("UiMessageBox", FakeArg{0});
    // The first answer No; the scripted answer stays 0, so the second ask is cancelled instead.
    askedNames = {u"Alat #1", u""};
    ToolCreateCommand();
    EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), 1u);
    EXPECT_EQ(proposedNames.front(), u"Alat #2");
    EXPECT_EQ(List()->count, 1);
    ServiceLog().Script("UiMessageBox", FakeArg{1});
    SelectInOrder({a, b, s});
    askedNames = {u"Alat #1"};
    ToolCreateCommand();
    ASSERT_EQ(List()->count, 1);
    EXPECT_NE(ToolDocListEntries(List())[0].toolDoc, first);
    EXPECT_EQ(Text(ToolDocListEntries(List())[0].toolDoc->title), u"Alat #1");
    EXPECT_EQ(ToolCustomIndex, 0);
    EXPECT_EQ(ToolDocListEntries(List())[0].useCount, 1);
}

// A perpendicular-bisector tool made from a segment (without its endpoints), its midpoint and
// the perpendicular there, applied to three selected segments: three bisectors at the right
// places in one undo record, undone together.
TEST_F(ToolCreate, ABisectorToolAppliedToThreeSegments) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* ab = Build(kRowSegment, {a, b});
    GObj* mid = Build(kRowMidpoint, {ab});
    GObj* perp = Build(kRowPerpendicular, {mid, ab});
    SelectInOrder({ab, mid, perp});
    askedNames = {u"T2"};
    SketchRecord* tool = nullptr;
    ASSERT_EQ(ToolCreateFromSelection(&tool), 0);
    EXPECT_EQ(GivenGenera(tool), std::vector<int>{kGenusSegment});
    EXPECT_EQ(StepCount(tool), 2);
    struct Seg {
        double x0, y0, x1, y1;
    };
    const Seg segs[3] = {{10, 20, 70, 100}, {-40, 5, 30, -60}, {200, 200, 260, 200}};
    std::vector<GObj*> targets;
    for (const Seg& s : segs)
        targets.push_back(Build(kRowSegment, {FreePoint(s.x0, s.y0), FreePoint(s.x1, s.y1)}));
    SelClearSelection();
    for (GObj* t : targets) SelAddObject(t);
    const int before = ObjectCount();
    const size_t records = UndoHistory().size();
    ASSERT_EQ(ToolApplyToSelection(tool), 0);
    EXPECT_EQ(ObjectCount(), before + 6);
    EXPECT_EQ(UndoHistory().size(), records + 1);
    for (size_t i = 0; i < 3; ++i) {
        // The perpendicular through the segment's midpoint, at right angles to it.
        GObj* found = nullptr;
        for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
            if (o->constraint == kRowPerpendicular && GObjListAt(o->parents, 1) == targets[i])
                found = o;
        ASSERT_NE(found, nullptr) << i;
        const GeomPoint m = geomtest::Pos(GObjListAt(found->parents, 0));
        EXPECT_NEAR(m.x, (segs[i].x0 + segs[i].x1) / 2, 1e-9);
        EXPECT_NEAR(m.y, (segs[i].y0 + segs[i].y1) / 2, 1e-9);
        const StraightRecord* line = StraightObjRecord(found);
        const double dot =
            line->dx * (segs[i].x1 - segs[i].x0) + line->dy * (segs[i].y1 - segs[i].y0);
        EXPECT_NEAR(dot, 0.0, 1e-9);
        // The midpoint lies on the line.
        EXPECT_NEAR((m.x - line->x0) * line->dy - (m.y - line->y0) * line->dx, 0.0, 1e-9);
    }
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(ObjectCount(), before);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(ObjectCount(), before + 6);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ToolDocDestroy(tool);
}

// A button among a tool's steps is made again with its own action's caption, laid out for it:
// neither the caption of a hide button (what a button reads before its action is known) nor the
// caption its source kept for its targets' kind.
TEST_F(ToolCreate, AButtonStepReadsAsItsAction) {
    struct Case {
        int action;
        int points;
        const char16_t* caption;  // the applied copy's
    };
    const Case cases[] = {
        {kBtnAnimate, 1, u"Animirajte"},
        {kBtnScroll, 1, u"Pomaknite"},
        {kBtnShow, 1, u"Pokažite točku"},
        {kBtnHide, 2, u"Sakrijte točke"},
    };
    const auto captionOf = tooltest::ButtonCaption;
    // Labels ask the tool services for a button's caption.
    tools_.record().BtnCaptionText = ToolServicesDefault()->BtnCaptionText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::vector<GObj*> points;
        for (int i = 0; i < c.points; ++i) points.push_back(FreePoint(10 + 30 * i, 10));
        GObj* source = tooltest::ButtonOver(c.action, points);
        ASSERT_NE(source, nullptr);
        SelClearSelection();
        for (GObj* p : points) SelAddObject(p);
        SelAddObject(source);
        askedNames = {u"Gumb"};
        SketchRecord* tool = nullptr;
        ASSERT_EQ(ToolCreateFromSelection(&tool), 0);
        ASSERT_EQ(StepCount(tool), 1);
        SelClearSelection();
        for (int i = 0; i < c.points; ++i) SelAddObject(FreePoint(200 + 30 * i, 150));
        std::vector<GObj*> before;
        for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
            before.push_back(o);
        ASSERT_EQ(ToolApplyToSelection(tool), 0);
        GObj* copy = nullptr;
        for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
            if (o->objClass == kClassButton &&
                std::find(before.begin(), before.end(), o) == before.end())
                copy = o;
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(BtnOf(copy)->action, c.action);
        EXPECT_EQ(captionOf(copy), c.caption);
        // The face fits the caption: a caption of the same text sizes the source alike.
        const Rect16 face = BtnOf(copy)->face;
        EXPECT_EQ(copy->bounds.right - copy->bounds.left, face.right - face.left);
        EXPECT_EQ(copy->bounds.bottom - copy->bounds.top, face.bottom - face.top);
        if (captionOf(source) == c.caption) {
            EXPECT_EQ(face.right - face.left, BtnOf(source)->face.right - BtnOf(source)->face.left);
        } else {
            EXPECT_LT(face.right - face.left, BtnOf(source)->face.right - BtnOf(source)->face.left);
        }
        EXPECT_EQ(face.bottom - face.top, BtnOf(source)->face.bottom - BtnOf(source)->face.top);
        ToolDocDestroy(tool);
        SelClearSelection();
    }
}

// --- ClipFormBuild ---

namespace {

// Reads a clip stream back into a new sketch; null on failure.
SketchRecord* ReadClip(StreamHandle h) {
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 2, 2);
    SketchRecord* back = nullptr;
    const int rc = SketchFileRead(&desc, h, &back, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_LT(rc, 20);
    return back;
}

}  // namespace

TEST(ClipFormBuild, ASegmentWithoutItsEndpointsTakesThemAsIndependentPoints) {
    StreamTableScope streams;
    ScopedSketch sketch;
    SketchActivateFront();
    ToolServicesGuard tools(InstalledServices<ToolServices, ToolServicesInstall>());
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(110, 20);
    GObj* onAb = Build(kRowPointOnPath, {Build(kRowSegment, {a, b})}, {0.25});
    GObj* s = GObjListAt(onAb->parents, 0);
    GObj* mid = Build(kRowMidpoint, {s});
    SelectInOrder({s});
    StreamHandle h = 0;
    uint32_t size = 0;
    ASSERT_EQ(ClipBuildFromSelection(0, &h, &size, nullptr), 0);
    EXPECT_GT(size, 0u);
    // A copy takes the undefined children only (none here) and leaves the selection as it was.
    EXPECT_EQ(Selected(), std::vector<GObj*>{s});
    for (GObj* o : {a, b, s, mid, onAb}) EXPECT_EQ(o->toolIndex, -1);
    SketchRecord* back = ReadClip(h);
    StreamRelease(h);
    ASSERT_NE(back, nullptr);
    // Givens first: the two endpoints as free points where they stood; then the segment.
    ASSERT_EQ(back->toolEntryCount, 2);
    auto* steps = static_cast<SketchToolSteps*>(back->toolData);
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->count, 3);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(back, &previous);
    std::vector<std::pair<double, double>> at;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(steps->objects[i]->constraint, kRowFree);
        at.push_back({geomtest::Pos(steps->objects[i]).x, geomtest::Pos(steps->objects[i]).y});
    }
    std::sort(at.begin(), at.end());
    EXPECT_EQ(at, (std::vector<std::pair<double, double>>{{10, 20}, {110, 20}}));
    EXPECT_EQ(steps->objects[2]->constraint, kRowSegment);
    SketchSetCurrent(previous, nullptr);
    SketchDestroy(back);
    // A point on the segment selected alone stands where it was, as an independent point.
    SelectInOrder({onAb});
    ASSERT_EQ(ClipBuildFromSelection(0, &h, &size, nullptr), 0);
    back = ReadClip(h);
    StreamRelease(h);
    ASSERT_NE(back, nullptr);
    steps = static_cast<SketchToolSteps*>(back->toolData);
    ASSERT_EQ(steps->count, 1);
    SketchSetCurrent(back, &previous);
    EXPECT_EQ(steps->objects[0]->constraint, kRowFree);
    EXPECT_NEAR(geomtest::Pos(steps->objects[0]).x, geomtest::Pos(onAb).x, 1e-9);
    SketchSetCurrent(previous, nullptr);
    SketchDestroy(back);
}

TEST(ClipFormBuild, ACopyAddsOnlyUndefinedChildrenACutAddsAll) {
    StreamTableScope streams;
    ScopedSketch sketch;
    SketchActivateFront();
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* c = FreePoint(0, 50);
    GObj* d = FreePoint(100, 50);
    GObj* ab = Build(kRowLine, {a, b});
    GObj* cd = Build(kRowLine, {c, d});
    GObj* meet = Build(kRowStraightMeet, {ab, cd});  // parallel: undefined
    GObj* mid = Build(kRowMidpoint, {Build(kRowSegment, {a, b})});
    ASSERT_EQ(meet->defined, 0);
    SelectInOrder({a, b, c, d, ab, cd});
    const std::vector<GObj*> before = Selected();
    StreamHandle h = 0;
    uint32_t size = 0;
    ASSERT_EQ(ClipBuildFromSelection(0, &h, &size, nullptr), 0);
    EXPECT_EQ(Selected(), before);
    SketchRecord* back = ReadClip(h);
    StreamRelease(h);
    ASSERT_NE(back, nullptr);
    // Four points, two lines and the undefined intersection.
    EXPECT_EQ(static_cast<SketchToolSteps*>(back->toolData)->count, 7);
    SketchDestroy(back);
    ASSERT_EQ(ClipBuildFromSelection(1, &h, &size, nullptr), 0);
    // A cut takes every child: the segment, its midpoint and the intersection stay selected.
    EXPECT_TRUE(GObjIsSelected(mid));
    EXPECT_TRUE(GObjIsSelected(meet));
    back = ReadClip(h);
    StreamRelease(h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<SketchToolSteps*>(back->toolData)->count, 9);
    SketchDestroy(back);
}

// A tool whose given is a segment is stored with its given as a free point of the segment genus;
// read back, the given keeps that genus and stays undefined even when the stream says otherwise,
// so the steps built on it are never computed from a point's record.
TEST_F(ToolCreate, ASegmentGivenReadsBackUndefined) {
    StreamTableScope streams;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* ab = Build(kRowSegment, {a, b});
    GObj* mid = Build(kRowMidpoint, {ab});
    SelectInOrder({ab, mid});
    askedNames = {u"Polovište"};
    SketchRecord* tool = nullptr;
    ASSERT_EQ(ToolCreateFromSelection(&tool), 0);
    GObj* given = tool->toolEntries[0].obj;
    ASSERT_EQ(given->objClass, kClassPoint);
    ASSERT_EQ(given->genus, kGenusSegment);
    // The tool written and read back, as a tool (keeping calculation layouts) or as a clip.
    const auto writeAndRead = [&](int asTool, int* rc) {
        SketchRecord* back = nullptr;
        StreamHandle h = 0;
        *rc = StreamOpenMemory(0, 1, &h);
        if (*rc) return back;
        EXPECT_LT(SketchFileWrite(h, tool, 0, 0, 2, nullptr), 20);
        StreamSeek(h, 0, 0);
        DocFormatDescriptor desc;
        DocFormatDescriptorFill(&desc, asTool ? 0 : 2, 2);
        *rc = SketchFileRead(&desc, h, &back, nullptr, nullptr, 0, nullptr, asTool);
        StreamRelease(h);
        return back;
    };
    for (int forged = 0; forged < 2; ++forged) {
        SCOPED_TRACE(forged);
        given->defined = forged;
        int rc = -1;
        SketchRecord* back = writeAndRead(1, &rc);
        EXPECT_EQ(rc, 0);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->toolEntryCount, 1);
        GObj* read = back->toolEntries[0].obj;
        EXPECT_EQ(read->objClass, kClassPoint);
        EXPECT_EQ(read->genus, kGenusSegment);
        EXPECT_EQ(back->toolEntries[0].genus, kGenusSegment);
        EXPECT_EQ(read->defined, 0);
        ASSERT_EQ(StepCount(back), 1);
        GObj* step = static_cast<SketchToolSteps*>(back->toolData)->objects[1];
        EXPECT_EQ(step->constraint, kRowMidpoint);
        EXPECT_EQ(step->defined, 0);
        ToolDocDestroy(back);
    }
    // Read as anything but a tool (a clip), such a point is not taken.
    int rc = -1;
    SketchRecord* back = writeAndRead(0, &rc);
    for (GObj* o = back ? back->firstObject : nullptr; o && o != kNoLink; o = o->listNext)
        EXPECT_FALSE(o->objClass == kClassPoint && o->genus == kGenusSegment);
    if (back) ToolDocDestroy(back);
    ToolDocDestroy(tool);
}
