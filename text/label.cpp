// Object labels: the record, levels, derived names, propagation and showing; see label.h.
#include "text/label.h"

#include <cstring>

#include "calc/calcsvc.h"
#include "docfile/docsvc.h"
#include "docfile/genusname.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/nesting.h"
#include "kernel/pool.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/walkstack.h"
#include "text/labelplace.h"
#include "text/mfsnode.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

// Keeps the label of an object: its text, a level that ranks how the text came about, and whether
// it is shown. LabelBuildBody chooses a text for a requested level and hands it to LabelSetText,
// which stores it, refreshes the layout and passes the change on. Propagation renames dependent
// children depth first and then runs the update operations of the objects marked on the way. The
// active walk, the sketch being updated and the count of holds are shared state: through them a
// nested call adds to work in progress or postpones it instead of starting it again.
constexpr int kPolygonRow = 8;       // a polygon through its vertices
constexpr int kVertexNameLimit = 7;  // polygons of fewer vertices are named by them
constexpr int kItemNumbered = 20;

// Null for a constraint without a valid table row; the helpers below then treat the object as
// having no flags and no transformation.
const ConstraintRow* rowOf(const GObj* obj) {
    return GObjValidRow(obj->constraint) ? &ConstraintTable[obj->constraint] : nullptr;
}

bool isTransformedImage(const GObj* obj) {
    const ConstraintRow* row = rowOf(obj);
    return row && row->xformVariant != kXformVariantNone;
}

bool hasFlag(const GObj* obj, uint32_t flag) {
    const ConstraintRow* row = rowOf(obj);
    return row && (row->flags & flag);
}

int textGroupOf(const GObj* obj) {
    return obj->objClass >= 0 && obj->objClass < kObjClassCount
               ? ObjClassTable[obj->objClass].textGroup
               : kTextGroupNone;
}

// Vertices of a polygon: its parents without the trailing repeats of the first.
int vertexCount(const GObj* obj) {
    // Parents A, B, C, A, A count as 3 vertices. The loop stops at 1, so a polygon whose parents
    // are all the same point still has one vertex.
    int n = GObjParentCount(obj);
    GObj* first = GObjListAt(obj->parents, 0);
    while (n > 1 && GObjListAt(obj->parents, n - 1) == first) n--;
    return n;
}

bool isVertexPolygon(const GObj* obj) {
    return obj->objClass == kClassPolygon && obj->constraint == kPolygonRow;
}

// A polygon whose own label gives way to its vertices' labels.
bool namedByVertices(const GObj* obj) {
    // Once the polygon has a label of its own, shown or at a measured level or above, its vertices
    // no longer stand in for it.
    return isVertexPolygon(obj) && obj->label.level < kLabelMeasured && !obj->label.shown &&
           vertexCount(obj) < kVertexNameLimit;
}

// Objects whose automatic name stands for their parents, their plot or their caption.
bool namedOtherwise(const GObj* obj) {
    return isTransformedImage(obj) || hasFlag(obj, kConstraintPointMap) ||
           GenusIsA(obj->genus, kGenusFunctionPlot) || GenusIsA(obj->genus, kGenusDerivativeBase) ||
           obj->objClass == kClassButton || obj->objClass == kClassAngleMark;
}

// Null counts as empty, and a longer text is cut at kLabelTextMax, which is what lets callers copy
// the result into a buffer of kLabelTextMax + 1 units.
int textLength(const char16_t* text) {
    int n = 0;
    while (text && text[n] && n < kLabelTextMax) n++;
    return n;
}

// Stores text[0 ... n) in the record, the old text freed afterwards (text may point into it). On
// failure the record is left empty and 100 is returned.
int storeText(LabelText* l, const char16_t* text, int n) {
    // Up to 4 units live inside the record with length 0; longer texts live on the heap with their
    // length stored. A positive length is therefore the mark that the heap pointer is valid: "AB"
    // is stored inline with length 0, "ABCDE" on the heap with length 5.
    char16_t* heap = nullptr;
    if (n > 4) {
        heap = static_cast<char16_t*>(KernelAlloc(size_t(n + 1) * sizeof(char16_t), 0));
        if (heap) {
            std::memcpy(heap, text, size_t(n) * sizeof(char16_t));
            heap[n] = 0;
        }
    }
    char16_t small[5] = {};
    if (n <= 4) std::memcpy(small, text, size_t(n) * sizeof(char16_t));
    if (l->length > 0) KernelFree(l->text.heap);
    // The old text has been freed by now, so the record must be emptied or it would keep pointing
    // at released memory.
    if (n > 4 && !heap) {
        std::memset(l->text.inlineText, 0, sizeof l->text.inlineText);
        l->length = 0;
        return 100;
    }
    if (heap) {
        l->text.heap = heap;
        l->length = int16_t(n);
    } else {
        // All five units are copied, so those after a short text are zero, which is where
        // LabelRecordText stops counting.
        std::memcpy(l->text.inlineText, small, sizeof small);
        l->length = 0;
    }
    return 0;
}

