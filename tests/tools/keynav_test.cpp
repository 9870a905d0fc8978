#include "tools/keynav.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "plat/system.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

CDVNView* const kView = reinterpret_cast<CDVNView*>(0x4000);
CDVNAppDoc* const kOwner = reinterpret_cast<CDVNAppDoc*>(0x5000);

// What the scripted services answer and what they were asked.
struct Script {
    std::vector<std::string> calls;
    // Palette: the position, group sizes and the tool at each position.
    int group = 0xFFFF, index = 0xFFFF;
    std::map<int, int> sizes;
    std::map<std::pair<int, int>, int> tools;
    int customCurrent = 0;
    // After Escape's layout walk the position becomes this one (none: unchanged).
    std::pair<int, int> walkTo = {-1, -1};
    // Tracking: ending a gesture resets the state when this holds.
    int gestureEnds = 1;
    int subgraphOk = 1, dragOk = 1;
    std::vector<std::pair<int, int>> dragPoints;
    int dragEnds = 0;
    // Held arrows by time since heldFrom: each entry holds until its millisecond; none after.
    FakeClock* clock = nullptr;
    int64_t heldFrom = 0;
    std::vector<std::pair<int64_t, std::pair<int, int>>> schedule;
    std::vector<int64_t> dragTimes;  // milliseconds since heldFrom of each drag point
    std::map<int, int> rowsEnabled;
    int soundPlaying = 0;
    int tableRows = 5;
    char16_t buttonKey = 0;
    int txtEdit = 0;
    std::vector<GObj*> motionObjects;  // selected by MotionStopAll (1)
    std::map<GObj*, std::pair<int, int>> moved;
    int moveRecords = 0, moveCommits = 0;
    SketchRecord* tickSketch = nullptr;
};
Script* S = nullptr;

int64_t ElapsedMs() {
    return (S->clock->counter - S->heldFrom) * 1000 / S->clock->frequency;
}

void log(std::string s) {
    S->calls.push_back(std::move(s));
}

IdleTask tickTask;
// Stands for the sketch's activity tick during a drag: one drawn frame per 33 ms.
int tick(IdleTask*, int) {
    if (S && S->tickSketch) ++S->tickSketch->activity.tickCount;
    return 1;
}

