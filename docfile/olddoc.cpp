// The reader of the older document format.
#include "docfile/olddoc.h"

// INTERIM: the older format is not read; every such stream is refused with 38.
int OldDocRead(StreamHandle, SketchRecord*, DocRecord*, int, BusyRecord*) {
    return 38;
}
