// The selection census; see census.h.
#include "tools/census.h"

SelectionCensus Census = {};

uint32_t SketchIdentity(const SketchRecord* sketch) {
    const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(sketch));
    return uint32_t(a >> 32) ^ uint32_t(a);
}
