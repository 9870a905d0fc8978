// The selection census: a summary of the current sketch's selection (menurule.h), taken by the
// menu update and read by the status line and the rule rows. The census is valid only
// for the sketch and the selection change counter it was taken at.
#pragma once

#include <cstdint>

#include "tools/menurule.h"

struct SketchRecord;

extern SelectionCensus Census;

// A sketch's identity word: its address folded to 32 bits; only compared for equality.
uint32_t SketchIdentity(const SketchRecord* sketch);
