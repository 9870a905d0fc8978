// The Iterate command: the model behind the Iterate dialog, its commands, the picks that name
// the images and the preview iteration.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/iter.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"

namespace {

// Item numbers in the kStrGroupButtonTexts string group. The kPrompt values do double duty: the
// model keeps one in prompt, and the code compares it to tell a points, values or mixed iteration
// apart when it chooses an alert.
constexpr int kPromptPoints = 62, kPromptValues = 63, kPromptBoth = 64;
constexpr int kMessageDepth = 65;
constexpr int kMessagePointsDepend = 66, kMessageValuesDepend = 67;
constexpr int kMessageNoMemory = 68, kMessageIdentity = 69, kMessageDepthParam = 70;
constexpr int kGenusValue = 28;
constexpr int kFormCalculation = 4;
constexpr int kRowIterationTable = 106;

// Links the pre-images through chainNext, the seeds of IterDependentsOf.
GObj* chainPreImages(IterateModel* m) {
    // The last link is set to null explicitly, because chainNext is a scratch field that other
    // chains also use and may still point somewhere from an earlier walk.
    for (int i = 0; i < m->count; i++)
        m->preImages[i]->chainNext = i + 1 < m->count ? m->preImages[i + 1] : nullptr;
    return m->count > 0 ? m->preImages[0] : nullptr;
}

// Tests the genus, where isPoint tests the object class, so the two are independent. Callers that
// need a value and not a point check both.
bool isValue(const GObj* obj) {
    return obj && GenusIsA(obj->genus, kGenusValue);
}

bool isPoint(const GObj* obj) {
    return obj && obj->objClass == kClassPoint;
}

// A free point, a point on an object, or a free parameter.
bool canBePreImage(GObj* obj) {
    if (obj->constraint != 0 && obj->constraint != kRowPointOnPath) return false;
    if (isPoint(obj)) return true;
    return obj->objClass == kClassCalc &&
           reinterpret_cast<const CalcObject*>(obj)->form == kFormCalculation;
}

// The table is one flat array, map after map, each map holding count entries. The map index here
// is 0-based while m->column is 1-based, hence the column - 1 at the callers. With 3 pre-images,
// map 1 row 2 is entry 5. The returned reference dies when appendMap replaces the array.
GObj*& cell(IterateModel* m, int map, int row) {
    return m->maps[size_t(map) * size_t(m->count) + size_t(row)];
}

// The image a cell stands for: its object, or the pre-image when it is empty.
GObj* imageOf(IterateModel* m, int map, int row) {
    GObj* o = cell(m, map, row);
    return o ? o : m->preImages[row];
}

// Empty cells count as their own pre-image through imageOf, so a freshly appended map is an
// identity until a different object is picked for some row.
bool isIdentity(IterateModel* m, int map) {
    for (int i = 0; i < m->count; i++)
        if (imageOf(m, map, i) != m->preImages[i]) return false;
    return true;
}

// Loads a text into the model's message buffer. An item of 0 or less just clears the message, and
// a negative number leaves any ^A placeholder in the text as it stands.
void setMessage(IterateModel* m, int item, int64_t number = -1) {
    m->message[0] = 0;
    if (item <= 0) return;
    char16_t text[kIterMessageCapacity] = {};
    StrGroupLoadW(kStrGroupButtonTexts, item, text, kIterMessageCapacity);
    std::u16string s(text);
    if (number >= 0) {
        const size_t at = s.find(u"^A");
        if (at != std::u16string::npos) {
            const std::string digits = std::to_string(number);
            s.replace(at, 2, std::u16string(digits.begin(), digits.end()));
        }
    }
    // A text that grew with the digits is cut to the capacity less one, which leaves room for the
    // terminating zero.
    const size_t n = std::min(s.size(), size_t(kIterMessageCapacity - 1));
    std::copy_n(s.begin(), n, m->message);
    m->message[n] = 0;
}

// The sketch selection mirrors the table's current row: the pre-image now being mapped is the one
// selected object. The clamp keeps a row outside the table from indexing past preImages.
void selectCurrent(IterateModel* m) {
    SelClearSelection();
    if (m->count > 0) SelAddObject(m->preImages[std::clamp(m->row, 0, m->count - 1)]);
}

// Grows the map table by one map of empty entries; false when out of memory.
bool appendMap(IterateModel* m) {
    // Builds a larger zeroed array and copies the old maps to its front, so the new last map
    // starts with empty cells. On failure the old table and mapCount stay unchanged.
    const size_t n = size_t(m->count);
    auto* grown =
        static_cast<GObj**>(KernelAlloc(sizeof(GObj*) * n * size_t(m->mapCount + 1), kAllocZero));
    if (!grown) return false;
    if (m->maps) std::memcpy(grown, m->maps, sizeof(GObj*) * n * size_t(m->mapCount));
    KernelFree(m->maps);
    m->maps = grown;
    m->mapCount++;
    return true;
}

// The lowest column the map commands reach: with more than 4 maps only the 4 newest are shown.
int lowestColumn(const IterateModel* m) {
    return m->mapCount <= 4 ? 1 : m->mapCount - 3;
}

// Moves the current map and wraps within the shown range. With 6 maps the range is 3 to 6, so
// stepping +1 from 6 gives 7, which wraps to 3. The newest map stands leftmost in the table, so +1
// moves left on the screen.
void stepColumn(IterateModel* m, int delta) {
    const int lo = lowestColumn(m), hi = m->mapCount;
    int c = m->column + delta;
    if (c > hi) c = lo;
    if (c < lo) c = hi;
    m->column = c;
}

// Returns 1 when the state differs from the stored one. kIterStateKnown is set for disabled
// options too, so a state that has been worked out differs from the record's initial zero and the
// first call reports a change.
int setState(IterationCommandRecord* r, int option, bool enabled) {
    const int state = kIterStateKnown | (enabled ? kIterStateEnabled : 0);
    if (r->states[option] == state) return 0;
    r->states[option] = state;
    return 1;
}

bool enabled(const IterationCommandRecord* r, int option) {
    return (r->states[option] & kIterStateEnabled) != 0;
}

// Clears the table's layout cache: a cell or the table's shape changed.
void invalidateTable(IterateModel* m);
void freeTable(IterateModel* m);

int idleCallback(void* data) {
    return IterateIdle(static_cast<IterationCommandRecord*>(data));
}

}  // namespace

