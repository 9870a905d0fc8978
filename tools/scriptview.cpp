// The script view model; see scriptview.h.
#include "tools/scriptview.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/shellsvc.h"
#include "calc/derive.h"
#include "dialogs/propmodel.h"
#include "docfile/sketchread.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/mark.h"
#include "kernel/notify.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "kernel/wstr.h"
#include "text/descr.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/toolcopy.h"
#include "tools/toolmatch.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace {

// Size in char16_t units of every text buffer here. ScriptViewComposeTitle and
// ScriptViewDefaultComment write up to this much without asking for the caller's room, so their
// out must be at least this large.
constexpr int kTextRoom = 256;

// The one view's whole state. In kScriptGivens the front sketch's selection is matched against the
// givens, in kScriptToolInUse a running tool reports the given it waits for, and in
// kScriptPlayback steps are copied one by one. The map, sketch and listener are filled by
// startPlayback and emptied together by freeMap.
struct ScriptViewRecord {
    SketchRecord* tool;  // shown tool document, or null
    DocRecord* owner;    // its owner; null for a tools-folder tool
    int folderWarned;    // the tools-folder edit warning was shown for this tool
    // Both row counts are derived by computeRows and go stale as soon as a given or its assumed
    // flag changes.
    int rows;
    int headerRows;
    int state;
    // A position in the givens list, -1 for no match, or givenCount() when the selection satisfies
    // all givens and playback can start.
    int currentGiven;
    int clickable;
    int widest;  // widest row cache; 0 to be measured
    // Playback: the copy map over the tool (slots hold handles), the next slot to copy, the
    // sketch played in (watched: its destruction ends playback) and the undefined-step warning.
    ToolCopyMap map;
    // A slot index with the givens counted in, so playback starts at givenCount() and is over when
    // it reaches the map's slotCount.
    int position;
    SketchRecord* sketch;
    ListenerNode* listener;
    int warned;
    // A handle and not a pointer, because the object can be deleted while it is lit.
    ObjRef highlighted;
};

// The values are positional: a field added or moved in the record has to be added or moved here
// too, or -1 lands in the wrong member.
ScriptViewRecord V = {nullptr, nullptr, 0,       0, 0, kScriptGivens, -1, 0, 0, {},
                      0,       nullptr, nullptr, 0, 0};

int givenCount() {
    return V.tool && V.tool->toolEntries ? V.tool->toolEntryCount : 0;
}
// The tool's object array holds the givens first and the created steps after them; this counts
// both.
int objectCount() {
    auto* steps = V.tool ? static_cast<SketchToolSteps*>(V.tool->toolData) : nullptr;
    return steps ? steps->count : 0;
}
// The clamp covers a tool without step data, where the difference can be negative.
int stepCount() {
    const int n = objectCount() - givenCount();
    return n > 0 ? n : 0;
}
// No checks: a tool must be shown and the position must lie in 0 to givenCount() - 1. The result
// can be null.
GObj* givenObject(int position) {
    return V.tool->toolEntries[position].obj;
}
bool givenAssumed(int position) {
    GObj* g = givenObject(position);
    return g && ToolGivenIsAssumed(g);
}
// The first and the last given differ in their assumed flag.
bool mixed() {
    const int g = givenCount();
    return g > 1 && givenAssumed(0) != givenAssumed(g - 1);
}
// Rows count from 1. Two givens of one kind and three steps give heading 1, givens 2 and 3, gap 4,
// steps heading 5 and steps 6 to 8. A mixed list needs two rows more, a second gap and a second
// heading.
void computeRows() {
    if (!V.tool) {
        V.headerRows = V.rows = 0;
        return;
    }
    V.headerRows = givenCount() + (mixed() ? 5 : 3);
    V.rows = V.headerRows + stepCount();
}
// The number of assumed givens (they come first).
int assumedCount() {
    // Stops at the first given that is not assumed, so the result is right only while the entries
    // are sorted.
    int n = 0;
    while (n < givenCount() && givenAssumed(n)) ++n;
    return n;
}
// One assumed given and one other: position 0 is on row 2, the group gap and second heading take
// rows 3 and 4, and position 1 lands on 1 + 2 + 2 = 5.
int givenRow(int position) {
    return position + 2 + (mixed() && !givenAssumed(position) ? 2 : 0);
}
// The given's position in the givens list from its slot; -1 none.
int positionOfSlot(int slot) {
    // A slot is the object's index in the tool, which need not equal its list position once givens
    // have been reordered.
    for (int e = 0; e < givenCount(); ++e)
        if (givenObject(e) && givenObject(e)->toolIndex == slot) return e;
    return -1;
}

// Runs body with the shown tool document current.
template <typename F>
auto withToolCurrent(F body) {
    // The previous sketch is put back before the result is returned. The body has to return a
    // value, since it is held in a variable meanwhile.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(V.tool, &previous);
    auto result = body();
    SketchSetCurrent(previous, nullptr);
    return result;
}