// "#%d" with n in place of the first "%d" of the pattern.
void numberedName(char16_t* out, int n) {
    char16_t pattern[64];
    const int len = StrGroupLoadW(kStrGroupLabelLetters, kItemNumbered, pattern, 64);
    char digits[16];
    const int dn = std::snprintf(digits, sizeof digits, "%d", n);
    int o = 0;
    bool done = false;
    for (int i = 0; i < len && o < kLabelTextMax; ++i) {
        if (!done && pattern[i] == u'%' && i + 1 < len && pattern[i + 1] == u'd') {
            for (int k = 0; k < dn && o < kLabelTextMax; ++k) out[o++] = char16_t(digits[k]);
            done = true;
            i++;
            continue;
        }
        out[o++] = pattern[i];
    }
    out[o] = 0;
}

// A button's caption at most kLabelTextMax units.
void buttonCaption(GObj* obj, char16_t* out) {
    out[0] = 0;
    BtnCaptionText(obj, out, kLabelTextMax + 1);
    out[kLabelTextMax] = 0;
}

// --- The label-dependency dispatch ---

LabelDependencyOps classDependencyOps(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return {};
    const TextRecordOps* ops = ObjClassTable[obj->objClass].textRecords;
    // Both operations are required: an object that could be marked but not updated, or the
    // reverse, is treated as having neither.
    if (!ops || !ops->mayRecompute || !ops->recompute) return {};
    return {ops->mayRecompute, ops->recompute};
}

LabelDependencyLookup dependencyLookup = nullptr;

LabelDependencyOps dependencyOps(GObj* obj) {
    // An installed lookup answers alone; an empty result from it does not fall back to the class
    // table.
    return dependencyLookup ? dependencyLookup(obj) : classDependencyOps(obj);
}

// Marks the object for the update walk when its operation says so.
void markIfAsked(GObj* obj, int mode) {
    // An object already marked is not asked again until its update has run and cleared the mark.
    if (!GObjIsListed(obj) || MarkHasFlag(obj, kLabelRenamedMark)) return;
    LabelDependencyOps ops = dependencyOps(obj);
    if (ops.mayRecompute && ops.mayRecompute(obj, mode))
        MarkSetSlot(kLabelRenamedMark, obj, nullptr, 0);
}

// The walk of renamed dependents in progress, or null outside one. A nested propagation (from a
// child renamed by the walk) only pushes the child, so the walk keeps the recursive order on an
// explicit stack and every level it set to 8 is restored.
struct RenameWalk {
    WalkStack frames;  // {object, next child}
    WalkStack levels;  // {object, level to restore}, in step with frames
    bool failed = false;
};
RenameWalk* activeWalk = nullptr;

void enterObject(RenameWalk* walk, GObj* obj) {
    if (!walk->frames.Push(obj, 0)) {
        walk->failed = true;
        return;
    }
    // The two stacks must stay the same height, since runRenameWalk pops them together. If the
    // second push fails the first is undone, and the object's level has not been touched yet.
    if (!walk->levels.Push(obj, obj->label.level)) {
        walk->frames.Pop();
        walk->failed = true;
        return;
    }
    // While this level is set the object is outside the range of levels that runRenameWalk
    // renames, so a path leading back to it does not rename it a second time.
    obj->label.level = kLabelRebuilding;
}

void runRenameWalk(RenameWalk* walk) {
    while (!walk->frames.Empty()) {
        GObj* obj = walk->frames.Top().obj;
        const int next = walk->frames.Top().next;
        if (next < (obj->children ? ArenaCountOf(obj->children) : 0)) {
            // Advanced before the rename, because renaming the child may push a new frame, and the
            // top would then be the child's.
            walk->frames.Top().next = next + 1;
            GObj* child = GObjListAt(obj->children, next);
            if (!child) continue;
            const int level = child->label.level;
            // Children with derived, measured or described names are rebuilt; provisional,
            // numbered, automatic and typed names stay as they are.
            if (level >= kLabelDerived && level <= kLabelDescribed) {
                // LabelBuildBody does nothing when the level asked for is already reached, so the
                // level is lowered first. If the build fails before choosing a new level, the old
                // one is put back.
                child->label.level = kLabelProvisional;
                // The rename pushes the child (LabelSetText propagates), which is walked next.
                if (LabelBuild(child, level, nullptr, 1, 0) != 0 &&
                    child->label.level == kLabelProvisional)
                    child->label.level = level;
            }
            continue;
        }
        // Every child renamed: ask the children's texts, then restore the level.
        const int n = obj->children ? ArenaCountOf(obj->children) : 0;
        for (int i = 0; i < n; ++i)
            if (GObj* child = GObjListAt(obj->children, i)) markIfAsked(child, 1);
        // The levels stack keeps the saved level in its next field, at the same height as the
        // object's frame.
        obj->label.level = walk->levels.Top().next;
        walk->levels.Pop();
        walk->frames.Pop();
    }
}

