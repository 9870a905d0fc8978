// The sketch's custom transformations in the sketch stream.
#include "geometry/customxform.h"

// INTERIM: custom transformations are not stored; nothing is written.
int CustomXformSave(StreamHandle, SketchRecord*, const DocFormatDescriptor*) {
    return 0;
}

// INTERIM: custom transformations are not read; the record is skipped with 4.
int CustomXformLoad(StreamHandle handle, SketchRecord*, const DocFormatDescriptor*) {
    void* body = nullptr;
    uint32_t tag = 0;
    uint32_t length = 0;
    const int rc = StreamReadChunkScratch(handle, &tag, &length, &body);
    return rc ? rc : kPickleLong;
}