void refreshList() {
    // Zero forces a new measurement, as the rows' texts may have changed width.
    V.widest = 0;
    ScriptStepListFill(V.rows);
}

}  // namespace

SketchRecord* ScriptViewShownTool() {
    return V.tool;
}
DocRecord* ScriptViewShownOwner() {
    return V.owner;
}
int ScriptViewRowCount() {
    return V.rows;
}
int ScriptViewHeaderRows() {
    return V.headerRows;
}
int ScriptViewState() {
    return V.state;
}
int ScriptViewCurrentGiven() {
    return V.currentGiven;
}

void ScriptViewComposeTitle(SketchRecord* toolDoc, const char16_t* name, char16_t* out) {
    // The given name wins, then the tool document's own title; with neither, text 162 is used
    // whole.
    if ((!name || !*name) && toolDoc) name = toolDoc->title;
    if (!name || !*name) {
        StrGroupLoadW(kStrGroupScriptTexts, 162, out, kTextRoom);
        return;
    }
    char16_t templ[kTextRoom] = {};
    StrGroupLoadW(kStrGroupScriptTexts, 163, templ, kTextRoom);
    // "^A" stands for the name as it is, whatever case the sentence would give it.
    std::u16string title = templ;
    const size_t at = title.find(u"^A");
    // Only the first "^A" is replaced; a template without one becomes the title unchanged.
    if (at != std::u16string::npos) title.replace(at, 2, name);
    WStrCopyNTerminated(kTextRoom, out, title.c_str());
    ToolCutText(out, kTextRoom - 1);
}

void ScriptViewDefaultComment(DocRecord* owner, char16_t* out) {
    StrGroupLoadW(kStrGroupScriptTexts, owner ? 160 : 161, out, kTextRoom);
}

// Has to run while V.tool and V.owner still describe the tool whose comment is in the window,
// because the standard text compared against depends on the owner.
void ScriptViewStoreComment() {
    if (!V.tool) return;
    // The window's copy is a kernel block: kept as the comment, or freed.
    char16_t* typed = ScriptViewGetText();
    if (!typed) return;
    char16_t standard[kTextRoom] = {};
    ScriptViewDefaultComment(V.owner, standard);
    // A blank or untouched standard text is stored as null, so the next showing picks the standard
    // text afresh for the owner of that moment.
    if (!*typed || std::u16string_view(typed) == std::u16string_view(standard)) {
        KernelFree(typed);
        typed = nullptr;
    }
    KernelFree(V.tool->scriptComment);
    // The tool document takes over the block from the window here, so it must not be freed
    // afterwards.
    V.tool->scriptComment = typed;
}

void ScriptViewSetCommentBody(const char16_t* name, SketchRecord* toolDoc) {
    if (!toolDoc || toolDoc != V.tool) return;
    char16_t title[kTextRoom] = {};
    ScriptViewComposeTitle(toolDoc, name, title);
    ScriptViewSetTitle(title);
}

// Showing the tool already shown keeps the list and the typed comment and only takes over the
// owner; playback ends then if its sketch is no longer in front.
void ScriptViewShowTool(DocRecord* owner, SketchRecord* toolDoc) {
    if (toolDoc && toolDoc == V.tool) {
        V.owner = owner;
        if (V.state == kScriptPlayback && FrontSketch != V.sketch) ScriptViewEndStepping(0, 0, 0);
        return;
    }
    // Both calls work on the old tool through V.tool, so they come before it is replaced.
    ScriptViewStoreComment();
    ScriptViewEndStepping(0, 0, 0);
    // The read-only warning may appear once more for the newly shown tool.
    V.folderWarned = 0;
    V.owner = toolDoc ? owner : nullptr;
    V.tool = toolDoc;
    V.state = kScriptGivens;
    V.currentGiven = -1;
    V.clickable = 0;
    V.widest = 0;
    // The row count has to be current before ScriptViewUpdate receives it below.
    computeRows();
    char16_t title[kTextRoom] = {};
    ScriptViewComposeTitle(toolDoc, nullptr, title);
    ScriptViewSetTitle(title);
    if (!toolDoc) {
        ScriptViewUpdate(0, nullptr);
    } else {
        char16_t standard[kTextRoom] = {};
        ScriptViewDefaultComment(V.owner, standard);
        const char16_t* comment = toolDoc->scriptComment ? toolDoc->scriptComment : standard;
        ScriptViewUpdate(V.rows, comment);
    }
    ScriptViewMatchSelection();
    ScriptViewUpdateToolbar();
}

