// The tool palette model and the current tool; see toolbox.h.
#include "tools/toolbox.h"

#include <cstring>
#include <iterator>

#include "app/shellsvc.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tools/activity.h"
#include "tools/menudirty.h"
#include "tools/scriptview.h"
#include "tools/status.h"
#include "tools/toollist.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"
#include "tools/track.h"

// Holds the installed palette layout and the current tool, and keeps the two in step. Installing a
// layout validates its pre-order entries and fills in which of them are visible; after that a
// (group, index) position is turned into an entry, and the entry into a tool id. Making a position
// current activates its tool first and records the position in the header, the group and the root
// once that has succeeded. Custom tools from a tool list take a separate way in, which counts
// their use in the list and leaves the palette position as it was.
int32_t ToolCurrentId = 0;
int32_t KernelCursorCode = 0;
int32_t ToolLabelPlacementFlag = 0;
SketchRecord* ToolCustomDoc = nullptr;
ToolDocList* ToolCustomList = nullptr;
int32_t ToolCustomIndex = 0;

// Row n belongs to tool id n, so a new id needs a row here as well as a larger kToolCount; a
// missing row would be zero-filled without an error.
const ToolSelectAllRow ToolSelectAllTable[kToolCount] = {
    {1, 115},  {1, 115},  {1, 115},  {1, 115},  {4, 116},  {22, 120},
    {14, 117}, {13, 118}, {12, 119}, {15, 122}, {15, 122}, {15, 122},
    {1, 115},  {17, 121}, {1, 115},  {1, 115},  {1, 115},  {73, 123},
};