// Turns the current selection into a model with one empty map. Returns false with nothing left
// allocated when no usable pre-images or dependents exist or memory runs out. Of these cases,
// missing dependents alone raise an alert here.
bool IterateModelBuild(IterateModel* model, int useDepthParam) {
    *model = {};
    if (!CurrentSketch) return false;
    std::vector<GObj*> chosen;
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) chosen.push_back(o);
    // The earliest selected object serves as the depth parameter and is taken out of the list, so
    // it is not treated as a pre-image.
    if (useDepthParam && !chosen.empty()) {
        model->depthParam = chosen.front();
        chosen.erase(chosen.begin());
    }
    const size_t before = chosen.size();
    std::erase_if(chosen, [](GObj* o) { return !canBePreImage(o); });
    // If the selection held anything unusable, the points on objects are dropped as well and just
    // unconstrained objects remain. A selection made up wholly of usable objects keeps its points
    // on objects.
    if (chosen.size() != before) std::erase_if(chosen, [](GObj* o) { return o->constraint != 0; });
    bool conflicted = false;
    GObj* dependents = nullptr;
    // Each pass relinks the remaining pre-images and asks for their dependents. A reported
    // conflict is removed and the query repeated, since the dependents found with it in the list
    // no longer apply. The loop ends without a conflict or with an empty list.
    for (;;) {
        if (chosen.empty()) break;
        for (size_t i = 0; i < chosen.size(); i++)
            chosen[i]->chainNext = i + 1 < chosen.size() ? chosen[i + 1] : nullptr;
        GObj* conflict = nullptr;
        dependents = IterDependentsOf(chosen.front(), &conflict);
        if (!conflict) break;
        conflicted = true;
        std::erase(chosen, conflict);
    }
    if (chosen.empty()) return false;
    bool points = false, values = false;
    // The conditional yields one of the two flags as an assignable variable, so each object sets
    // the flag of its own kind.
    for (GObj* o : chosen) (isPoint(o) ? points : values) = true;
    model->prompt = points && values ? kPromptBoth : points ? kPromptPoints : kPromptValues;
    if (!dependents) {
        AlertShowError(model->prompt == kPromptPoints   ? kAlertNoPointImages
                       : model->prompt == kPromptValues ? kAlertNoValueImages
                                                        : kAlertNoImages,
                       0);
        return false;
    }
    model->count = int32_t(chosen.size());
    model->preImages = static_cast<GObj**>(KernelAlloc(sizeof(GObj*) * chosen.size(), 0));
    // appendMap sizes the table by count, so count has to be set before this call. After a failure
    // of either allocation IterateModelFree releases what was obtained.
    if (!model->preImages || !appendMap(model)) {
        IterateModelFree(model);
        return false;
    }
    std::copy(chosen.begin(), chosen.end(), model->preImages);
    model->row = 0;
    model->column = 1;
    // Pre-image column, arrow column and one map column, the same mapCount + 2 that IterateIdle
    // computes later.
    model->columns = 3;
    model->seed = GeomRandomSeed();
    model->active = 1;
    selectCurrent(model);
    if (conflicted) AlertShowError(kAlertConflict, 0);
    return true;
}

// Does not touch preview: the caller must destroy it or take it over first. Clearing count makes
// the table and idle functions that test it return early if they are called afterwards.
void IterateModelFree(IterateModel* model) {
    freeTable(model);
    KernelFree(model->preImages);
    KernelFree(model->maps);
    KernelFree(model->candidates);
    model->preImages = nullptr;
    model->maps = nullptr;
    model->candidates = nullptr;
    model->candidateCount = 0;
    model->count = model->mapCount = 0;
    model->active = 0;
}