// Pairs the selected objects, oldest first, with the givens in list order. With three givens and
// two fitting objects the result is 2, the given to select next; with three fitting objects it is
// 3, ready to play. An object that does not fit, or one too many, gives -1.
void ScriptViewMatchSelection() {
    if (!V.tool || V.state != kScriptGivens || !FrontSketch) return;
    // The selection chain is newest first: walk it from its end.
    std::vector<GObj*> selected;
    for (GObj* o = FrontSketch->selection; o && o != kNoLink; o = o->selNext) selected.push_back(o);
    size_t next = selected.size();
    const int g = givenCount();
    int e = 0;
    for (; e < g; ++e) {
        const int genus = V.tool->toolEntries[e].genus;
        // An assumed coordinate system needs no selected object; startPlayback supplies it.
        if (genus == kScriptCoordGenus && givenAssumed(e)) continue;
        if (next == 0 || !ToolGenusIsA(selected[next - 1]->genus, genus)) break;
        --next;
    }
    // Selected objects left over mean the selection does not fit, however many givens matched
    // before.
    const int current = next > 0 ? -1 : e;
    // Spares the list and toolbar a refresh on each selection change that alters nothing.
    if (current == V.currentGiven) return;
    V.currentGiven = current;
    ScriptViewUpdateToolbar();
    refreshList();
}

// A slot of 0 or more marks the given a running tool waits for; a negative slot says that use is
// over and returns to matching the selection.
void ScriptViewSetCurrentGiven(int slot, int clickable) {
    if (!V.tool) return;
    ScriptViewEndStepping(0, 0, 0);
    if (slot < 0) {
        V.state = kScriptGivens;
        V.currentGiven = -1;
        // This may find -1 again and return early, so the refresh at the end is needed in this
        // branch as well.
        ScriptViewMatchSelection();
    } else {
        V.state = kScriptToolInUse;
        V.clickable = clickable ? 1 : 0;
        V.currentGiven = positionOfSlot(slot);
        if (V.currentGiven >= 0) ScriptStepListScrollTo(givenRow(V.currentGiven));
    }
    ScriptViewUpdateToolbar();
    refreshList();
}

// Returns 0 and leaves out untouched for a row outside 1 to V.rows. A heading is a text row with
// no object and given -1.
int ScriptViewRowInfo(int row, ScriptRow* out) {
    if (!V.tool || row < 1 || row > V.rows) return 0;
    *out = {nullptr, -1, kScriptRowPlain, kScriptRowText};
    const int h = V.headerRows;
    // The gap sits just above the steps heading, which is the last header row.
    if (row == h - 1) {
        out->kind = kScriptRowStepsGap;
        return 1;
    }
    if (row > h) {
        const int k = row - h - 1;  // step index
        auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
        // Step rows start after the header, and the step objects start after the givens in the
        // tool's array.
        out->object = steps->objects[givenCount() + k];
        // With all givens matched, the first step is marked as the one playback would make next.
        if (V.state == kScriptGivens && V.currentGiven == givenCount() && k == 0)
            out->state = kScriptRowCurrent;
        if (V.state == kScriptPlayback) {
            const int slot = givenCount() + k;
            out->state = slot < V.position    ? kScriptRowDone
                         : slot == V.position ? kScriptRowCurrent
                                              : kScriptRowPlain;
        }
        return 1;
    }
    // With two assumed givens on rows 2 and 3 the gap is row 4, the second heading row 5 and the
    // next given row 6.
    if (mixed() && row == assumedCount() + 2) {
        out->kind = kScriptRowGroupGap;
        return 1;
    }
    for (int e = 0; e < givenCount(); ++e) {
        if (givenRow(e) != row) continue;
        out->object = givenObject(e);
        out->given = e;
        if (V.state == kScriptGivens) {
            // When currentGiven equals givenCount() this marks all givens as done, since no given
            // has that position.
            if (V.currentGiven >= 0 && e < V.currentGiven) out->state = kScriptRowDone;
            if (e == V.currentGiven) out->state = kScriptRowCurrent;
        } else if (V.state == kScriptToolInUse) {
            GObj* g = givenObject(e);
            if (e == V.currentGiven)
                out->state = kScriptRowCurrent;
            else if (g && ToolUseSlotObject(g->toolIndex))
                out->state = kScriptRowDone;
        } else {
            // Playback begins only once all givens have objects, so they are all done.
            out->state = kScriptRowDone;
        }
        return 1;
    }
    return 1;  // a heading
}

// Returns null for gaps and rows out of range. In a list of one assumed and one other given,
// heading rows 1, 4 and 7 take texts 152, 153 and 154.
MfsNode* ScriptViewRowMarkup(int row) {
    ScriptRow info;
    if (!ScriptViewRowInfo(row, &info) || info.kind != kScriptRowText) return nullptr;
    if (!info.object) {
        int item = 154;
        if (row == 1)
            item = givenCount() > 0 && givenAssumed(0) ? 152 : 153;
        else if (row < V.headerRows)
            item = 153;  // the heading of the other givens of a mixed tool
        return DescrStyledText(item, kStrGroupScriptTexts);
    }
    // Descriptions are built with the tool document current, as the objects belong to it and not
    // to the front sketch.
    return withToolCurrent([&]() -> MfsNode* {
        if (info.given < 0) return DescrKindNode(info.object, nullptr);
        const bool coord =
            V.tool->toolEntries[info.given].genus == kScriptCoordGenus && givenAssumed(info.given);
        char16_t templ[kTextRoom] = {};
        StrGroupLoadW(kStrGroupScriptTexts, coord ? 156 : 155, templ, kTextRoom);
        // Givens are numbered from 1 in the text, so position 0 is shown as 1.
        return DescrParseForObject(info.object, templ, info.given + 1, nullptr);
    });
}