// The sketch whose marked updates run, or null. An update can rename an object itself (a name
// derived on first use while a text is built); the objects that rename marks are updated by the
// running loop after that update, not inside it: there a text being named would be named again
// half-built.
SketchRecord* updatingSketch = nullptr;
bool updatesMarkedMeanwhile = false;
// Holds taken while a caption builds an object's name (LabelHoldUpdates). Naming it can derive a
// parent's name first, and the updates that rename marks would read the object's name before it
// is built: they wait for the last release.
int updateHolds = 0;
bool updatesWaiting = false;

// Runs the update operation of every marked object in dependency order, marking the children
// that the update concerns as it goes. Objects marked by a rename inside an update may stand
// before it in the list: the walk then starts again from the first object.
void runMarkedUpdates() {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // A call from inside an update of the same sketch leaves a note for the running loop, which
    // then starts again from the first object.
    if (updatingSketch == s) {
        updatesMarkedMeanwhile = true;
        return;
    }
    // Inside a sample (nesting raised) an update would read the sampled state and leave what it
    // built from it: it waits until the nesting is back to 0.
    if (updateHolds > 0 || KernelNestingCounter > 0) {
        updatesWaiting = true;
        return;
    }
    // The outer values are saved because an update may lead to a loop over another sketch. They
    // are put back at the end, so the outer loop still sees its own note.
    SketchRecord* const outerSketch = updatingSketch;
    const bool outerMarked = updatesMarkedMeanwhile;
    updatingSketch = s;
    updatesMarkedMeanwhile = false;
    // Mark flags are numbered from kMarkFlagFirst, while the counters start at 0.
    const int bit = kLabelRenamedMark - kMarkFlagFirst;
    GObj* obj = s->firstObject;
    // The count of marked objects ends the walk as soon as none is left, without visiting the rest
    // of the list.
    while (obj && obj != kNoLink && s->markCounts[bit] > 0) {
        if (!MarkHasFlag(obj, kLabelRenamedMark)) {
            obj = obj->listNext;
            continue;
        }
        LabelDependencyOps ops = dependencyOps(obj);
        if (ops.recompute) ops.recompute(obj);
        // Cleared after the update, not before: while the mark stands markIfAsked skips the
        // object, so an update that renames it does not queue it again.
        MarkClearFromObject(nullptr, kLabelRenamedMark, obj);
        const int n = obj->children ? ArenaCountOf(obj->children) : 0;
        // Mode 2 asks the children about an updated parent, where the rename walk uses mode 1 for
        // a renamed one.
        for (int i = 0; i < n; ++i)
            if (GObj* child = GObjListAt(obj->children, i)) markIfAsked(child, 2);
        obj = updatesMarkedMeanwhile ? s->firstObject : obj->listNext;
        updatesMarkedMeanwhile = false;
    }
    updatingSketch = outerSketch;
    updatesMarkedMeanwhile = outerMarked;
}

// Runs the updates that waited for the nesting to return to 0.
void runWaitingUpdates() {
    // While a hold remains the waiting flag is left set, and LabelReleaseUpdates runs the updates
    // at the last release.
    if (!updatesWaiting || updateHolds > 0) return;
    // Cleared before the run, because runMarkedUpdates sets it again if the updates still have to
    // wait.
    updatesWaiting = false;
    runMarkedUpdates();
}

// The comma expression installs the hook during static initialisation; the constant exists to
// carry it.
[[maybe_unused]] const bool nestingHookSet = (KernelNestingLeftHook = runWaitingUpdates, true);

}  // namespace

// --- The record ------------------------------------------------------------------------------

int LabelTextInit(const char16_t* text, LabelText* record) {
    // Clearing comes first because storeText frees the old heap text when the length is positive,
    // and a new record may hold anything. For the same reason this is meant for new records: a
    // heap text already held would be lost without being freed.
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->level = kLabelAutomatic;
    return storeText(record, text ? text : u"", textLength(text));
}

// The text returned still belongs to the record, so the pointer is good until the next store or
// free.
const char16_t* LabelRecordText(const LabelText* record, int* length) {
    if (record->length > 0) {
        if (length) *length = record->length;
        return record->text.heap;
    }
    int n = 0;
    while (n < 4 && record->text.inlineText[n]) n++;
    if (length) *length = n;
    return record->text.inlineText;
}

