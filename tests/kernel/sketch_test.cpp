/*
 * Exercises the life of a sketch record and the overlay stack drawn over it. The record tests
 * create sketches, switch which one is current, make one the front sketch and destroy it, and then
 * look at the globals and services those steps touch. Making a sketch current also brings in its
 * arena, so list handles can be read only while their own sketch is current. The overlay tests
 * push small named overlays and compare the order in which their callbacks log themselves. Much of
 * the state is global, so tests that change preferences, the status line or the custom tool
 * document put them back before they end.
 */
#include "kernel/sketch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "tools/menudirty.h"
#include "tools/status.h"
#include "tools/toolbox.h"

namespace {

// A free point of the current sketch, inserted, with or without an undo record.
GObj* FreePoint(int recordUndo = 0) {
    uint16_t status = 0;
    GObj* p = GObjCreate(0, 0, 0, nullptr, 0, 1, recordUndo, &status);
    // SketchHasVisibleObject passes over undefined objects, so the point is marked defined by
    // hand; with no parents and no data, nothing in this helper works out a position for it.
    p->defined = 1;
    return p;
}

// A construction over the given parents, inserted.
GObj* Construct(int constraint, std::vector<GObj*> parents, int recordUndo = 0) {
    ArenaList list = 0;
    // The parent list is built in the current sketch's arena, so a sketch must be current here.
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a pointer.
    for (GObj* p : parents) EXPECT_EQ(GObjListAppend(&list, p), 1);
    uint16_t status = 0;
    return GObjCreate(constraint, 0, list, nullptr, 0, 1, recordUndo, &status);
}

// Compares addresses only and does not read through the task it is given.
bool InIdleList(const IdleTask* task) {
    for (IdleTask* t = IdleTaskListHead(); t; t = t->next)
        if (t == task) return true;
    return false;
}

TEST(SketchRecord, NewSketchFields) {
    ServiceLog().Clear();
    TextServicesGuard text(RecordingTextServices());
    KernelPrefsRecord saved = KernelPrefs;
    // The two preferences get recognisable values before the sketch is created, so finding them in
    // its settings proves that they came from KernelPrefs.
    KernelPrefs.settings.colours[4] = 0x123456;
    KernelPrefs.settings.traceFading = 7;
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);

    SketchRecord* s = SketchCreate(doc);
    ASSERT_NE(s, nullptr);
    // These limits stop 128 short of the 16-bit range on each side: -32768 + 128 = -32640 and
    // 32767 - 128 = 32639.
    Rect16 dirty = {-32640, -32640, 32639, 32639};
    EXPECT_TRUE(Rect16Equal(&s->updateRect, &dirty));
    EXPECT_TRUE(Rect16IsEmpty(&s->tracedArea));
    EXPECT_TRUE(Rect16IsEmpty(&s->redrawRect));
    // An empty rectangle is stored inside out, left at the 16-bit maximum and bottom at the
    // minimum. Growing it by minimum and maximum therefore yields exactly the first rectangle
    // added.
    EXPECT_EQ(s->tracedArea.left, 0x7fff);
    EXPECT_EQ(s->redrawRect.bottom, -0x8000);
    EXPECT_EQ(s->unitLength, 100.0);
    EXPECT_EQ(s->xformDialog.type, 0);
    EXPECT_EQ(s->xformDialog.angleMarked, 0);
    EXPECT_EQ(s->xformDialog.angle, kNumHalfPi);
    EXPECT_EQ(s->xformDialog.rotation, kNumHalfPi);
    EXPECT_EQ(s->xformDialog.length, 100.0);
    EXPECT_EQ(s->xformDialog.y, 100.0);
    EXPECT_EQ(s->xformDialog.numerator, 1.0);
    EXPECT_EQ(s->xformDialog.denominator, 2.0);
    EXPECT_EQ(s->xformDialog.markedPoints, 1);
    EXPECT_EQ(s->xformDialog.valid, 1);
    // The idle task is part of the record and has its interval set from the start, but it joins
    // the idle list only when something installs it.
    EXPECT_EQ(s->activity.task.installed, 0);
    EXPECT_EQ(s->activity.task.interval, 33);
    EXPECT_EQ(s->activity.owner, s);
    EXPECT_EQ(s->activity.tickCount, 0u);
    EXPECT_EQ(s->doc, doc);
    EXPECT_EQ(s->sketchId, 0);
    EXPECT_EQ(s->loadMode, kLoadInteractive);
    EXPECT_EQ(s->firstObject, nullptr);
    EXPECT_EQ(s->undoTop, nullptr);
    EXPECT_EQ(s->title, nullptr);
    EXPECT_EQ(s->settings.colours[4], 0x123456u);
    EXPECT_EQ(s->settings.traceFading, 7);
    EXPECT_NE(s->arenaBase, nullptr);
    auto alphabets = ServiceLog().Calls("LabelLoadAlphabets");
    ASSERT_EQ(alphabets.size(), 1u);
    // The fake log keeps pointers as const void*, so the expected sketch is cast to that type
    // before the two are compared.
    EXPECT_EQ(alphabets[0].args[0], FakeArg{static_cast<const void*>(s)});