KeyNavServices ScriptedServices() {
    KeyNavServices k = *KeyNavServicesDefault();
    k.MfsEditorKeyCommand = [](MfsEditor*, int code, int shift) {
        log("editor-key " + std::to_string(code) + " " + std::to_string(shift));
    };
    k.MfsEditorTypeChar = [](MfsEditor*, char16_t c) { log("editor-type " + std::to_string(c)); };
    k.MfsEditorClose = [](SketchRecord*, int commit) {
        log("editor-close " + std::to_string(commit));
    };
    k.TxtEditSelection = [] {
        log("txt-edit");
        return S->txtEdit;
    };
    k.BalloonRemoveAll = [] { log("balloons"); };
    k.ActivityEnd = [](uint32_t mask) {
        log("activity-end " + std::to_string(mask));
        // An ink stroke's end clears its bit, as the real end does.
        ActivityWord &= ~(mask & kActivityInkStroke);
        if (S->gestureEnds) ToolTrack.state = kTrackStateIdle;
    };
    k.TrackCancelArmed = [] {
        log("track-cancel");
        ToolTrack.state = kTrackStateIdle;
    };
    k.ToolboxCurrentPosition = [](int* g, int* i) {
        *g = S->group;
        *i = S->index;
    };
    k.ToolboxGroupSize = [](int g) { return S->sizes.count(g) ? S->sizes[g] : 0; };
    k.ToolboxToolAt = [](int g, int i, int* sub) {
        if (sub) *sub = 0;
        auto it = S->tools.find({g, i});
        return it == S->tools.end() ? 1 : it->second;
    };
    k.ToolboxSelectPosition = [](int g, int i) {
        log("select " + std::to_string(g) + "," + std::to_string(i));
        if (S->tools[{g, i}] == kToolCustomButton && !S->customCurrent) return 0;
        S->group = g;
        S->index = i;
        return 1;
    };
    k.ToolboxLayoutWalk = [] {
        log("layout-walk");
        if (S->walkTo.first >= 0) {
            S->group = S->walkTo.first;
            S->index = S->walkTo.second;
        }
    };
    k.ToolCustomIsCurrent = [] { return S->customCurrent; };
    k.SubgraphExtract = [](int mode, GObj*, SubgraphStep** steps, GObjUpdatePair** pairs) {
        log("subgraph " + std::to_string(mode));
        *steps = nullptr;
        *pairs = nullptr;
        return S->subgraphOk;
    };
    k.DragBegin = [](GObj* pressed, GObj* axis, const int16_t* p, SubgraphStep*, GObjUpdatePair*,
                     const UndoDescriptor* h) {
        EXPECT_EQ(pressed, nullptr);
        EXPECT_EQ(axis, nullptr);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(h->actionKind, 22);
        EXPECT_EQ(h->nameIndex, -1);
        log("drag-begin");
        if (!S->dragOk) return 0;
        S->tickSketch = CurrentSketch;
        IdleTaskInstallTimed(&tickTask, tick, 33, 33);
        return 1;
    };
    k.DragMoveToPoint = [](const int16_t* p, int) {
        S->dragPoints.push_back({p[0], p[1]});
        S->dragTimes.push_back(S->clock ? ElapsedMs() : 0);
    };
    k.DragEnd = [] {
        ++S->dragEnds;
        IdleTaskRemove(&tickTask);
    };
    k.BtnPress = [](GObj*) { log("button-press"); };
    k.BtnPressKey = [](char16_t c) {
        log("button-key");
        return c == S->buttonKey ? 1 : 0;
    };
    k.BtnStopSounds = [] {
        log("stop-sounds");
        int was = S->soundPlaying;
        S->soundPlaying = 0;
        return was;
    };
    k.MotionStopAll = [](int select) {
        log("motion-stop " + std::to_string(select));
        ActivityWord &= ~kActivityMotions;
        if (select)
            for (GObj* o : S->motionObjects) SelAddObject(o);
    };
    k.EraseTracesCommand = [] { log("erase-traces"); };
    k.CmdClear = [] { log("clear"); };
    k.MenuRowEnabled = [](int row) { return S->rowsEnabled.count(row) ? S->rowsEnabled[row] : 0; };
    k.PlotScaleSamples = [](GObj*, double f) { log("samples " + std::to_string(f).substr(0, 4)); };
    k.TableAddEntry = [](GObj*) {
        log("table-add");
        ++S->tableRows;
    };
    k.TableRemoveLastRow = [](GObj*) {
        if (S->tableRows < 4) return 0;
        log("table-remove");
        --S->tableRows;
        return 1;
    };
    k.CalcStepValue = [](int dir) { log("param-step " + std::to_string(dir)); };
    k.IterStepSelected = [](int prop, int delta) {
        log("iter " + std::to_string(prop) + " " + std::to_string(delta));
        return 1;
    };
    k.UiArrowKeyDelta = [](int* dx, int* dy) {
        std::pair<int, int> d = {0, 0};
        const int64_t ms = S->clock ? ElapsedMs() : 0;
        for (const auto& [until, held] : S->schedule) {
            if (ms < until) {
                d = held;
                break;
            }
        }
        *dx = d.first;
        *dy = d.second;
        return d.first != 0 || d.second != 0 ? 1 : 0;
    };
    k.ObjTranslate = [](GObj* o, int dx, int dy) {
        Rect16Offset(&o->bounds, dx, dy);
        S->moved[o].first += dx;
        S->moved[o].second += dy;
    };
    k.MoveRecordBegin = [](GObj*) -> void* {
        ++S->moveRecords;
        return S;
    };
    k.MoveRecordCommit = [](void* r) {
        EXPECT_EQ(r, S);
        ++S->moveCommits;
    };
    return k;
}

// A document of pages with the first one in front, the scripted services installed, nothing
// current between calls.
class KeyNavFixture : public testing::Test {
  protected:
    void SetUp() override {
        S = &script;
        services = ScriptedServices();
        previous = KeyNavServicesInstall(&services);
        ASSERT_EQ(DocCreate(&doc, kOwner), 0);
        page = AddPage();
        SketchSetCurrent(page, nullptr);
        SketchActivateFront();
        ActivityWord = 0;
        ToolTrack.state = 0;
        plat::ResetBeepCount();
        KernelReservesAlloc();
    }
    void TearDown() override {
        SketchSetCurrent(page, nullptr);
        IdleTaskRemove(&tickTask);
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc);
        MenuFlushUpdates();
        KeyNavServicesInstall(previous);
        ActivityWord = 0;
        ToolTrack.state = 0;
        S = nullptr;
    }
    SketchRecord* AddPage() {
        SketchRecord* s = nullptr;
        EXPECT_EQ(DocAddNewSketch(kDocPages, doc, &s, kView, 0), 0);
        s->window = {0, 0, 400, 300};
        return s;
    }
    // A shown, defined free point at (x, y) on the front page.
    GObj* PointAt(int x, int y) {
        SketchRecord* prev;
        SketchSetCurrent(page, &prev);
        GObj* p = gobjtest::Point();
        auto* po = reinterpret_cast<PointObject*>(p);
        po->x = x;
        po->y = y;
        p->bounds = {int16_t(x - 3), int16_t(y - 3), int16_t(x + 3), int16_t(y + 3)};
        SketchSetCurrent(prev, nullptr);
        return p;
    }
    // An object of the class with the bounds, on the front page.
    GObj* OfClass(int objClass, int genus, Rect16 bounds) {
        SketchRecord* prev;
        SketchSetCurrent(page, &prev);
        GObj* o = gobjtest::FreeOfClass(objClass, genus);
        o->defined = 1;
        o->bounds = bounds;
        // The texts here are bare boxes: a caption tree would be laid out again at the text
        // position, which moving the box does not change.
        if (objClass == kClassMeasure) {
            auto* t = reinterpret_cast<TextObject*>(o);
            MfsFreeTree(t->tree);
            t->tree = nullptr;
        }
        SketchSetCurrent(prev, nullptr);
        return o;
    }
    void Select(std::initializer_list<GObj*> objs) {
        SketchRecord* prev;
        SketchSetCurrent(page, &prev);
        for (GObj* o : objs) SelAddObject(o);
        SketchSetCurrent(prev, nullptr);
    }
    std::vector<GObj*> Selected() {
        std::vector<GObj*> out;
        for (GObj* o = page->selection; o; o = o->selNext) out.push_back(o);
        return out;
    }
    bool Called(const std::string& call) const {
        for (const std::string& c : script.calls)
            if (c == call) return true;
        return false;
    }

    Script script;
    KeyNavServices services;
    const KeyNavServices* previous = nullptr;
    DocRecord* doc = nullptr;
    SketchRecord* page = nullptr;
};