// Releases text and tree and hides the label, but leaves the level and the placement alone.
void LabelTextFreeBody(LabelText* label) {
    if (!label) return;
    if (label->length > 0) KernelFree(label->text.heap);
    std::memset(label->text.inlineText, 0, sizeof label->text.inlineText);
    label->length = 0;
    MfsFreeTree(label->tree);
    label->tree = nullptr;
    label->shown = 0;
}

int LabelNeedText(int level, GObj* obj) {
    if (obj->label.level >= level) return 0;
    return LabelBuild(obj, level, nullptr, 1, 0);
}

const char16_t* LabelGetTextBody(GObj* obj, int level, int* length) {
    // A failed build is not reported here; the caller then gets whatever text the record holds.
    LabelNeedText(level, obj);
    return LabelRecordText(&obj->label, length);
}

int LabelSetText(GObj* obj, const char16_t* text, int propagate) {
    const int n = textLength(text);
    int oldLength;
    const char16_t* old = LabelRecordText(&obj->label, &oldLength);
    // An unchanged text ends here without redrawing or propagating, which also stops a chain of
    // renames at the first object whose name comes out the same. Null compares as the empty text.
    if (oldLength == n && std::memcmp(old, text ? text : u"", size_t(n) * sizeof(char16_t)) == 0)
        return 0;
    LabelText& l = obj->label;
    // Invalidated while the old text and size are still in place, so the area the old label
    // covered is the one redrawn.
    if (l.shown && GObjIsShownAndDefined(obj)) LabelInvalidate(obj);
    // The tree and the width were made from the old text. A width of -1 says that the size is not
    // known.
    MfsFreeTree(l.tree);
    l.tree = nullptr;
    l.width = -1;
    const int rc = storeText(&l, text, n);
    const int group = textGroupOf(obj);
    if (group != kTextGroupNone && group != 1)
        ObjClassRelayout(l.shown || obj->objClass == kClassButton, obj);
    if (l.shown) {
        // The anchor is computed after the relayout, and the second invalidation then covers the
        // label's new place.
        LabelComputeAnchor(obj);
        LabelInvalidate(obj);
    }
    if (propagate) LabelPropagateChange(obj);
    return rc;
}

int LabelSetTextUser(GObj* obj, const char16_t* text, int invalidate) {
    // The level is raised even if the text is the same, so typing the current name again still
    // turns it into a typed one.
    obj->label.level = kLabelTyped;
    const int rc = LabelSetText(obj, text, 1);
    if (invalidate && obj->label.shown) LabelInvalidate(obj);
    return rc;
}

int LabelBuildBody(GObj* obj, int level, const char16_t* text, int propagate, int derived) {
    const bool image = isTransformedImage(obj);
    const bool pointMap = hasFlag(obj, kConstraintPointMap);
    // With derived set, an object that is neither a transformed image nor a point map goes
    // straight to an automatic name.
    if (derived && level < kLabelAutomatic && !image && !pointMap) level = kLabelAutomatic;
    // A build never lowers the level: a typed name, for example, survives a request for an
    // automatic one.
    if (obj->label.level >= level || level > kLabelTyped) return 0;

    char16_t buffer[kLabelTextMax + 1] = {};
    int reached = level;
    int rc = 0;
    // A level that does not suit the object falls through to a later case. If LabelDescribe
    // declines at the derived level and the object is neither a measurement nor named otherwise,
    // it ends with the next automatic name, and reached records that level instead of the one
    // asked for.
    switch (level) {
        case kLabelProvisional:
            LabelAutoName(buffer, kLabelProvisionalRecord);
            break;
        case kLabelNumbered:
            if (obj->objClass == kClassButton) {
                buttonCaption(obj, buffer);
            } else if (CurrentSketch) {
                LabelCounters& c = CurrentSketch->labelCounters[LabelStyleClass(obj)];
                // The counter is used and then advanced, so objects of one style class get
                // successive numbers. Without a current sketch the name stays empty.
                numberedName(buffer, c.numbered);
                c.numbered++;
            }
            break;
        case kLabelDerived:
            if (LabelDescribe(obj, buffer, &rc, derived)) break;
            [[fallthrough]];
        case kLabelMeasured:
            if (GenusIsA(obj->genus, kGenusMeasurement)) {
                LabelNextName(obj, buffer, &reached);
                break;
            }
            [[fallthrough]];
        case kLabelDescribed:
        case 5:
            if (namedOtherwise(obj)) {
                reached = kLabelDescribed;
                LabelDescribe(obj, buffer, &rc, derived);
                break;
            }
            [[fallthrough]];
        case kLabelAutomatic:
            reached = kLabelAutomatic;
            if (obj->objClass == kClassButton)
                buttonCaption(obj, buffer);
            else
                LabelNextName(obj, buffer, &reached);
            break;
        case kLabelTyped: {
            const int n = textLength(text);
            if (n) std::memcpy(buffer, text, size_t(n) * sizeof(char16_t));
            buffer[n] = 0;
            break;
        }
    }
    // Codes from 20 up abandon the build with level and text unchanged. Smaller ones still store
    // the text and are passed back unless storing fails.
    if (rc >= 20) return rc;
    // Set before the text is stored, because LabelSetText propagates and a dependent that reads
    // this object must find its final level.
    obj->label.level = reached;
    const int stored = LabelSetText(obj, buffer, propagate);
    return stored ? stored : rc;
}

