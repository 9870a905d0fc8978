// The page's font and text-style records of the sketch stream.
#include "docfile/docstyles.h"

#include "docfile/sketchwrite.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"

namespace {

// Reads the next record's header and body, discarding them.
int consume(StreamHandle handle) {
    void* body = nullptr;
    uint32_t tag = 0;
    uint32_t length = 0;
    return StreamReadChunkScratch(handle, &tag, &length, &body);
}

}  // namespace

// INTERIM: collects no fonts or styles; every entry gets style index 0.
int DocStylesCollect(SketchWriteEntry* entries, int count, DocRecTables* tables) {
    *tables = {};
    for (int i = 0; i < count; ++i) entries[i].styleIndex = 0;
    return 0;
}

// INTERIM: writes no font or style records.
int DocRecWriteFontsStyles(const DocRecTables*, const DocFormatDescriptor*, StreamHandle) {
    return 0;
}

// INTERIM: writes the object's own style in place of the page list's 6-byte older style.
int DocRecWriteStyle6(GObj* obj, const DocFormatDescriptor*, StreamHandle handle) {
    uint8_t body[6];
    StoreLe(body, uint16_t(obj->textStyle.font), 2);
    StoreLe(body + 2, uint16_t(obj->textStyle.size), 2);
    StoreLe(body + 4, uint16_t(obj->textStyle.bold), 2);
    return StreamWriteChunk(6, kSketchTagStyle6, body, handle);
}

void DocRecReadBegin(DocRecTables* tables) {
    *tables = {};
}

// INTERIM: consumes the 1201 record; no font is listed.
int DocRecReadFonts(StreamHandle handle, const DocFormatDescriptor*, DocRecTables*) {
    return consume(handle);
}

// INTERIM: consumes the 1203 record; no style is listed.
int DocRecReadStyles(StreamHandle handle, const DocFormatDescriptor*, DocRecTables*) {
    return consume(handle);
}

// INTERIM: consumes the 2006 record; the object's style is unchanged.
int DocRecReadStyle6(StreamHandle handle, const DocFormatDescriptor*, GObj*) {
    return consume(handle);
}

int DocRecApplyStyle(const DocRecTables* tables, uint32_t index, GObj*) {
    if (index >= uint32_t(tables->styleCount)) return kPickleLong;
    return 0;
}

void DocRecReadEnd(DocRecTables* tables) {
    *tables = {};
}
