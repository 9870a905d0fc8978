// The motion commands over real motions: building the motions of a selection, replacing, stopping,
// pausing, reversing and changing the speed of running motions, and the Animate command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/undo_reader.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

namespace {

constexpr uint32_t kRunning = 0x02;
constexpr uint32_t kPaused = 0x04;
constexpr uint32_t kMotionGroups = (1u << kMenuGroupStyle) | (1u << kMenuGroupMotion);

class MotionFixture : public testing::Test {
  protected:
    void SetUp() override {
        speedBefore_ = KernelPrefs.speedFactor;
        KernelPrefs.speedFactor = 1.188;
        frontBefore_ = FrontSketch;
        FrontSketch = CurrentSketch;
        CurrentSketch->window = {0, 0, 999, 799};
        ActivityWord = 0;
        runningBefore_ = MotionRunningCount;
    }
    void TearDown() override {
        while (RunningMotion* m = CurrentSketch->motions) MotionFree(m);
        EXPECT_EQ(MotionRunningCount, runningBefore_);
        KernelPrefs.speedFactor = speedBefore_;
        FrontSketch = frontBefore_;
        ActivityWord = 0;
        MenuFlushUpdates();
    }
    double Unit() const { return KernelPrefs.speedFactor; }
    RunningMotion* StartAlong(GObj* point, GObj* path, int mode = 0, double speed = 5,
                              int* newObjects = nullptr) {
        RunningMotion* m = MotionNew(0, point, path, mode, speed);
        int fresh = 0;
        EXPECT_EQ(MotionStart(nullptr, m, newObjects ? newObjects : &fresh), 0);
        return m;
    }
    std::vector<RunningMotion*> Running() const {
        std::vector<RunningMotion*> out;
        for (RunningMotion* m = CurrentSketch->motions; m; m = m->listNext) out.push_back(m);
        return out;
    }
    std::set<GObj*> Moved(RunningMotion* list) const {
        std::set<GObj*> out;
        for (RunningMotion* m = list; m && m != kMotionNoLink; m = m->next) out.insert(m->object);
        return out;
    }
    void Select(std::initializer_list<GObj*> objs) {
        SelClearSelection();
        for (GObj* o : objs) SelAddObject(o);
    }