namespace {

// Borrowed, not owned: the block that was installed goes back to the caller through
// ToolboxInstall's previous argument.
ToolboxLayout* installed = nullptr;

// The default layout's entries: type and value.
constexpr uint16_t kDefaultEntries[][2] = {
    {kToolboxHeader, 3}, {kToolboxGroup, 9}, {kToolboxGroup, 3}, {kToolboxTool, 1},
    {kToolboxTool, 2},   {kToolboxTool, 3},  {kToolboxTool, 4},  {kToolboxTool, 5},
    {kToolboxGroup, 3},  {kToolboxTool, 6},  {kToolboxTool, 7},  {kToolboxTool, 8},
    {kToolboxGroup, 3},  {kToolboxTool, 11}, {kToolboxTool, 10}, {kToolboxTool, 9},
    {kToolboxTool, 13},  {kToolboxTool, 17}, {kToolboxTool, 12}, {kToolboxTool, 14},
};
// The count is one header, one root, nine root members and nine tools inside the three groups. The
// header's value 3 is an entry index and so names the first tool inside the first group; inserting
// a row ahead of it changes the default tool.
static_assert(std::size(kDefaultEntries) == 20);

// The limits apply to member entries, hidden ones included, so an accepted group may still show a
// single member or none.
constexpr int kMinMembers = 2;
constexpr int kMaxMembers = 100;

// An id refused here does not make the layout malformed; its entry is hidden. Id 16 is left out
// because ToolActivateCustom sets it for a tool document, which a plain tool entry does not carry.
bool recognised(int id) {
    return (id >= 1 && id <= 14) || id == 17;
}

// Validates the group at entry gi (level 1 the root, 2 a root member) and sets its resolved and
// current fields and those of its members. *end receives the entry after its members. 39 when it
// is malformed: too few or too many members, members past the block, a group below the second
// level (the palette has two levels), or an unknown entry type.
int validateGroup(ToolboxEntry* e, int count, int gi, int level, int* end, bool* unrecognised) {
    // gi is inside the block here: ToolboxInstall asks for at least two entries before it passes
    // 1, and the nested call passes an index already tested against count.
    ToolboxEntry& g = e[gi];
    if (g.type != kToolboxGroup || g.value < kMinMembers || g.value > kMaxMembers)
        return kToolboxMalformed;
    // resolved counts the visible members while value keeps the number of member entries, because
    // a walk must still step over the hidden ones.
    g.resolved = 0;
    g.current = 1;
    int i = gi + 1;
    for (int k = 0; k < g.value; ++k) {
        // Tested before the member is read, as value is merely what the block says of itself. With
        // count 5 and a root of nine plain tools, entries 2 to 4 are read and entry 5 is refused.
        if (i >= count) return kToolboxMalformed;
        ToolboxEntry& m = e[i];
        switch (m.type) {
            case kToolboxTool:
                if (recognised(m.value)) {
                    m.resolved = m.value;
                    ++g.resolved;
                } else {
                    m.resolved = 0;
                    *unrecognised = true;
                }
                ++i;
                break;
            case kToolboxGroup: {
                // The root is level 1 and its groups are level 2, so this also limits the
                // recursion to one nested call.
                if (level >= 2) return kToolboxMalformed;
                int next = 0;
                if (int rc = validateGroup(e, count, i, level + 1, &next, unrecognised)) return rc;
                // m is the entry the nested call has just filled in. A group whose members are all
                // hidden has resolved 0, and so is hidden and not counted itself.
                if (m.resolved) ++g.resolved;
                i = next;
                break;
            }
            case kToolboxCustom:
                m.resolved = 0;
                *unrecognised = true;
                ++i;
                break;
            default:
                return kToolboxMalformed;
        }
    }
    *end = i;
    return 0;
}

ToolboxEntry* entries() {
    return installed ? ToolboxEntries(installed) : nullptr;
}

// The entry after entry i and, for a group, its members (the installed layout is valid).
int skip(const ToolboxEntry* e, int i) {
    // A group's size in entries follows from its members, so they have to be walked. In the
    // default layout, skipping from entry 2, a group of three tools, gives 6.
    if (e[i].type != kToolboxGroup) return i + 1;
    int j = i + 1;
    for (int k = 0; k < e[i].value; ++k) j = skip(e, j);
    return j;
}

// The entry of the index-th visible member (1-based) of the group at entry gi, or -1.
int memberEntry(int gi, int index) {
    ToolboxEntry* e = entries();
    if (!e || gi < 0 || e[gi].type != kToolboxGroup || index < 1) return -1;
    int i = gi + 1;
    for (int k = 0; k < e[gi].value; ++k) {
        // index counts down on visible members alone. If the first of three members is hidden,
        // index 2 finds the third.
        if (e[i].resolved && --index == 0) return i;
        i = skip(e, i);
    }
    return -1;
}

// The entry of a palette group: the root for 0, else the g-th visible root member when it is a
// group; -1 otherwise.
int groupEntry(int group) {
    if (group == 0) return entries() ? 1 : -1;
    // In the default layout group 4 gives entry 8, while group 2 gives -1, since entry 6 there is
    // a plain tool.
    int gi = memberEntry(1, group);
    return gi >= 0 && entries()[gi].type == kToolboxGroup ? gi : -1;
}

// The tool of an entry: a group answers with its current member's tool.
int entryTool(int i) {
    ToolboxEntry* e = entries();
    if (e[i].type == kToolboxGroup) {
        // current starts at 1 on installation and later follows the member made current, so a
        // group stands for the tool last chosen from it.
        int m = memberEntry(i, e[i].current);
        return m >= 0 ? entryTool(m) : 0;
    }
    if (e[i].type == kToolboxCustom) return kToolCustomInUse;
    return e[i].resolved;
}

// Clears the header's position alone; the groups keep the members they remember.
void setPositionNone() {
    ToolboxEntry* e = entries();
    if (e) e[0].resolved = e[0].current = kToolboxNone;
}

// Ends activities and cancels a tracking callback, as making any tool current does.
void cancelTracking() {
    // Callers run this before they set the new tool's cursor code, since the 0 written below would
    // otherwise replace it.
    if (ToolTrack.state == 5 || ToolTrack.state == 6) {
        TrackCancelCallback(nullptr);
        ToolTrack.state = 0;
        KernelCursorCode = 0;
        ToolTrack.point[0] = ToolTrack.point[1] = -32767;
    }
}

// Gives back the one use ToolSelect counted. Clearing the list pointer makes a second call do
// nothing.
void releaseCustomTool() {
    if (ToolCustomList && ToolCustomIndex >= 0 && ToolCustomIndex < ToolCustomList->count)
        --ToolDocListEntries(ToolCustomList)[ToolCustomIndex].useCount;
    ToolCustomList = nullptr;
    ToolCustomIndex = 0;
}

}  // namespace

