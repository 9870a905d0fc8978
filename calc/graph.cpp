// The Graph menu's commands.
#include "calc/graph.h"

#include "calc/coordsys.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tools/command.h"
#include "tools/menudirty.h"

namespace {

constexpr int kClassSystem = 8;
constexpr int kExecSnapPoints = 28;
constexpr int kTextSnapPoints = 106;  // "Čvorovi"
constexpr uint32_t kCoordSystemMenuGroups =
    (1u << kMenuGroupCoordSystem) | (1u << kMenuGroupSelection) | (1u << kMenuGroupShown);

}  // namespace

GObj* GraphMarkedSystem() {
    if (!CurrentSketch) return nullptr;
    const MarkedSlot& slot = CurrentSketch->marked[kMarkSlotCoordSystem];
    if (slot.state != 3 || !slot.obj || slot.obj->objClass != kClassSystem || !slot.obj->defined)
        return nullptr;
    return slot.obj;
}

void GraphToggleSnapPoints(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    sketch->snapPoints = sketch->snapPoints ? 0 : 1;
    if (SketchIsFront) {
        SketchUnionUpdateRect(&sketch->window);
        MenuMarkGroupsDirty(kCoordSystemMenuGroups);
    }
}

int GraphSnapMenuState(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextSnapPoints;
    *execute = kExecSnapPoints;
    *argument = 0;
    *form = CurrentSketch && CurrentSketch->snapPoints ? kFormCheck : kFormPlain;
    return GraphMarkedSystem() != nullptr;
}
