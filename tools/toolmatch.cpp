// Genus rules and matching givens; see toolmatch.h.
#include "tools/toolmatch.h"

#include <cstring>
#include <iterator>

#include "calc/iter.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/wstr.h"
#include "text/label.h"
#include "tools/button.h"
#include "tools/tooluse.h"

namespace {

// Decides which objects can stand for a tool's givens. ToolInferGenera works out from a
// construction's steps how narrow each record's genus must be, using the rules of
// ToolGenusCombine. ToolMatchSelection tests the front sketch's selection against the genera in
// the tool's entries, while ToolMatchAssumedGivens fills empty gesture slots from the current
// sketch. The latter stops at the first given that is not assumed, so it needs the order that
// ToolGivensSortBody produces. The menu text of a tool is also made here.
constexpr int kGenusCoordSystem = 34;
constexpr int kLabelHasText = 3;  // label level from which an object has a label text

bool simple(int genus) {
    return genus >= 0 && genus < kGenusFirstUnion;
}
bool known(int genus) {
    return genus >= 0 && genus < kGenusCount;
}
int shapeOf(int genus) {
    return known(genus) ? GenusTable[genus].shape : genus;
}

// Combines, falling back on the object's shape genus when nothing satisfies both.
int combineOr(int a, int b, int fallback) {
    const int c = ToolGenusCombine(a, b);
    return c == kToolGenusNone ? fallback : c;
}

// The construction's own requirement of the step (none: -1).
int stepRequirement(GObj* step) {
    const int g = ConstraintTable[step->constraint].genus;
    if (g == kGenusImage) return 88;
    if (g == kGenusFromCreator) return step->genus;
    if (g == kGenusLocus) {
        GObj* first = GObjListAt(step->parents, 0);
        return first && first->objClass == kClassPoint ? kGenusPointLocus : kGenusOtherLocus;
    }
    if (g >= kGenusFirstUnion) return -1;
    return g;
}

// The template's requirement of parent i of a step with count parents (-1 none).
int templateRequirement(GObj* step, int i, int count, GObj* parent) {
    const int row = step->constraint;
    const int index = ConstraintTable[row].parentTemplate;
    if (index >= kParentTemplateCount) {
        if (row == 70) return BtnTargetGenus(step, i, parent);
        if (row == kRowIteration || row == kRowIterationToDepth)
            return IterParentGenus(step, i, parent);
        return -1;
    }
    const std::span<const uint8_t> codes = ParentTemplateTable[index];
    const auto code = [&](size_t k) -> int { return k < codes.size() ? codes[k] : 0; };
    size_t pos = 0;
    // A by-count template has three header codes and then two runs of codes. If code 1 is 2 and
    // code 2 is 4, a step with two parents reads from position 3 and any other from 4 + 3 = 7.
    if (code(0) == kTemplateByCount) pos = count == code(1) ? 3 : size_t(code(2)) + 3;
    for (int p = 0;; ++p) {
        const int c = code(pos);
        if (c == 0 || c == kTemplateOpenEnd) return -1;
        if (c == kTemplateRepeat) {
            pos += 1;
            break;  // the next code holds for this and every later parent
        }
        if (p == i) break;
        // An either code is followed by its two genera, so one parent takes three positions: if it
        // stands at 0, the next parent's code is at 3.
        pos += c == kTemplateEither ? 3 : 1;
    }
    const int c = code(pos);
    // Needed for the code behind a repeat, which the loop has not checked. Positions past the end
    // of the template read as 0 and end here too.
    if (c == 0 || c == kTemplateOpenEnd) return -1;
    if (c == kTemplateAny) return shapeOf(parent->genus);
    if (c == kTemplateEither)
        return GenusIsA(parent->genus, code(pos + 1)) ? code(pos + 1) : code(pos + 2);
    return c;
}

ToolBuildRecord* recordOf(ToolBuildRecord* records, int n, GObj* obj) {
    for (int i = 0; i < n; ++i)
        if (records[i].obj == obj) return &records[i];
    return nullptr;
}

// The label text of an object that has one (level 3 or above), else null.
const char16_t* labelText(GObj* obj, int* length) {
    *length = 0;
    if (!obj || obj->label.level < kLabelHasText) return nullptr;
    return LabelRecordText(&obj->label, length);
}

}  // namespace

