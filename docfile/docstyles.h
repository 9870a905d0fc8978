// The page's font and text-style records of the sketch stream (1201 fonts, 1203 styles, and the
// per-object style records 2006 and 2008): what the writer collects and the reader rebuilds.
#pragma once

#include <cstdint>

#include "docfile/pickle.h"
#include "docfile/stream.h"

struct GObj;
struct SketchWriteEntry;

// The fonts and styles of one page while it is written or read; lives on the operation's frame.
struct DocRecTables {
    int32_t fontCount;   // fonts listed
    int32_t styleCount;  // styles listed
};

// INTERIM: collects no fonts or styles; every entry gets style index 0.
int DocStylesCollect(SketchWriteEntry* entries, int count, DocRecTables* tables);
// INTERIM: writes no font or style records.
int DocRecWriteFontsStyles(const DocRecTables* tables, const DocFormatDescriptor* desc,
                           StreamHandle handle);
// INTERIM: writes the object's own style in place of the page list's 6-byte older style.
int DocRecWriteStyle6(GObj* obj, const DocFormatDescriptor* desc, StreamHandle handle);
// Prepares empty tables for a read.
void DocRecReadBegin(DocRecTables* tables);
// INTERIM: consumes the 1201 record; no font is listed.
int DocRecReadFonts(StreamHandle handle, const DocFormatDescriptor* desc, DocRecTables* tables);
// INTERIM: consumes the 1203 record; no style is listed.
int DocRecReadStyles(StreamHandle handle, const DocFormatDescriptor* desc, DocRecTables* tables);
// INTERIM: consumes the 2006 record; the object's style is unchanged.
int DocRecReadStyle6(StreamHandle handle, const DocFormatDescriptor* desc, GObj* obj);
// Applies style index of the page's list to obj: beyond the list the style stays, 4.
int DocRecApplyStyle(const DocRecTables* tables, uint32_t index, GObj* obj);
// Frees what the tables hold.
void DocRecReadEnd(DocRecTables* tables);