    SketchDestroy(s);
    DocFree(doc);
    KernelPrefs = saved;
}

// A new sketch's transformation dialogs start at one preferred distance unit (in pixels), or at
// 100 pixels while the preferences measure in pixels; the sketch's own unit length stays 100.
TEST(SketchUnitFromPrefs, TheDialogsLengthIsOnePreferredUnit) {
    TextServicesGuard text(RecordingTextServices());
    const KernelPrefsRecord saved = KernelPrefs;
    struct Case {
        int unit;
        double pixelsPerInch;
        double length;
    };
    // Worked rows: unit 1 at 96 pixels per inch gives 96 / 2.54, about 37.8 pixels, and unit 2 at
    // 144 gives 144. Unit 0 has a factor of 1 but must give 100, not 1.
    const Case cases[] = {
        {0, 96, 100.0}, {1, 96, 96 / 2.54}, {1, 120, 120 / 2.54}, {2, 96, 96.0}, {2, 144, 144.0},
    };
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " at " << c.pixelsPerInch);
        KernelPrefs.settings.distanceUnit = c.unit;
        // The factors are indexed by distance unit and hold pixels per unit. They are written
        // directly because the test changes the resolution from row to row.
        KernelPrefs.unitFactors[0] = 1.0;
        KernelPrefs.unitFactors[1] = c.pixelsPerInch / 2.54;
        KernelPrefs.unitFactors[2] = c.pixelsPerInch;
        SketchRecord* s = SketchCreate(doc);
        ASSERT_NE(s, nullptr);
        EXPECT_DOUBLE_EQ(s->xformDialog.length, c.length);
        EXPECT_DOUBLE_EQ(s->xformDialog.y, c.length);
        EXPECT_EQ(s->unitLength, 100.0);
        SketchDestroy(s);
    }
    DocFree(doc);
    KernelPrefs = saved;
}

TEST(SketchRecord, CreateFailsCleanlyWhenMemoryRunsOut) {
    // With k = 0 the allocation of the record itself fails; with k = 1 the record is obtained and
    // a later allocation fails, so the record has to be given back.
    for (long k = 0; k < 2; ++k) {
        // The allocator is declared before its guard, so the guard is destroyed first and the fake
        // outlives its own installation.
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        // The reserves are taken before failures start, otherwise there would be none to find
        // untouched below.
        KernelReservesAlloc();
        fake.FailFrom(k);
        EXPECT_EQ(SketchCreate(nullptr), nullptr) << k;
        // The record is taken without giving up a reserve (the arena block may use them).
        if (k == 0) {
            EXPECT_EQ(KernelReservesPresent(), kReserveSmall | kReserveLarge);
        }
        // The reserves come from the same fake allocator and would count as live blocks, so they
        // go before the leak check.
        KernelReservesFree();
        EXPECT_EQ(fake.liveBlocks(), 0u) << k;
    }
}