// --- Dispatch ---

class KeyNavKeys : public KeyNavFixture {};

TEST_F(KeyNavKeys, DispatchRoutesEachCode) {
    struct Case {
        int code, shift, editor, state;
        const char* call;  // the first call expected, or "" for none
        int handled;
    };
    const Case cases[] = {
        {kKeyEscape, 0, 1, 0, "layout-walk", 1},  // Escape passes the editor by
        {kKeyLeft, 0, 1, 0, "editor-key 2 0", 1},
        {kKeyRight, 1, 1, 0, "editor-key 3 1", 1},
        {kKeyAltLeft, 0, 1, 0, "editor-key 13 0", 1},
        {kKeyCtrlLeft, 1, 1, 0, "editor-key 18 1", 1},
        {kKeyPageDown, 0, 1, 0, "editor-key 20 0", 1},
        {kKeyLeft, 0, 0, 0, "subgraph 0", 1},
        {kKeyUp, 0, 0, 5, "track-cancel", 1},    // armed callback cancelled, then the nudge
        {kKeyUp, 0, 0, 7, "activity-end 1", 1},  // gesture ended, then the nudge
        {kKeyRight, 1, 0, 0, "select 3,3", 1},   // Shift: the palette within the group
        {kKeyDown, 1, 0, 0, "select 0,4", 1},    // Shift: the top level
        {kKeyDelete, 0, 0, 0, "clear", 1},
        {kKeyBackspace, 0, 0, 0, "clear", 1},
        {kKeyEnter, 0, 0, 0, "txt-edit", 0},
        {kKeyTab, 0, 0, 0, "", 1},
        {kKeyHome, 0, 0, 0, "", 1},
        {10, 0, 0, 0, "", 0},
        {kKeyAltLeft, 0, 0, 0, "", 0},
        {kKeyCtrlLeft, 1, 0, 0, "", 0},
        {21, 0, 0, 0, "", 0},
    };
    GObj* p = PointAt(100, 100);
    PointAt(200, 100);
    int fakeEditor;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " shift " << c.shift << " editor "
                                        << c.editor << " state " << c.state);
        script.calls.clear();
        script.group = 3;
        script.index = 2;
        script.sizes = {{0, 5}, {3, 4}};
        script.rowsEnabled = {{31, 1}};
        script.dragOk = 0;
        page->textEditor = c.editor ? reinterpret_cast<MfsEditor*>(&fakeEditor) : nullptr;
        ToolTrack.state = uint32_t(c.state);
        ToolTrack.point[0] = ToolTrack.point[1] = 5;
        SketchRecord* prev;
        SketchSetCurrent(page, &prev);
        SelClearSelection();
        SelAddObject(p);
        SketchSetCurrent(nullptr, nullptr);

        EXPECT_EQ(KeyNavDispatch(c.shift, c.code), c.handled);
        if (*c.call) {
            ASSERT_FALSE(script.calls.empty());
            EXPECT_EQ(script.calls[0], c.call);
        } else if (c.code != kKeyTab && c.code != kKeyHome) {
            EXPECT_TRUE(script.calls.empty()) << script.calls[0];
        }
        EXPECT_EQ(ToolTrack.point[0], -32767);
        EXPECT_EQ(ToolTrack.point[1], -32767);
        EXPECT_EQ(CurrentSketch, nullptr);  // the previous current sketch is back
    }
    page->textEditor = nullptr;
}