// Carries out a dialog command by its number, despite the name. Adding and removing a map merely
// raise a request in values, which IterateIdle consumes; the other commands act at once. An
// accepted command marks the preview for rebuilding, drops the table layout and reselects the
// current pre-image, even when its option was disabled and nothing changed.
void IterTableMarkDirty(IterationCommandRecord* r, int command) {
    IterateModel* m = r->model;
    if (!m || m->count <= 0) return;
    auto* v = r->values;
    switch (command) {
        case 0:
            if (enabled(r, kIterOptAddMap)) v[kIterOptAddMap] = 1;
            break;
        case 1:
            if (enabled(r, kIterOptRemoveMap)) v[kIterOptRemoveMap] = 1;
            break;
        case 2:
        case 3:
            if (enabled(r, kIterOptOmitPoints)) v[kIterOptOmitPoints] = command == 3;
            break;
        case 4:
            if (enabled(r, kIterOptTabulate)) v[kIterOptTabulate] = !v[kIterOptTabulate];
            break;
        case 5:
        case 6:
            if (!enabled(r, kIterOptRandom)) break;
            v[kIterOptRandom] = command == 6;
            // Choosing random again draws a new seed, which gives another random arrangement. The
            // seed is then kept, so later rebuilds repeat that arrangement.
            if (command == 6) m->seed = GeomRandomSeed();
            break;
        case 7:
        case 8:
            // With a depth parameter the depth is not stepped by hand. The explanation would be
            // overwritten by the message of the next preview, so skipPreview holds that preview
            // back for one idle pass.
            if (m->depthParam) {
                setMessage(m, kMessageDepthParam);
                m->skipPreview = 1;
                break;
            }
            r->depth = std::clamp(r->depth + (command == 7 ? 1 : -1), r->depthMin, r->depthMax);
            break;
        case 9:
        case 10:
            v[kIterOptFinalOnly] = command == 10;
            break;
        case 11:
            // Adding count before subtracting keeps the left operand of % from going negative:
            // with 3 rows, row 0 gives 2 % 3 = 2, the last row.
            m->row = (m->row + m->count - 1) % m->count;
            break;
        case 12:
            m->row = (m->row + 1) % m->count;
            break;
        case 13:
            stepColumn(m, 1);
            break;
        case 14:
            stepColumn(m, -1);
            break;
        case 15:
            // Walks forward through the cells in screen order: down the rows, then to the top of
            // the next lower map, which is the column to the right. With 2 maps, the last row of
            // map 2 leads to row 0 of map 1. Command 16 walks the same path backward.
            if (++m->row >= m->count) {
                m->row = 0;
                stepColumn(m, -1);
            }
            break;
        case 16:
            if (--m->row < 0) {
                m->row = m->count - 1;
                stepColumn(m, 1);
            }
            break;
        case 17:
            // An emptied cell stands for the pre-image itself again, see imageOf.
            cell(m, m->column - 1, m->row) = nullptr;
            break;
        default:
            // An unknown command leaves the model untouched and skips the refresh below.
            return;
    }
    m->messageDirty = 1;
    invalidateTable(m);
    selectCurrent(m);
}

// Derives which options are enabled from the model and the latest preview, so it has to run after
// IteratePreview has refreshed the preview and its has... flags. Returns whether a state changed.
bool IterateModelStates(IterationCommandRecord* r) {
    IterateModel* m = r->model;
    const IterObject* preview =
        m && m->preview ? reinterpret_cast<IterObject*>(m->preview) : nullptr;
    int changed = 0;
    changed |= setState(r, kIterOptOk, preview != nullptr);
    // A further map can be added once the current map moves at least one pre-image.
    changed |= setState(r, kIterOptAddMap, m && !isIdentity(m, m->column - 1));
    changed |= setState(r, kIterOptRemoveMap, m && m->mapCount > 1);
    changed |= setState(r, kIterOptRandom, preview && preview->randomSaves);
    changed |= setState(r, kIterOptOmitPoints, m && m->hasPointImages && m->hasOtherImages);
    changed |= setState(r, kIterOptTabulate, m && m->hasValues);
    changed |= setState(r, kIterOptFinalOnly, true);
    r->values[kIterOptOk] = preview != nullptr;
    return changed != 0;
}