ToolboxLayout* ToolboxLayoutAlloc(int count) {
    // The count field has 16 bits, so this range is what makes the narrowing below exact.
    if (count < 0 || count > 0xFFFF) return nullptr;
    const size_t size = sizeof(ToolboxLayout) + size_t(count) * sizeof(ToolboxEntry);
    auto* layout = static_cast<ToolboxLayout*>(KernelAlloc(size, 0));
    if (!layout) return nullptr;
    std::memset(layout, 0, size);
    layout->count = uint16_t(count);
    return layout;
}

ToolboxLayout* ToolboxDefaultLayout() {
    ToolboxLayout* layout = ToolboxLayoutAlloc(int(std::size(kDefaultEntries)));
    if (!layout) return nullptr;
    ToolboxEntry* e = ToolboxEntries(layout);
    // resolved stays 0, so no entry is visible until ToolboxInstall has validated the block.
    for (size_t i = 0; i < std::size(kDefaultEntries); ++i)
        e[i] = {kDefaultEntries[i][0], kDefaultEntries[i][1], 0, 0};
    return layout;
}

ToolboxLayout* ToolboxCurrentLayout() {
    return installed;
}

int ToolboxInstall(ToolboxLayout* layout, ToolboxLayout** previous) {
    if (previous) *previous = nullptr;
    if (!layout) {
        // Removing the palette leaves the current tool active; there are just no positions left to
        // find it by.
        if (previous) *previous = installed;
        installed = nullptr;
        return 0;
    }
    ToolboxEntry* e = ToolboxEntries(layout);
    const int count = layout->count;
    if (count < 2 || e[0].type != kToolboxHeader) return kToolboxMalformed;
    bool unrecognised = false;
    int end = 0;
    if (int rc = validateGroup(e, count, 1, 1, &end, &unrecognised)) return rc;
    if (e[1].resolved == 0) return kToolboxNoTool;
    if (previous) *previous = installed;
    // The arrow ends the old tool's activities while the old layout is still in place.
    ToolActivate(kToolTranslateArrow);
    installed = layout;
    // Validation does not touch the header's position fields. They must not hold a chance match
    // for the position the walk asks for, as ToolboxSetCurrent may return early on one.
    setPositionNone();
    ToolboxLayoutWalk();
    return unrecognised ? kToolboxSomeHidden : 0;
}

int ToolboxGroupSize(int group) {
    int gi = groupEntry(group);
    return gi >= 0 ? entries()[gi].resolved : 0;
}

int ToolboxToolAt(int group, int index, int* isCurrent, int* hasSub, int* customIndex) {
    if (isCurrent) *isCurrent = 0;
    if (hasSub) *hasSub = 0;
    if (customIndex) *customIndex = 0;
    int i = memberEntry(groupEntry(group), index);
    if (i < 0) return 0;
    ToolboxEntry* e = entries();
    // A root group also counts as current when the header's position lies inside it: with the
    // header at (4, 2), both (4, 2) and (0, 4) answer 1.
    if (isCurrent)
        *isCurrent = (e[0].resolved == group && e[0].current == index) ||
                     (group == 0 && e[0].resolved == index);
    if (hasSub) *hasSub = group > 0 || (e[i].type == kToolboxGroup && e[i].resolved > 1);
    if (customIndex && e[i].type == kToolboxCustom) *customIndex = e[i].value;
    return entryTool(i);
}

bool ToolboxFindTool(int tool, int group, int* outGroup, int* outIndex) {
    const int size = ToolboxGroupSize(group);
    for (int p = 1; p <= size; ++p) {
        int sub = 0;
        const int at = ToolboxToolAt(group, p, nullptr, &sub, nullptr);
        // Inside a group sub is 1 for every member, so the test for group 0 is what stops the
        // descent. A root group with one visible member has sub 0 and is matched as a plain root
        // position. In the default layout tool 7 is found at (4, 2).
        if (group == 0 && sub) {
            if (ToolboxFindTool(tool, p, outGroup, outIndex)) return true;
        } else if (at == tool) {
            if (outGroup) *outGroup = group;
            if (outIndex) *outIndex = p;
            return true;
        }
    }
    return false;
}