// The reverse of ScriptViewRowInfo. Rows start at 1, which leaves 0 free to mean not found.
int ScriptViewRowOfObject(GObj* obj) {
    if (!V.tool || !obj) return 0;
    for (int e = 0; e < givenCount(); ++e)
        if (givenObject(e) == obj) return givenRow(e);
    auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
    // stepCount() is 0 when there is no step data, so a null steps is not read here.
    for (int k = 0; k < stepCount(); ++k)
        if (steps->objects[givenCount() + k] == obj) return V.headerRows + k + 1;
    return 0;
}

int ScriptViewGivenAtRow(int row, int* canReorder) {
    ScriptRow info;
    const int given = ScriptViewRowInfo(row, &info) ? info.given : -1;
    if (canReorder) *canReorder = given >= 0 && givenCount() >= 2 && V.state != kScriptToolInUse;
    return given;
}

// Moves the given one place toward the target, not all the way, and returns 1 if something
// changed. A caller dragging over several rows calls it repeatedly and takes the new row count
// from rows.
int ScriptViewMoveGiven(int given, int toward, int* rows) {
    const int g = givenCount();
    if (!V.tool || g < 2 || V.state == kScriptToolInUse || given < 0 || given >= g || toward < 0 ||
        toward >= g || given == toward)
        return 0;
    // A running tool use and playback end first, so that neither goes on over givens that have
    // changed under it.
    ToolUseEnd(1, 1, 0);
    ScriptViewEndStepping(1, 0, 1);
    const int neighbour = toward > given ? given + 1 : given - 1;
    if (givenAssumed(neighbour) == givenAssumed(given)) {
        SketchToolEntry t = V.tool->toolEntries[given];
        V.tool->toolEntries[given] = V.tool->toolEntries[neighbour];
        V.tool->toolEntries[neighbour] = t;
    } else {
        // At the border between the groups the given changes group instead of place. In assumed,
        // assumed, other, moving position 2 up makes it assumed: its index stays 2, but its row
        // goes from 6 to 4. Swapping would break the assumed-first order.
        ToolGivenSetAssumed(givenObject(given), givenAssumed(neighbour));
    }
    computeRows();
    ScriptViewMarkToolEdited();
    refreshList();
    if (V.state == kScriptGivens) {
        V.currentGiven = -2;  // match again even when the result is the same
        ScriptViewMatchSelection();
    }
    if (rows) *rows = V.rows;
    return 1;
}

// Acts only when the shown tool's own document is current and the object is really one of its
// objects, not merely one with an index in range.
void ScriptViewOnObjectChanged(GObj* obj, int changed) {
    if (!V.tool || V.tool != CurrentSketch || !obj) return;
    auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
    if (!steps || obj->toolIndex < 0 || obj->toolIndex >= steps->count ||
        steps->objects[obj->toolIndex] != obj)
        return;
    if (changed) ScriptViewMarkToolEdited();
    // Sorting comes before computeRows, because mixed() compares just the first and last given.
    ToolGivensSort(V.tool->toolEntries, V.tool->toolEntryCount);
    computeRows();
    refreshList();
}

// For a tool with an owner the edit marks that document modified. A tools-folder tool has none, so
// the user is warned, once per showing.
void ScriptViewMarkToolEdited() {
    if (!V.tool) return;
    if (V.owner) {
        V.owner->modified = 1;
        if (V.owner == FrontDoc) {
            MenuMarkGroupsDirty(0x10);
            ScheduleCommandUpdate(20);
        }
    } else if (!V.folderWarned) {
        V.folderWarned = 1;
        AlertShowError(kAlertToolFolderReadOnly, 0);
    }
}