// Replaces the model's iteration object with one built from the current maps and options. A
// nonzero preview asks for the trial version shown during the dialog; IterateCommand passes 0 for
// the one that stays. On false, m->preview is null and the message gives the reason.
bool IteratePreview(IterationCommandRecord* r, int preview) {
    IterateModel* m = r->model;
    if (m->preview) {
        IterDestroyWithImages(m->preview);
        m->preview = nullptr;
    }
    m->hasPointImages = m->hasOtherImages = m->hasValues = 0;
    const int n = m->count;
    // The argument list starts with the n pre-images, followed by n images for each map that is
    // passed on.
    std::vector<GObj*> mapping(m->preImages, m->preImages + n);
    int maps = 0;
    bool moving = false;
    for (int k = 0; k < m->mapCount; k++) {
        bool repeated = false;
        // A map equal to an earlier one is left out. Images are compared through imageOf, so an
        // empty cell equals an explicit pre-image: for pre-images A and B, the maps (C, empty) and
        // (C, B) give the list A B C B and maps = 1.
        for (int e = 0; e < k && !repeated; e++) {
            bool same = true;
            for (int i = 0; i < n && same; i++) same = imageOf(m, k, i) == imageOf(m, e, i);
            repeated = same;
        }
        if (repeated) continue;
        for (int i = 0; i < n; i++) mapping.push_back(imageOf(m, k, i));
        maps++;
        // An identity map is still passed on if another map moves something; the build is refused
        // just when all maps are identities.
        moving = moving || !isIdentity(m, k);
    }
    if (!moving) {
        setMessage(m, kMessageIdentity);
        return false;
    }
    // Restarting from the stored seed before each build makes the final iteration draw the same
    // random sequence as the preview the user saw.
    GeomSetRandomSeed(m->seed);
    const int* v = r->values;
    GObj* it = IterSeedImage(maps, n, mapping.data(), m->depthParam, r->depth, v[kIterOptFinalOnly],
                             v[kIterOptOmitPoints], v[kIterOptTabulate], v[kIterOptRandom], preview,
                             &m->hasPointImages, &m->hasOtherImages, &m->hasValues);
    if (!it) {
        setMessage(m, kMessageNoMemory);
        return false;
    }
    m->preview = it;
    GObjUpdateFrom(it);
    const int depth = reinterpret_cast<IterObject*>(it)->depth;
    // The built object can be shallower than requested. Its real depth is then written back to the
    // record, so the dialog shows what exists. A depth parameter sets its own depth, so no
    // comparison is made in that case.
    if (!m->depthParam && depth < r->depth) {
        r->depth = depth;
        setMessage(m, kMessageNoMemory);
    } else {
        setMessage(m, kMessageDepth, depth);
    }
    return true;
}

// The dialog's deferred work, in a fixed order: add or remove a map, refit the columns, rebuild
// the preview, then update the option states that depend on it. Returns nonzero when something
// changed.
int IterateIdle(IterationCommandRecord* r) {
    IterateModel* m = r->model;
    if (!m || m->count <= 0) return 0;
    int changed = 0;
    const int preference = std::max(1, KernelPrefs.maxIterationSamples);
    if (r->values[kIterOptAddMap]) {
        r->values[kIterOptAddMap] = 0;
        setMessage(m, kMessageDepth, r->depth);
        // The older maps' empty cells are filled with their pre-images before a map is added.
        // Their meaning stays the same, but the table then names the object instead of showing the
        // empty text.
        for (int k = 0; k < m->mapCount; k++)
            for (int i = 0; i < m->count; i++)
                if (!cell(m, k, i)) cell(m, k, i) = m->preImages[i];
        if (appendMap(m)) {
            m->row = 0;
            m->column = m->mapCount;
            // Going from one map to two switches the limit to kIterMaxBranchDepth and brings the
            // depth down to 3 if it was higher. Further maps leave these settings alone.
            if (m->mapCount == 2) {
                if (enabled(r, kIterOptOmitPoints)) r->values[kIterOptOmitPoints] = 1;
                r->depthMax = kIterMaxBranchDepth;
                r->depth = std::min(r->depth, 3);
            }
        }
        changed = 1;
        m->messageDirty = 1;
    }
    if (r->values[kIterOptRemoveMap]) {
        r->values[kIterOptRemoveMap] = 0;
        if (m->mapCount > 1) {
            const size_t n = size_t(m->count);
            GObj** at = m->maps + size_t(m->column - 1) * n;
            // Closes the gap by moving the later maps down one place. With 4 maps and column 2,
            // maps 3 and 4 move; when the newest map is removed nothing does. The array keeps its
            // size, and appendMap copies just the first mapCount maps.
            std::memmove(at, at + n, sizeof(GObj*) * n * size_t(m->mapCount - m->column));
            m->mapCount--;
            m->row = 0;
            m->column = std::min(m->column, m->mapCount);
            // Back at a single map, points are no longer omitted and the depth limit returns to
            // the preference.
            if (m->mapCount == 1) {
                r->values[kIterOptOmitPoints] = 0;
                r->depthMax = preference;
            }
            setMessage(m, 0);
            changed = 1;
            m->messageDirty = 1;
        }
    }
    if (changed) {
        // Up to 4 maps get a column each beside the pre-image and arrow columns. Beyond that the
        // table stays at 7 columns, the last one standing for the older maps.
        m->columns = m->mapCount > 4 ? 7 : m->mapCount + 2;
        invalidateTable(m);
    }
    // messageDirty is left set here, so the rebuild is put off to the next idle pass, not dropped.
    if (m->skipPreview) {
        m->skipPreview = 0;
    } else if (m->messageDirty) {
        m->messageDirty = 0;
        IteratePreview(r, 1);
        changed = 1;
    }
    if (IterateModelStates(r)) changed = 1;
    return changed;
}

// An object is acceptable if it is on the candidate list and of the same kind as the current row's
// pre-image: a point for a point, otherwise a value that is not a point.
int IteratePickAccept(GObj* obj, int, void* user) {
    auto* r = static_cast<IterationCommandRecord*>(user);
    IterateModel* m = r ? r->model : nullptr;
    if (!m || !m->active || !obj ||
        std::find(m->candidates, m->candidates + m->candidateCount, obj) ==
            m->candidates + m->candidateCount)
        return 0;
    GObj* pre = m->preImages[m->row];
    return isPoint(pre) ? isPoint(obj) : isValue(obj) && !isPoint(obj);
}