void ToolboxPosition(int* group, int* index) {
    ToolboxEntry* e = entries();
    *group = e ? e[0].resolved : kToolboxNone;
    *index = e ? e[0].current : kToolboxNone;
}

// 1. The current position again: nothing when its tool is current. 2. Index 0xFFFF: no position,
// tool 1. 3. A root member group: its remembered member. 4. A tool: activated; on failure no
// position (fallBack) or the default tool. 5. Success: the position is recorded in the header,
// the group and the root, and the palette refreshed.
void ToolboxSetCurrent(int group, int index, int fallBack) {
    ToolboxEntry* e = entries();
    if (!e) return;
    // The same position need not mean the same tool: ToolSelect changes ToolCurrentId to 16
    // without moving the position, and asking for the old position must then activate its tool
    // again.
    if (group == e[0].resolved && index == e[0].current) {
        int tool = kToolTranslateArrow;
        if (index != kToolboxNone) {
            int i = memberEntry(groupEntry(group), index);
            tool = i >= 0 ? entryTool(i) : 0;
        }
        if (tool == ToolCurrentId) return;
    }
    if (index == kToolboxNone) {
        setPositionNone();
        ToolActivate(kToolTranslateArrow);
        UiToolboxPostRefresh();
        return;
    }
    const int gi = groupEntry(group);
    const int i = memberEntry(gi, index);
    if (i < 0) return;
    // Reached for root positions alone, as groups hold no groups. Position (0, 4) with the group's
    // current at 2 becomes (4, 2).
    if (e[i].type == kToolboxGroup) {
        ToolboxSelectPosition(index, e[i].current);
        return;
    }
    // A failure cannot loop: without fallBack the walk tries again with fallBack 1, and a second
    // failure ends at no position with the arrow.
    if (e[i].type == kToolboxTool && !ToolActivate(e[i].resolved)) {
        if (fallBack)
            ToolboxSelectPosition(kToolboxNone, kToolboxNone);
        else
            ToolboxLayoutWalk();
        return;
    }
    // The activation may have walked the palette; the entries are still the same block.
    e[0].resolved = uint16_t(group);
    e[0].current = uint16_t(index);
    // For group 0, gi is 1 and this writes the root's own field. For a sub-palette it stores the
    // remembered member, and the next line makes the root remember the group.
    e[gi].current = uint16_t(index);
    if (group > 0) e[1].current = uint16_t(group);
    UiToolboxPostRefresh();
}

void ToolboxSelectPosition(int group, int index) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ToolboxSetCurrent(group, index, 0);
    SketchSetCurrent(previous, nullptr);
}

void ToolboxLayoutWalk() {
    ToolboxEntry* e = entries();
    int firstGroup = -1, firstIndex = -1;
    if (e) {
        // The target is an entry index but ToolboxSetCurrent takes visible positions, so the loops
        // count both. In the default layout target 3 comes out as position (1, 1).
        const int target = e[0].value;
        int i = 2;
        int position = 0;
        for (int k = 0; k < e[1].value; ++k, i = skip(e, i)) {
            if (!e[i].resolved) continue;
            ++position;
            if (e[i].type == kToolboxTool) {
                if (i == target) return ToolboxSetCurrent(0, position, 1);
                // Remembered and not used yet, since the default entry may come later. It is used
                // when the default is hidden or is not a tool entry.
                if (firstGroup < 0) firstGroup = 0, firstIndex = position;
                continue;
            }
            int j = i + 1;
            int member = 0;
            for (int m = 0; m < e[i].value; ++m, j = skip(e, j)) {
                if (!e[j].resolved) continue;
                ++member;
                if (j == target && e[j].type == kToolboxTool)
                    return ToolboxSetCurrent(position, member, 1);
                if (firstGroup < 0 && e[j].type == kToolboxTool)
                    firstGroup = position, firstIndex = member;
            }
        }
    }
    if (firstGroup >= 0) return ToolboxSetCurrent(firstGroup, firstIndex, 1);
    setPositionNone();
    ToolActivate(kToolTranslateArrow);
    UiToolboxPostRefresh();
}

void ToolboxRefreshCustomToolBody() {
    int group = 0, index = 0;
    ToolboxPosition(&group, &index);
    if (index == kToolboxNone) return;
    // Decided by the tool at the palette position and not by ToolCurrentId, so a custom tool in
    // use does not affect the test.
    if (ToolboxToolAt(group, index, nullptr, nullptr, nullptr) == kToolCustomButton)
        ToolboxLayoutWalk();
}