void LabelInitObjectBody(GObj* obj) {
    LabelText& l = obj->label;
    l.tree = nullptr;
    l.anchorParameter = kLabelNotPlaced;
    l.offsetX = 8;
    l.offsetY = 5;
    if (obj->objClass == kClassAngleMark) {
        // Centres the label of an angle mark on its usual offset: a size of 20 by 10 gives -2 and
        // 0. This has to happen before the width is reset below.
        l.offsetX = int16_t(8 - (l.width > 0 ? l.width : 0) / 2);
        l.offsetY = int16_t(5 - (l.height > 0 ? l.height : 0) / 2);
    }
    l.width = -1;
    // No text has been chosen yet: even a provisional name raises the level.
    l.level = -1;
    // A visible object of a text group below 6 takes a number at once; the others make do with a
    // provisional name, so they do not use up a number.
    const bool numbered = textGroupOf(obj) < 6 && obj->hidden == 0;
    LabelBuild(obj, numbered ? kLabelNumbered : kLabelProvisional, nullptr, 0, 0);
}

int LabelIsShownBody(GObj* obj) {
    if (obj->label.shown) return 1;
    if (!namedByVertices(obj)) return 0;
    const int n = vertexCount(obj);
    // Without this test a polygon with no vertices would pass the loop and count as labelled.
    if (n == 0) return 0;
    for (int i = 0; i < n; ++i) {
        GObj* v = GObjListAt(obj->parents, i);
        if (!v || !v->label.shown) return 0;
    }
    return 1;
}

void LabelAutoShowPointBody(GObj* obj) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings || !settings->labelNewPoints) return;
    if (obj->objClass == kClassPoint && GObjIsShownAndDefined(obj)) LabelShow(obj, 1, nullptr, 1);
}

void LabelShow(GObj* obj, int show, const Point16* point, int invalidate) {
    // The polygon's own record stays untouched here; showing and hiding act on the labels of its
    // vertices.
    if (namedByVertices(obj) && LabelParentsSimple(obj)) {
        LabelShowVertexLabels(obj, invalidate, show);
        return;
    }
    LabelText& l = obj->label;
    const int wasShown = l.shown;
    if (wasShown && invalidate) LabelInvalidate(obj);
    bool placedAnew = false;
    if (show) {
        if (textGroupOf(obj) == 0) {
            // A hidden point label that was placed earlier loses its old place when shown again.
            // It is then placed anew, and a position passed by the caller is ignored further down.
            if (obj->objClass == kClassPoint && !wasShown && l.anchorParameter != kLabelNotPlaced) {
                l.anchorParameter = kLabelNotPlaced;
                placedAnew = true;
            } else if (l.level < kLabelMeasured || l.anchorParameter == kLabelNotPlaced) {
                GObjApplyStyleDefaults(obj);
            }
        }
        // Showing a label turns a provisional, numbered or derived name into a lasting one.
        // Measurements take the next free name here even when they would also count as named
        // otherwise.
        if (l.level < kLabelMeasured) {
            char16_t buffer[kLabelTextMax + 1] = {};
            int level = kLabelAutomatic;
            int rc = 0;
            if (GenusIsA(obj->genus, kGenusMeasurement) || !namedOtherwise(obj)) {
                LabelNextName(obj, buffer, &level);
            } else {
                level = kLabelDescribed;
                LabelDescribe(obj, buffer, &rc, 0);
            }
            // Raised before LabelSetText, as in LabelBuildBody, so dependents renamed by the
            // propagation see the final level.
            l.level = level;
            LabelSetText(obj, buffer, 1);
        }
    }
    l.shown = show ? 1 : 0;
    if (GObjIsShownAndDefined(obj)) {
        ObjClassRelayout(0, obj);
        if (point && !placedAnew) {
            // The label's lower right corner one pixel up and left of the point.
            const int width = l.width > 0 ? l.width : 0, height = l.height > 0 ? l.height : 0;
            // With the point at (100, 50) and a label 30 wide and 12 high, the corner is (69, 37)
            // and the opposite one (99, 49). An unknown size of -1 counts as 0.
            Point16 corner = {int16_t(point->x - 1 - width), int16_t(point->y - 1 - height)};
            LabelMoveTo(obj, corner);
        }
    }
    // The document counts as modified only when visibility really changed, so showing a visible
    // label again does not set the flag here.
    if (l.shown != wasShown) {
        DocSetModified(CurrentDoc, 1);
        if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupModified);
    }
    LabelComputeAnchor(obj);
    if (invalidate) LabelInvalidate(obj);
}