TEST(SketchRecord, SetCurrentNullSavesTheArenaBase) {
    SketchRecord* s = SketchCreate(nullptr);
    // A pointer that is plainly not null shows that SketchSetCurrent really writes null when no
    // sketch was current.
    SketchRecord* previous = reinterpret_cast<SketchRecord*>(1);
    SketchSetCurrent(s, &previous);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(CurrentSketch, s);
    void* base = ArenaBase();
    EXPECT_NE(base, nullptr);
    ArenaList list = 0;
    ASSERT_EQ(ArenaAppend(&list, 77), 1);
    // The append may have enlarged and moved the block, so the base is read again before it is
    // compared with what the sketch saves.
    base = ArenaBase();

    SketchSetCurrent(nullptr, &previous);
    EXPECT_EQ(previous, s);
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(ArenaBase(), nullptr);
    // Detaching stores the live base in the record. Without that, the handle in list could not be
    // resolved when the sketch becomes current again below.
    EXPECT_EQ(s->arenaBase, base);
    EXPECT_EQ(SketchIsFront, 0);
    EXPECT_EQ(CurrentDoc, nullptr);

    SketchSetCurrent(s, nullptr);
    EXPECT_EQ(ArenaBase(), base);
    EXPECT_EQ(ArenaItemAt(list, 0), 77u);
    SketchSetCurrent(nullptr, nullptr);
    SketchDestroy(s);
}

TEST(SketchRecord, SwitchingBackAfterGrowthReadsEveryHandle) {
    // Makes growth move the block, so a stale base address cannot pass unnoticed by luck of
    // growing in place. The earlier setting is kept and restored at the end.
    bool relocate = ArenaSetRelocateOnGrowth(true);
    SketchRecord* a = SketchCreate(nullptr);
    SketchRecord* b = SketchCreate(nullptr);
    SketchSetCurrent(a, nullptr);
    std::vector<ArenaList> lists;
    for (uint32_t i = 0; i < 20; ++i) {
        ArenaList l = 0;
        // List i gets i + 1 items valued i * 1000 + k, so list 3 holds 3000 to 3003. No value
        // occurs twice, which exposes a handle that resolves to another list.
        for (uint32_t k = 0; k <= i; ++k) ASSERT_EQ(ArenaAppend(&l, i * 1000 + k), 1);
        lists.push_back(l);
    }
    SketchSetCurrent(b, nullptr);
    ArenaList other = 0;
    ASSERT_EQ(ArenaAppend(&other, 5), 1);
    SketchSetCurrent(a, nullptr);
    const uint32_t before = ArenaUsedWords();
    ArenaList big = 0;
    ASSERT_EQ(ArenaAlloc(3000, &big, 0), 1);  // more than 8 KiB: the block grows and moves
    // The count is set to cover index 2999 before that last item is written, so the write lands at
    // the far end of the grown block.
    ArenaSetCount(big, 3000);
    ArenaItems(big)[2999] = 424242;
    EXPECT_GT(ArenaUsedWords(), before + 2048);
    SketchSetCurrent(b, nullptr);
    EXPECT_EQ(ArenaItemAt(other, 0), 5u);
    // The block of a moved after its first switch away, so its handles must now resolve against
    // the base saved by the latest switch, not the first one.
    SketchSetCurrent(a, nullptr);
    for (uint32_t i = 0; i < lists.size(); ++i) {
        ASSERT_EQ(ArenaCountOf(lists[i]), int(i + 1));
        for (uint32_t k = 0; k <= i; ++k) EXPECT_EQ(ArenaItemAt(lists[i], int(k)), i * 1000 + k);
    }
    EXPECT_EQ(ArenaItemAt(big, 2999), 424242u);
    SketchSetCurrent(nullptr, nullptr);
    SketchDestroy(a);
    SketchDestroy(b);
    ArenaSetRelocateOnGrowth(relocate);
}

TEST(SketchRecord, DestroyingTheFrontSketchLeavesNoFront) {
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* s = SketchCreate(doc);
    SketchSetCurrent(s, nullptr);
    SketchActivateFront();
    EXPECT_EQ(FrontSketch, s);
    EXPECT_EQ(FrontDoc, doc);
    EXPECT_EQ(SketchIsFront, 1);
    // The sketch is front but no longer current when it is destroyed, so clearing the front
    // globals cannot depend on it being the current one.
    SketchSetCurrent(nullptr, nullptr);

    SketchDestroy(s);
    EXPECT_EQ(FrontSketch, nullptr);
    EXPECT_EQ(FrontDoc, nullptr);
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(CurrentDoc, nullptr);
    EXPECT_EQ(SketchIsFront, 0);
    DocFree(doc);
}