int ToolActivate(int tool) {
    // Balloons first, then the gesture (cancelled), text editing and an ink stroke.
    for (uint32_t bit :
         {kActivityBalloons, kActivityToolGesture, kActivityTextEdit, kActivityInkStroke})
        if (ActivityWord & bit) ActivityEnd(bit);
    cancelTracking();
    // The list entry's use count is left alone here; the next ToolSelect or
    // ToolReleaseIfCurrentBody gives it back.
    ToolCustomDoc = nullptr;
    ToolCurrentId = tool;
    MenuMarkGroupDirty(kMenuGroupTool);
    if (tool >= kToolTranslateArrow && tool <= kToolDilateArrow) {
        StatusSelectionSet();
        KernelCursorCode = 0;
    } else if (tool >= kToolPoint && tool <= kToolCustomButton) {
        KernelCursorCode = tool == kToolInformation ? 17 : tool == kToolText ? 9 : 8;
    } else if (tool == kToolMarker) {
        ToolLabelPlacementFlag = 1;
        KernelCursorCode = 0;
    }
    if ((tool >= kToolPoint && tool <= kToolCustomButton) || tool == kToolMarker) StatusTextClear();
    // When the gesture does not begin, the new id stays current; it is the caller, such as
    // ToolboxSetCurrent, that moves on to another tool.
    if (tool >= kToolPoint && tool <= kToolPolygonInterior) return ToolUseBegin();
    return 1;
}

int ToolActivateCustom(SketchRecord* toolDoc) {
    UiStatusTextSchedule(0);
    MenuMarkGroupDirty(kMenuGroupTool);
    for (uint32_t bit : {kActivityTextEdit, kActivityBalloons, kActivityInkStroke})
        if (ActivityWord & bit) ActivityEnd(bit);
    cancelTracking();
    ToolCurrentId = kToolCustomInUse;
    ToolCustomDoc = toolDoc;
    KernelCursorCode = 8;
    return ToolUseBegin();
}

int ToolSelect(ToolDocList* list, int index) {
    // The old use is given back even when the request is then refused, so a null list serves as a
    // plain release.
    releaseCustomTool();
    if (!list || index < 0 || index >= list->count) return 0;
    ToolListEntry& entry = ToolDocListEntries(list)[index];
    if (!entry.toolDoc) {
        AlertShowError(kAlertToolUnavailable, 0);
        return 0;
    }
    // Counted before activation, so the document is already in use while its gesture begins, and
    // taken back if that fails.
    ++entry.useCount;
    if (!ToolActivateCustom(entry.toolDoc)) {
        --entry.useCount;
        return 0;
    }
    // Recorded after success alone, so a later release matches exactly one counted use.
    ToolCustomList = list;
    ToolCustomIndex = index;
    ScriptViewShowTool(ToolListOwner(list), entry.toolDoc);
    return 1;
}

int ToolReleaseIfCurrentBody(ToolDocList* list) {
    if (!list || list != ToolCustomList) return 0;
    releaseCustomTool();
    return 1;
}

int ToolAcquireKeepCurrent(ToolDocList** list, SketchRecord* toolDoc) {
    ToolDocList* before = *list;
    const int rc = ToolDocsAdd(list, toolDoc);
    // Adding may move the list to another block. The old pointer is compared but not followed, and
    // the index still fits because the new entry is appended.
    if (rc && before && before == ToolCustomList) ToolCustomList = *list;
    return rc;
}

int ToolUseArrowMode() {
    if (ToolCurrentId == kToolRotateArrow) return 1;
    if (ToolCurrentId == kToolDilateArrow) return 2;
    return 0;
}

void ToolUseSelectAllState(ToolSelectAllState* state) {
    // An id outside the table reads row 0.
    const int tool = ToolCurrentId >= 0 && ToolCurrentId < kToolCount ? ToolCurrentId : 0;
    state->text = ToolSelectAllTable[tool].text;
    state->genus = ToolSelectAllTable[tool].genus;
    state->exec = 23;
    state->second = 0;
    state->enabled = FrontSketch != nullptr;
}
