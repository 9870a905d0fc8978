// The sketch's custom transformations in the sketch stream (record 9009).
#pragma once

#include "docfile/pickle.h"
#include "docfile/stream.h"

struct SketchRecord;

// Writes the sketch's custom transformations as 9009 records.
int CustomXformSave(StreamHandle handle, SketchRecord* sketch, const DocFormatDescriptor* desc);
// Reads one 9009 record into the sketch.
int CustomXformLoad(StreamHandle handle, SketchRecord* sketch, const DocFormatDescriptor* desc);