TEST(SketchRecord, DestroyingAnotherSketchKeepsTheCurrentOne) {
    SketchRecord* keep = SketchCreate(nullptr);
    SketchRecord* gone = SketchCreate(nullptr);
    SketchSetCurrent(keep, nullptr);
    SketchActivateFront();
    ArenaList list = 0;
    ASSERT_EQ(ArenaAppend(&list, 9), 1);
    SketchDestroy(gone);
    EXPECT_EQ(CurrentSketch, keep);
    EXPECT_EQ(FrontSketch, keep);
    EXPECT_EQ(SketchIsFront, 1);
    // Reading the item proves that the arena of keep is in place again, not just the CurrentSketch
    // pointer.
    EXPECT_EQ(ArenaItemAt(list, 0), 9u);
    SketchDestroy(keep);  // the current and front sketch
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(FrontSketch, nullptr);
}

struct ListenerProbe {
    std::vector<std::pair<const void*, int>> events;
    // Static, so that it fits a plain function pointer; the user argument brings the probe back.
    static void Callback(void* subject, void* user, int event) {
        static_cast<ListenerProbe*>(user)->events.push_back({subject, event});
    }
};

void DrawNothing(Overlay*, const Rect16*, DrawPort*) {}

TEST(SketchRecord, DestroyReleasesObjectsHistoryOverlaysAndListeners) {
    // Handles live in chunks that stay for good; take the first one before counting blocks.
    static char dummy[64];
    ObjRefFree(ObjRefAlloc(reinterpret_cast<GObj*>(dummy)));
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());

    SketchRecord* s = SketchCreate(nullptr);
    SketchRecord* previous;
    SketchSetCurrent(s, &previous);
    // The two points and the first construction record undo and the second construction does not,
    // which gives the three history entries expected below.
    GObj* a = FreePoint(1);
    GObj* b = FreePoint(1);
    Construct(2, {a, b}, 1);
    Construct(71, {a, b});
    ASSERT_EQ(UndoHistory().size(), 3u);
    EXPECT_EQ(SketchSetTitle(u"Stranica", s), 0);
    // Both blocks are allocated here but never freed here: the sketch owns them, and the live
    // block count after SketchDestroy covers them too.
    s->toolData = KernelAlloc(40, 0);
    s->scriptComment = static_cast<char16_t*>(KernelAlloc(8, 0));
    ListenerProbe probe;
    ASSERT_NE(NotifyAdd(&s->listeners, &probe, ListenerProbe::Callback), nullptr);
    Overlay mine1{}, mine2{}, everywhere{};
    // An overlay belongs to the sketch that is current when it is pushed. The first two therefore
    // go with s, while the one pushed with no current sketch has to survive it.
    OverlayPush(&mine1, DrawNothing);
    OverlayPush(&mine2, DrawNothing);
    SketchSetCurrent(nullptr, nullptr);
    OverlayPush(&everywhere, DrawNothing);
    SketchSetCurrent(s, nullptr);
    IdleTaskInstallTimed(
        &s->activity.task, [](IdleTask*, int) { return 1; }, 0, 33);

    SketchSetCurrent(previous, nullptr);
    SketchDestroy(s);
    EXPECT_EQ(fake.liveBlocks(), 0u);
    // The listener hears twice: event 1 with the sketch as its subject, then a call with a null
    // subject when the registration is released. A callback must therefore cope with a null
    // subject.
    ASSERT_EQ(probe.events.size(), 2u);
    EXPECT_EQ(probe.events[0], (std::pair<const void*, int>{s, 1}));
    EXPECT_EQ(probe.events[1].first, nullptr);  // released
    // Null means that neither overlay is still on the stack.
    EXPECT_EQ(OverlayHigherOf(&mine1, &mine2), nullptr);
    EXPECT_EQ(OverlayHigherOf(&mine1, &everywhere), &everywhere);
    EXPECT_FALSE(InIdleList(&s->activity.task));
    // This overlay is a local variable still linked into the stack, so it is unlinked before the
    // function returns.
    OverlayRemove(&everywhere);
}