TEST_F(KeyNavKeys, CanNudgeOnlyOnTheFrontSketchWhenTrackingIsIdle) {
    SketchRecord* other = AddPage();
    struct Case {
        SketchRecord* current;
        uint32_t state;
        int gestureEnds;
        int expected;
        const char* call;
    };
    const Case cases[] = {
        {nullptr, 0, 1, 0, ""},  // the current sketch is not the front one
        {other, 0, 1, 0, ""},    // another page is current
        {page, 0, 1, 1, ""},     // idle
        {page, 5, 1, 1, "track-cancel"},
        {page, 7, 1, 1, "activity-end 1"},
        {page, 7, 0, 0, "activity-end 1"},  // the gesture did not end
        {page, 3, 1, 0, ""},                // a press in progress
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        script.calls.clear();
        script.gestureEnds = c.gestureEnds;
        ToolTrack.state = c.state;
        SketchSetCurrent(c.current, nullptr);
        EXPECT_EQ(KeyNavCanNudge(), c.expected);
        if (*c.call)
            EXPECT_TRUE(Called(c.call));
        else
            EXPECT_TRUE(script.calls.empty());
    }
    SketchSetCurrent(nullptr, nullptr);
    FrontSketch = nullptr;
    SketchSetCurrent(page, nullptr);
    ToolTrack.state = 0;
    EXPECT_EQ(KeyNavCanNudge(), 0);  // no front sketch at all
    SketchActivateFront();
}

TEST_F(KeyNavKeys, DeleteOnlyWhileADeleteRowIsEnabled) {
    const std::map<int, int> rows[] = {{}, {{31, 1}}, {{113, 1}}, {{31, 0}, {113, 0}}};
    const int expected[] = {0, 1, 1, 0};
    for (size_t i = 0; i < std::size(rows); ++i) {
        script.calls.clear();
        script.rowsEnabled = rows[i];
        EXPECT_EQ(KeyNavDispatch(0, kKeyDelete), expected[i]) << i;
        EXPECT_EQ(Called("clear"), expected[i] == 1) << i;
    }
    script.rowsEnabled = {{31, 1}};
    script.calls.clear();
    ToolTrack.state = 3;  // the sketch does not take keyboard commands now
    EXPECT_EQ(KeyNavDispatch(0, kKeyDelete), 0);
    EXPECT_FALSE(Called("clear"));
}

TEST_F(KeyNavKeys, EnterEditsTextOrPressesTheSingleButton) {
    GObj* button = OfClass(kClassButton, 20, {10, 10, 60, 30});
    GObj* other = PointAt(100, 100);
    Select({button});
    EXPECT_EQ(KeyNavDispatch(0, kKeyEnter), 1);
    EXPECT_TRUE(Called("button-press"));

    script.calls.clear();
    script.txtEdit = 1;  // a text to edit wins over the button
    EXPECT_EQ(KeyNavDispatch(0, kKeyEnter), 1);
    EXPECT_FALSE(Called("button-press"));

    script.calls.clear();
    script.txtEdit = 0;
    Select({other});  // two objects: no button press
    EXPECT_EQ(KeyNavDispatch(0, kKeyEnter), 0);
    EXPECT_FALSE(Called("button-press"));
}

// --- Escape ---

TEST_F(KeyNavKeys, EscapeLadder) {
    GObj* mover = PointAt(50, 50);
    GObj* chosen = PointAt(80, 80);
    script.motionObjects = {mover};
    Select({chosen});
    ActivityWord = kActivityMotions;

    KeyNavDispatch(0, kKeyEscape);  // clears the selection
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(Called("motion-stop 1"));

    KeyNavDispatch(0, kKeyEscape);  // stops the motions, selecting their objects
    EXPECT_TRUE(Called("motion-stop 1"));
    EXPECT_EQ(Selected(), std::vector<GObj*>{mover});

    script.calls.clear();
    KeyNavDispatch(0, kKeyEscape);  // clears that selection
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(Called("erase-traces"));

    KeyNavDispatch(0, kKeyEscape);  // nothing runs: the traces go
    EXPECT_TRUE(Called("erase-traces"));
}

TEST_F(KeyNavKeys, EscapeStopsASoundBeforeMotionsAndYieldsToActivities) {
    ActivityWord = kActivityMotions;
    script.soundPlaying = 1;
    KeyNavDispatch(0, kKeyEscape);
    EXPECT_TRUE(Called("stop-sounds"));
    EXPECT_FALSE(Called("motion-stop 1"));
    script.calls.clear();
    KeyNavDispatch(0, kKeyEscape);
    EXPECT_TRUE(Called("motion-stop 1"));

    struct Case {
        uint32_t activity;
        int frontEditor;
        const char* call;
    };
    int fakeEditor;
    const Case cases[] = {
        {kActivityTextEdit, 1, "editor-close 0"},
        {kActivityBalloons, 0, "balloons"},
        {kActivityInkStroke, 0, "activity-end 32"},
    };
    for (const Case& c : cases) {
        script.calls.clear();
        ActivityWord = c.activity;
        page->textEditor = c.frontEditor ? reinterpret_cast<MfsEditor*>(&fakeEditor) : nullptr;
        KeyNavDispatch(0, kKeyEscape);
        EXPECT_TRUE(Called(c.call)) << c.call;
        EXPECT_FALSE(Called("layout-walk")) << c.call;
    }
    page->textEditor = nullptr;
    EXPECT_EQ(ActivityWord & kActivityInkStroke, 0u);

    // The layout walk moved the palette: that is all Escape does.
    ActivityWord = 0;
    script.calls.clear();
    script.group = 2;
    script.index = 3;
    script.walkTo = {0, 1};
    GObj* p = PointAt(10, 10);
    Select({p});
    KeyNavDispatch(0, kKeyEscape);
    EXPECT_EQ(Selected(), std::vector<GObj*>{p});
    EXPECT_FALSE(Called("erase-traces"));
}

