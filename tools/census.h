// The selection census: a summary of the current sketch's selection (how many objects, their
// common genus) taken by the menu update and read by the status line. The census is valid only
// for the sketch and the selection change counter it was taken at.
// INTERIM: SelectionCensus keeps only the fields the status line reads; the menu rules' census
// (its counts by genus and the rest) is not built.
#pragma once

#include <cstdint>

struct SketchRecord;

struct SelectionCensus {
    SketchRecord* sketch;  // the sketch the census was taken of, or null
    uint32_t counter;      // that sketch's selectionCounter when it was taken
    int32_t selected;      // selected objects
    int32_t genus;         // common genus of the selected objects (0 for none)
    uint32_t statusKey;    // ((genus << 16) | selected) ^ the sketch's identity
};

extern SelectionCensus Census;

// A sketch's identity word: its address folded to 32 bits; only compared for equality.
uint32_t SketchIdentity(const SketchRecord* sketch);

// Takes the census of the current sketch's selection (none: the census names no sketch).
// INTERIM: only the status line's fields are filled.
void MenuSelectionCensus();
