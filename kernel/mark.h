// Marked-object slots: the 25 slots of a sketch that remember the objects the user marked as the
// sources of later transformations, and the six bit-flag marks kept on objects.
//
// Slots form groups (a vector is two points, a marked angle three); a group of several slots
// begins with a header slot that holds the group's state and, when the group is whole and valid,
// its first member. Marking one source of an angle or a ratio clears the competing sources of the
// same kind. Indices 25 to 30 are not slots but bits 0 to 5 of an object's markBits, with a count
// per index in the sketch. Everything acts on the current sketch; an index outside 0 to 24 (slots)
// or 25 to 30 (bit-flag marks) answers 0 or none and changes nothing.
#pragma once

#include <cstdint>

struct GObj;

inline constexpr int kMarkedSlotCount = 25;
inline constexpr int kMarkFlagFirst = 25;
inline constexpr int kMarkFlagCount = 6;            // marks 25 ... 30, bits 0 ... 5 of markBits
inline constexpr uint32_t kMarkBitInSlot = 0x8000;  // markBits: the object is in some slot
// The bit-flag mark of objects that may be referenced now: by the calculator while it runs, by
// clicks into a text edited in place (bit 1 of markBits).
inline constexpr int kMarkFlagReferable = 26;

// Slot states.
inline constexpr int kMarkStateEmpty = 0;
inline constexpr int kMarkStateValid = 3;  // 1 and 2: detached for undo

// Flags of a slot descriptor.
inline constexpr uint8_t kMarkSlotGroupFirst = 0x01;
inline constexpr uint8_t kMarkSlotHoldsObject = 0x02;
inline constexpr uint8_t kMarkSlotGroupLast = 0x04;
inline constexpr uint8_t kMarkSlotAngleSource = 0x08;
inline constexpr uint8_t kMarkSlotRatioSource = 0x10;

// Slots that other modules name.
inline constexpr int kMarkSlotCentre = 0;
inline constexpr int kMarkSlotMirror = 1;
inline constexpr int kMarkSlotAngleMark = 13;
inline constexpr int kMarkSlotCoordSystem = 24;

// One slot of a sketch.
struct MarkedSlot {
    GObj* obj;      // the marked object, or null
    int32_t state;  // 0 empty, 1 and 2 detached (kept for undo), 3 valid
};

// The constant description of a slot: the genus it accepts (0: it holds no object of its own) and
// its kMarkSlot* flags.
struct MarkedSlotDescriptor {
    int32_t genus;
    uint8_t flags;
};
extern const MarkedSlotDescriptor MarkedSlotTable[kMarkedSlotCount];

// Marks obj into slot i (0 ... 24): 0 when obj is null or its genus is not the slot's, else 1.
// value (or null) is shown by the marking animation in place of the group's first member for
// slots 12, 14, 22 and 23; animate plays the animation for the end slot of a group. For i 25 ... 30
// sets the bit-flag mark (count + 1 when it was not set) and returns 1.
int MarkSetSlot(int i, GObj* obj, GObj* value, int animate);
// Tells the slots that obj was destroyed (0), detached for undo (1 or 2) or inserted again (3).
void MarkQueryForObject(GObj* obj, int event);
// Empties slot i (0 ... 24), resolving its group; or removes bit-flag mark i (25 ... 30) from every
// object of the sketch that carries it.
void MarkClear(int i);
// For i 25 ... 30 removes obj's bit (count - 1 when it was set); for a slot empties it and keeps
// obj's in-slot bit only while obj is still in another slot. slots null means the current sketch's.
void MarkClearFromObject(struct MarkedSlot* slots, int i, GObj* obj);
// The first slot (0 ... 24) holding obj, or 25; sets or clears obj's in-slot bit to match.
int MarkSlotOfObject(GObj* obj);
// Slot i's object as stored, or null.
GObj* MarkSlotObjectRaw(int i);
// 1 when the header of slot i's group has state 3.
int MarkSlotIsValid(int i);
// 1 when slot i ends a group.
int MarkSlotIsGroupEnd(int i);
// 1 when obj carries bit-flag mark i (25 ... 30).
int MarkHasFlag(GObj* obj, int i);

// The object slot i offers as a transformation centre, or null: the slot's valid, defined object;
// for slot 5 the vertex, 13 the angle mark's vertex, 18 the first point, 24 the origin point of
// the coordinate system (a new free point at the origin when it has none). Without allowHidden a
// hidden result gives null.
GObj* MarkSlotObject(int allowHidden, int i);
// The marked centre, else one found (kind 1 prefers an angle's vertex, kind 2 ends with it) or
// made, shown and marked into slot 0 with animation. Null only when a point cannot be made.
GObj* MarkCentreOrDefault(int kind);
// The marked mirror, else the straight object nearest the window centre, shown and marked into
// slot 1 with animation; null when there is none.
GObj* MarkLineOrNearest();
// The marked coordinate system (unless search), else the best existing one scored against the
// trigonometric flags xTrig and yTrig, else with create a new one at (x, y). created (may be null)
// is set when a system was made or selected. Null when there is none.
GObj* MarkCoordSystemOrDefault(int mode, int xTrig, int yTrig, int create, int* created, int search,
                               double x, double y);