// --- Palette ---

TEST_F(KeyNavKeys, PaletteCycling) {
    struct Case {
        int group, index, within, forward;
        int customCurrent;
        int expected;
        std::pair<int, int> after;
    };
    // Top level of 5 entries, entry 4 is the custom tool; group 2 has 3 members.
    const Case cases[] = {
        {0, 3, 1, 1, 0, 0, {0, 3}},  // Shift+Right at the top level: nothing
        {0, 5, 0, 1, 0, 1, {0, 1}},  // Shift+Down from the last wraps
        {0, 1, 0, 0, 0, 1, {0, 5}},  // Shift+Up from the first wraps
        {2, 1, 1, 1, 0, 1, {2, 2}},  // within a group, both ways
        {2, 1, 1, 0, 0, 1, {2, 3}}, {2, 3, 1, 1, 0, 1, {2, 1}},
        {2, 2, 0, 1, 0, 1, {0, 3}},  // from a subgroup: its own top-level position
        {0, 3, 0, 1, 0, 1, {0, 5}},  // the custom-tool entry without a custom tool: continue
        {0, 3, 0, 1, 1, 1, {0, 4}},  // with one it is chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << "," << c.index << " within " << c.within
                                        << " forward " << c.forward);
        script.group = c.group;
        script.index = c.index;
        script.sizes = {{0, 5}, {2, 3}};
        script.tools = {{{0, 4}, kToolCustomButton}};
        script.customCurrent = c.customCurrent;
        SketchSetCurrent(page, nullptr);
        EXPECT_EQ(KeyNavCycleTool(c.within, c.forward), c.expected);
        SketchSetCurrent(nullptr, nullptr);
        EXPECT_EQ(std::make_pair(script.group, script.index), c.after);
    }
}

// --- Pages ---

TEST_F(KeyNavKeys, PagesMoveTheFrontAndBeepAtTheEnds) {
    AddPage();
    AddPage();
    struct Case {
        int from, key, to, beeps;
    };
    const Case cases[] = {
        {0, kKeyPageDown, 1, 0}, {1, kKeyPageDown, 2, 0}, {2, kKeyPageDown, 2, 1},
        {2, kKeyPageUp, 1, 0},   {0, kKeyPageUp, 0, 1},   {0, kKeyEnd, 2, 0},
        {2, kKeyEnd, 2, 1},      {2, kKeyHome, 0, 0},     {0, kKeyHome, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << c.key);
        DocSetFrontSketch(doc, c.from);
        plat::ResetBeepCount();
        EXPECT_EQ(KeyNavDispatch(0, c.key), 1);
        EXPECT_EQ(DocFrontSketchIndex(doc), c.to);
        EXPECT_EQ(plat::BeepCount(), c.beeps);
    }
    DocSetFrontSketch(doc, 0);
    // A page without a document beeps.
    SketchRecord* loose = SketchCreate(nullptr);
    SketchSetCurrent(loose, nullptr);
    SketchActivateFront();
    SketchSetCurrent(nullptr, nullptr);
    plat::ResetBeepCount();
    KeyNavDispatch(0, kKeyPageDown);
    EXPECT_EQ(plat::BeepCount(), 1);
    SketchDestroy(loose);
    SketchSetCurrent(page, nullptr);
    SketchActivateFront();
    SketchSetCurrent(nullptr, nullptr);
}

// --- Typed characters ---

TEST_F(KeyNavKeys, TypedCharactersReachTheirOwners) {
    GObj* table = OfClass(kClassTable, 67, {10, 10, 60, 60});
    table->constraint = 105;
    Select({table});
    struct Case {
        char16_t c;
        int handled;
        std::vector<std::string> calls;
    };
    script.buttonKey = u'k';
    const Case cases[] = {
        {u'+', 1, {"table-add", "iter 0 1"}},
        {u'-', 1, {"table-remove", "iter 0 -1"}},
        {u'!', 1, {"iter 2 0"}},
        {u'k', 1, {"button-key"}},
        {u'q', 0, {"button-key"}},
    };
    for (const Case& c : cases) {
        script.calls.clear();
        ToolTrack.point[0] = ToolTrack.point[1] = 7;
        EXPECT_EQ(KeyNavTypeText(c.c), c.handled) << char(c.c);
        EXPECT_EQ(script.calls, c.calls) << char(c.c);
        EXPECT_EQ(ToolTrack.point[0], c.handled ? -32767 : 7) << char(c.c);
    }
    // "-" on a table of three rows beeps and removes nothing.
    script.tableRows = 3;
    script.calls.clear();
    plat::ResetBeepCount();
    KeyNavTypeText(u'-');
    EXPECT_EQ(plat::BeepCount(), 1);
    EXPECT_FALSE(Called("table-remove"));

    // The editor takes every character.
    int fakeEditor;
    page->textEditor = reinterpret_cast<MfsEditor*>(&fakeEditor);
    script.calls.clear();
    EXPECT_EQ(KeyNavTypeText(u'+'), 1);
    EXPECT_EQ(script.calls, std::vector<std::string>{"editor-type 43"});
    page->textEditor = nullptr;
}

