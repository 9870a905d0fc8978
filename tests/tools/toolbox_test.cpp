// The tool palette: installing layouts, positions, the current tool and the custom tool.
#include "tools/toolbox.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "docfile/sketchread.h"
#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/support/fake_services.h"
#include "tests/support/palette_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/tool_doc.h"
#include "tools/keynav.h"
#include "tools/status.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"
#include "tools/track.h"

namespace {

using palettetest::C;
using palettetest::G;
using palettetest::H;
using palettetest::LayoutOf;
using palettetest::T;

// Runs palette calls against recorded services and checks the tool, position and service calls
// that result. A position is a pair of group and index, both visible in the tests: group 0 is the
// root, indices start at 1, and any other group number is the root index where that group sits, so
// (4, 3) is the third member of the group at (0, 4). The current tool, the layout, the status line
// and the service log are shared state, so a test installs a layout first when it needs positions
// and clears the log just before the calls it measures.
class ToolPalette : public palettetest::PaletteTest {
  protected:
    // Meant to run once, at the start of a test: a later call would get the first layout back in
    // previous and fail the null expectation. A failed ASSERT here leaves just this helper, so the
    // calling test still runs on.
    void InstallDefault() {
        ToolboxLayout* previous = nullptr;
        ASSERT_EQ(ToolboxInstall(ToolboxDefaultLayout(), &previous), 0);
        EXPECT_EQ(previous, nullptr);
    }
    // Returns {group, index} in the form the tests compare with std::make_pair.
    std::pair<int, int> Position() {
        int g = 0, i = 0;
        ToolboxPosition(&g, &i);
        return {g, i};
    }
    // The result covers the log since it was last cleared, so a test either clears first or
    // compares against an earlier count.
    size_t Count(const char* name) { return ServiceLog().Calls(name).size(); }
};

// A refused layout stays with the caller, which frees it, and the installed layout, tool and
// position must come through untouched. Tool 4 at (0, 2) is selected first because it differs from
// the tool a fresh install picks, so a silent reset to the default would show.
TEST_F(ToolPalette, InstallRefusesMalformedLayoutsAndChangesNothing) {
    InstallDefault();
    ToolboxSelectPosition(2, 0);  // no such position: nothing
    ToolboxSelectPosition(0, 2);  // the point tool
    ASSERT_EQ(ToolCurrentId, 4);
    ToolboxLayout* const before = ToolboxCurrentLayout();

    // The list holds 103 entries: the header, the root and 101 tools. The root's count matches
    // what follows it, so the refusal can come just from the number of members, not from a block
    // that is too short.
    std::vector<std::pair<uint16_t, uint16_t>> wide = {{H, 2}, {G, 101}};
    for (int i = 0; i < 101; ++i) wide.push_back({T, 4});
    ToolboxLayout* tooWide = ToolboxLayoutAlloc(int(wide.size()));
    for (size_t i = 0; i < wide.size(); ++i)
        ToolboxEntries(tooWide)[i] = {wide[i].first, wide[i].second, 0, 0};

    struct Case {
        const char* name;
        ToolboxLayout* layout;
        int code;
    };
    // Code 39 marks a layout whose structure is wrong, 300 one that is well formed but leaves no
    // usable tool. In "group past the block" the inner group claims three members and two entries
    // follow; in "root past the block" the root claims three and gets two.
    const Case cases[] = {
        {"root of one member", LayoutOf({{H, 2}, {G, 1}, {T, 1}}), 39},
        {"root of 101 members", tooWide, 39},
        {"unknown entry type", LayoutOf({{H, 2}, {G, 2}, {T, 1}, {5, 1}}), 39},
        {"group past the block", LayoutOf({{H, 2}, {G, 2}, {T, 1}, {G, 3}, {T, 6}, {T, 7}}), 39},
        {"root past the block", LayoutOf({{H, 2}, {G, 3}, {T, 1}, {T, 4}}), 39},
        {"no header", LayoutOf({{T, 2}, {G, 2}, {T, 1}, {T, 4}}), 39},
        {"header alone", LayoutOf({{H, 0}}), 39},
        {"root not a group", LayoutOf({{H, 2}, {T, 1}, {T, 4}}), 39},
        {"third level", LayoutOf({{H, 2}, {G, 2}, {T, 1}, {G, 2}, {T, 6}, {G, 2}, {T, 7}, {T, 8}}),
         39},
        {"every tool unrecognised", LayoutOf({{H, 2}, {G, 3}, {T, 0}, {T, 18}, {C, 0}}), 300},
        {"only a hidden group", LayoutOf({{H, 3}, {G, 2}, {T, 15}, {G, 2}, {T, 16}, {T, 15}}), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceLog().Clear();
        // Starts as a non-null pointer so that the null check below proves the refused call wrote
        // to it.
        ToolboxLayout* previous = before;
        EXPECT_EQ(ToolboxInstall(c.layout, &previous), c.code);
        EXPECT_EQ(previous, nullptr);
        EXPECT_EQ(ToolboxCurrentLayout(), before);
        EXPECT_EQ(ToolCurrentId, 4);
        EXPECT_EQ(Position(), std::make_pair(0, 2));
        EXPECT_TRUE(ServiceLog().All().empty());
        // Freed after the checks, which use EXPECT rather than ASSERT so that a failing case still
        // reaches this line and the remaining layouts are freed too.
        KernelFree(c.layout);
    }
}

// Code 301 is a success with a warning: the layout is installed although some of its tools are
// hidden, unlike 300, where nothing is left to show. The root lists 15, 4, a group of 6, 15 and 8,
// then 13. With 15 skipped, 4 is at (0, 1), the group at (0, 2) and 13 at (0, 3), while 8 moves up
// from third to second in its group.
TEST_F(ToolPalette, HiddenToolInstallsWith301AndPositionsCountPastIt) {
    InstallDefault();
    ToolboxLayout* previous = nullptr;
    ToolboxLayout* layout =
        LayoutOf({{H, 3}, {G, 4}, {T, 15}, {T, 4}, {G, 3}, {T, 6}, {T, 15}, {T, 8}, {T, 13}});
    ASSERT_EQ(ToolboxInstall(layout, &previous), 301);
    ASSERT_NE(previous, nullptr);  // the default layout, handed back
    // The install hands the replaced layout to the caller, who must free it; the new one now
    // belongs to the palette and must not be freed while installed.
    KernelFree(previous);
    EXPECT_EQ(ToolboxCurrentLayout(), layout);
    EXPECT_EQ(ToolboxGroupSize(0), 3);
    EXPECT_EQ(ToolboxGroupSize(2), 2);
    EXPECT_EQ(ToolboxGroupSize(1), 0);                             // a tool, not a group
    EXPECT_EQ(ToolboxToolAt(0, 1, nullptr, nullptr, nullptr), 4);  // the default entry
    EXPECT_EQ(ToolboxToolAt(2, 2, nullptr, nullptr, nullptr), 8);
    EXPECT_EQ(ToolboxToolAt(0, 3, nullptr, nullptr, nullptr), 13);
    EXPECT_EQ(ToolboxToolAt(0, 4, nullptr, nullptr, nullptr), 0);
    // Tool 1, current under the default layout, is absent from this one, so the current tool has
    // to change with the install.
    EXPECT_EQ(ToolCurrentId, 4);
    EXPECT_EQ(Position(), std::make_pair(0, 1));
}

TEST_F(ToolPalette, DefaultLayoutMakesTheTranslateArrowCurrent) {
    InstallDefault();
    EXPECT_EQ(ToolCurrentId, 1);
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    EXPECT_EQ(KernelCursorCode, 0);
    EXPECT_NE(StatusLine.provider, nullptr);  // the selection summary
    EXPECT_EQ(StatusLine.installedCallback, StatusSelectionText);
    EXPECT_GE(Count("UiToolboxPostRefresh"), 1u);
    EXPECT_EQ(ToolboxGroupSize(0), 9);
}

// A root index that holds a group resolves to the member last used there, so selecting (0, 4)
// lands on (4, 3) and Position() reports the member, not the group.
TEST_F(ToolPalette, GroupClickSelectsItsRememberedMember) {
    InstallDefault();
    ToolboxSelectPosition(4, 3);  // the line tool in the straight-objects group
    EXPECT_EQ(ToolCurrentId, 8);
    ToolboxSelectPosition(0, 2);  // the point tool
    EXPECT_EQ(ToolCurrentId, 4);
    ToolboxSelectPosition(0, 4);  // the group again
    EXPECT_EQ(ToolCurrentId, 8);
    EXPECT_EQ(Position(), std::make_pair(4, 3));
}

TEST_F(ToolPalette, ReselectingTheCurrentPositionDoesNothing) {
    InstallDefault();
    ToolboxSelectPosition(4, 2);
    // Clearing here drops the calls made by the install and the first selection, so the empty log
    // speaks for the two reselections alone.
    ServiceLog().Clear();
    ToolboxSelectPosition(4, 2);
    ToolboxSelectPosition(0, 4);  // its group: the same tool
    EXPECT_TRUE(ServiceLog().All().empty());
    ToolboxSelectPosition(0, 3);
    EXPECT_EQ(Count("UiToolboxPostRefresh"), 1u);
    // The tool group once; ending the gesture of the previous tool marks its own groups.
    size_t toolGroup = 0;
    for (const FakeCall& c : ServiceLog().Calls("MenuMarkGroupDirty"))
        toolGroup += c.args[0] == FakeArg{int64_t{10}};
    EXPECT_EQ(toolGroup, 1u);
}

TEST_F(ToolPalette, FindToolAndToolAtFlags) {
    InstallDefault();
    struct Find {
        int tool, group, outGroup, outIndex;
        bool found;
    };
    // Searching in group 0 covers the whole palette and reports a nested tool by its own group:
    // tool 7 is found at (4, 2). Searching in another group stays inside it, so tool 4, which sits
    // at (0, 2), is not found in group 4.
    const Find finds[] = {
        {7, 0, 4, 2, true},   {13, 0, 0, 6, true}, {9, 0, 5, 3, true},  {1, 0, 1, 1, true},
        {16, 0, 0, 0, false}, {8, 4, 4, 3, true},  {4, 4, 0, 0, false},
    };
    for (const Find& f : finds) {
        SCOPED_TRACE(testing::Message() << f.tool << " in " << f.group);
        int g = 0, i = 0;
        EXPECT_EQ(ToolboxFindTool(f.tool, f.group, &g, &i), f.found);
        if (f.found) {
            EXPECT_EQ(std::make_pair(g, i), std::make_pair(f.outGroup, f.outIndex));
        }
    }
    struct At {
        int group, index, tool, isCurrent, hasSub;
    };
    // A group's root entry answers with its current member, so (0, 1) gives tool 1. Index 10 is
    // past the nine root entries, and root entry 9 is a tool rather than a group, so (0, 10) and
    // (9, 1) both give tool 0.
    const At ats[] = {
        {0, 1, 1, 1, 1},  // the arrows group: its current member, the current group
        {1, 1, 1, 1, 1},  // inside a group: always a sub-palette
        {1, 2, 2, 0, 1}, {0, 2, 4, 0, 0}, {0, 9, 14, 0, 0}, {0, 10, 0, 0, 0}, {9, 1, 0, 0, 0},
    };
    for (const At& a : ats) {
        SCOPED_TRACE(testing::Message() << a.group << "," << a.index);
        // Seeded with -1, a value no case expects, so a flag that was left unwritten fails, also
        // for positions that do not exist.
        int cur = -1, sub = -1, custom = -1;
        EXPECT_EQ(ToolboxToolAt(a.group, a.index, &cur, &sub, &custom), a.tool);
        EXPECT_EQ(cur, a.isCurrent);
        EXPECT_EQ(sub, a.hasSub);
        EXPECT_EQ(custom, 0);
    }
    // A group with one visible member has no sub-palette.
    ToolboxLayout* previous = nullptr;
    // The first root entry is a group of 6 and the hidden 15. One visible member remains, so (0,
    // 1) answers with tool 6 and no sub-palette; the hidden tool is also why the install returns
    // 301.
    ASSERT_EQ(
        ToolboxInstall(LayoutOf({{H, 3}, {G, 2}, {G, 2}, {T, 6}, {T, 15}, {T, 4}}), &previous),
        301);
    KernelFree(previous);
    int sub = -1;
    EXPECT_EQ(ToolboxToolAt(0, 1, nullptr, &sub, nullptr), 6);
    EXPECT_EQ(sub, 0);
}

// No layout is installed here, so this also shows that ToolActivate works by tool id without a
// palette.
TEST_F(ToolPalette, CursorStatusAndArrowModePerTool) {
    struct Case {
        int tool, cursor, arrowMode;
        bool selectionProvider;
    };
    const Case cases[] = {
        {1, 0, 0, true},   {2, 0, 1, true},   {3, 0, 2, true},    {4, 8, 0, false},
        {6, 8, 0, false},  {11, 8, 0, false}, {12, 17, 0, false}, {13, 9, 0, false},
        {14, 8, 0, false}, {17, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // The cursor and the status provider are set to other values before each activation, so a
        // value left over from the previous case cannot pass for a new one.
        KernelCursorCode = -1;
        StatusProvider other = {StatusToolPromptText, 3};
        StatusSetProvider(&other);
        EXPECT_EQ(ToolActivate(c.tool), 1);
        EXPECT_EQ(ToolCurrentId, c.tool);
        EXPECT_EQ(KernelCursorCode, c.cursor);
        EXPECT_EQ(ToolUseArrowMode(), c.arrowMode);
        if (c.selectionProvider) {
            EXPECT_EQ(StatusLine.installedCallback, StatusSelectionText);
        } else {
            EXPECT_EQ(StatusLine.provider, nullptr);
        }
    }
    EXPECT_EQ(ToolLabelPlacementFlag, 1);
}

TEST_F(ToolPalette, ActivatingEndsActivitiesAndCancelsATrackingCallback) {
    // Puts the program's own routine in place of the recorded one, so that the calls it makes to
    // end activities reach the log and their order can be checked.
    tools_.record().ActivityEndExcept = ToolServicesDefault()->ActivityEndExcept;
    TextServicesGuard text(RecordingTextServices());
    ActivityWord = 0x02 | 0x10 | 0x20;
    ToolTrack.state = 5;
    ToolActivate(6);
    std::vector<std::string> names;
    // Drops menu marking, status text scheduling and names that begin with "Label" (rfind with
    // position 0 tests the prefix), since the test fixes the exact order of the calls that remain.
    for (const FakeCall& c : ServiceLog().All())
        if (c.name != "MenuMarkGroupDirty" && c.name != "UiStatusTextSchedule" &&
            c.name.rfind("Label", 0) != 0)
            names.push_back(c.name);
    // Balloons first, then the ink stroke; the motions run on. Then the callback is cancelled,
    // and the segment tool's gesture begins at once.
    EXPECT_EQ(names, (std::vector<std::string>{"BalloonTickAll", "TrackCancelCallback",
                                               "InkStrokeToolPhase", "TrackCancelCallback"}));
    EXPECT_EQ(ToolTrack.state, 7u);
    EXPECT_EQ(ToolTrack.point[0], -32767);
    // ActivityWord is global; clearing it keeps the bits set above from reaching later tests.
    ActivityWord = 0;
}

TEST_F(ToolPalette, SelectAllFollowsTheCurrentTool) {
    struct Case {
        int tool, text, genus;
    };
    const Case cases[] = {{0, 115, 1},  {3, 115, 1},   {4, 116, 4},  {5, 120, 22},
                          {6, 117, 14}, {7, 118, 13},  {8, 119, 12}, {10, 122, 15},
                          {12, 115, 1}, {13, 121, 17}, {16, 115, 1}, {17, 123, 73}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // Sets the id directly instead of activating the tool, since the state is worked out from
        // the current id. Tools 0, 3, 12 and 16 share the general answer, text 115 with genus 1,
        // while the others listed name their own kind.
        ToolCurrentId = c.tool;
        // Filled with -1 so that each field checked below must have been written by the call.
        ToolSelectAllState state = {-1, -1, -1, -1, -1};
        ToolUseSelectAllState(&state);
        EXPECT_EQ(state.text, c.text);
        EXPECT_EQ(state.genus, c.genus);
        EXPECT_EQ(state.exec, 23);
        EXPECT_EQ(state.second, 0);
        EXPECT_EQ(state.enabled, 1);
    }
    // Tool 17 is still current from the last case, so the missing front sketch is what makes the
    // command disabled.
    FrontSketch = nullptr;
    ToolSelectAllState state = {};
    ToolUseSelectAllState(&state);
    EXPECT_EQ(state.enabled, 0);
}

// A tool list of n entries whose documents are the given sketches (null: file missing).
ToolDocList* toolList(std::initializer_list<SketchRecord*> docs) {
    // Header and entries share one block, so a single KernelFree releases the list. It does not
    // release the documents, which the tests keep in their own objects; that lets one document
    // appear in two lists.
    const int n = int(docs.size());
    auto* list = static_cast<ToolDocList*>(
        KernelAlloc(sizeof(ToolDocList) + size_t(n) * sizeof(ToolListEntry), 0));
    *list = {n, n, nullptr};
    int i = 0;
    for (SketchRecord* d : docs) ToolDocListEntries(list)[i++] = {d, 0, 0, 0};
    return list;
}

// File-level because captureAlert is installed as a plain function pointer and has no object to
// store into. A test must clear it before use.
std::vector<std::u16string> alertTexts;
int captureAlert(int, const char16_t* text, const char16_t*, int, int) {
    // A null text is stored as an empty string, because building a std::u16string from a null
    // pointer is undefined.
    alertTexts.push_back(text ? text : u"");
    return 1;
}

// The use count lives in the list entry: selecting a tool raises it, and switching away or
// releasing lowers it again. Entry 0 goes from 0 to 1 and back to 0 when entry 1 is tried,
// although that selection fails, so a failed choice still gives up the previous tool.
TEST_F(ToolPalette, CustomToolsHoldOneReferenceWhileCurrent) {
    shell_.record().UiErrorDialog = captureAlert;
    alertTexts.clear();
    InstallDefault();
    OneGivenToolDoc docA, docB;
    SketchRecord* a = docA.doc;
    SketchRecord* b = docB.doc;
    ToolDocList* list = toolList({a, nullptr, b});
    // Stays valid to the end of the test because this list is never moved, unlike the one in the
    // test with movingAdd.
    ToolListEntry* e = ToolDocListEntries(list);

    EXPECT_EQ(ToolSelect(list, 0), 1);
    EXPECT_EQ(ToolCurrentId, 16);
    EXPECT_EQ(ToolCustomDoc, a);
    EXPECT_EQ(KernelCursorCode, 8);
    EXPECT_EQ(e[0].useCount, 1);

    // The missing file: alert 204, no custom tool current, use count unchanged.
    ServiceLog().Clear();
    EXPECT_EQ(ToolSelect(list, 1), 0);
    EXPECT_EQ(e[0].useCount, 0);
    EXPECT_EQ(e[1].useCount, 0);
    EXPECT_EQ(ToolCustomList, nullptr);
    EXPECT_EQ(alertTexts,
              std::vector<std::u16string>{u"Ovaj alat nije dostupan (datoteka nedostaje)."});
    EXPECT_EQ(ToolSelect(list, 3), 0);  // outside the list

    EXPECT_EQ(ToolSelect(list, 2), 1);
    EXPECT_EQ(e[2].useCount, 1);
    // Holds the same document as entry 0 of the first list. Release goes by the list, not the
    // document, so asking with this list or with null returns 0 and leaves the current tool alone.
    ToolDocList* other = toolList({a});
    EXPECT_EQ(ToolReleaseIfCurrent(other), 0);
    EXPECT_EQ(ToolReleaseIfCurrent(nullptr), 0);
    EXPECT_EQ(ToolReleaseIfCurrent(list), 1);
    EXPECT_EQ(e[2].useCount, 0);
    EXPECT_EQ(ToolCustomList, nullptr);
    EXPECT_EQ(ToolReleaseIfCurrent(list), 0);
    KernelFree(other);
    // Comes after the release, since ToolCustomList pointed into this block while the tool was
    // current.
    KernelFree(list);
}

// Grows the list by one entry in a new block, as a reader appending a tool does.
int movingAdd(ToolDocList** list, SketchRecord* doc) {
    // Moves the list on every call, so any pointer to the old block or its entries is dead once
    // this returns; the caller learns the new address through list.
    ToolDocList* old = *list;
    const int n = old->count + 1;
    auto* grown = static_cast<ToolDocList*>(
        KernelAlloc(sizeof(ToolDocList) + size_t(n) * sizeof(ToolListEntry), 0));
    *grown = {n, n, old->owner};
    // Whole entries are copied, use counts included, so a tool that is in use stays counted in the
    // new block.
    for (int i = 0; i < old->count; ++i) ToolDocListEntries(grown)[i] = ToolDocListEntries(old)[i];
    ToolDocListEntries(grown)[n - 1] = {doc, 0, 0, 0};
    KernelFree(old);
    *list = grown;
    return 1;
}

// ToolCustomList must be redirected to the new block. Otherwise it would point at freed memory,
// and the release below would neither recognise the list nor bring entry 0 back to a use count of
// 0.
TEST_F(ToolPalette, TheCurrentCustomToolFollowsAListThatMoves) {
    tools_.record().ToolDocsAdd = movingAdd;
    OneGivenToolDoc doc;
    SketchRecord* d = doc.doc;
    ToolDocList* list = toolList({d});
    ASSERT_EQ(ToolSelect(list, 0), 1);
    EXPECT_EQ(ToolAcquireKeepCurrent(&list, d), 1);
    EXPECT_EQ(ToolCustomList, list);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(ToolReleaseIfCurrent(list), 1);
    EXPECT_EQ(ToolDocListEntries(list)[0].useCount, 0);
    KernelFree(list);
}

TEST_F(ToolPalette, RefreshingTheCustomToolButtonReturnsToTheDefaultTool) {
    InstallDefault();
    ToolboxRefreshCustomTool();  // the arrow: nothing
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    ToolboxSelectPosition(0, 9);
    EXPECT_EQ(ToolCurrentId, 14);
    // Taken after the install and selection, which may already have posted, so that the check
    // below measures the refresh alone.
    const size_t posts = Count("UiToolboxPostRefresh");
    ToolboxRefreshCustomTool();
    EXPECT_EQ(ToolCurrentId, 1);
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    EXPECT_EQ(Count("UiToolboxPostRefresh"), posts + 1);
}

// Installing null removes the palette and passes ownership of the old layout to the caller. The
// queries must then cope with no layout and answer 0.
TEST_F(ToolPalette, RemovingThePaletteHandsTheLayoutBack) {
    InstallDefault();
    ToolboxLayout* installed = ToolboxCurrentLayout();
    ToolboxLayout* previous = nullptr;
    EXPECT_EQ(ToolboxInstall(nullptr, &previous), 0);
    EXPECT_EQ(previous, installed);
    EXPECT_EQ(ToolboxCurrentLayout(), nullptr);
    EXPECT_EQ(ToolboxGroupSize(0), 0);
    EXPECT_EQ(ToolboxToolAt(0, 1, nullptr, nullptr, nullptr), 0);
    ToolboxLayoutWalk();  // no layout: no position, the translate arrow
    EXPECT_EQ(ToolCurrentId, 1);
    KernelFree(previous);
}

// Shift and the arrows walk the installed palette: the root holds the arrows' group, the point
// and circle tools, two groups, then text, marker, information and the custom-tool entry.
TEST_F(ToolPalette, ShiftArrowsWalkThePalette) {
    InstallDefault();
    struct Step {
        std::pair<int, int> from;
        int within, forward, result;
        std::pair<int, int> to;
    };
    // The order of the steps matters, because the member each group remembers carries over. The
    // fifth step starts at (1, 2), so the last two, arriving at the arrows' group from the root,
    // land on (1, 2) rather than (1, 1).
    const Step steps[] = {
        {{0, 2}, 0, 1, 1, {0, 3}},  // Shift+Down: the next root entry
        {{0, 2}, 1, 1, 0, {0, 2}},  // Shift+Right at the root: nothing
        {{1, 1}, 1, 1, 1, {1, 2}},  // within the arrows' group
        {{1, 1}, 1, 0, 1, {1, 3}},  // backwards wraps
        {{1, 2}, 0, 1, 1, {0, 2}},  // from a group: its own root position, then on
        {{0, 2}, 0, 0, 1, {1, 2}},  // back onto the arrows' group: the member it last had
        // The custom-tool entry with no custom tool: on past it, wrapping to the arrows.
        {{0, 8}, 0, 1, 1, {1, 2}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.from.first << "," << s.from.second << " within "
                                        << s.within << " forward " << s.forward);
        ToolboxSelectPosition(s.from.first, s.from.second);
        // Stops the test if the start was not reached, since a from that names a group's root
        // entry would resolve to one of its members and the step would begin elsewhere.
        ASSERT_EQ(Position(), s.from);
        EXPECT_EQ(KeyNavCycleTool(s.within, s.forward), s.result);
        EXPECT_EQ(Position(), s.to);
    }
}

}  // namespace
