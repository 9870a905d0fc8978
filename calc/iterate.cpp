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
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kMessageGroup = 17;
constexpr int kMarkCandidate = 29;  // the objects that may become images
constexpr int kPromptPoints = 62, kPromptValues = 63, kPromptBoth = 64;
constexpr int kMessageDepth = 65;
constexpr int kMessagePointsDepend = 66, kMessageValuesDepend = 67;
constexpr int kMessageNoMemory = 68, kMessageIdentity = 69, kMessageDepthParam = 70;
constexpr int kAlertNoPointImages = 145, kAlertNoValueImages = 146, kAlertNoImages = 147;
constexpr int kAlertConflict = 148;
constexpr int kGenusValue = 28;
constexpr int kFormCalculation = 4;
constexpr int kRowIterationTable = 106;

// Links the pre-images through chainNext, the seeds of IterDependentsOf.
GObj* chainPreImages(IterateModel* m) {
    for (int i = 0; i < m->count; i++)
        m->preImages[i]->chainNext = i + 1 < m->count ? m->preImages[i + 1] : nullptr;
    return m->count > 0 ? m->preImages[0] : nullptr;
}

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

GObj*& cell(IterateModel* m, int map, int row) {
    return m->maps[size_t(map) * size_t(m->count) + size_t(row)];
}

// The image a cell stands for: its object, or the pre-image when it is empty.
GObj* imageOf(IterateModel* m, int map, int row) {
    GObj* o = cell(m, map, row);
    return o ? o : m->preImages[row];
}

bool isIdentity(IterateModel* m, int map) {
    for (int i = 0; i < m->count; i++)
        if (imageOf(m, map, i) != m->preImages[i]) return false;
    return true;
}

void setMessage(IterateModel* m, int item, int64_t number = -1) {
    m->message[0] = 0;
    if (item <= 0) return;
    char16_t text[kIterMessageCapacity] = {};
    StrGroupLoadW(kMessageGroup, item, text, kIterMessageCapacity);
    std::u16string s(text);
    if (number >= 0) {
        const size_t at = s.find(u"^A");
        if (at != std::u16string::npos) {
            const std::string digits = std::to_string(number);
            s.replace(at, 2, std::u16string(digits.begin(), digits.end()));
        }
    }
    const size_t n = std::min(s.size(), size_t(kIterMessageCapacity - 1));
    std::copy_n(s.begin(), n, m->message);
    m->message[n] = 0;
}

void selectCurrent(IterateModel* m) {
    SelClearSelection();
    if (m->count > 0) SelAddObject(m->preImages[std::clamp(m->row, 0, m->count - 1)]);
}

// Grows the map table by one map of empty entries; false when out of memory.
bool appendMap(IterateModel* m) {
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

void stepColumn(IterateModel* m, int delta) {
    const int lo = lowestColumn(m), hi = m->mapCount;
    int c = m->column + delta;
    if (c > hi) c = lo;
    if (c < lo) c = hi;
    m->column = c;
}

int setState(IterationCommandRecord* r, int option, bool enabled) {
    const int state = kIterStateKnown | (enabled ? kIterStateEnabled : 0);
    if (r->states[option] == state) return 0;
    r->states[option] = state;
    return 1;
}

bool enabled(const IterationCommandRecord* r, int option) {
    return (r->states[option] & kIterStateEnabled) != 0;
}

int idleCallback(void* data) {
    return IterateIdle(static_cast<IterationCommandRecord*>(data));
}

}  // namespace

bool IterateModelBuild(IterateModel* model, int useDepthParam) {
    *model = {};
    if (!CurrentSketch) return false;
    std::vector<GObj*> chosen;
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) chosen.push_back(o);
    if (useDepthParam && !chosen.empty()) {
        model->depthParam = chosen.front();
        chosen.erase(chosen.begin());
    }
    const size_t before = chosen.size();
    std::erase_if(chosen, [](GObj* o) { return !canBePreImage(o); });
    if (chosen.size() != before) std::erase_if(chosen, [](GObj* o) { return o->constraint != 0; });
    bool conflicted = false;
    GObj* dependents = nullptr;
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
    if (!model->preImages || !appendMap(model)) {
        IterateModelFree(model);
        return false;
    }
    std::copy(chosen.begin(), chosen.end(), model->preImages);
    model->row = 0;
    model->column = 1;
    model->columns = 3;
    model->seed = GeomRandomSeed();
    model->active = 1;
    selectCurrent(model);
    if (conflicted) AlertShowError(kAlertConflict, 0);
    return true;
}

