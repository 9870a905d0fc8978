// The selection census; see census.h.
#include "tools/census.h"

#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"

// Rebuilds one global summary of the current selection from scratch, so that without a sketch it
// stays zeroed.
SelectionCensus Census = {};

uint32_t SketchIdentity(const SketchRecord* sketch) {
    const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(sketch));
    return uint32_t(a >> 32) ^ uint32_t(a);
}

void MenuSelectionCensus() {
    Census = SelectionCensus{};
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    int genus = 0;
    int selected = 0;
    for (GObj* obj = sketch->selection; obj && obj != kNoLink; obj = obj->selNext) {
        genus = GenusCommonAncestor(genus, obj->genus);
        ++selected;
    }
    Census.sketch = sketch;
    Census.counter = sketch->selectionCounter;
    Census.selected = selected;
    Census.genus = genus;
    // Genus above, count below: genus 3 with two objects gives 0x00030002, then mixed with the
    // sketch's identity so equal selections in different sketches differ.
    Census.statusKey = ((uint32_t(genus) << 16) | uint32_t(selected)) ^ SketchIdentity(sketch);
}
