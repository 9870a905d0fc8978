// The script view model; see scriptview.h.
#include "tools/scriptview.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/sketchread.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/wstr.h"
#include "text/descr.h"
#include "tools/menudirty.h"
#include "tools/toolmatch.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace {

constexpr int kGroup = 13;
constexpr int kTextRoom = 256;

struct ScriptViewRecord {
    SketchRecord* tool;  // shown tool document, or null
    DocRecord* owner;    // its owner; null for a tools-folder tool
    int folderWarned;    // the tools-folder edit warning was shown for this tool
    int rows;
    int headerRows;
    int state;
    int currentGiven;
    int clickable;
    int widest;  // widest row cache; 0 to be measured
};

ScriptViewRecord V = {nullptr, nullptr, 0, 0, 0, kScriptGivens, -1, 0, 0};

int givenCount() {
    return V.tool && V.tool->toolEntries ? V.tool->toolEntryCount : 0;
}
int objectCount() {
    auto* steps = V.tool ? static_cast<SketchToolSteps*>(V.tool->toolData) : nullptr;
    return steps ? steps->count : 0;
}
int stepCount() {
    const int n = objectCount() - givenCount();
    return n > 0 ? n : 0;
}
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
    int n = 0;
    while (n < givenCount() && givenAssumed(n)) ++n;
    return n;
}
int givenRow(int position) {
    return position + 2 + (mixed() && !givenAssumed(position) ? 2 : 0);
}
// The given's position in the givens list from its slot; -1 none.
int positionOfSlot(int slot) {
    for (int e = 0; e < givenCount(); ++e)
        if (givenObject(e) && givenObject(e)->toolIndex == slot) return e;
    return -1;
}

// Runs body with the shown tool document current.
template <typename F>
auto withToolCurrent(F body) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(V.tool, &previous);
    auto result = body();
    SketchSetCurrent(previous, nullptr);
    return result;
}

void refreshList() {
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
    if ((!name || !*name) && toolDoc) name = toolDoc->title;
    if (!name || !*name) {
        StrGroupLoadW(kGroup, 162, out, kTextRoom);
        return;
    }
    char16_t templ[kTextRoom] = {};
    StrGroupLoadW(kGroup, 163, templ, kTextRoom);
    // "^A" stands for the name as it is, whatever case the sentence would give it.
    std::u16string title = templ;
    const size_t at = title.find(u"^A");
    if (at != std::u16string::npos) title.replace(at, 2, name);
    WStrCopyNTerminated(kTextRoom, out, title.c_str());
    ToolCutText(out, kTextRoom - 1);
}

void ScriptViewDefaultComment(DocRecord* owner, char16_t* out) {
    StrGroupLoadW(kGroup, owner ? 160 : 161, out, kTextRoom);
}

void ScriptViewStoreComment() {
    if (!V.tool) return;
    char16_t* typed = ScriptViewGetText();
    if (!typed) return;
    char16_t standard[kTextRoom] = {};
    ScriptViewDefaultComment(V.owner, standard);
    char16_t* copy = nullptr;
    if (*typed && std::u16string_view(typed) != std::u16string_view(standard)) {
        const size_t bytes = (size_t(WStrLen(typed)) + 1) * sizeof(char16_t);
        copy = static_cast<char16_t*>(KernelAlloc(bytes, 0));
        // Out of memory the stored comment stays as it was.
        if (!copy) {
            std::free(typed);
            return;
        }
        std::memcpy(copy, typed, bytes);
    }
    std::free(typed);
    KernelFree(V.tool->scriptComment);
    V.tool->scriptComment = copy;
}

void ScriptViewSetCommentBody(const char16_t* name, SketchRecord* toolDoc) {
    if (!toolDoc || toolDoc != V.tool) return;
    char16_t title[kTextRoom] = {};
    ScriptViewComposeTitle(toolDoc, name, title);
    ScriptViewSetTitle(title);
}

void ScriptViewShowTool(DocRecord* owner, SketchRecord* toolDoc) {
    if (toolDoc && toolDoc == V.tool) {
        V.owner = owner;
        return;
    }
    ScriptViewStoreComment();
    ScriptViewEndStepping(0, 0, 0);
    V.folderWarned = 0;
    V.owner = toolDoc ? owner : nullptr;
    V.tool = toolDoc;
    V.state = kScriptGivens;
    V.currentGiven = -1;
    V.clickable = 0;
    V.widest = 0;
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
        if (genus == kScriptCoordGenus && givenAssumed(e)) continue;
        if (next == 0 || !ToolGenusIsA(selected[next - 1]->genus, genus)) break;
        --next;
    }
    const int current = next > 0 ? -1 : e;
    if (current == V.currentGiven) return;
    V.currentGiven = current;
    ScriptViewUpdateToolbar();
    refreshList();
}

