// View classes.
#include "geometry/viewclass.h"

#include <cstring>

#include "kernel/heap.h"

namespace {

constexpr int kViewRecordSize = 138;

void pointRecordSize(int mode, GObj*, int* firstValue, int* size) {
    *firstValue = 0;
    *size = mode == 0 ? 32 : 24;
}

}  // namespace

void* ViewClassAllocRecord() {
    return KernelAlloc(kViewRecordSize, kAllocZero);
}

void ViewClassFreeRecord(void* record) {
    KernelFree(record);
}

// INTERIM: rows 1 to 8 are empty.
const ViewClassRow ViewClassTable[kViewClassRowCount] = {
    {pointRecordSize, ViewClassAllocRecord, ViewClassFreeRecord},
};