// Stores the picked object in the current cell, rebuilds the preview and moves on to the next
// cell, so that repeated clicks fill the table in order.
void IteratePickClick(GObj* obj, GObj*, int mode, void* user, int32_t*) {
    auto* r = static_cast<IterationCommandRecord*>(user);
    if (!IteratePickAccept(obj, mode, user)) return;
    IterateModel* m = r->model;
    const int map = m->column - 1;
    // Within one map an object is the image of a single pre-image: picking it for this row empties
    // any other row that held it.
    for (int i = 0; i < m->count; i++)
        if (i != m->row && cell(m, map, i) == obj) cell(m, map, i) = nullptr;
    cell(m, map, m->row) = obj;
    invalidateTable(m);
    IteratePreview(r, 1);
    m->messageDirty = 0;
    // Read before command 12 advances the row, which wraps to 0 after the last one. With 2
    // pre-images, a pick in row 1 of map 2 goes on to row 0 of map 1.
    const bool last = m->row == m->count - 1;
    IterTableMarkDirty(r, 12);
    if (last && m->count > 1) IterTableMarkDirty(r, 14);
    // The commands above marked the preview for rebuilding, but they merely moved the current cell
    // and the preview is already up to date.
    m->messageDirty = 0;
    IterateModelStates(r);
}

// Sets the message for the object under the pointer. An object of the right kind that is refused
// gets the message about dependence; anything else gets the prompt, and no object clears the
// message.
int IteratePickStatus(GObj*, GObj* next, int mode, void* user) {
    auto* r = static_cast<IterationCommandRecord*>(user);
    IterateModel* m = r ? r->model : nullptr;
    if (!m) return 0;
    if (!next) {
        setMessage(m, 0);
        return 1;
    }
    GObj* pre = m->preImages[m->row];
    const bool sameKind = isPoint(pre) ? isPoint(next) : isValue(next);
    if (sameKind && !IteratePickAccept(next, mode, user))
        setMessage(m, isPoint(pre) ? kMessagePointsDepend : kMessageValuesDepend);
    else
        setMessage(m, m->prompt);
    return 1;
}

// Runs the whole command: builds the model, lets the dialog edit it, then either keeps a final
// iteration or discards the preview. Returns true just when an iteration was made.
bool IterateCommand(int useDepthParam) {
    IterateModel model;
    if (!IterateModelBuild(&model, useDepthParam)) return false;
    IterationCommandRecord record{};
    record.model = &model;
    record.depth = 3;
    record.depthMin = 1;
    record.depthMax = std::max(1, KernelPrefs.maxIterationSamples);
    // The tabulate choice carries over from the last accepted dialog; it is written back below
    // after a successful build, so cancelling leaves it as it was.
    record.values[kIterOptTabulate] = IterGlobals.tabulate;
    setMessage(&model, model.prompt);

    // The candidates for images: the pre-images and what depends on them.
    bool pointMarked = false, valueMarked = false;
    // Collected before the first preview is built, so objects created by a preview are not on the
    // list and cannot be picked as images.
    std::vector<GObj*> candidates(model.preImages, model.preImages + model.count);
    for (GObj* o = IterDependentsOf(chainPreImages(&model), nullptr); o; o = o->chainNext) {
        candidates.push_back(o);
        // A point counts as a possible image here only if it is shown and defined, since it has to
        // be picked in the sketch. Values count without that test.
        if (isPoint(o) && GObjIsShownAndDefined(o)) pointMarked = true;
        if (isValue(o) && !isPoint(o)) valueMarked = true;
    }
    model.candidates = static_cast<GObj**>(KernelAlloc(candidates.size() * sizeof(GObj*), 0));
    if (!model.candidates) {
        IterateModelFree(&model);
        return false;  // out of memory: the command fails silently, as building the model does
    }
    std::copy(candidates.begin(), candidates.end(), model.candidates);
    model.candidateCount = int32_t(candidates.size());
    int alert = 0;
    if (model.prompt == kPromptPoints && !pointMarked) alert = kAlertNoPointImages;
    if (model.prompt == kPromptValues && !valueMarked) alert = kAlertNoValueImages;
    // A mixed iteration needs both kinds. With dependent values but no visible point, valueMarked
    // skips this line and the next test reports the missing points; with neither, kAlertNoImages
    // is reported.
    if (model.prompt == kPromptBoth && !valueMarked)
        alert = pointMarked ? kAlertNoValueImages : kAlertNoImages;
    if (model.prompt == kPromptBoth && !alert && !pointMarked) alert = kAlertNoPointImages;
    if (alert) {
        AlertShowError(alert, 0);
        IterateModelFree(&model);
        return false;
    }
    IterateModelStates(&record);
    HoverBeginTracking(IteratePickAccept, IteratePickClick, IteratePickStatus, nullptr, &record);
    const int result = UiRunDialog(1, idleCallback, kIterateDialogKind, &record, 0);
    // The tracking callbacks hold the address of record, and through it model. Both are local, so
    // tracking must end before this function returns.
    HoverCancelTracking();
    model.active = 0;

    std::vector<GObj*> chosen;
    GObj* made = nullptr;
    // On OK the iteration is built anew with preview 0, and the call destroys the preview itself.
    // If that build fails, the branch below treats the command like a cancel.
    if (result == 1 && IteratePreview(&record, 0)) {
        made = model.preview;
        // Takes the finished iteration away from the model, so nothing that cleans up the model
        // can destroy it.
        model.preview = nullptr;
        IterGlobals.tabulate = record.values[kIterOptTabulate];
        for (int i = 0; i < ArenaCountOf(made->children); i++)
            chosen.push_back(GObjListAt(made->children, i));
    } else {
        if (model.preview) IterDestroyWithImages(model.preview);
        model.preview = nullptr;
        // After a cancel or failure the pre-images are selected again, without the depth
        // parameter. After success the iteration's children are selected instead.
        chosen.assign(model.preImages, model.preImages + model.count);
    }
    SelClearSelection();
    for (GObj* o : chosen)
        if (o && GObjIsShownAndDefined(o) && o->constraint != kRowIterationTable &&
            !GObjIsSelected(o))
            SelAddObject(o);
    IterateModelFree(&model);
    return made != nullptr;
}