// Returns 1 when there is a text. With 0 the flag may still be set: playback is running, or all
// givens are matched and there are steps to play. text needs room for kScriptStatusMax + 1 units.
int ScriptViewStatusText(char16_t* text, int* flag) {
    text[0] = 0;
    *flag = 0;
    if (!V.tool || !FrontSketch) return 0;
    if (V.state == kScriptPlayback) {
        *flag = 1;
        return 0;
    }
    const int g = givenCount();
    if (V.state == kScriptGivens && V.currentGiven == g) {
        *flag = stepCount() > 0;
        return 0;
    }
    int item;
    int position = V.currentGiven;
    if (V.state == kScriptToolInUse) {
        item = V.clickable ? 165 : 164;
    } else if (position < 0) {
        item = 167;
        // With no match the text describes the first given.
        position = 0;
    } else {
        item = position == 0 ? 166 : 168;
    }
    // Covers a tool without givens, and a tool in use whose slot was not found among them.
    if (position < 0 || position >= g) return 0;
    char16_t templ[kTextRoom] = {};
    char16_t role[kTextRoom] = {};
    StrGroupLoadW(kStrGroupScriptTexts, item, templ, kTextRoom);
    StrGroupLoadW(kStrGroupScriptTexts, givenAssumed(position) ? 170 : 169, role, kTextRoom);
    GObj* given = givenObject(position);
    const PlaceholderArg args[3] = {
        PlaceholderArg::GenusName(V.tool->toolEntries[position].genus, 0),
        PlaceholderArg::Wide(role),
        PlaceholderArg::ObjectLabel(given ? given->ref : ObjRef{}, 1),
    };
    withToolCurrent([&]() {
        TextExpandPlaceholders(text, args, templ, 3, kScriptStatusMax + 1);
        // The value is there only because withToolCurrent needs one.
        return 0;
    });
    ToolCutText(text, kScriptStatusMax);
    return text[0] != 0;
}

// Returns 1 when the deletion may go ahead. Outside playback nothing is asked; during it, agreeing
// ends playback before objects it refers to disappear.
int ScriptViewConfirmDelete() {
    if (V.state != kScriptPlayback) return 1;
    char16_t caption[kTextRoom] = {};
    char16_t text[kTextRoom] = {};
    StrGroupLoadW(kStrGroupAlertTexts, 144, caption, kTextRoom);
    StrGroupLoadW(kStrGroupAlertTexts, 145, text, kTextRoom);
    if (!UiMessageBox(kMsgBoxYes | kMsgBoxNo, text, nullptr, 0, caption)) return 0;
    ScriptViewEndStepping(1, 0, 1);
    return 1;
}

namespace {

constexpr int kScriptMark = 30;  // the object mark of objects taking part in playback
constexpr uint32_t kScriptMarkBit = 1u << (kScriptMark - kMarkFlagFirst);
constexpr uint8_t kGhostFlag = 0x04;  // a created step that stays hidden when playback ends
// From this many slots on, a continuous run stops selecting what it makes, and after this many
// steps the list is refreshed less often.
constexpr int kManySteps = 100;

// A slot whose step was undone keeps its object's handle under this flag, so that a redo of the
// step finds its place; the object counts as not made until then.
constexpr uint16_t kSlotUndone = 0x80;

// Null for an index out of range, an empty or undone slot and a handle whose object is gone, so
// callers need a single test.
GObj* slotObject(int i) {
    if (!V.map.slots || i < 0 || i >= V.map.slotCount) return nullptr;
    if (V.map.slots[i].flags & kSlotUndone) return nullptr;
    const ObjRef r = V.map.slots[i].object;
    return r && ObjRefIsLive(r) ? ObjRefDeref(r) : nullptr;
}
void setScriptMark(GObj* obj, bool on) {
    if (!obj || !CurrentSketch) return;
    int& count = CurrentSketch->markCounts[kScriptMark - kMarkFlagFirst];
    // The count moves only when the bit really changes, so marking an object twice, as with one
    // reused by several steps, counts it once.
    if (on && !(obj->markBits & kScriptMarkBit)) {
        obj->markBits |= kScriptMarkBit;
        ++count;
    } else if (!on && (obj->markBits & kScriptMarkBit)) {
        obj->markBits &= ~kScriptMarkBit;
        if (count > 0) --count;
    }
}
// Frees the map; the derivative list lives in the playback sketch's arena.
void freeMap(bool sketchAlive) {
    if (sketchAlive && V.map.derivatives) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(V.sketch, &previous);
        ArenaFree(&V.map.derivatives);
        SketchSetCurrent(previous, nullptr);
    }
    KernelFree(V.map.slots);
    V.map = {};
    // The listener is null here when the sketch is being torn down, which skips the removal.
    if (V.listener) NotifyRemove(V.listener);
    V.listener = nullptr;
    V.sketch = nullptr;
    V.highlighted = 0;
}
// The playback sketch is being destroyed: nothing of it is touched any more.
void playbackSketchGone(void* subject, void*, int event) {
    if (!subject) return;
    if (event != 1 || subject != V.sketch || V.state != kScriptPlayback) return;
    V.listener = nullptr;  // retired by the sketch's own teardown
    // ScriptViewEndStepping is not used, since it would work on objects of the dying sketch.
    freeMap(false);
    V.state = kScriptGivens;
}

