// The run's sketch of a kernel dialog; see runsketch.h.
#include "app/runsketch.h"

#include "kernel/sketch.h"

namespace {

SketchRecord* runSketch = nullptr;
int (*runCallback)(void* data) = nullptr;

int callbackInRunSketch(void* data) {
    // The scope outlives the call, so the callback's result is computed before the earlier sketch
    // comes back.
    RunSketchScope scope;
    return runCallback ? runCallback(data) : 0;
}

}  // namespace

int (*RunSketchBegin(int (*callback)(void* data)))(void* data) {
    runSketch = CurrentSketch;
    runCallback = callback;
    return callback ? callbackInRunSketch : nullptr;
}

void RunSketchEnd() {
    runSketch = nullptr;
    runCallback = nullptr;
}

RunSketchScope::RunSketchScope() {
    if (!runSketch) return;
    SketchSetCurrent(runSketch, &previous_);
    moved_ = true;
}

RunSketchScope::~RunSketchScope() {
    // Tests moved_, not runSketch: a run that ends inside the scope still gets the previous sketch
    // put back.
    if (moved_) SketchSetCurrent(previous_, nullptr);
}