int ToolGenusIsA(int a, int b) {
    if (!known(a)) return 0;
    if (simple(a)) return GenusIsA(a, b);
    // In a union's row, parent and shape hold its two alternatives. The union counts as b only if
    // both do, since the object may turn out to be either.
    return ToolGenusIsA(GenusTable[a].parent, b) && ToolGenusIsA(GenusTable[a].shape, b) ? 1 : 0;
}

int ToolGenusCombine(int a, int b) {
    if (a == b) return a;
    if (!known(a) || !known(b)) return kToolGenusNone;
    // Two simple genera are settled by number alone, the higher winning: 4 with 9 gives 9.
    if (simple(a) && simple(b)) return a > b ? a : b;
    if (simple(a) != simple(b)) {
        const int s = simple(a) ? a : b;
        const int c = simple(a) ? b : a;
        // A simple genus that already lies within the union is the narrower one and wins.
        // Otherwise the union stays when both its alternatives are kinds of s, or shrinks to the
        // one that is; if neither is, the two cannot be combined.
        if (GenusIsA(s, c)) return s;
        const int p1 = GenusTable[c].parent, p2 = GenusTable[c].shape;
        const bool one = ToolGenusIsA(p1, s), two = ToolGenusIsA(p2, s);
        if (one && two) return c;
        if (one) return p1;
        if (two) return p2;
        return kToolGenusNone;
    }
    if (ToolGenusIsA(a, b)) return a;
    if (ToolGenusIsA(b, a)) return b;
    return kToolGenusNone;
}

void ToolInferGenera(ToolBuildRecord* records, int givenCount, int stepCount) {
    const int n = givenCount + stepCount;
    // Going from the last step back lets a step collect the demands of later steps before it
    // passes its own on to its parents. This relies on parents being recorded ahead of the steps
    // that use them. With 2 givens and 3 steps, s runs 4, 3, 2.
    for (int s = n - 1; s >= givenCount; --s) {
        ToolBuildRecord& r = records[s];
        GObj* step = r.obj;
        if (!step || !GObjValidRow(step->constraint)) continue;
        const int own = stepRequirement(step);
        if (own >= 0) r.genus = combineOr(r.genus, own, shapeOf(step->genus));
        const int count = ArenaCountOf(step->parents);
        for (int i = 0; i < count; ++i) {
            GObj* parent = GObjListAt(step->parents, i);
            ToolBuildRecord* pr = parent ? recordOf(records, n, parent) : nullptr;
            if (!pr) continue;
            const int need = templateRequirement(step, i, count, parent);
            if (need >= 0) pr->genus = combineOr(pr->genus, need, shapeOf(parent->genus));
        }
        // An image step passes its genus on to its first parent, so a demand that later steps made
        // on the image also reaches that parent. This must follow the combining of r.genus above.
        if (ConstraintTable[step->constraint].genus == kGenusImage) {
            GObj* first = GObjListAt(step->parents, 0);
            if (ToolBuildRecord* pr = first ? recordOf(records, n, first) : nullptr)
                pr->genus = combineOr(pr->genus, r.genus, shapeOf(first->genus));
        }
    }
}

int ToolGivenIsAssumed(const GObj* given) {
    return given && (given->flags & kGObjFlagAssumed) ? 1 : 0;
}

void ToolGivenSetAssumed(GObj* given, int assumed) {
    if (!given) return;
    if (assumed)
        given->flags |= kGObjFlagAssumed;
    else
        given->flags &= uint8_t(~kGObjFlagAssumed);
}