// Starts playback on the front sketch's selection; false when it cannot start.
bool startPlayback() {
    // The selection is matched anew, so the check below rests on its present state.
    ScriptViewMatchSelection();
    auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
    const int g = givenCount();
    if (!FrontSketch || !steps || V.currentGiven != g || EngineReserveRestore()) return false;
    V.map = {V.tool, g, steps->count, steps->count, nullptr, 0};
    // At least one slot is requested so that null means failure even for an empty tool; zeroed
    // slots count as empty.
    V.map.slots = static_cast<ToolGestureSlot*>(KernelAlloc(
        size_t(steps->count > 0 ? steps->count : 1) * sizeof(ToolGestureSlot), kAllocZero));
    V.sketch = FrontSketch;
    V.listener =
        V.map.slots ? NotifyAdd(&V.sketch->listeners, nullptr, playbackSketchGone) : nullptr;
    if (!V.map.slots || !V.listener) {
        freeMap(true);
        AlertShowError(kResultNoMemory, 0);
        return false;
    }
    // The givens from the last back, the most recently selected object first.
    GObj* next = FrontSketch->selection;
    bool ok = true;
    // This gives the same pairing as ScriptViewMatchSelection from the other end. For A, B, C
    // selected in that order the chain runs C, B, A, so given 2 gets C and given 0 gets A.
    for (int e = g - 1; e >= 0 && ok; --e) {
        GObj* given = givenObject(e);
        GObj* obj = nullptr;
        if (V.tool->toolEntries[e].genus == kScriptCoordGenus && givenAssumed(e)) {
            obj = MarkCoordSystemOrDefault(0, 0, 0, 0, nullptr, 0, 0, 0);
            ok = obj != nullptr;
        } else {
            obj = next && next != kNoLink ? next : nullptr;
            if (obj) next = obj->selNext;
            ok = obj != nullptr;
        }
        if (ok && given && given->toolIndex >= 0 && given->toolIndex < V.map.slotCount) {
            // Stored under the tool object's index, not the list position, because the step copy
            // looks objects up by that index. A nonzero flag also keeps the given out of the
            // hiding of ghosts.
            V.map.slots[given->toolIndex] = ToolGestureSlot{obj->ref, kToolSlotExisting, 0};
            setScriptMark(obj, true);
        }
    }
    if (!ok) {
        for (int i = 0; i < g; ++i) setScriptMark(slotObject(i), false);
        freeMap(true);
        SelClearSelection();
        return false;
    }
    V.position = g;
    // Set last: until now the state is not playback, so ScriptViewEndStepping would do nothing and
    // a failed start has to free the map itself.
    V.state = kScriptPlayback;
    V.warned = 0;
    return true;
}

void showUndefinedOnce() {
    if (V.warned) return;
    V.warned = 1;
    char16_t caption[kTextRoom] = {};
    char16_t text[kTextRoom] = {};
    StrGroupLoadW(kStrGroupAlertTexts, 148, caption, kTextRoom);
    StrGroupLoadW(kStrGroupAlertTexts, 146, text, kTextRoom);
    UiErrorDialog(1, text, caption, 0, 0);
}

// Copies the tool's object at the position into the playback sketch: 0 or the copy's code.
int playStep(bool all) {
    auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
    SelClearSelection();
    // The step before, when it was created and is hidden in the tool, is a ghost until the end.
    if (V.position > V.map.givenCount) {
        const int before = V.position - 1;
        GObj* made = slotObject(before);
        if (made && V.map.slots[before].flags == 0 && steps->objects[before]->hidden) {
            made->flags |= kGhostFlag;
            SketchInvalidateObject(made);
        }
    }
    // A step undone before is made anew: its old object is no longer the step's.
    if (V.map.slots[V.position].flags & kSlotUndone) V.map.slots[V.position] = {};
    GObj* source = steps->objects[V.position];
    const int hidden = source->hidden;
    const int mode = CurrentSketch->loadMode;
    CurrentSketch->loadMode = kLoadToolApply;
    // The source is shown and the load mode switched just for the copy. Both are restored before
    // the result is tested, so a failure leaves the tool unchanged.
    source->hidden = 0;
    GObj* out = nullptr;
    int rc = ToolCopyObject(&V.map, source, 1, &out);
    source->hidden = hidden;
    CurrentSketch->loadMode = mode;
    if (rc) return rc;
    // The copy may have reused an existing object and flagged the slot; that decides the undo
    // status and whether relations and values are worked out below.
    const uint16_t flags = V.map.slots[V.position].flags;
    const uint16_t status =
        flags & kToolSlotExisting
            ? uint16_t(kStatusReused | (flags & kToolSlotShown ? kStatusShownAgain : 0))
            : 0;
    if (!GObjRecordCreateUndo(status, out, 1)) return kToolNoMemory;
    if (!(flags & kToolSlotExisting)) {
        out->chainNext = nullptr;
        ObjFindRelated(out);
    }
    if (!(flags & kToolSlotExisting) && out->objClass != kClassIterRule) {
        Rect16 bounds;
        Rect16SetEmpty(&bounds);
        GObjRecompute(out, &bounds, 1);
        // Adds the new object's area to what refreshViews later finds waiting to be drawn.
        SketchUnionUpdateRect(&bounds);
    }
    // An undefined object is never selected. In a continuous run over 100 slots or more, selecting
    // is skipped for defined ones too, while a single step still selects.
    if (!out->defined) {
        if (!all && out->objClass != kClassIterRule) showUndefinedOnce();
    } else if (!(all && V.map.slotCount > kManySteps - 1) && GObjIsShownAndDefined(out) &&
               out->selectable) {
        SelAddObject(out);
    }
    setScriptMark(out, true);
    // A single step brings the derivatives up to date at once; a run lets them gather for
    // ScriptViewEndStepping.
    if (!all) {
        CalcRederiveList(&V.map.derivatives);
        ArenaFree(&V.map.derivatives);
    }
    return 0;
}