// --- Tab ---

TEST_F(KeyNavKeys, TabWalksPointsByDistance) {
    GObj* far = PointAt(20, 20);
    GObj* centre = PointAt(205, 148);  // nearest to the window's centre (200, 150)
    GObj* near = PointAt(240, 150);
    GObj* outside = PointAt(600, 150);  // off the window: never a candidate
    (void)far;
    (void)outside;
    EXPECT_EQ(KeyNavDispatch(0, kKeyTab), 1);
    EXPECT_EQ(Selected(), std::vector<GObj*>{centre});
    EXPECT_EQ(KeyNavDispatch(0, kKeyTab), 1);
    EXPECT_EQ(Selected(), std::vector<GObj*>{near});
    EXPECT_EQ(KeyNavDispatch(kKeyShift, kKeyTab), 1);  // Shift keeps the previous one
    EXPECT_EQ(Selected(), (std::vector<GObj*>{centre, near}));
}

TEST_F(KeyNavKeys, TabTieBreaksAndGroups) {
    // Two points at equal distance: the later candidate wins.
    GObj* a = PointAt(190, 150);
    GObj* b = PointAt(210, 150);
    (void)a;
    KeyNavDispatch(0, kKeyTab);
    EXPECT_EQ(Selected(), std::vector<GObj*>{b});

    // Texts go by corner distance; equal ones prefer the left, then the higher.
    SketchSetCurrent(page, nullptr);
    SelClearSelection();
    SketchSetCurrent(nullptr, nullptr);
    GObj* t1 = OfClass(kClassText, 19, {50, 40, 90, 60});
    GObj* t2 = OfClass(kClassText, 19, {40, 50, 80, 70});
    GObj* t3 = OfClass(kClassText, 19, {200, 40, 240, 60});
    Select({t3});
    KeyNavDispatch(0, kKeyTab);  // from t3: t1 is 110 away, t2 120
    EXPECT_EQ(Selected(), std::vector<GObj*>{t1});
    KeyNavDispatch(0, kKeyTab);  // from t1 the follower is t2
    EXPECT_EQ(Selected(), std::vector<GObj*>{t2});
}

TEST_F(KeyNavKeys, TabFromAnOffWindowObjectLeavesItUnselected) {
    GObj* outside = PointAt(700, 700);
    PointAt(100, 100);
    Select({outside});
    KeyNavDispatch(0, kKeyTab);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(KeyNavKeys, KeysThroughTheHarnessReachTheRealSketch) {
    TrackHarness h;
    geomtest::FreePoint(50, 50);
    geomtest::FreePoint(120, 50);
    geomtest::FreePoint(200, 140);
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"tab walks the points, shift keeps the previous",
         "select #1; key tab; expect selection #2; key tab shift; expect selection #1 #2"},
        {"escape clears the selection", "select #1 #2; key escape; expect selection none"},
        // Delete runs only while the shell has an enabled Delete item (row 31).
        {"delete without a menu item does nothing",
         "select #1; key delete; expect objects 3; expect selection #1"},
        {"delete with its item enabled deletes, as one undo record",
         "select #1; expect menu 31 \"Izbrišite točku\" 1 1; key 7; expect objects 2;"
         "expect undo 1; undo; expect objects 3"},
        {"a key code out of range is a script error, not a key", "key 21"},
        {"a typed character no owner takes is not handled", "type q; expect objects 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string result = h.Run(c.script);
        if (std::string(c.what).find("script error") != std::string::npos)
            EXPECT_NE(result, "");
        else
            EXPECT_EQ(result, "");
        h.Run("select none");
    }
}

// --- Nudging ---

class KeyNavMotion : public KeyNavFixture {
  protected:
    FakeClock clock;
};