void ToolGivensSortBody(SketchToolEntry* entries, int count) {
    if (!entries) return;
    // Only an unassumed given directly before an assumed one is exchanged, so both groups keep
    // their own order: n1 a1 n2 a2 becomes a1 n1 a2 n2 after one pass and a1 a2 n1 n2 after two.
    for (int pass = 0; pass < count; ++pass) {
        bool swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            if (!ToolGivenIsAssumed(entries[i].obj) && ToolGivenIsAssumed(entries[i + 1].obj)) {
                const SketchToolEntry t = entries[i];
                entries[i] = entries[i + 1];
                entries[i + 1] = t;
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

void ToolSelectionMatchFree(ToolSelectionMatch* match) {
    if (!match) return;
    KernelFree(match->extras);
    match->extras = nullptr;
    match->extraCount = 0;
}

namespace {

int matchSelection(SketchRecord* tool, ToolSelectionMatch& m) {
    // Old contents are overwritten without freeing extras, so a used match must go through
    // ToolSelectionMatchFree before it is filled again. A result of 0 can also leave extras
    // allocated for the caller to free.
    std::memset(&m, 0, sizeof m);
    m.repeated = -1;
    if (!tool || !FrontSketch) return 0;
    const int givens = tool->toolEntryCount;
    if (givens >= kToolMaxGivens || (givens > 0 && !tool->toolEntries)) return 0;
    bool filled[kToolMaxGivens] = {};
    for (int i = 0; i < givens; ++i) filled[i] = ToolGivenIsAssumed(tool->toolEntries[i].obj);
    int selected = 0;
    for (GObj* o = FrontSketch->selection; o && o != kNoLink; o = o->selNext) ++selected;
    if (selected > 0) {
        m.extras = static_cast<GObj**>(KernelAlloc(size_t(selected) * sizeof(GObj*), 0));
        if (!m.extras) return 0;
    }
    // The selection chain runs from the most recently selected object to the first.
    for (GObj* o = FrontSketch->selection; o && o != kNoLink; o = o->selNext) {
        int slot = -1;
        // Since the newest object comes first, givens are filled from the last down, which pairs
        // them in the order of selection: with two point givens and P selected before Q, Q takes
        // slot 1 and P slot 0.
        for (int i = givens - 1; i >= 0; --i)
            if (!filled[i] && ToolGenusIsA(o->genus, tool->toolEntries[i].genus)) {
                slot = i;
                break;
            }
        if (slot >= 0) {
            filled[slot] = true;
            m.matched[slot] = o;
            continue;
        }
        // It must fit exactly one non-assumed given, the same for every extra object.
        int fits = -1, fitCount = 0;
        for (int i = 0; i < givens; ++i)
            if (!ToolGivenIsAssumed(tool->toolEntries[i].obj) &&
                ToolGenusIsA(o->genus, tool->toolEntries[i].genus)) {
                fits = i;
                ++fitCount;
            }
        // At most one given may vary: a leftover that fits two givens, or a different one from the
        // earlier leftovers, fails the whole match.
        if (fitCount != 1 || (m.repeated >= 0 && m.repeated != fits)) return 0;
        m.repeated = fits;
        m.extras[m.extraCount++] = o;
    }
    for (int i = 0; i < givens; ++i)
        if (!filled[i]) return 0;
    // The matched set counts as one and each extra adds one: a single point given with three
    // selected points gives 3.
    return m.extraCount + 1;
}

}  // namespace

int ToolMatchSelection(SketchRecord* tool, ToolSelectionMatch* out) {
    if (out) return matchSelection(tool, *out);
    ToolSelectionMatch local;
    const int count = matchSelection(tool, local);
    ToolSelectionMatchFree(&local);
    return count;
}

GObj* ToolFindObjectByLabel(GObj* given, int genus) {
    int length = 0;
    const char16_t* text = labelText(given, &length);
    if (!text || !CurrentSketch) return nullptr;
    GObj* best = nullptr;
    int bestScore = -1;
    for (GObj* o = CurrentSketch->lastObject; o && o != kNoLink; o = o->listPrev) {
        if (!o->defined || !ToolGenusIsA(o->genus, genus)) continue;
        int n = 0;
        const char16_t* label = labelText(o, &n);
        if (!label || n != length || std::memcmp(label, text, size_t(n) * sizeof(char16_t)) != 0)
            continue;
        // A hidden object whose label is shown scores 2 and beats a visible one whose label is
        // not, with 1. Equal scores keep the object met first, which is the later one in the list;
        // 3 cannot be beaten, so the search ends there.
        const int score = (o->label.shown ? 2 : 0) + (o->hidden == 0 ? 1 : 0);
        if (score > bestScore) {
            best = o;
            bestScore = score;
        }
        if (score == 3) break;
    }
    return best;
}

int ToolMatchAssumedGivens(ToolCopyMap* map, int* unmatchedOut, int stopOnMissing) {
    if (unmatchedOut) *unmatchedOut = 0;
    SketchRecord* tool = map ? map->source : nullptr;
    if (!tool || !tool->toolEntries || !map->slots) return 0;
    int matched = 0, unmatched = 0;
    bool coordPending = false;
    const auto slotOf = [&](int e) -> ToolGestureSlot* {
        // The slot comes from the object's own toolIndex and not from the position e, so sorting
        // the entries does not change which slot a given fills.
        GObj* g = tool->toolEntries[e].obj;
        if (!g || g->toolIndex < 0 || g->toolIndex >= map->slotCount) return nullptr;
        return &map->slots[g->toolIndex];
    };
    const auto empty = [&](ToolGestureSlot* s) { return s && !ObjRefIsLive(s->object); };
    for (int e = 0; e < tool->toolEntryCount && ToolGivenIsAssumed(tool->toolEntries[e].obj); ++e) {
        ToolGestureSlot* s = slotOf(e);
        if (!empty(s)) continue;
        const int genus = tool->toolEntries[e].genus;
        // Coordinate systems wait until the labels have been tried, because with stopOnMissing a
        // failed label match must keep MarkCoordSystemOrDefault from being called. Givens left
        // waiting then appear in neither count.
        if (ToolGenusIsA(genus, kGenusCoordSystem) && genus != 1) {
            coordPending = true;
            continue;
        }
        if (GObj* found = ToolFindObjectByLabel(tool->toolEntries[e].obj, genus)) {
            *s = ToolGestureSlot{ObjRefOf(found), kToolSlotExisting, s->next};
            ++matched;
        } else {
            ++unmatched;
        }
    }
    if (coordPending && (!stopOnMissing || unmatched == 0)) {
        for (int e = 0; e < tool->toolEntryCount && ToolGivenIsAssumed(tool->toolEntries[e].obj);
             ++e) {
            ToolGestureSlot* s = slotOf(e);
            const int genus = tool->toolEntries[e].genus;
            if (!empty(s) || !ToolGenusIsA(genus, kGenusCoordSystem) || genus == 1) continue;
            if (GObj* cs = MarkCoordSystemOrDefault(0, 0, 0, 1, nullptr, 0, 0.0, 0.0)) {
                *s = ToolGestureSlot{ObjRefOf(cs), kToolSlotExisting, s->next};
                ++matched;
            } else {
                ++unmatched;
            }
        }
    }
    if (unmatchedOut) *unmatchedOut = unmatched;
    return matched;
}

void ToolCutText(char16_t* text, int max) {
    if (!text || max < 0) return;
    int n = 0;
    while (text[n] && n < max) ++n;
    if (text[n] && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text[n] = 0;
}

void ToolMenuItemText(SketchRecord* tool, int count, char16_t* out) {
    if (!out) return;
    out[0] = 0;
    if (!tool) {
        StrGroupLoadW(kStrGroupKernelTexts, 1, out, kToolTextMax + 1);
        return;
    }
    char16_t title[kToolTextMax + 1] = {};
    if (tool->title) {
        int n = 0;
        while (tool->title[n] && n < kToolTextMax) {
            title[n] = tool->title[n];
            ++n;
        }
        // Without the marker a longer title would look complete to ToolCutText, which could then
        // leave half a surrogate pair at its end. It stands in the terminator's place, and the cut
        // writes a 0 there or one unit earlier.
        title[n] = tool->title[n] ? u'x' : 0;  // marks a longer title for the cut below
        ToolCutText(title, kToolTextMax);
    }
    char16_t templ[64] = {};
    StrGroupLoadW(kStrGroupScriptTexts, count == 1 ? 174 : 175, templ, 64);
    const PlaceholderArg args[2] = {PlaceholderArg::Wide(title), PlaceholderArg::Int(count)};
    char16_t wide[2 * kToolTextMax + 64];
    TextExpandPlaceholders(wide, args, templ, 2, int(std::size(wide)));
    // The template's own words can push the text past the limit, so it is cut again; out needs
    // room for kToolTextMax + 1 units.
    ToolCutText(wide, kToolTextMax);
    std::memcpy(out, wide, (size_t(WStrLen(wide)) + 1) * sizeof(char16_t));
}