void LabelRelayout(GObj* obj) {
    PoolCheckNotInBand("label relayout");
    LabelText& l = obj->label;
    if (!l.shown || !GObjIsShownAndDefined(obj)) {
        // A label that is not on display has no valid size, so the width is reset instead of
        // measured.
        l.width = -1;
        return;
    }
    LabelDraw(obj, nullptr, 0, 0, 1, 1.0f);
    LabelClampOffset(obj);
}

// --- Derived names ---------------------------------------------------------------------------

void LabelParentRange(GObj* obj, int* first, int* last) {
    const int n = GObjParentCount(obj);
    *first = 0;
    *last = -1;
    // The range starts out as 0 to -1, so callers that loop from first to last do nothing for an
    // object without parents.
    if (n == 0) return;
    const bool skipFirst = hasFlag(obj, kConstraintArcOnCircle);
    if (isTransformedImage(obj)) {
        // An image takes its name from its first parent. If that parent is the circle to be
        // skipped, the range stays empty.
        if (!skipFirst) *last = 0;
        return;
    }
    if (GenusIsA(obj->genus, kGenusDerivativeBase) || GenusIsA(obj->genus, kGenusFunctionPlot)) {
        *last = 0;
        return;
    }
    if (hasFlag(obj, kConstraintPointMap)) {
        // A point map is named after its second parent; with one parent the range stays empty.
        if (n > 1) *first = *last = 1;
        return;
    }
    *first = skipFirst ? 1 : 0;
    *last = isVertexPolygon(obj) ? vertexCount(obj) - 1 : n - 1;
}

int LabelTextIsSimple(const char16_t* text, int length) {
    if (length == 1) return 1;
    if (length < 2) return 0;
    // Accepts a single unit, optionally followed by primes or by one bracketed part: "A", "A''"
    // and "A[12]" are simple, while "AB", "A1" and "A[]" are not. The minimum length of 4 demands
    // something between the brackets.
    if (text[1] == u'[') {
        if (text[length - 1] != u']' || length < 4) return 0;
        for (int i = 2; i < length - 1; ++i)
            if (text[i] == u'[' || text[i] == u']') return 0;
        return 1;
    }
    for (int i = 1; i < length; ++i)
        if (text[i] != u'\'') return 0;
    return 1;
}

int LabelPairNeedsSeparator(GObj* a, GObj* b) {
    for (GObj* obj : {a, b}) {
        if (!obj) continue;
        int n;
        // Reading the text may first build the parent's name, so the decision rests on the name
        // that will be joined.
        const char16_t* text = LabelGetText(obj, kLabelDerived, &n);
        if (!LabelTextIsSimple(text, n)) return 1;
    }
    return 0;
}

int LabelDerivedName(GObj* obj, char16_t* out, int prime) {
    out[0] = 0;
    int first, last;
    LabelParentRange(obj, &first, &last);
    bool separator = false;
    // One pair that needs a separator puts it at all joints: parents A and B give "AB", while A1,
    // B and C give "A1|B|C".
    for (int i = first; i < last && !separator; ++i)
        separator =
            LabelPairNeedsSeparator(GObjListAt(obj->parents, i), GObjListAt(obj->parents, i + 1));
    const bool primed = prime || isTransformedImage(obj) || hasFlag(obj, kConstraintPointMap);
    int o = 0;
    auto put = [&](char16_t c) {
        // Units past kLabelTextMax are dropped, which leaves room for the terminator.
        if (o < kLabelTextMax) out[o++] = c;
    };
    for (int i = first; i <= last; ++i) {
        GObj* parent = GObjListAt(obj->parents, i);
        if (!parent) continue;
        // Each parent's name is completed before it is read. A serious failure returns the part
        // joined so far, terminated, together with the code.
        const int rc = LabelNeedText(kLabelDerived, parent);
        if (rc >= 20) {
            out[o] = 0;
            return rc;
        }
        int n;
        const char16_t* text = LabelRecordText(&parent->label, &n);
        for (int k = 0; k < n; ++k) put(text[k]);
        if (primed) put(u'\'');
        if (separator && i < last) put(u'|');
    }
    out[o] = 0;
    return 0;
}