void ScriptViewSetCurrentGiven(int slot, int clickable) {
    if (!V.tool) return;
    ScriptViewEndStepping(0, 0, 0);
    if (slot < 0) {
        V.state = kScriptGivens;
        V.currentGiven = -1;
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

int ScriptViewRowInfo(int row, ScriptRow* out) {
    if (!V.tool || row < 1 || row > V.rows) return 0;
    *out = {nullptr, -1, kScriptRowPlain, kScriptRowText};
    const int h = V.headerRows;
    if (row == h - 1) {
        out->kind = kScriptRowStepsGap;
        return 1;
    }
    if (row > h) {
        const int k = row - h - 1;  // step index
        auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
        out->object = steps->objects[givenCount() + k];
        if (V.state == kScriptGivens && V.currentGiven == givenCount() && k == 0)
            out->state = kScriptRowCurrent;
        return 1;
    }
    if (mixed() && row == assumedCount() + 2) {
        out->kind = kScriptRowGroupGap;
        return 1;
    }
    for (int e = 0; e < givenCount(); ++e) {
        if (givenRow(e) != row) continue;
        out->object = givenObject(e);
        out->given = e;
        if (V.state == kScriptGivens) {
            if (V.currentGiven >= 0 && e < V.currentGiven) out->state = kScriptRowDone;
            if (e == V.currentGiven) out->state = kScriptRowCurrent;
        } else if (V.state == kScriptToolInUse) {
            GObj* g = givenObject(e);
            if (e == V.currentGiven)
                out->state = kScriptRowCurrent;
            else if (g && ToolUseSlotObject(g->toolIndex))
                out->state = kScriptRowDone;
        } else {
            out->state = kScriptRowDone;
        }
        return 1;
    }
    return 1;  // a heading
}

MfsNode* ScriptViewRowMarkup(int row) {
    ScriptRow info;
    if (!ScriptViewRowInfo(row, &info) || info.kind != kScriptRowText) return nullptr;
    if (!info.object) {
        int item = 154;
        if (row == 1)
            item = givenCount() > 0 && givenAssumed(0) ? 152 : 153;
        else if (row < V.headerRows)
            item = 153;  // the heading of the other givens of a mixed tool
        return DescrStyledText(item, kGroup);
    }
    return withToolCurrent([&]() -> MfsNode* {
        if (info.given < 0) return DescrKindNode(info.object, nullptr);
        const bool coord =
            V.tool->toolEntries[info.given].genus == kScriptCoordGenus && givenAssumed(info.given);
        char16_t templ[kTextRoom] = {};
        StrGroupLoadW(kGroup, coord ? 156 : 155, templ, kTextRoom);
        return DescrParseForObject(info.object, templ, info.given + 1, nullptr);
    });
}

int ScriptViewRowOfObject(GObj* obj) {
    if (!V.tool || !obj) return 0;
    for (int e = 0; e < givenCount(); ++e)
        if (givenObject(e) == obj) return givenRow(e);
    auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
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

int ScriptViewMoveGiven(int given, int toward, int* rows) {
    const int g = givenCount();
    if (!V.tool || g < 2 || V.state == kScriptToolInUse || given < 0 || given >= g || toward < 0 ||
        toward >= g || given == toward)
        return 0;
    ToolUseEnd(1, 1, 0);
    ScriptViewEndStepping(1, 0, 1);
    const int neighbour = toward > given ? given + 1 : given - 1;
    if (givenAssumed(neighbour) == givenAssumed(given)) {
        SketchToolEntry t = V.tool->toolEntries[given];
        V.tool->toolEntries[given] = V.tool->toolEntries[neighbour];
        V.tool->toolEntries[neighbour] = t;
    } else {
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

void ScriptViewOnObjectChanged(GObj* obj, int changed) {
    if (!V.tool || V.tool != CurrentSketch || !obj) return;
    auto* steps = static_cast<SketchToolSteps*>(V.tool->toolData);
    if (!steps || obj->toolIndex < 0 || obj->toolIndex >= steps->count ||
        steps->objects[obj->toolIndex] != obj)
        return;
    if (changed) ScriptViewMarkToolEdited();
    ToolGivensSort(V.tool->toolEntries, V.tool->toolEntryCount);
    computeRows();
    refreshList();
}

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
        AlertShowError(151, 0);
    }
}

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
        position = 0;
    } else {
        item = position == 0 ? 166 : 168;
    }
    if (position < 0 || position >= g) return 0;
    char16_t templ[kTextRoom] = {};
    char16_t role[kTextRoom] = {};
    StrGroupLoadW(kGroup, item, templ, kTextRoom);
    StrGroupLoadW(kGroup, givenAssumed(position) ? 170 : 169, role, kTextRoom);
    GObj* given = givenObject(position);
    const PlaceholderArg args[3] = {
        PlaceholderArg::GenusName(V.tool->toolEntries[position].genus, 0),
        PlaceholderArg::Wide(role),
        PlaceholderArg::ObjectLabel(given ? given->ref : ObjRef{}, 1),
    };
    withToolCurrent([&]() {
        TextExpandPlaceholders(text, args, templ, 3, kScriptStatusMax + 1);
        return 0;
    });
    ToolCutText(text, kScriptStatusMax);
    return text[0] != 0;
}

int ScriptViewConfirmDelete() {
    if (V.state != kScriptPlayback) return 1;
    char16_t caption[kTextRoom] = {};
    char16_t text[kTextRoom] = {};
    StrGroupLoadW(9, 144, caption, kTextRoom);
    StrGroupLoadW(9, 145, text, kTextRoom);
    if (!UiMessageBox(kMsgBoxYes | kMsgBoxNo, text, nullptr, 0, caption)) return 0;
    ScriptViewEndStepping(1, 0, 1);
    return 1;
}

void ScriptViewEndStepping(int, int, int) {
    if (V.state != kScriptPlayback) return;
    V.state = kScriptGivens;
}
