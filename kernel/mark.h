// Marked-object slots: the 25 slots of a sketch that remember the objects the user marked as the
// sources of later transformations, and the six bit-flag marks kept on objects.
#pragma once

#include <cstdint>

struct GObj;

inline constexpr int kMarkedSlotCount = 25;
inline constexpr int kMarkFlagCount = 6;  // marks 25 ... 30, bits 0 ... 5 of markBits

// One slot of a sketch.
struct MarkedSlot {
    GObj* obj;      // the marked object, or null
    int32_t state;  // 0 empty, 1 and 2 detached (kept for undo), 3 valid
};

// Tells the slots that obj was destroyed (0), detached for undo (1 or 2) or inserted again (3).
void MarkQueryForObject(GObj* obj, int event);
// The centre of a rotation or dilation of the given kind (1 rotate, 2 dilate): the marked centre,
// else a point found near the window centre; null when there is none.
GObj* MarkCentreOrDefault(int kind);