TEST(SketchRecord, SetTitleCopiesOrFailsWithNoTitle) {
    ScopedSketch s;
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    char16_t title[] = u"Prva stranica";
    EXPECT_EQ(SketchSetTitle(title, s.get()), 0);
    // Changing the caller's buffer afterwards shows that the sketch holds its own copy.
    title[0] = u'X';
    EXPECT_EQ(std::u16string(s->title), u"Prva stranica");
    auto calls = ServiceLog().Calls("ScriptViewSetComment");
    ASSERT_EQ(calls.size(), 1u);
    // The script view receives the sketch's copy, not the caller's buffer.
    EXPECT_EQ(calls[0].args[0], FakeArg{static_cast<const void*>(s->title)});
    EXPECT_EQ(calls[0].args[1], FakeArg{static_cast<const void*>(s.get())});

    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(SketchSetTitle(u"Druga", s.get()), 100);
        // A failed call does not keep the earlier title: the sketch ends with none, and the caller
        // learns of it from the return value 100.
        EXPECT_EQ(s->title, nullptr);
    }
    EXPECT_EQ(SketchSetTitle(u"Treća", s.get()), 0);
    EXPECT_EQ(SketchSetTitle(nullptr, s.get()), 0);
    EXPECT_EQ(s->title, nullptr);
}

TEST(SketchRecord, EffectiveGenusTable) {
    ScopedSketch s;
    GObj* p = FreePoint();
    GObj* q = FreePoint();
    // p is listed twice, as 14 and then as 12, to show that the earlier entry wins.
    SketchToolEntry entries[3] = {{q, 22}, {p, 14}, {p, 12}};
    s->toolEntries = entries;
    s->toolEntryCount = 3;
    struct Case {
        int toolIndex;
        int count;
        GObj* obj;
        int genus;
    };
    // In the row with count 1 only the entry {q, 22} is in range, so p is not found and falls back
    // to its own genus 4.
    const Case cases[] = {
        {-1, 3, p, 4},           // outside a custom tool: its own genus
        {1, 3, p, 14},           // the first entry that names it, searched from the start
        {0, 3, p, 14},           // the index only has to be set and in range
        {3, 3, p, 4},            // an index at or beyond the entry count
        {1, 1, p, 4},            // named only beyond the count
        {1, 3, FreePoint(), 4},  // no entry names it
    };
    for (const Case& c : cases) {
        c.obj->toolIndex = c.toolIndex;
        s->toolEntryCount = c.count;
        EXPECT_EQ(SketchEffectiveGenus(c.obj), c.genus) << c.toolIndex << ' ' << c.count;
        // p serves several rows, so its index goes back to -1 to keep one row from affecting the
        // next.
        c.obj->toolIndex = -1;
    }
    // The entries live on this function's stack, so the sketch lets go of them before it is
    // destroyed.
    s->toolEntries = nullptr;
    s->toolEntryCount = 0;
}

TEST(SketchRecord, ActivateFrontMarksTheMenuGroups) {
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    ShellServicesGuard shell(RecordingShellServices());
    ScopedSketch s;
    // Installed with timings other than 0 and 33, so the values checked below can only come from
    // the activation.
    IdleTaskInstallTimed(
        &s->activity.task, [](IdleTask*, int) { return 1; }, 500, 200);
    const StatusState savedStatus = StatusLine;
    // The comma expression clears the text and then returns 0, so this provider supplies no text.
    StatusProvider provider = {[](char16_t** text, StatusProvider*) { return *text = nullptr, 0; },
                               7};
    StatusSetProvider(&provider);
    // Creating the sketch and setting the provider may have logged calls of their own; only those
    // made by the activation are to be counted.
    ServiceLog().Clear();

    SketchActivateFront();
    EXPECT_EQ(FrontSketch, s.get());
    EXPECT_EQ(SketchIsFront, 1);
    EXPECT_EQ(s->activity.task.interval, 33);
    EXPECT_EQ(s->activity.task.deadline, 0);
    std::vector<int64_t> groups;
    for (const FakeCall& c : ServiceLog().Calls("MenuMarkGroupDirty"))
        groups.push_back(std::get<int64_t>(c.args[0]));
    std::vector<int64_t> expected;
    // The comparison is of whole sequences, so each group from 1 to 16 must be marked exactly once
    // and in ascending order.
    for (int g = 1; g <= 16; ++g) expected.push_back(g);
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(ServiceLog().Calls("ActivityEndExcept").at(0).args[0], FakeArg{int64_t{6}});
    EXPECT_EQ(ServiceLog().Calls("MotionSyncStatusFlags").size(), 1u);
    EXPECT_EQ(StatusLine.provider, nullptr);
    EXPECT_EQ(StatusLine.dirty, 1);
    const auto shown = ServiceLog().Calls("UiStatusTextSchedule");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].args[0], FakeArg{int64_t{1}});

    IdleTaskRemove(&s->activity.task);
    StatusLine = savedStatus;
}