void IterateModelFree(IterateModel* model) {
    KernelFree(model->preImages);
    KernelFree(model->maps);
    model->preImages = nullptr;
    model->maps = nullptr;
    model->count = model->mapCount = 0;
    model->active = 0;
}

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
            if (command == 6) m->seed = GeomRandomSeed();
            break;
        case 7:
        case 8:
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
            cell(m, m->column - 1, m->row) = nullptr;
            break;
        default:
            return;
    }
    m->messageDirty = 1;
    selectCurrent(m);
}

bool IterateModelStates(IterationCommandRecord* r) {
    IterateModel* m = r->model;
    const IterObject* preview =
        m && m->preview ? reinterpret_cast<IterObject*>(m->preview) : nullptr;
    int changed = 0;
    changed |= setState(r, kIterOptOk, preview != nullptr);
    changed |= setState(r, kIterOptAddMap, m && !isIdentity(m, m->column - 1));
    changed |= setState(r, kIterOptRemoveMap, m && m->mapCount > 1);
    changed |= setState(r, kIterOptRandom, preview && preview->randomSaves);
    changed |= setState(r, kIterOptOmitPoints, m && m->hasPointImages && m->hasOtherImages);
    changed |= setState(r, kIterOptTabulate, m && m->hasValues);
    changed |= setState(r, kIterOptFinalOnly, true);
    r->values[kIterOptOk] = preview != nullptr;
    return changed != 0;
}

bool IteratePreview(IterationCommandRecord* r, int preview) {
    IterateModel* m = r->model;
    if (m->preview) {
        IterDestroyWithImages(m->preview);
        m->preview = nullptr;
    }
    m->hasPointImages = m->hasOtherImages = m->hasValues = 0;
    const int n = m->count;
    std::vector<GObj*> mapping(m->preImages, m->preImages + n);
    int maps = 0;
    bool moving = false;
    for (int k = 0; k < m->mapCount; k++) {
        bool repeated = false;
        for (int e = 0; e < k && !repeated; e++) {
            bool same = true;
            for (int i = 0; i < n && same; i++) same = imageOf(m, k, i) == imageOf(m, e, i);
            repeated = same;
        }
        if (repeated) continue;
        for (int i = 0; i < n; i++) mapping.push_back(imageOf(m, k, i));
        maps++;
        moving = moving || !isIdentity(m, k);
    }
    if (!moving) {
        setMessage(m, kMessageIdentity);
        return false;
    }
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
    if (!m->depthParam && depth < r->depth) {
        r->depth = depth;
        setMessage(m, kMessageNoMemory);
    } else {
        setMessage(m, kMessageDepth, depth);
    }
    return true;
}