TEST_F(KeyNavMotion, HeldRightMovesWithTwoPausesThenEveryFrame) {
    Select({PointAt(100, 100)});
    script.clock = &clock;
    script.heldFrom = clock.counter;
    // Right alone until 800 ms, Down joins until 900 ms, then both are released.
    script.schedule = {{800, {1, 0}}, {900, {1, 1}}};
    EXPECT_EQ(KeyNavDispatch(0, kKeyRight), 1);
    const auto& pts = script.dragPoints;
    ASSERT_GE(pts.size(), 6u);
    EXPECT_EQ(pts[0], std::make_pair(1, 0));
    EXPECT_EQ(pts[1], std::make_pair(2, 0));
    EXPECT_EQ(pts[2], std::make_pair(3, 0));
    const auto& at = script.dragTimes;
    EXPECT_GE(at[1] - at[0], 300);  // the two pauses
    EXPECT_GE(at[2] - at[1], 300);
    for (size_t i = 3; i < at.size(); ++i) {
        EXPECT_LE(at[i] - at[i - 1], 40) << i;  // then one step per drawn frame
        EXPECT_GE(at[i] - at[i - 1], 1) << i;
        const int dx = pts[i].first - pts[i - 1].first, dy = pts[i].second - pts[i - 1].second;
        EXPECT_EQ(dx, 1) << i;
        EXPECT_EQ(dy, at[i] >= 800 ? 1 : 0) << i;  // diagonal once Down is held
    }
    EXPECT_GT(pts.back().second, 0);
    EXPECT_LE(at.back(), 940);  // the release ends it
    EXPECT_EQ(script.dragEnds, 1);
    // The waits slept: far fewer sleeps than clock ticks passed.
    EXPECT_GT(clock.sleeps, 0);
    EXPECT_LT(clock.sleeps, 100);
}

TEST_F(KeyNavMotion, HeldArrowsMoveTheRealDragAsOneUndoRecord) {
    // The harness's own sketch, drag and undo; only the arrows are scripted.
    TrackHarness h;
    geomtest::FreePoint(100, 100);
    geomtest::FreePoint(20, 20);
    const int64_t start = h.clock().counter;
    // Right alone for 800 ms, Down joins for 100 ms, then both are released.
    EXPECT_EQ(h.Run("select #1; held right 800; held right down 100; key right; expect undo 1"),
              "");
    const int64_t elapsedMs = (h.clock().counter - start) * 1000 / h.clock().frequency;
    EXPECT_GE(elapsedMs, 900);
    EXPECT_LE(elapsedMs, 940);  // the release ends it
    const GeomPoint p = PointObjPosition(h.Obj(1));
    // 1 px, 300 ms, 1 px, 300 ms, then one per 33 ms frame: 3 + about 6 by 800 ms, 3 more after.
    EXPECT_GE(p.x, 108);
    EXPECT_LE(p.x, 114);
    EXPECT_GE(p.y, 101);  // diagonal while Down is held
    EXPECT_LE(p.y, 104);
    EXPECT_EQ(PointObjPosition(h.Obj(2)).x, 20);  // unselected objects stay
    const std::vector<UndoRecord*> history = UndoHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(ReadUndoRecord(history.back()).actionKind, kUndoActionTranslate);
    // The waits slept: far fewer sleeps than frames passed.
    EXPECT_GT(h.clock().sleeps, 0);
    EXPECT_LT(h.clock().sleeps, 100);
    EXPECT_EQ(h.Run("undo; expect at #1 100 100; expect at #2 20 20"), "");

    // A tap (the key up before the loop first asks) moves one pixel, at once.
    const int64_t tapFrom = h.clock().counter;
    EXPECT_EQ(h.Run("select #2; key left; expect at #2 19 20; expect undo 1"), "");
    EXPECT_LT((h.clock().counter - tapFrom) * 1000 / h.clock().frequency, 100);
    // Arrows never released are reported, not waited on for ever.
    EXPECT_NE(h.Run("held up; key up"), "");
    EXPECT_EQ(h.Run("held none; undo; expect at #2 19 20; expect undo 1"), "");

    // Without the large reserve the key is refused: nothing moves, no record.
    KernelReservesFree();
    EXPECT_EQ(h.Run("held down 100; key down; expect at #2 19 20; expect undo 1"), "");
    KernelReservesAlloc();
}

TEST_F(KeyNavMotion, RefusalsAndFailures) {
    GObj* p = PointAt(100, 100);
    // Nothing selected: no nudge.
    EXPECT_EQ(KeyNavDispatch(0, kKeyLeft), 0);
    EXPECT_TRUE(script.dragPoints.empty());
    Select({p});

    // The subgraph cannot be made: the alert, not handled.
    {
        script.subgraphOk = 0;
        DialogServicesGuard dialogs(RecordingDialogServices());
        ShellServicesGuard shell(RecordingShellServices());
        ServiceLog().Clear();
        EXPECT_EQ(KeyNavDispatch(0, kKeyLeft), 0);
        EXPECT_TRUE(script.dragPoints.empty());
        EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 1u);
        script.subgraphOk = 1;
    }

    // The drag does not start: handled, nothing moves.
    script.dragOk = 0;
    EXPECT_EQ(KeyNavDispatch(0, kKeyLeft), 1);
    EXPECT_TRUE(script.dragPoints.empty());
    script.dragOk = 1;

    // Without the large reserve the nudge is refused.
    KernelReservesFree();
    script.calls.clear();
    EXPECT_EQ(KeyNavDispatch(0, kKeyLeft), 0);
    EXPECT_FALSE(Called("subgraph 0"));
    KernelReservesAlloc();
}

// --- Stacking ---

