// A text dump of a sketch for comparing a page with its stored and read-back copy: the page
// fields a stream carries, then each object by list position with its header fields (opacity as the
// stream's 16-bit fraction), parents by position, values and class state as hex (bit for bit), then
// the selection (oldest first) and the coordinate-system slot.
#pragma once

#include <string>

struct SketchRecord;

std::string SketchDumpText(SketchRecord* sketch);