void refreshStep() {
    // Scrolls to the step just made. With 5 header rows, 2 givens and position 4, that is 5 + 4 -
    // 2 = 7, the row of the second step.
    ScriptStepListScrollTo(V.headerRows + V.position - V.map.givenCount);
    ScriptStepListFill(V.rows);
    ScriptViewUpdateToolbar();
}

// Refreshes the playback sketch's views when something in it waits to be drawn.
void refreshViews() {
    if (CurrentSketch && !Rect16IsEmpty(&CurrentSketch->updateRect) && CurrentDoc)
        AppDocUpdateViews(CurrentDoc->owner, 1);
}

// After the last step the due idle work goes on for a moment, the views refreshed after each
// pass, so that what the last steps started is drawn before playback ends. Between passes it
// sleeps until the next idle deadline or the end, whichever is first.
void runTail() {
    ClockStamp end;
    ClockDeadline(&end, kScriptTailMs);
    // The state is tested on each turn because an idle pass can end playback.
    while (V.state == kScriptPlayback && !ClockReached(end)) {
        SketchIdlePoll();
        refreshViews();
        ClockStamp next;
        if (!IdleTaskNextDeadline(&next) || next > end) next = end;
        ClockSleepUntil(next);
    }
}

// The tool object's slot when obj is an object of the shown tool, else -1.
int toolSlotOf(GObj* obj) {
    auto* steps = V.tool ? static_cast<SketchToolSteps*>(V.tool->toolData) : nullptr;
    if (!obj || !steps || obj->toolIndex < 0 || obj->toolIndex >= steps->count) return -1;
    // An object of another sketch can carry the same index, so the pointer itself is compared.
    return steps->objects[obj->toolIndex] == obj ? obj->toolIndex : -1;
}

}  // namespace

// Starts playback if needed and then makes one step, or with all set the remaining ones. Called
// again during playback it goes on from the current position.
void ScriptViewRun(int all) {
    if (!V.tool) return;
    if (V.state == kScriptGivens) {
        if (!startPlayback()) return;
        ScriptViewUpdateToolbar();
    }
    if (V.state != kScriptPlayback || V.sketch != FrontSketch) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(V.sketch, &previous);
    int interval = 1;
    int sinceRefresh = 0;
    bool single = !all;
    while (V.state == kScriptPlayback && V.position < V.map.slotCount) {
        // Escape turns the run into a single step: one more is made, then it stops with playback
        // still open to be continued.
        if (!single && UiPollInterrupt(kInterruptEscape)) single = true;
        const int rc = playStep(!single);
        if (rc) {
            refreshStep();
            AlertShowError(rc, 0);
            // The steps made so far stay in the sketch; ending with finish set still hides those
            // that are hidden in the tool.
            ScriptViewEndStepping(1, 1, 1);
            break;
        }
        ++V.position;
        if (V.position >= V.map.slotCount) {
            runTail();
            ScriptViewEndStepping(1, 1, 1);
            break;
        }
        // Past 100 steps of a run the list is refreshed at growing intervals.
        if (single || V.position < kManySteps || ++sinceRefresh >= interval) {
            refreshStep();
            // After step 100 the refreshes come at 100, 102, 105, 109 and so on.
            if (!single && V.position >= kManySteps) {
                sinceRefresh = 0;
                ++interval;
            }
        }
        if (single) break;
    }
    SketchSetCurrent(previous, nullptr);
}

int ScriptViewPlaybackPosition() {
    return V.state == kScriptPlayback ? V.position : -1;
}

// obj is an object of the tool; what is lit is its copy in the playback sketch. At most one is
// lit, and null just puts it out. Returns 1 if something is lit.
int ScriptViewHighlight(GObj* obj) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(V.sketch ? V.sketch : CurrentSketch, &previous);
    // The object may have been deleted since it was lit.
    if (V.highlighted && ObjRefIsLive(V.highlighted)) {
        GObj* lit = ObjRefDeref(V.highlighted);
        lit->flags &= uint8_t(~kGObjFlagHighlighted);
        SketchInvalidateObject(lit);
    }
    V.highlighted = 0;
    GObj* target = nullptr;
    if (V.state == kScriptPlayback) {
        const int slot = toolSlotOf(obj);
        target = slot >= 0 ? slotObject(slot) : nullptr;
    }
    if (target) {
        target->flags |= kGObjFlagHighlighted;
        SketchInvalidateObject(target);
        V.highlighted = target->ref;
    }
    SketchSetCurrent(previous, nullptr);
    return target ? 1 : 0;
}