// --- The mapping table ---

namespace {

// Column and row numbers are 1-based, so index 0 of the cache arrays is unused. Row 1 is the
// header, and pre-image i stands in row i + 2.
constexpr int kTableColumns = 8;  // columns 1 ... 7
constexpr int kCellFont = 1;      // font 1 of the font table
constexpr int kCellSize = 13, kCellReducedSize = 10;
constexpr int kCellMaxWidth = 75, kCellMaxHeight = 30;
constexpr int kColumnGap = 10, kRowGap = 6;
constexpr int kItemPreImage = 53, kItemTo = 54, kItemOlderOne = 55, kItemOlderRange = 56;
constexpr int kItemFirstImage = 57, kItemMap = 58, kItemArrow = 59, kItemMore = 60;
constexpr int kItemEmpty = 61;

struct CellMetrics {
    bool valid;
    // fit is 0 at the normal size, 1 at the reduced size, and 2 when even the reduced text is too
    // large and is clipped to the maximum.
    int ascent, descent, width, fit;
};

// Measurements of the laid-out table, owned by the model through its table pointer. Only sizes are
// kept; the markup trees are rebuilt for each drawing.
struct TableCache {
    std::vector<CellMetrics> cells;  // (count + 2) rows of kTableColumns
    std::vector<int> rowAscent, rowDescent, columnWidth;
    int width = 0, height = 0;
    int font = 0, size = 0, reduced = 0;
    bool valid = false;
};

void invalidateTable(IterateModel* m) {
    if (m->table) static_cast<TableCache*>(m->table)->valid = false;
}

void freeTable(IterateModel* m) {
    delete static_cast<TableCache*>(m->table);
    m->table = nullptr;
}

TableCache* cacheOf(IterateModel* m) {
    if (!m->table) m->table = new TableCache();
    return static_cast<TableCache*>(m->table);
}

MfsStyle cellStyle(int size) {
    return {kCellFont, int16_t(size), 1, 1, 1, 1, 1, 1, 1, 1, 0};
}

// The map a column shows (1-based), or 0 for the pre-image, arrow and "..." columns.
int mapOfColumn(const IterateModel* m, int column) {
    if (column < 3 || column > 7 || (column == 7 && m->mapCount > 4)) return 0;
    // Column 3 shows the newest map and older ones follow to the right. With 6 maps, columns 3 to
    // 6 show maps 6, 5, 4 and 3, and column 7 covers the rest. With 2 maps, column 5 would give 0,
    // meaning no map.
    const int k = m->mapCount - (column - 3);
    return k >= 1 ? k : 0;
}

// A column holding pre-images or images (not the arrow or "..." column).
bool objectColumn(const IterateModel* m, int column) {
    return column == 1 || mapOfColumn(m, column) > 0;
}

// Parses a text of the button group into a markup tree, giving the decimal form of count for any
// argument the template asks for. Texts without an argument are called with 0.
MfsNode* templateTree(int item, int count) {
    char16_t text[256] = {};
    StrGroupLoadW(kStrGroupButtonTexts, item, text, 256);
    // An int needs at most 11 characters, and the zero fill terminates the digits for the loop in
    // the callback.
    char16_t digits[16] = {};
    const std::string s = std::to_string(count);
    std::copy(s.begin(), s.end(), digits);
    MfsParseContext ctx = {};
    ctx.encoding = 8;
    ctx.callerData = digits;
    ctx.argument = [](MfsNode** out, const void*, int32_t, MfsNode* parent,
                      MfsParseContext* c) -> int {
        const auto* d = static_cast<const char16_t*>(c->callerData);
        int n = 0;
        while (d[n]) ++n;
        MfsNode* node = MfsNewTextNodeW(nullptr, d, n);
        if (!node) return 2;
        if (parent) MfsAppendChild(parent, node);
        *out = node;
        return 0;
    };
    MfsNode* tree = nullptr;
    if (MfsParseTemplateZ(&ctx, &tree, text) >= 2) return nullptr;
    return tree;
}

// The cell's markup as a new tree (the caller frees it), or null.
MfsNode* cellTree(IterateModel* m, int row, int column) {
    const bool older = column == 7 && m->mapCount > 4;
    if (row == 1) {
        if (column == 1) return templateTree(kItemPreImage, 0);
        if (column == 2) return templateTree(kItemTo, 0);
        // With 5 maps there is one older map and the header uses its own text. With 7 the range
        // text gets 3, the number of the newest map not shown in a column.
        if (older)
            return m->mapCount == 5 ? templateTree(kItemOlderOne, 0)
                                    : templateTree(kItemOlderRange, m->mapCount - 4);
        const int k = mapOfColumn(m, column);
        if (!k) return nullptr;
        return m->mapCount == 1 ? templateTree(kItemFirstImage, 0) : templateTree(kItemMap, k);
    }
    const int i = row - 2;
    if (i < 0 || i >= m->count) return nullptr;
    if (column == 1) return DescrObjectMarkup(m->preImages[i]);
    if (column == 2) return templateTree(kItemArrow, 0);
    if (older) return templateTree(kItemMore, 0);
    const int k = mapOfColumn(m, column);
    if (!k) return nullptr;
    GObj* o = cell(m, k - 1, i);
    return o ? DescrObjectMarkup(o) : templateTree(kItemEmpty, 0);
}

void layoutTree(DrawPort* port, MfsNode* tree, int size) {
    MfsRenderContext rc{};
    rc.port = port;
    rc.style = cellStyle(size);
    rc.opacity = 1.0f;
    // measureCell lays out the same tree at two sizes, so the tree is marked dirty to have the
    // earlier layout recomputed.
    MfsMarkTreeDirty(tree);
    MfsLayout(&rc, tree);
}

// Tries the normal size, then the reduced one, and at last caps the measurements. A cell 90 wide
// that shrinks to 70 gets fit 1; one that still needs 80 gets fit 2 and width 75.
CellMetrics measureCell(IterateModel* m, DrawPort* port, int row, int column, const TableCache& t) {
    CellMetrics c{true, 0, 0, 0, 0};
    MfsNode* tree = cellTree(m, row, column);
    if (!tree) return c;
    const bool padded = row > 1 && objectColumn(m, column);
    auto take = [&](int size) {
        layoutTree(port, tree, size);
        // Object cells get 5 extra pixels of width and height for the frame around them: 3 on the
        // left and top, 2 on the right and bottom. IterTableDraw shifts the text by the same 3.
        c.width = tree->width + (padded ? 5 : 0);
        c.ascent = tree->top + (padded ? 3 : 0);
        c.descent = tree->descent + (padded ? 2 : 0);
    };
    auto tooLarge = [&] {
        return c.width > kCellMaxWidth || c.ascent > kCellMaxHeight || c.descent > kCellMaxHeight;
    };
    take(t.size);
    if (tooLarge()) {
        c.fit = 1;
        take(t.reduced);
        if (tooLarge()) {
            c.fit = 2;
            c.width = std::min(c.width, kCellMaxWidth);
            c.ascent = std::min(c.ascent, kCellMaxHeight);
            c.descent = std::min(c.descent, kCellMaxHeight);
        }
    }
    MfsFreeTree(tree);
    return c;
}

int rowsOf(const IterateModel* m) {
    return m->count + 1;
}

// Recomputes the cache when it is invalid or its number of rows has changed. A different object in
// a cell does not alter that number, so whoever changes a cell must call invalidateTable.
void ensureLayout(IterationCommandRecord* r, DrawPort* port) {
    IterateModel* m = r->model;
    TableCache* t = cacheOf(m);
    if (t->font != kCellFont || t->size != kCellSize || t->reduced != kCellReducedSize)
        t->valid = false;
    const size_t cellCount = size_t(rowsOf(m) + 1) * kTableColumns;
    if (t->cells.size() != cellCount) t->valid = false;
    if (t->valid) return;
    t->font = kCellFont;
    t->size = kCellSize;
    t->reduced = kCellReducedSize;
    t->cells.assign(cellCount, CellMetrics{});
    t->rowAscent.assign(size_t(rowsOf(m) + 1), 0);
    t->rowDescent.assign(size_t(rowsOf(m) + 1), 0);
    t->columnWidth.assign(kTableColumns, 0);
    t->width = t->height = 0;
    for (int row = 1; row <= rowsOf(m); row++) {
        for (int column = 1; column <= m->columns; column++) {
            CellMetrics& c = t->cells[size_t(row) * kTableColumns + size_t(column)];
            c = measureCell(m, port, row, column, *t);
            // Ascent and descent are maximized separately, so the cells of a row share one
            // baseline; the row can be taller than its tallest cell.
            t->rowAscent[size_t(row)] = std::max(t->rowAscent[size_t(row)], c.ascent);
            t->rowDescent[size_t(row)] = std::max(t->rowDescent[size_t(row)], c.descent);
            t->columnWidth[size_t(column)] = std::max(t->columnWidth[size_t(column)], c.width);
        }
    }
    // Gaps lie between columns, not outside them: widths 40, 20 and 50 give 40 + 30 + 60 = 130.
    for (int column = 1; column <= m->columns; column++)
        t->width += t->columnWidth[size_t(column)] + (column > 1 ? kColumnGap : 0);
    for (int row = 1; row <= rowsOf(m); row++)
        t->height +=
            t->rowAscent[size_t(row)] + t->rowDescent[size_t(row)] + (row > 1 ? kRowGap : 0);
    t->valid = true;
}

// The cell under a point of a laid-out table, 1-based; false outside every cell.
bool cellAt(IterateModel* m, Point16 p, int x0, int y0, int* row, int* column) {
    // Reads the cached layout without refreshing it, so after a change no cell is hit until the
    // table is laid out again. A point in a gap between columns or rows hits nothing.
    const TableCache* t = static_cast<const TableCache*>(m->table);
    if (!t || !t->valid) return false;
    int x = x0, found = 0;
    for (int c = 1; c <= m->columns && !found; c++) {
        if (p.x >= x && p.x < x + t->columnWidth[size_t(c)]) found = c;
        x += t->columnWidth[size_t(c)] + kColumnGap;
    }
    int y = y0, foundRow = 0;
    for (int r = 1; r <= rowsOf(m) && found && !foundRow; r++) {
        const int h = t->rowAscent[size_t(r)] + t->rowDescent[size_t(r)];
        if (p.y >= y && p.y < y + h) foundRow = r;
        y += h + kRowGap;
    }
    if (!found || !foundRow) return false;
    *row = foundRow;
    *column = found;
    return true;
}

}  // namespace

