// The object record: the common header of every sketch object, followed by the data of its
// object class. The definition tables (construction, object class and genus) and the class
// methods read it; creation, linking and destruction belong to the object module.
// INTERIM: header fields only; allocation, creation, linking and destruction are not built yet.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "kernel/notify.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct TupleCacheNode;

// A text style slot: the style record of a text group (eleven 16-bit attributes, 22 bytes).
using StyleSlot = MfsStyle;

// Object flags (the 8-bit flags field).
inline constexpr uint8_t kGObjFlagHighlighted = 0x01;
inline constexpr uint8_t kGObjFlagPressed = 0x02;

struct GObj {
    int32_t constraint;   // construction row; 0 = free object
    int32_t traced;       // nonzero: leaves a trace while it moves
    int32_t hidden;       // 0 shown; 1 hidden by the user; 2 or more internal; 4 replaced by a copy
    int32_t objClass;     // object class, 0 ... 19
    int32_t genus;        // genus, 0 ... 89
    int32_t layerKey;     // order key in the area layer; -999999 = not placed yet
    float opacity;        // fill opacity, 0 ... 1
    int32_t lineWidth;    // pen width style index
    int32_t lineDash;     // dash style
    int32_t pointSize;    // point size style index
    uint32_t styleFlags;  // bit 0: a class with property bit 0x20 may take opacity 0
    uint32_t colour;      // 0x00BBGGRR
    LabelText label;      // the object's label; zero at creation
    StyleSlot textStyle;  // style of the object's own text
    int16_t labelLayout[4];  // label offset x, y, cached layout value (-1 stale), one more value
    GObj* listPrev;          // object list neighbours; -1 while not listed
    GObj* listNext;
    GObj* selNext;    // next selected object; -1 not selected, 0 last
    GObj* chainNext;  // scratch chain link
    GObj* ringPrev;   // drawing-layer ring neighbours; -1 = not in a ring
    GObj* ringNext;
    uint32_t updateFlags;    // scratch flags of update-list collection
    Rect16 bounds;           // screen bounds in sketch pixels
    Rect16 extent;           // full drawn extent (view-dependent classes)
    ArenaList parents;       // ordered parents (ObjRef items)
    ArenaList children;      // dependents (ObjRef items), unordered
    ArenaList values;        // construction values
    uint32_t markBits;       // marked-object bits
    uint32_t recomputeCount; // +1 per recompute and per restore of stored state
    GObj* motionNext;        // moving-objects chain; -1 when not in it
    uint32_t visitMark;      // graph mark or list order number
    int32_t preview;         // nonzero in an unfinished custom-tool result
    int32_t defined;         // nonzero when the object has a position or value
    int32_t selectable;      // 0 keeps the object out of rectangle selection
    int32_t shadow;          // 1 for a shadow copy sharing its source's values list
    int32_t motionState;     // nonzero while dragged or moved
    uint8_t flags;           // bit 0 highlighted, bit 1 pressed, display bits 2, 3, 6, 7
    int32_t toolIndex;       // -1, or the object's entry in its tool document
    TupleCacheNode* tupleCache;  // head of the intersection cache nodes
    ListenerList listeners;      // event 1 destroyed, 2 removed, 3 inserted
};

// The "no link" value of the pointer links.
inline GObj* GObjNoLink() { return reinterpret_cast<GObj*>(intptr_t(-1)); }