TEST(SketchRecord, ActivateFrontCancelsTrackingOnTheOldFront) {
    ScopedSketch older;
    SketchActivateFront();
    ScopedSketch newer;
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    // Logs which sketch is current at the moment of the cancel. That must be the old front,
    // although the newer sketch is current both before and after the activation.
    tools.record().TrackCancelCallback = [](TrackCallback) {
        ServiceLog().Record("TrackCancelCallback", {ToFakeArg(CurrentSketch)});
    };
    SketchActivateFront();
    auto calls = ServiceLog().Calls("TrackCancelCallback");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], FakeArg{static_cast<const void*>(older.get())});
    EXPECT_EQ(CurrentSketch, newer.get());
    EXPECT_EQ(FrontSketch, newer.get());
}

TEST(SketchRecord, CurrentSettingsAndVisibleObjects) {
    EXPECT_EQ(SketchCurrentSettings(), nullptr);
    EXPECT_EQ(SketchHasVisibleObject(), 0);
    ScopedSketch s;
    EXPECT_EQ(SketchCurrentSettings(), &s->settings);
    // With the flag set and no custom tool document the preferences apply, and with a document its
    // settings do. With the flag clear the sketch's own settings win, even while ToolCustomDoc is
    // still set.
    s->toolDocActive = 1;
    EXPECT_EQ(SketchCurrentSettings(), &KernelPrefs.settings);
    // A custom tool in use lends its document's settings.
    SketchRecord* tool = SketchCreate(nullptr);
    ASSERT_NE(tool, nullptr);
    ToolCustomDoc = tool;
    EXPECT_EQ(SketchCurrentSettings(), &tool->settings);
    s->toolDocActive = 0;
    EXPECT_EQ(SketchCurrentSettings(), &s->settings);
    // Cleared before the tool's sketch is destroyed, so the global does not outlive what it points
    // to.
    ToolCustomDoc = nullptr;
    SketchDestroy(tool);
    EXPECT_EQ(SketchHasVisibleObject(), 0);
    GObj* p = FreePoint();
    p->hidden = 1;
    EXPECT_EQ(SketchHasVisibleObject(), 0);
    p->hidden = 0;
    p->defined = 0;
    EXPECT_EQ(SketchHasVisibleObject(), 0);
    p->defined = 1;
    EXPECT_EQ(SketchHasVisibleObject(), 1);
}

// --- Overlays ---

struct DrawLog {
    std::vector<std::string> order;
};
// Draw callbacks receive no user pointer, so they reach the running test's log through this
// global, which the fixture sets and clears.
DrawLog* drawLog = nullptr;

struct NamedOverlay {
    // Must stay the first member: DrawNamed casts the Overlay pointer it receives straight to
    // NamedOverlay.
    Overlay overlay{};
    std::string name;
    bool removeSelf = false;
    Overlay* removeOther = nullptr;
    // Takes the overlay off the stack when the test ends; removing one that is already off does
    // nothing.
    ~NamedOverlay() { OverlayRemove(&overlay); }
};

void DrawNamed(Overlay* o, const Rect16*, DrawPort*) {
    auto* n = reinterpret_cast<NamedOverlay*>(o);
    // The name is logged before any removal, so an overlay that removes itself still shows up in
    // that pass and is missing only from the next.
    drawLog->order.push_back(n->name);
    if (n->removeSelf) OverlayRemove(o);
    if (n->removeOther) OverlayRemove(n->removeOther);
}

class SketchOverlay : public testing::Test {
  protected:
    void SetUp() override { drawLog = &log; }
    void TearDown() override { drawLog = nullptr; }
    std::vector<std::string> Draw() {
        // Each call starts from an empty log, so the result describes a single pass.
        log.order.clear();
        Rect16 r = {0, 0, 100, 100};
        OverlayDrawAll(&r, nullptr);
        return log.order;
    }
    DrawLog log;
};

using Names = std::vector<std::string>;

