// The iteration slot of the object sheet; see propiter.h.
#include "dialogs/propiter.h"

#include <algorithm>
#include <cstdint>

#include "calc/iter.h"
#include "dialogs/dlgfield.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/undo.h"

namespace {

constexpr int kRowIterationTable = 106;  // the value table of an iteration
constexpr int kDepthEdit = 1281;
constexpr int kFirstRandomRadio = 1294;  // ... the group 1296 and the button 1297
constexpr int kNewSeedButton = 1297;
constexpr int32_t kShownEnabled = 7;

// What the fill found, put back by a cancel.
struct Remembered {
    int32_t depth;
    int32_t finalOnly;
    uint32_t seed;
    int32_t randomPoints;
    bool random;  // the iteration had random placement: the seed and the flag were noted
};
Remembered remembered{};

GObj* parentAt(GObj* obj, int i) {
    return ArenaCountOf(obj->parents) > i ? GObjListAt(obj->parents, i) : nullptr;
}

IterObject* iterOf(GObj* obj) {
    return reinterpret_cast<IterObject*>(obj);
}

Remembered settingsOf(GObj* iteration, bool random) {
    const IterObject* it = iterOf(iteration);
    return {it->depth, it->finalOnly, it->seed, it->randomPoints, random};
}

// Puts the settings back on the iteration in one batch.
void putSettings(GObj* iteration, const Remembered& settings) {
    IterObject* it = iterOf(iteration);
    IterSetProperty(0, 4, iteration);
    IterSetProperty(settings.finalOnly, 1, iteration);
    IterSetProperty(settings.depth, 0, iteration);
    if (settings.random) {
        if (settings.seed != 0) {
            IterSetProperty(settings.seed, 2, iteration);
        } else if (it->seed != 0) {
            // Seed 0 asks the property for a new one: the settings' 0 is put back directly.
            it->seed = 0;
            IterRefreshImages(iteration, 1);
        }
        IterSetProperty(settings.randomPoints, 3, iteration);
    }
    IterSetProperty(0, 5, iteration);
}

// The sheet's step over the iteration's settings: the other side's settings, swapped on each undo
// and redo.
struct IterAction {
    ObjRef obj;
    Remembered settings;
};

int iterAction(void* data, int phase, PlaceholderArg*) {
    GObj* iteration = PropActionObject<IterAction>(data, phase);
    if (!iteration || iteration->objClass != kClassIterRule) return 0;
    auto* a = static_cast<IterAction*>(data);
    const Remembered now = settingsOf(iteration, a->settings.random);
    putSettings(iteration, a->settings);
    a->settings = now;
    return 0;
}

}  // namespace

GObj* PropIterationOf(GObj* obj) {
    if (!obj) return nullptr;
    GObj* it = obj->objClass == kClassIterImage        ? parentAt(obj, 1)
               : obj->constraint == kRowIterationTable ? parentAt(obj, 0)
                                                       : obj;
    return it && it->objClass == kClassIterRule ? it : nullptr;
}

void PropSlotIterationDefaults(FieldDescriptor* r) {
    r[0] = {kFieldInteger, kShownEnabled, {}, 0, 1};
    r[1] = {kFieldRadio, kShownEnabled, {}, 1, 0};
    r[2] = {kFieldRadio, kShownEnabled, {}, 1, 0};
    r[3] = {kFieldCheck, kShownEnabled, {}, 1, 0};
}

int PropSlotIterationExchange(int operation, GObj* obj, FieldDescriptor* r) {
    GObj* iteration = PropIterationOf(obj);
    if (!iteration) return 0;
    IterObject* it = iterOf(iteration);
    if (operation == kPropFill) {
        remembered = {it->depth, it->finalOnly, it->seed, it->randomPoints, false};
        r[1].value.i = it->finalOnly ? 1 : 0;
        r[0].value.i = it->depth;
        r[0].flags = iteration->constraint == kRowIteration ? kShownEnabled : kFieldShown;
        // The largest depth the preference allows, by the kernel's own rule.
        r[0].maximum = IterDepthLimit(it->mapCount, INT64_MAX,
                                      std::max<int64_t>(1, KernelPrefs.maxIterationSamples));
        const bool random = it->randomSaves != nullptr;
        r[2].flags = r[3].flags = random ? kShownEnabled : 0;
        if (random) {
            remembered.random = true;
            r[2].value.i = it->randomPoints ? 1 : 0;
            r[3].value.i = 0;
        }
        return 0;
    }
    if (operation == kPropCancel) {
        // The changes were applied while the sheet was open: a cancel puts back what the fill saw.
        putSettings(iteration, remembered);
        return 0;
    }
    if (operation != kPropApply || PropState.newObject == obj || PropState.newObject == iteration ||
        PropToolStepSketch())
        return 0;
    // The live changes become a step of the sheet's: what the fill saw, swapped back by the undo.
    const Remembered now = settingsOf(iteration, remembered.random);
    if (now.depth == remembered.depth && now.finalOnly == remembered.finalOnly &&
        (!now.random ||
         (now.seed == remembered.seed && now.randomPoints == remembered.randomPoints)))
        return 0;
    auto* undo = static_cast<IterAction*>(KernelAlloc(sizeof(IterAction), 0));
    if (undo) {
        *undo = {ObjRefOf(iteration), remembered};
        UndoRegisterAction(iterAction, 0, undo);
    }
    return 0;
}

int PropIterationLiveApply(GObj* obj, FieldDescriptor* r) {
    GObj* iteration = PropIterationOf(obj);
    if (!iteration || !r) return 0;
    IterObject* it = iterOf(iteration);
    int result = 0;
    IterSetProperty(0, 4, iteration);
    IterSetProperty(r[1].value.i != 0, 1, iteration);
    if (r[0].flags & kFieldEnabled) {
        if (r[0].value.i >= 1) IterSetProperty(r[0].value.i, 0, iteration);
        if (r[0].value.i != it->depth) {
            r[0].value.i = it->depth;
            result = 1;
        }
    }
    if (r[2].flags & kFieldShown) {
        IterSetProperty(r[2].value.i != 0, 3, iteration);
        if (r[3].value.i) {
            r[3].value.i = 0;
            uint32_t seed = IterNewSeed();
            while (seed == 0) seed = IterNewSeed();  // 0 would ask the property for another
            IterSetProperty(seed, 2, iteration);
        }
    }
    IterSetProperty(0, 5, iteration);
    return result;
}

void PropIterationPageLoad(DlgControls* dlg, const FieldDescriptor* r) {
    dlg->Enable(kDepthEdit, (r[0].flags & kFieldEnabled) != 0);
    const bool random = (r[2].flags & kFieldShown) && (r[3].flags & kFieldShown);
    for (int id = kFirstRandomRadio; id <= kNewSeedButton; ++id) dlg->Show(id, random);
    dlg->Enable(kNewSeedButton, random && r[2].value.i == 1);
}