int IterateIdle(IterationCommandRecord* r) {
    IterateModel* m = r->model;
    if (!m || m->count <= 0) return 0;
    int changed = 0;
    const int preference = std::max(1, KernelPrefs.maxIterationSamples);
    if (r->values[kIterOptAddMap]) {
        r->values[kIterOptAddMap] = 0;
        setMessage(m, kMessageDepth, r->depth);
        for (int k = 0; k < m->mapCount; k++)
            for (int i = 0; i < m->count; i++)
                if (!cell(m, k, i)) cell(m, k, i) = m->preImages[i];
        if (appendMap(m)) {
            m->row = 0;
            m->column = m->mapCount;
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
            std::memmove(at, at + n, sizeof(GObj*) * n * size_t(m->mapCount - m->column));
            m->mapCount--;
            m->row = 0;
            m->column = std::min(m->column, m->mapCount);
            if (m->mapCount == 1) {
                r->values[kIterOptOmitPoints] = 0;
                r->depthMax = preference;
            }
            setMessage(m, 0);
            changed = 1;
            m->messageDirty = 1;
        }
    }
    if (changed) m->columns = m->mapCount > 4 ? 7 : m->mapCount + 2;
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

int IteratePickAccept(GObj* obj, int, void* user) {
    auto* r = static_cast<IterationCommandRecord*>(user);
    IterateModel* m = r ? r->model : nullptr;
    if (!m || !m->active || !obj || !MarkHasFlag(obj, kMarkCandidate)) return 0;
    GObj* pre = m->preImages[m->row];
    return isPoint(pre) ? isPoint(obj) : isValue(obj) && !isPoint(obj);
}

void IteratePickClick(GObj* obj, GObj*, int mode, void* user, int32_t*) {
    auto* r = static_cast<IterationCommandRecord*>(user);
    if (!IteratePickAccept(obj, mode, user)) return;
    IterateModel* m = r->model;
    const int map = m->column - 1;
    for (int i = 0; i < m->count; i++)
        if (i != m->row && cell(m, map, i) == obj) cell(m, map, i) = nullptr;
    cell(m, map, m->row) = obj;
    IteratePreview(r, 1);
    m->messageDirty = 0;
    const bool last = m->row == m->count - 1;
    IterTableMarkDirty(r, 12);
    if (last && m->count > 1) IterTableMarkDirty(r, 14);
    m->messageDirty = 0;
    IterateModelStates(r);
}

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

bool IterateCommand(int useDepthParam) {
    IterateModel model;
    if (!IterateModelBuild(&model, useDepthParam)) return false;
    IterationCommandRecord record{};
    record.model = &model;
    record.depth = 3;
    record.depthMin = 1;
    record.depthMax = std::max(1, KernelPrefs.maxIterationSamples);
    record.values[kIterOptTabulate] = IterGlobals.tabulate;
    setMessage(&model, model.prompt);

    // The candidates for images: what depends on the pre-images.
    bool pointMarked = false, valueMarked = false;
    for (int i = 0; i < model.count; i++)
        MarkSetSlot(kMarkCandidate, model.preImages[i], nullptr, 0);
    for (GObj* o = IterDependentsOf(chainPreImages(&model), nullptr); o; o = o->chainNext) {
        MarkSetSlot(kMarkCandidate, o, nullptr, 0);
        if (isPoint(o) && GObjIsShownAndDefined(o)) pointMarked = true;
        if (isValue(o) && !isPoint(o)) valueMarked = true;
    }
    int alert = 0;
    if (model.prompt == kPromptPoints && !pointMarked) alert = kAlertNoPointImages;
    if (model.prompt == kPromptValues && !valueMarked) alert = kAlertNoValueImages;
    if (model.prompt == kPromptBoth && !valueMarked)
        alert = pointMarked ? kAlertNoValueImages : kAlertNoImages;
    if (model.prompt == kPromptBoth && !alert && !pointMarked) alert = kAlertNoPointImages;
    if (alert) {
        MarkClear(kMarkCandidate);
        AlertShowError(alert, 0);
        IterateModelFree(&model);
        return false;
    }
    IterateModelStates(&record);
    HoverBeginTracking(IteratePickAccept, IteratePickClick, IteratePickStatus, nullptr, &record);
    const int result = UiRunDialog(1, idleCallback, kIterateDialogKind, &record, 0);
    HoverCancelTracking();
    MarkClear(kMarkCandidate);
    model.active = 0;

    std::vector<GObj*> chosen;
    GObj* made = nullptr;
    if (result == 1 && IteratePreview(&record, 0)) {
        made = model.preview;
        model.preview = nullptr;
        IterGlobals.tabulate = record.values[kIterOptTabulate];
        for (int i = 0; i < ArenaCountOf(made->children); i++)
            chosen.push_back(GObjListAt(made->children, i));
    } else {
        if (model.preview) IterDestroyWithImages(model.preview);
        model.preview = nullptr;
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