TEST_F(SketchOverlay, DrawsBottomToTop) {
    ScopedSketch s;
    NamedOverlay a{{}, "a"}, b{{}, "b"}, c{{}, "c"};
    OverlayPush(&a.overlay, DrawNamed);
    OverlayPush(&b.overlay, DrawNamed);
    OverlayPush(&c.overlay, DrawNamed);
    EXPECT_EQ(Draw(), (Names{"a", "b", "c"}));
    OverlayPush(&a.overlay, DrawNamed);  // pushing again moves it to the top
    EXPECT_EQ(Draw(), (Names{"b", "c", "a"}));
    OverlayRemove(&c.overlay);
    OverlayRemove(&c.overlay);  // not on the stack: nothing happens
    EXPECT_EQ(Draw(), (Names{"b", "a"}));
}

TEST_F(SketchOverlay, CallbacksMayRemoveOverlays) {
    ScopedSketch s;
    NamedOverlay a{{}, "a"}, b{{}, "b"}, c{{}, "c"}, d{{}, "d"};
    OverlayPush(&a.overlay, DrawNamed);
    OverlayPush(&b.overlay, DrawNamed);
    OverlayPush(&c.overlay, DrawNamed);
    OverlayPush(&d.overlay, DrawNamed);
    // b leaves during its own callback, yet c and d must still be drawn in the same pass, so the
    // walk cannot rely on b's link after the call.
    b.removeSelf = true;
    EXPECT_EQ(Draw(), (Names{"a", "b", "c", "d"}));
    EXPECT_EQ(Draw(), (Names{"a", "c", "d"}));
    // c takes d away before the walk gets there, so d is missing from this very pass.
    c.removeOther = &d.overlay;  // one above it, not yet drawn
    EXPECT_EQ(Draw(), (Names{"a", "c"}));
    a.removeOther = &a.overlay;  // the bottom one removing itself
    EXPECT_EQ(Draw(), (Names{"a", "c"}));
    EXPECT_EQ(Draw(), (Names{"c"}));
}

TEST_F(SketchOverlay, OnlyTheCurrentSketchsOverlaysAndThoseOfNone) {
    SketchRecord* one = SketchCreate(nullptr);
    SketchRecord* two = SketchCreate(nullptr);
    NamedOverlay ofOne{{}, "one"}, ofTwo{{}, "two"}, ofAll{{}, "all"};
    OverlayPush(&ofAll.overlay, DrawNamed);  // no current sketch
    SketchSetCurrent(one, nullptr);
    OverlayPush(&ofOne.overlay, DrawNamed);
    SketchSetCurrent(two, nullptr);
    OverlayPush(&ofTwo.overlay, DrawNamed);
    // The overlay of the other sketch stays on the stack but is skipped. The shared one comes
    // first because it was pushed first.
    EXPECT_EQ(Draw(), (Names{"all", "two"}));
    SketchSetCurrent(one, nullptr);
    EXPECT_EQ(Draw(), (Names{"all", "one"}));
    SketchSetCurrent(nullptr, nullptr);
    EXPECT_EQ(Draw(), (Names{"all"}));
    SketchDestroy(one);
    SketchDestroy(two);
    // Destroying the sketches took their overlays off the stack, while the overlay that belongs to
    // none is still drawn.
    EXPECT_EQ(OverlayHigherOf(&ofOne.overlay, &ofTwo.overlay), nullptr);
    EXPECT_EQ(Draw(), (Names{"all"}));
}

TEST_F(SketchOverlay, HigherOf) {
    NamedOverlay a{{}, "a"}, b{{}, "b"}, off{{}, "off"}, off2{{}, "off2"};
    OverlayPush(&a.overlay, DrawNamed);
    OverlayPush(&b.overlay, DrawNamed);
    EXPECT_EQ(OverlayHigherOf(&a.overlay, &b.overlay), &b.overlay);
    EXPECT_EQ(OverlayHigherOf(&b.overlay, &a.overlay), &b.overlay);
    // An overlay that is off the stack loses to one that is on it, whichever argument it is; with
    // both off the answer is null.
    EXPECT_EQ(OverlayHigherOf(&a.overlay, &off.overlay), &a.overlay);
    EXPECT_EQ(OverlayHigherOf(&off.overlay, &a.overlay), &a.overlay);
    EXPECT_EQ(OverlayHigherOf(&off.overlay, &off2.overlay), nullptr);
    OverlayPush(&a.overlay, DrawNamed);
    EXPECT_EQ(OverlayHigherOf(&a.overlay, &b.overlay), &a.overlay);
}

}  // namespace