int LabelFollowsParents(GObj* obj) {
    const int level = obj->label.level;
    if (level == kLabelDerived || level == kLabelDescribed) return 1;
    if (level != kLabelNumbered) return 0;
    const bool byParents = hasFlag(obj, kConstraintNamedByParents) ||
                           (isVertexPolygon(obj) && vertexCount(obj) <= 6 && !obj->label.shown);
    if (!byParents) return 0;
    const int n = GObjParentCount(obj);
    for (int i = 0; i < n; ++i) {
        GObj* parent = GObjListAt(obj->parents, i);
        // A numbered name follows the parents once they all have names of automatic level or
        // above; until then there is nothing lasting to follow.
        if (parent && parent->label.level < kLabelAutomatic) return 0;
    }
    return 1;
}

bool LabelDescribe(GObj* obj, char16_t* out, int* result, int derived) {
    out[0] = 0;
    *result = 0;
    const bool image = isTransformedImage(obj);
    const bool pointMap = hasFlag(obj, kConstraintPointMap);
    const bool plot = GenusIsA(obj->genus, kGenusFunctionPlot);
    const bool derivative = GenusIsA(obj->genus, kGenusDerivativeBase);
    const bool described = image || pointMap || hasFlag(obj, kConstraintNamedByParents) ||
                           (isVertexPolygon(obj) && (vertexCount(obj) > 6 || derived)) || plot ||
                           derivative || obj->objClass == kClassButton ||
                           obj->objClass == kClassAngleMark;
    // A false result tells LabelBuildBody to go on to the next kind of name. With derived set,
    // only images and point maps are described.
    if (!described || (derived && !image && !pointMap)) return false;
    const int level = obj->label.level;
    // Raised while the parents are read, so that a path leading back here finds the name already
    // settled instead of building it again. The old level is restored below, and the caller
    // decides on the final one.
    obj->label.level = kLabelRebuilding;
    if (plot) {
        PlotEquationText(out, obj);
        out[kLabelTextMax] = 0;
    } else if (obj->objClass == kClassButton) {
        buttonCaption(obj, out);
    } else {
        *result = LabelDerivedName(obj, out, derivative);
    }
    obj->label.level = level;
    return true;
}

int LabelDescribeBody(GObj* obj) {
    char16_t buffer[kLabelTextMax + 1];
    int rc;
    if (!LabelDescribe(obj, buffer, &rc, 0) || rc >= 20) return 0;
    const int level = isTransformedImage(obj) || hasFlag(obj, kConstraintPointMap) ||
                              hasFlag(obj, kConstraintNamedByParents) || isVertexPolygon(obj)
                          ? kLabelDerived
                          : kLabelDescribed;
    // An equal level passes, so a name that is already derived is refreshed when its parents
    // change; a higher one, such as a typed name, is kept.
    if (obj->label.level > level) return 0;
    obj->label.level = level;
    LabelSetText(obj, buffer, 1);
    return level;
}

int LabelAutoNameBody(GObj* obj) {
    if (obj->label.level >= kLabelAutomatic) return 0;
    // Turns the error code into a yes or no: 1 means the object was named now, 0 that it already
    // had such a name or that the build failed.
    return LabelBuild(obj, kLabelAutomatic, nullptr, 1, 0) == 0 ? 1 : 0;
}

namespace {

bool namedAfterParents(const GObj* obj) {
    return hasFlag(obj, kConstraintNamedByParents) ||
           (isVertexPolygon(obj) && vertexCount(obj) < kVertexNameLimit);
}

bool canShowLabel(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return false;
    const ObjClassRow& row = ObjClassTable[obj->objClass];
    return row.hasLabel && row.hasLabel(obj);
}

// Shows the labels behind parents first ... last of obj, walking nested derived names on an
// explicit stack.
void showParents(GObj* obj, int first, int last) {
    // One stack holds the object and its next parent index, the other the last index to visit.
    // They are pushed and popped together, and a failed push ends the walk with the labels shown
    // so far.
    WalkStack frames;
    if (!frames.Push(obj, first)) return;
    WalkStack ends;
    if (!ends.Push(obj, last)) return;
    while (!frames.Empty()) {
        GObj* at = frames.Top().obj;
        const int i = frames.Top().next;
        if (i > ends.Top().next) {
            frames.Pop();
            ends.Pop();
            continue;
        }
        // Advanced before the parent is looked at, since a push below changes the top frame.
        frames.Top().next = i + 1;
        GObj* parent = GObjListAt(at->parents, i);
        if (!parent) continue;
        // A parent whose own name is made from other objects is not labelled itself; the walk goes
        // down to them. If it is named from A and B, the labels of A and B are shown.
        if (namedAfterParents(parent) && parent->label.level < kLabelMeasured) {
            const int from = hasFlag(parent, kConstraintArcOnCircle) ? 1 : 0;
            if (!frames.Push(parent, from)) return;
            if (!ends.Push(parent, GObjParentCount(parent) - 1)) return;
        } else if (canShowLabel(parent)) {
            LabelShow(parent, 1, nullptr, 1);
        }
    }
}

}  // namespace