TEST_F(KeyNavMotion, StackingMovesIntoOneColumnThenWidensAtOnce) {
    GObj* m1 = OfClass(kClassMeasure, 18, {30, 200, 90, 215});
    GObj* m2 = OfClass(kClassMeasure, 18, {150, 20, 200, 35});
    Select({m1, m2});  // m1 first, m2 most recent
    const int64_t start = clock.counter;
    EXPECT_EQ(KeyNavDispatch(kKeyShift, kKeyEnter), 1);
    EXPECT_EQ(m2->bounds.left, 30);
    EXPECT_EQ(m2->bounds.top, 217);  // m1's bottom + 2
    EXPECT_EQ(m1->bounds.left, 30);  // the anchor does not move
    EXPECT_EQ(m1->bounds.top, 200);
    EXPECT_EQ(script.moveRecords, 1);
    EXPECT_EQ(script.moveCommits, 1);
    EXPECT_EQ(clock.counter - start, 450 * clock.frequency / 1000);  // nine waits of 50 ms

    const int64_t again = clock.counter;
    EXPECT_EQ(KeyNavDispatch(kKeyShift, kKeyEnter), 1);
    EXPECT_EQ(m2->bounds.top, 218);  // gap + 1, in one step
    EXPECT_EQ(clock.counter, again);
    EXPECT_EQ(script.moveCommits, 2);

    // A single text: nothing.
    SketchSetCurrent(page, nullptr);
    SelRemoveBySearch(m1);
    SketchSetCurrent(nullptr, nullptr);
    EXPECT_EQ(KeyNavDispatch(kKeyShift, kKeyEnter), 0);
}

int pollsUntilInterrupt = 0;

TEST_F(KeyNavMotion, AnInterruptJumpsTheStackingToItsEnd) {
    ShellServicesGuard shell(RecordingShellServices());
    // The third poll finds a key or click waiting.
    pollsUntilInterrupt = 3;
    shell.record().UiPollInterrupt = [](int mask) {
        EXPECT_EQ(mask, kInterruptKey | kInterruptClick);
        return --pollsUntilInterrupt == 0 ? 1 : 0;
    };
    GObj* m1 = OfClass(kClassMeasure, 18, {30, 200, 90, 215});
    GObj* m2 = OfClass(kClassMeasure, 18, {150, 20, 200, 35});
    Select({m1, m2});
    const int64_t start = clock.counter;
    EXPECT_EQ(KeyNavDispatch(kKeyShift, kKeyEnter), 1);
    // The same end as without the interrupt, one record, reached early.
    EXPECT_EQ(m2->bounds.left, 30);
    EXPECT_EQ(m2->bounds.top, 217);
    EXPECT_EQ(script.moveRecords, 1);
    EXPECT_EQ(script.moveCommits, 1);
    EXPECT_LT(clock.counter - start, 450 * clock.frequency / 1000);
    EXPECT_LE(pollsUntilInterrupt, 0);
}

TEST_F(KeyNavMotion, StackingIsOneUndoRecordThatPutsTheTextsBack) {
    // The key services' own record and the classes' own translation.
    services.ObjTranslate = KeyNavServicesDefault()->ObjTranslate;
    services.MoveRecordBegin = KeyNavServicesDefault()->MoveRecordBegin;
    services.MoveRecordCommit = KeyNavServicesDefault()->MoveRecordCommit;
    GObj* m1 = OfClass(kClassMeasure, 18, {30, 200, 90, 215});
    GObj* m2 = OfClass(kClassMeasure, 18, {150, 20, 200, 35});
    GObj* m3 = OfClass(kClassMeasure, 18, {400, 300, 420, 310});
    Select({m1, m2, m3});
    EXPECT_EQ(KeyNavDispatch(kKeyShift, kKeyEnter), 1);
    EXPECT_EQ(m3->bounds.top, 234);  // below m2 (217 ... 232) + 2
    SketchSetCurrent(page, nullptr);
    ASSERT_NE(page->undoTop, nullptr);
    ASSERT_EQ(UndoRedoCommand(0), 0);
    EXPECT_EQ(m2->bounds.left, 150);
    EXPECT_EQ(m2->bounds.top, 20);
    EXPECT_EQ(m3->bounds.left, 400);
    EXPECT_EQ(m3->bounds.top, 300);
    EXPECT_EQ(page->undoTop, nullptr);  // one record held the whole stacking
    ASSERT_EQ(UndoRedoCommand(1), 0);
    EXPECT_EQ(m3->bounds.left, 30);
    EXPECT_EQ(m3->bounds.top, 234);
    // Without memory for the record nothing moves.
    ASSERT_EQ(UndoRedoCommand(0), 0);
    SketchSetCurrent(nullptr, nullptr);
    {
        FailingAllocator failing;
        RawAllocatorGuard guard(failing.Record());
        failing.FailAlways();
        EXPECT_EQ(KeyNavDispatch(kKeyShift, kKeyEnter), 0);
    }
    EXPECT_EQ(m3->bounds.top, 300);
}

}  // namespace