    calctest::CalcSketch sketch_;
    FakeClock clock_;
    double speedBefore_ = 0;
    SketchRecord* frontBefore_ = nullptr;
    int32_t runningBefore_ = 0;
};

// Points on a circle and on a segment, a free point and the segment's ends.
struct Scene {
    GObj* centre = FreePoint(300, 300);
    GObj* circle = Build(kRowCircle, {centre, FreePoint(400, 300)});
    GObj* onCircle = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* onSeg = Build(kRowPointOnPath, {seg}, {0.5});
    GObj* loose = FreePoint(500, 500);
};

using MotionCommands = MotionFixture;

TEST_F(MotionCommands, ReplacingAMotionKeepsItsUndoFreshness) {
    Scene s;
    int newObjects = 0;
    StartAlong(s.onCircle, s.circle, 0, 5, &newObjects);
    EXPECT_EQ(newObjects, 1);
    MotionRebuildChain(1);  // recorded in an undo record: no longer fresh
    RunningMotion* second = StartAlong(s.onCircle, s.circle, 1, 7, &newObjects);
    EXPECT_EQ(newObjects, 0) << "the point was moving already";
    EXPECT_EQ(second->fresh, 0);
    EXPECT_EQ(Running(), std::vector<RunningMotion*>{second});
    EXPECT_EQ(MotionRunningCount, runningBefore_ + 1);
    // An unrecorded motion hands on its freshness too.
    RunningMotion* third = StartAlong(s.onSeg, s.seg);
    RunningMotion* fourth = StartAlong(s.onSeg, s.seg, 0, 9, &newObjects);
    EXPECT_EQ(newObjects, 0);
    EXPECT_EQ(fourth->fresh, 1);
    EXPECT_EQ(Running(), (std::vector<RunningMotion*>{fourth, second}));
    (void)third;
}

TEST_F(MotionCommands, SpeedsAreClampedAndScaled) {
    Scene s;
    RunningMotion* m = StartAlong(s.onSeg, s.seg, 0, 3 * Unit());
    MotionSetSpeed(0, 1e9, 0);
    EXPECT_DOUBLE_EQ(MotionSpeed(m), 30000 * Unit());
    MotionSetSpeed(0, 0, 1);
    EXPECT_DOUBLE_EQ(MotionSpeed(m), 0.00003 * Unit());
    MotionSetSpeed(0, 1, 0);  // user speed 1
    EXPECT_DOUBLE_EQ(MotionSpeed(m), 3 * Unit());
    for (int i = 0; i < 3; ++i) CmdMotionSpeed(2);
    EXPECT_NEAR(MotionSpeed(m), 6 * Unit(), 1e-12) << "three times faster doubles";
    for (int i = 0; i < 3; ++i) CmdMotionSpeed(0);
    EXPECT_NEAR(MotionSpeed(m), 3 * Unit(), 1e-12);
    // Only the selection's motions with bit 0.
    RunningMotion* other = StartAlong(s.onCircle, s.circle, 0, 3 * Unit());
    Select({s.onSeg});
    CmdMotionSpeed(3);
    EXPECT_NEAR(MotionSpeed(m), 3 * Unit() * std::cbrt(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(MotionSpeed(other), 3 * Unit());
    double low = 0, high = 0;
    int reversible = 0;
    ASSERT_EQ(MotionSpeedRange(0, &low, &high, &reversible), 1);
    EXPECT_DOUBLE_EQ(low, 1);
    EXPECT_NEAR(high, std::cbrt(2.0), 1e-12);
    EXPECT_EQ(reversible, 1);
    ASSERT_EQ(MotionSpeedRange(1, &low, &high, nullptr), 1);
    EXPECT_NEAR(low, std::cbrt(2.0), 1e-12);
    Select({s.loose});
    EXPECT_EQ(MotionSpeedRange(1, &low, &high, &reversible), 0) << "nothing selected moves";
}

TEST_F(MotionCommands, ReverseTurnsTheSelectionsMotionsOrAll) {
    Scene s;
    StartAlong(s.onSeg, s.seg, 1, 10);
    StartAlong(s.onCircle, s.circle, 0, 10);
    MotionTickRun();
    EXPECT_NEAR(Pos(s.onSeg).x, 60, 1e-9);
    Select({s.onCircle});
    MotionReverseAll(1);
    MotionTickRun();
    EXPECT_NEAR(Pos(s.onSeg).x, 70, 1e-9) << "not selected: goes on";
    MotionReverseAll(0);
    MotionTickRun();
    EXPECT_NEAR(Pos(s.onSeg).x, 60, 1e-9);
}

TEST_F(MotionCommands, StopAllOfTheSelectionAndWithSelecting) {
    Scene s;
    StartAlong(s.onSeg, s.seg);
    RunningMotion* circling = StartAlong(s.onCircle, s.circle);
    Select({s.onSeg});
    MotionStopAll(2);
    EXPECT_EQ(Running(), std::vector<RunningMotion*>{circling});
    SelClearSelection();
    s.onCircle->hidden = 0;
    MotionStopAll(1);
    EXPECT_TRUE(Running().empty());
    EXPECT_TRUE(GObjIsSelected(s.onCircle)) << "the stopped motions' objects become selected";
    EXPECT_FALSE(GObjIsSelected(s.onSeg));
    EXPECT_EQ(ActivityWord & (kRunning | kPaused), 0u);
}

TEST_F(MotionCommands, PauseAndResumeMarkTheActivityBitsAndMenuGroups) {
    Scene s;
    MenuFlushUpdates();
    StartAlong(s.onSeg, s.seg, 0, 10);
    EXPECT_EQ(ActivityWord & (kRunning | kPaused), kRunning);
    EXPECT_EQ(MenuDirtyBits() & kMotionGroups, kMotionGroups) << "the running count 0 -> 1";
    MenuFlushUpdates();
    MotionPauseResume();
    EXPECT_EQ(CurrentSketch->motionPaused, 1);
    EXPECT_EQ(ActivityWord & (kRunning | kPaused), kRunning | kPaused);
    EXPECT_EQ(MenuDirtyBits() & kMotionGroups, kMotionGroups);
    // A paused tick moves nothing but reports the pause.
    EXPECT_EQ(MotionTickRun(), 1);
    EXPECT_NEAR(Pos(s.onSeg).x, 50, 1e-9);
    MotionPauseResume();
    EXPECT_EQ(ActivityWord & (kRunning | kPaused), kRunning);
    MotionTickRun();
    EXPECT_NEAR(Pos(s.onSeg).x, 60, 1e-9);

    // The bits follow the front sketch, marking the groups only on a change.
    MenuFlushUpdates();
    MotionSyncStatusFlags();
    EXPECT_EQ(MenuDirtyBits() & kMotionGroups, 0u);
    SketchRecord* home = CurrentSketch;
    {
        ScopedSketch other;  // a sketch without motions becomes current
        MotionSyncStatusFlags();
        EXPECT_EQ(ActivityWord & (kRunning | kPaused), 0u);
        EXPECT_EQ(MenuDirtyBits() & kMotionGroups, kMotionGroups);
    }
    ASSERT_EQ(CurrentSketch, home);
    CurrentSketch->motionPaused = 1;
    MotionSyncStatusFlags();
    EXPECT_EQ(ActivityWord & (kRunning | kPaused), kRunning | kPaused);
    CurrentSketch->motionPaused = 0;

    // The last motion's end clears the bits and marks group 7 (the running count 1 -> 0).
    MenuFlushUpdates();
    MotionStopAll(0);
    EXPECT_EQ(ActivityWord & (kRunning | kPaused), 0u);
    EXPECT_NE(MenuDirtyBits() & (1u << kMenuGroupStyle), 0u);
}

TEST_F(MotionCommands, StoppingForAnObjectFollowsItsPathAndKind) {
    Scene s;
    GObj* param = calctest::MakeParameter(5);
    CalcSetRange(0, param, 1, 0, 10, 1, 1, 1);
    StartAlong(s.onSeg, s.seg);
    StartAlong(s.onCircle, s.circle);
    RunningMotion* value = MotionNew(5, param, nullptr, 0, 0);
    int newObjects = 0;
    ASSERT_EQ(MotionStart(nullptr, value, &newObjects), 0);
    MotionStopForObject(s.circle, 1, 0);  // the path of a moving point
    EXPECT_EQ(Running().size(), 2u);
    MotionStopForObject(param, 1, 0);  // a value motion only with values
    EXPECT_EQ(Running().size(), 2u);
    MotionStopForObject(param, 0, 1);
    EXPECT_EQ(Running().size(), 1u);
    // Removing a path from the sketch stops its points' motions.
    MotionStopForObject(s.seg, 1, 1);
    EXPECT_TRUE(Running().empty());
}

TEST_F(MotionCommands, MotionsOfTheSelectionThroughAncestors) {
    Scene s;
    RunningMotion* wander = MotionNew(1, s.a, nullptr, 1, 3);
    int newObjects = 0;
    ASSERT_EQ(MotionStart(nullptr, wander, &newObjects), 0);
    RunningMotion* along = StartAlong(s.onCircle, s.circle);
    Select({s.onSeg});  // hangs on a through the segment
    RunningMotion* list = MotionsOfSelection(1);
    EXPECT_EQ(Moved(list), std::set<GObj*>{s.a});
    MotionListRelease(list);
    EXPECT_EQ(wander->next, kMotionNoLink);
    Select({s.loose});
    EXPECT_EQ(MotionsOfSelection(1), nullptr);
    list = MotionsOfSelection(0);
    EXPECT_EQ(Moved(list), (std::set<GObj*>{s.a, s.onCircle}));
    MotionListRelease(list);
    (void)along;
}

// Starting motions changes no document data: Animate records and marks nothing until the motions
// first move; then one step holds the positions before, and undo puts them back.
TEST_F(MotionCommands, AnimateRecordsOneStepWhenItsMotionsFirstMoveAndShowsTheBar) {
    ShellServicesGuard shell(RecordingShellServices());
    Scene s;
    ServiceLog().Clear();
    Select({s.onCircle});
    const size_t before = UndoHistory().size();
    CurrentSketch->savedMark = CurrentSketch->undoTop;
    const GeomPoint start = Pos(s.onCircle);
    CmdAnimate(0);
    ASSERT_EQ(Running().size(), 1u);
    EXPECT_EQ(UndoHistory().size(), before) << "nothing has moved yet";
    EXPECT_EQ(CurrentSketch->savedMark, CurrentSketch->undoTop);
    EXPECT_EQ(ServiceLog().Calls("UiShowMotionBar").size(), 1u);
    MotionTickRun();
    ASSERT_NE(Pos(s.onCircle).y, start.y);
    ASSERT_EQ(UndoHistory().size(), before + 1);
    EXPECT_EQ(ReadUndoRecord(UndoHistory().back()).actionKind, 21);
    EXPECT_NE(CurrentSketch->savedMark, CurrentSketch->undoTop);
    // Animating it again replaces the motion: no new record.
    CmdAnimate(0);
    MotionTickRun();
    EXPECT_EQ(Running().size(), 1u);
    EXPECT_EQ(UndoHistory().size(), before + 1);
    MotionStopAll(0);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Pos(s.onCircle).x, start.x);
    EXPECT_EQ(Pos(s.onCircle).y, start.y);
    // A paused sketch resumes first.
    CmdAnimate(0);
    MotionPauseResume();
    CmdAnimate(0);
    EXPECT_EQ(CurrentSketch->motionPaused, 0);
}

TEST_F(MotionCommands, AnimateStoppedBeforeItsMotionsMoveRecordsNothing) {
    ShellServicesGuard shell(RecordingShellServices());
    Scene s;
    Select({s.onCircle, s.onSeg});
    const size_t before = UndoHistory().size();
    const GeomPoint start = Pos(s.onCircle);
    CmdAnimate(0);
    ASSERT_EQ(Running().size(), 2u);
    // Paused, the motions do not move and nothing is recorded.
    MotionPauseResume();
    MotionTickRun();
    EXPECT_EQ(UndoHistory().size(), before);
    MotionStopAll(0);
    MotionPauseResume();
    MotionTickRun();
    EXPECT_EQ(UndoHistory().size(), before);
    EXPECT_EQ(Pos(s.onCircle).x, start.x);
    EXPECT_EQ(Pos(s.onCircle).y, start.y);
}

std::vector<DocRecord*> walkedDocuments;

TEST_F(MotionCommands, StopSketchesStopsEveryPageOfEveryDocument) {
    ShellServicesGuard shell(RecordingShellServices());
    shell.record().UiForEachDocument = [](UiDocumentFn callback, void* user) {
        for (DocRecord* doc : walkedDocuments) callback(doc, doc->frontPage, user);
    };
    SketchRecord* home = CurrentSketch;
    Scene here;
    StartAlong(here.onSeg, here.seg);
    DocRecord* docs[2] = {};
    std::vector<SketchRecord*> pages;
    for (DocRecord*& doc : docs) {
        ASSERT_EQ(DocCreate(&doc, nullptr), 0);
        for (int i = 0; i < 2; ++i) {
            SketchRecord* page = nullptr;
            ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
            pages.push_back(page);
        }
    }
    walkedDocuments = {docs[0], docs[1]};
    // A motion on the second page of each document.
    for (SketchRecord* page : {pages[1], pages[3]}) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(page, &previous);
        Scene there;
        StartAlong(there.onCircle, there.circle);
        SketchSetCurrent(previous, nullptr);
    }
    ASSERT_NE(pages[1]->motions, nullptr);
    MotionStopSketches(0);
    EXPECT_EQ(pages[1]->motions, nullptr);
    EXPECT_EQ(pages[3]->motions, nullptr);
    EXPECT_EQ(CurrentSketch, home) << "the current sketch is current again";
    EXPECT_NE(home->motions, nullptr) << "a sketch of no open document keeps its motions";
    walkedDocuments.clear();
    for (DocRecord* doc : docs) DocFree(doc);
    SketchSetCurrent(home, nullptr);
}

// --- MotionBuild ---

using MotionBuild = MotionFixture;

TEST_F(MotionBuild, KindsByTarget) {
    Scene s;
    GObj* param = calctest::MakeParameter(5);
    GObj* calc = calctest::MakeCalculation("2+3", {});
    GObj* origin = FreePoint(600, 600);
    GObj* unit = Build(kRowUnitX, {origin}, {100.0});
    GObj* unitSeg = Build(kRowSegment, {unit, s.loose});
    // The circle's point, the segment's point (both ends free), a parameter, a calculation, a
    // segment from an axis unit point and a free point.
    std::vector<GObj*> chain = {s.onCircle, s.onSeg, param, calc, unitSeg};
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->chainNext = chain[i + 1];
    chain.back()->chainNext = nullptr;
    RunningMotion* list = MotionBuildForTargets(chain[0]);
    std::vector<std::pair<GObj*, int>> got;
    for (RunningMotion* m = list; m; m = m->next) got.push_back({m->object, m->kind});
    const std::vector<std::pair<GObj*, int>> want = {{s.onCircle, 0}, {s.onSeg, 0}, {param, 5},
                                                     {calc, 5},       {unit, 3},    {s.loose, 1}};
    EXPECT_EQ(got, want);
    // The calculation is no parameter: it is refused on begin; the others start.
    int newObjects = 0;
    EXPECT_EQ(MotionStartList(list, &newObjects), 5);
    EXPECT_EQ(newObjects, 1);
    EXPECT_EQ(Running().size(), 5u);
    // Closed paths wrap, open ones run back and forth.
    const GeomPoint start = Pos(s.onSeg);
    for (int i = 0; i < 200; ++i) MotionTickRun();
    EXPECT_GE(Pos(s.onSeg).x, 0);
    EXPECT_LE(Pos(s.onSeg).x, 100);
    EXPECT_NE(Pos(s.onSeg).x, start.x);
}

TEST_F(MotionBuild, FreePointsOfASubgraphAndOutOfMemory) {
    Scene s;
    GObj* mid = Build(kRowMidpoint, {s.seg});
    mid->chainNext = s.a;  // a is reached twice: animated once
    s.a->chainNext = nullptr;
    RunningMotion* list = MotionBuildForTargets(mid);
    EXPECT_EQ(Moved(list), (std::set<GObj*>{s.a, s.b}));
    int count = 0;
    for (RunningMotion* m = list; m; m = m->next) {
        ++count;
        EXPECT_EQ(m->kind, 1);
    }
    EXPECT_EQ(count, 2);
    MotionListFree(list);
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    mid->chainNext = nullptr;
    EXPECT_EQ(MotionBuildForTargets(mid), nullptr);
    fake.SucceedAlways();
}

TEST_F(MotionCommands, TheBarsButtonsRunTheMotionCommands) {
    ShellServicesGuard shell(RecordingShellServices());
    Scene s;
    // 0 animates the selection.
    Select({s.onCircle, s.onSeg});
    MotionBarCommand(0);
    ASSERT_EQ(Running().size(), 2u);
    ArenaList moving = MotionSelectedList();
    ASSERT_EQ(ArenaCountOf(moving), 2);
    std::set<GObj*> listed = {GObjListAt(moving, 0), GObjListAt(moving, 1)};
    EXPECT_EQ(listed, (std::set<GObj*>{s.onCircle, s.onSeg}));
    ArenaFree(&moving);
    // A hidden moving object is not listed.
    GObjSetHidden(s.onSeg, 1, 0);
    moving = MotionSelectedList();
    EXPECT_EQ(ArenaCountOf(moving), 1);
    ArenaFree(&moving);
    GObjSetHidden(s.onSeg, 0, 0);
    // 3 and 4 change the selection's speed by the cube root of 2; 7 reverses.
    Select({s.onCircle});
    RunningMotion* circling = Running()[0]->object == s.onCircle ? Running()[0] : Running()[1];
    RunningMotion* sliding = Running()[0] == circling ? Running()[1] : Running()[0];
    const double before = MotionSpeed(circling), other = MotionSpeed(sliding);
    MotionBarCommand(3);
    EXPECT_NEAR(MotionSpeed(circling), before * std::cbrt(2.0), 1e-9);
    EXPECT_EQ(MotionSpeed(sliding), other) << "only the selection's motion";
    MotionBarCommand(4);
    EXPECT_NEAR(MotionSpeed(circling), before, 1e-9);
    const GeomPoint at = Pos(s.onCircle);
    MotionBarCommand(7);
    MotionTickRun();
    MotionTickRun();
    const GeomPoint back = Pos(s.onCircle);
    EXPECT_GT(std::hypot(back.x - at.x, back.y - at.y), 0.1);
    // 2 pauses and resumes; 5, 6 and 8 do nothing.
    MotionBarCommand(2);
    EXPECT_EQ(CurrentSketch->motionPaused, 1);
    for (int b : {5, 6, 8}) MotionBarCommand(b);
    EXPECT_EQ(CurrentSketch->motionPaused, 1);
    EXPECT_EQ(Running().size(), 2u);
    MotionBarCommand(2);
    EXPECT_EQ(CurrentSketch->motionPaused, 0);
    // 1 with a selection stops its motions; without one it stops all and selects what moved.
    MotionBarCommand(1);
    EXPECT_EQ(Running().size(), 1u);
    SelClearSelection();
    MotionBarCommand(1);
    EXPECT_TRUE(Running().empty());
    EXPECT_EQ(SelCount(), 1);
    EXPECT_NE(s.onSeg->selNext, kNoLink);
}

// The motion bar's table, as the motion row's state predicate leaves it after each command:
// the states of the eight entries, the speed text and the target summary, and the entries the
// shell was asked to refresh.
class MotionBarTable : public MotionFixture {
  protected:
    void SetUp() override {
        MotionFixture::SetUp();
        // Selection changes mark the menu groups of the front sketch.
        frontFlagBefore_ = SketchIsFront;
        SketchIsFront = 1;
        MenuItemsFreeAll();
        ASSERT_EQ(MenuItemsReserve(1), 1);
        item_ = MenuAddItem(kBinding, 104);
        ASSERT_GE(item_, 0);
    }
    void TearDown() override {
        MenuItemsFreeAll();
        SketchIsFront = frontFlagBefore_;
        MotionFixture::TearDown();
    }
    // The pending menu updates run; the states, then the entries refreshed since the last look.
    std::vector<int32_t> States() {
        while (MenuDirtyBits()) MenuFlushUpdates();
        std::vector<int32_t> out;
        for (const MotionBarEntry& e : MotionBarState) out.push_back(e.state);
        return out;
    }
    std::set<int64_t> Refreshed() {
        std::set<int64_t> out;
        for (const FakeCall& c : ServiceLog().Calls("MotionBarRefresh"))
            out.insert(std::get<int64_t>(c.args[0]));
        ServiceLog().Clear();
        return out;
    }
    static ShellServices Shell() {
        ShellServices s = RecordingShellServices();
        // The ends of the range as the kernel passes them.
        s.MenuBarSpeedRangeText = [](double low, double high, char16_t* out, int capacity) {
            char text[64];
            const int n = std::snprintf(text, sizeof text, "%.3f:%.3f", low, high);
            for (int i = 0; i < n && i < capacity - 1; ++i) out[i] = char16_t(text[i]);
            out[std::min(n, capacity - 1)] = 0;
            return n;
        };
        return s;
    }
    static constexpr uintptr_t kBinding[3] = {1, 2, 3};
    ShellServicesGuard shell_{Shell()};
    int item_ = -1;
    int frontFlagBefore_ = 0;
};

using V = std::vector<int32_t>;
using R = std::set<int64_t>;

TEST_F(MotionBarTable, EachCommandLeavesTheStatesAndRefreshesWhatChanged) {
    Scene s;
    // Entries: animate, stop, pause, faster, slower, speed, target, reverse.
    EXPECT_EQ(States(), V({2, 2, 2, 2, 2, 2, 2, 2}));
    Refreshed();
    Select({s.onCircle});
    EXPECT_EQ(States(), V({0, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(Refreshed(), R({0, 6})) << "the target follows the selection";
    EXPECT_EQ(std::u16string(MotionSpeedText), u"");

    // Animating the selection: it moves, so animate goes; the rest apply to the selection.
    MotionBarCommand(0);
    EXPECT_EQ(States(), V({2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Refreshed(), R({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::u16string(MotionSpeedText), u"1.000:1.000");
    EXPECT_EQ(MotionTargetCount, 1);
    EXPECT_EQ(MotionTargetGenus, s.onCircle->genus);

    // Faster: only the speed text changes.
    MotionBarCommand(3);
    EXPECT_EQ(States(), V({2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Refreshed(), R({5}));
    EXPECT_EQ(std::u16string(MotionSpeedText), u"1.260:1.260");
    MotionBarCommand(4);
    States();
    EXPECT_EQ(Refreshed(), R({5}));
    EXPECT_EQ(std::u16string(MotionSpeedText), u"1.000:1.000");
    // Reversing changes nothing the bar shows.
    MotionBarCommand(7);
    EXPECT_EQ(States(), V({2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Refreshed().empty());
    // A typed speed (the bar's field) marks the table too.
    MotionSetSpeed(1, 2, 0);
    States();
    EXPECT_EQ(Refreshed(), R({5}));
    EXPECT_EQ(std::u16string(MotionSpeedText), u"2.000:2.000");

    // Paused: pause shows pressed, animate resumes.
    MotionBarCommand(2);
    EXPECT_EQ(States(), V({0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Refreshed(), R({0, 2}));
    MotionBarCommand(2);
    EXPECT_EQ(States(), V({2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Refreshed(), R({0, 2}));

    // A second motion at another speed; without a selection the target is every motion and the
    // speed is the range.
    Select({s.onSeg});
    MotionBarCommand(0);
    SelClearSelection();
    EXPECT_EQ(States(), V({2, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(std::u16string(MotionSpeedText), u"1.000:2.000");
    EXPECT_EQ(MotionTargetCount, 0);
    Refreshed();

    // A selected object that does not move: nothing of the bar applies to it but animate.
    Select({s.loose});
    EXPECT_EQ(States(), V({0, 2, 0, 2, 2, 2, 0, 2}));
    EXPECT_EQ(Refreshed(), R({0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::u16string(MotionSpeedText), u"");
    EXPECT_EQ(MotionTargetCount, 1);
    EXPECT_EQ(MotionTargetGenus, s.loose->genus);

    // Stopping everything leaves animate alone.
    SelClearSelection();
    MotionBarCommand(1);
    SelClearSelection();
    EXPECT_EQ(States(), V({2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(Running().empty());
    EXPECT_EQ(ActivityWord & (kRunning | kPaused), 0u);
}

TEST_F(MotionBarTable, AWanderingPointDoesNotReverseAndNoSketchDisablesEverything) {
    Scene s;
    // A free point wanders: it has a speed but no direction to reverse.
    Select({s.loose});
    MotionBarCommand(0);
    EXPECT_EQ(States(), V({2, 0, 0, 0, 0, 0, 0, 2}));
    // Without a current sketch the table goes disabled.
    SketchRecord* sketch = CurrentSketch;
    SketchRecord* previousFront = FrontSketch;
    FrontSketch = nullptr;
    SketchSetCurrent(nullptr, nullptr);
    MenuMarkGroupDirty(kMenuGroupMotion);
    EXPECT_EQ(States(), V({2, 2, 2, 2, 2, 2, 2, 2}));
    FrontSketch = previousFront;
    SketchSetCurrent(sketch, nullptr);
}

}  // namespace
