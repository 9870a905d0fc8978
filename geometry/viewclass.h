// View classes: what an owner of instances (a sampled curve, an iterated image) needs to know of
// the traced object's class: the size of one instance record and the owner's view record.
// INTERIM: only the record-size, allocate and free cells are declared, and only row 0 (points)
// fills them; the snapshot, drawing, hit-test cells and the other rows are not built yet.
#pragma once

struct GObj;

inline constexpr int kViewClassRowCount = 9;

struct ViewClassRow {
    // The first value stored with the owner's sample layout and the instance record size. Mode 0:
    // a sample of a sampled curve (with its parameter); mode 1: a plain snapshot.
    void (*recordSize)(int mode, GObj* obj, int* firstValue, int* size);
    // A new zeroed view record, or null when out of memory; free with freeRecord.
    void* (*allocRecord)();
    void (*freeRecord)(void* record);
};

extern const ViewClassRow ViewClassTable[kViewClassRowCount];

void* ViewClassAllocRecord();
void ViewClassFreeRecord(void* record);