void ScriptViewOnStep(GObj* obj) {
    if (toolSlotOf(obj) < 0) return;
    ToolUseEnd(1, 1, 0);
    // The dialog runs with the tool document current because the step belongs to it.
    withToolCurrent([obj] { return PropDialogRun(0, obj, 0, nullptr); });
}

// finish hides the created steps that are hidden in the tool, select leaves the created steps
// selected, and rederive works off the gathered derivatives. Outside playback it does nothing, so
// callers need not check the state.
void ScriptViewEndStepping(int finish, int select, int rederive) {
    if (V.state != kScriptPlayback) return;
    // Done first, while V.sketch and V.highlighted are still set; freeMap clears both.
    ScriptViewHighlight(nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(V.sketch, &previous);
    if (select) SelClearSelection();
    auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
    // The created steps that are hidden in the tool: the last one made joins the ghosts.
    if (finish && steps) {
        GObj* chain = nullptr;
        int ghosts = 0;
        // Each find is put at the head of the chain, so walking down from the last slot leaves the
        // chain in step order.
        for (int i = V.map.slotCount - 1; i >= V.map.givenCount; --i) {
            GObj* made = slotObject(i);
            if (!made || V.map.slots[i].flags != 0 || !steps->objects[i]->hidden) continue;
            // Past the position, which an undo may have moved back, only objects already marked as
            // ghosts are taken.
            if (i >= V.position && !(made->flags & kGhostFlag)) continue;
            made->flags |= kGhostFlag;
            made->chainNext = chain;
            chain = made;
            ++ghosts;
        }
        if (ghosts) {
            for (GObj* o = chain; o; o = o->chainNext) {
                // The flag and any selection go before the fade, so that a hidden object is not
                // left selected.
                o->flags &= uint8_t(~kGhostFlag);
                if (GObjIsSelected(o)) SelRemoveBySearch(o);
            }
            chain = ObjFadeAnimate(chain, 1);
            // One record hides them all (named after their least common genus).
            const UndoDescriptor descriptor = {kUndoHidden, -1, 0, nullptr};
            if (chain && UndoRecordObjectList(&descriptor, chain, 1) == kResultNoMemory)
                AlertShowError(kResultNoMemory, 0);
        }
    }
    // Needs the filled map, and follows the hiding so that it works on the final visibility.
    if (select) ToolSelectCreatedSteps(&V.map);
    for (int i = 0; i < V.map.slotCount; ++i)
        if (GObj* o = slotObject(i)) {
            setScriptMark(o, false);
            o->flags &= uint8_t(~kGhostFlag);
        }
    // Must come before freeMap, which frees the list.
    if (rederive) CalcRederiveList(&V.map.derivatives);
    SketchSetCurrent(previous, nullptr);
    freeMap(true);
    // ScriptViewMatchSelection below does nothing in any other state, so the state changes before
    // it is called.
    V.state = kScriptGivens;
    ScriptStepListScrollTo(1);
    if (FrontSketch == previous || FrontSketch) ScriptViewMatchSelection();
    ScriptViewUpdateToolbar();
}

int ScriptPlaybackControlBody(int event, int, GObj* obj) {
    if (V.state != kScriptPlayback || !obj) return 1;
    int at = -1;
    // Compares the raw handles, since slotObject would pass over undone slots and a redo could not
    // find its place.
    for (int i = 0; i < V.map.slotCount; ++i)
        if (V.map.slots[i].object == obj->ref) at = i;
    switch (event) {
        case 0:  // destroyed: its slots are emptied
            for (int i = 0; i < V.map.slotCount; ++i)
                if (V.map.slots[i].object == obj->ref) V.map.slots[i] = {};
            return 1;
        case 1:
            ScriptViewEndStepping(0, 0, 0);
            return 1;
        case 2:  // undone: playback steps back to it
            if (at >= V.map.givenCount && at < V.position) {
                // With 2 givens, undoing the object in slot 3 moves the position back to 3 and
                // playback goes on; undoing slot 2, the first step, ends it.
                V.position = at;
                V.map.slots[at].flags |= kSlotUndone;
                if (V.position <= V.map.givenCount)
                    ScriptViewEndStepping(0, 0, 0);
                else
                    refreshStep();
            } else if (at >= 0 && at < V.map.givenCount) {
                ScriptViewEndStepping(0, 0, 0);
            }
            return 1;
        case 3:  // redone: past it and any steps that exist already
            if (at >= V.position && (V.map.slots[at].flags & kSlotUndone)) {
                V.map.slots[at].flags &= uint16_t(~kSlotUndone);
                setScriptMark(obj, true);
                // If slots 3 and 4 were undone and 3 is redone, the position becomes 4 and stays
                // there, as slot 4 still counts as not made. Objects that do exist are passed
                // over, so they are not made twice.
                V.position = at + 1;
                while (V.position < V.map.slotCount && slotObject(V.position)) ++V.position;
                refreshStep();
            }
            return 0;
        default:
            return 1;
    }
}
