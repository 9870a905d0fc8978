// Merging and splitting points: the apply functions of the undo entry types that merges and
// splits write (3, 4, 5, 6 and 29; type 25 travels with type 3). Undo calls them for both
// directions; after one has applied an entry it can apply it in the other direction at once
// without failing, since a step that fails in a later entry takes its earlier entries back.
#pragma once

#include <cstdint>

// Type 3: performs (unmerge 0) or reverts (unmerge 1) the merge triples, restoring the saved
// parents lists of the type-25 entry that follows (pairs, null when none). 1, or 0 on failure.
int MergeApply(int unmerge, uint8_t* triples, uint32_t length, uint8_t* pairs, uint32_t pairsLength,
               int noRenumber);
// Type 4: a point or picture merged onto an object. 1, or 0 when out of memory.
int MergeOntoApply(int undo, uint8_t* record);
// Type 5: a point split into several.
void SplitSharedApply(int undo, uint8_t* record, uint32_t length);
// Type 6: an object turned into a free object.
void SplitFromApply(uint8_t* record, int undo);
// Type 29: flips the objects' constructions; its own inverse.
void FlipApply(uint32_t length, uint8_t* objects);