void IterTableLayout(IterationCommandRecord* r, DrawPort* port, int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!r || !r->model || r->model->count <= 0) return;
    ensureLayout(r, port);
    const TableCache* t = static_cast<const TableCache*>(r->model->table);
    if (width) *width = t->width;
    if (height) *height = t->height;
}

// Reports one cell of the cached layout and does not lay out by itself: false until
// IterTableLayout or IterTableDraw has run since the last change.
bool IterTableCellMetrics(const IterationCommandRecord* r, int row, int column, int* width,
                          int* ascent, int* descent, int* fit) {
    const IterateModel* m = r ? r->model : nullptr;
    const TableCache* t = m ? static_cast<const TableCache*>(m->table) : nullptr;
    if (!t || !t->valid || row < 1 || row > rowsOf(m) || column < 1 || column > m->columns)
        return false;
    const CellMetrics& c = t->cells[size_t(row) * kTableColumns + size_t(column)];
    if (width) *width = c.width;
    if (ascent) *ascent = c.ascent;
    if (descent) *descent = c.descent;
    if (fit) *fit = c.fit;
    return true;
}

void IterTableDraw(DrawPort* port, IterationCommandRecord* r, int x0, int y0) {
    if (!r || !r->model || r->model->count <= 0) return;
    IterateModel* m = r->model;
    ensureLayout(r, port);
    const TableCache* t = static_cast<const TableCache*>(m->table);
    int x = x0;
    for (int column = 1; column <= m->columns; column++) {
        const int w = t->columnWidth[size_t(column)];
        int y = y0;
        for (int row = 1; row <= rowsOf(m); row++) {
            const int ascent = t->rowAscent[size_t(row)], h = ascent + t->rowDescent[size_t(row)];
            const bool image = row > 1 && objectColumn(m, column);
            // m->column is a map number, not a screen column, so the column is translated first.
            // The header row gives -1 and columns without a map give 0, and neither matches a
            // current cell.
            const bool current = row - 2 == m->row && mapOfColumn(m, column) == m->column;
            const Rect16 box = {int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)};
            // The callback paints before the text, so a cell background does not cover it.
            if (r->paintCell) r->paintCell(r->paintUser, port, &box, image, current);
            const CellMetrics& c = t->cells[size_t(row) * kTableColumns + size_t(column)];
            if (MfsNode* tree = cellTree(m, row, column)) {
                layoutTree(port, tree, c.fit ? kCellReducedSize : kCellSize);
                MfsRenderContext rc{};
                rc.port = port;
                rc.style = cellStyle(c.fit ? kCellReducedSize : kCellSize);
                rc.opacity = 1.0f;
                // Centres the padded width in the column. With a column of 50 and a cell of 25 the
                // offset is 12, and an object cell adds 3 for its frame, so its text starts at 15.
                rc.x = int16_t(x + (w - c.width) / 2 + (image ? 3 : 0));
                rc.baseline = int16_t(y + ascent);
                const Rect16 clip = box;
                MfsDraw(&rc, tree, c.fit == 2 ? &clip : nullptr);
                MfsFreeTree(tree);
            }
            y += h + kRowGap;
        }
        x += w + kColumnGap;
    }
}

// Finds the map cell under a point; headers, pre-images, arrows and the older-maps column do not
// count. With select 0 it only tests. Otherwise it makes the cell current and returns false if it
// already was. The origin must be the one used for drawing.
bool IterTableHitCell(IterationCommandRecord* r, Point16 p, int select, int x0, int y0) {
    if (!r || !r->model) return false;
    IterateModel* m = r->model;
    int row = 0, column = 0;
    if (!cellAt(m, p, x0, y0, &row, &column)) return false;
    const int map = mapOfColumn(m, column);
    if (row < 2 || !map) return false;
    if (!select) return true;
    if (row - 2 == m->row && map == m->column) return false;
    m->row = row - 2;
    m->column = map;
    m->messageDirty = 1;
    selectCurrent(m);
    return true;
}
