// The reader of the older document format: a stream of that format read into a new sketch.
#pragma once

#include "docfile/stream.h"

struct BusyRecord;
struct DocRecord;
struct SketchRecord;

// Reads an older-format stream (kind 1 or 2) into sketch: the merged result.
int OldDocRead(StreamHandle handle, SketchRecord* sketch, DocRecord* doc, int kind,
               BusyRecord* busy);