void LabelShowParents(GObj* obj) {
    showParents(obj, hasFlag(obj, kConstraintArcOnCircle) ? 1 : 0, GObjParentCount(obj) - 1);
}

void LabelShowRangeParents(GObj* obj) {
    int first, last;
    LabelParentRange(obj, &first, &last);
    showParents(obj, first, last);
    // The object's own label appears too once its name has risen above a mere number.
    if (obj->label.level > kLabelNumbered) LabelShow(obj, 1, nullptr, 1);
}

int LabelParentsSimple(GObj* obj) {
    const int n = vertexCount(obj);
    for (int i = 0; i < n; ++i) {
        GObj* v = GObjListAt(obj->parents, i);
        if (!v || !GObjIsShownAndDefined(v)) return 0;
        // Names that were not typed are accepted unread. A typed one must be a single unit, or an
        // ASCII letter with a digit or prime: "A1" and "b'" pass, "AB" and "12" do not.
        if (v->label.level < kLabelTyped) continue;
        int len;
        const char16_t* t = LabelRecordText(&v->label, &len);
        const bool asciiLetter = (t[0] >= u'A' && t[0] <= u'Z') || (t[0] >= u'a' && t[0] <= u'z');
        const bool simple = len == 1 || (len == 2 && asciiLetter &&
                                         ((t[1] >= u'0' && t[1] <= u'9') || t[1] == u'\''));
        if (!simple) return 0;
    }
    return 1;
}

int LabelShowVertexLabels(GObj* obj, int invalidate, int show) {
    const int n = vertexCount(obj);
    for (int i = 0; i < n; ++i)
        if (GObj* v = GObjListAt(obj->parents, i)) LabelShow(v, show, nullptr, invalidate);
    return LabelParentsSimple(obj);
}

int LabelGetNameAndTextBody(char16_t* out, GObj* obj, int form, int level, int capacity,
                            int terminate) {
    char16_t name[256];
    const int nameLength = GenusNameLoad(name, obj->genus, 0, form);
    int textLength;
    const char16_t* text = LabelGetText(obj, level, &textLength);
    // The full length without terminator, whatever fits: a 5-unit name and the label "A" give 5 +
    // 1 + 1 = 7. A null out asks for this number alone.
    const int total = nameLength + 1 + textLength;
    if (!out) return total;
    // One unit is set aside for the terminator. With a capacity of 0 the room is -1, so nothing is
    // written at all.
    const int room = terminate ? capacity - 1 : capacity;
    int o = 0;
    for (int i = 0; i < nameLength && o < room; ++i) out[o++] = name[i];
    if (o < room) out[o++] = u' ';
    for (int i = 0; i < textLength && o < room; ++i) out[o++] = text[i];
    if (terminate && capacity > 0) out[o] = 0;
    return total;
}

LabelDependencyLookup LabelDependencyOverride(LabelDependencyLookup lookup) {
    // The previous lookup is returned so that the caller can put it back; passing null returns to
    // the class table.
    LabelDependencyLookup old = dependencyLookup;
    dependencyLookup = lookup;
    return old;
}

void LabelHoldUpdates() {
    // Holds nest, so each one needs its own release before waiting updates can run.
    ++updateHolds;
}

void LabelReleaseUpdates() {
    // A release without a hold is ignored, and the updates run at the last release if any were
    // postponed.
    if (updateHolds <= 0 || --updateHolds > 0 || !updatesWaiting) return;
    updatesWaiting = false;
    runMarkedUpdates();
}

void LabelPropagateChangeBody(GObj* obj) {
    // Inside a walk the object is pushed and the walk visits it next. It is not marked here,
    // because the frame of the parent that renamed it asks it later.
    if (activeWalk) {
        enterObject(activeWalk, obj);
        return;
    }
    if (GObjIsListed(obj)) markIfAsked(obj, 1);
    RenameWalk walk;
    activeWalk = &walk;
    enterObject(&walk, obj);
    runRenameWalk(&walk);
    // The walk is a local, so the pointer must be cleared before it goes out of scope. Clearing it
    // ahead of the updates also lets a rename made by an update start a walk of its own.
    activeWalk = nullptr;
    runMarkedUpdates();
}
