// Pickling: one mechanism that moves a piece of object data between a live object, a memory
// image and a stored record. A caller fills a context naming a source side, a destination side
// and a pass, and calls the pickle function of what is being moved.
// INTERIM: the context record only; the block and record operations are not built yet.
#pragma once

#include <cstdint>

struct GObj;

inline constexpr int kPicklePassTransfer = 0;  // convert the source into the destination
inline constexpr int kPicklePassMeasure = 1;   // set the destination's measured size only
inline constexpr int kPicklePassExchange = 2;  // swap the bytes of the two sides

inline constexpr int kPickleSideObject = 0;  // a live object
inline constexpr int kPickleSideMemory = 1;  // a memory image
inline constexpr int kPickleSideRecord = 2;  // a stored record

// Layouts of state records. Memory images keep 16-bit counts padded to 8 bytes, stored records
// 32-bit counts; the older stored form of an arc keeps a 16-bit orientation in 42 bytes.
inline constexpr int kPickleLayoutMemory = 0;
inline constexpr int kPickleLayoutStored = 1;
inline constexpr int kPickleLayoutOlder = 2;

struct PickleSide {
    int32_t kind;      // kPickleSide...
    int32_t size;      // bytes available (source); measured size, -1 before pass 1 (destination)
    uint8_t* cursor;   // next byte of a memory image or record
    int32_t selector;  // where an object's data lies, 0 ... 7
    GObj* obj;         // the object of an object side
    uint32_t descriptor[4];  // form, text encoding, record kind code, file kind code
};

struct PickleContext {
    int32_t pass;     // kPicklePass...
    int32_t advance;  // 1: each block moved advances the non-object cursors
    // INTERIM: names the layout of state records whose form depends on where they are kept,
    // until the sides' kinds and the stored format version choose it.
    int32_t layout;  // kPickleLayout...
    PickleSide source;
    PickleSide destination;
};
