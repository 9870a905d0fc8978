// Merging and splitting points: the apply functions of the undo entry types that merges and
// splits write (3, 4, 5, 6 and 29; type 25 travels with type 3). Undo calls them for both
// directions; after one has applied an entry it can apply it in the other direction at once
// without failing, since a step that fails in a later entry takes its earlier entries back.
#pragma once

#include <cstdint>

struct GObj;

// Payload sizes: type 4 {point, target, f64 x, f64 y}; type 6 {object, construction, genus,
// parents list, values list}; the head of type 5 {point, f64 x, f64 y} before its {child, copy}
// pairs.
inline constexpr uint32_t kMergeOntoRecordBytes = 24;
inline constexpr uint32_t kSplitFromRecordBytes = 20;
inline constexpr uint32_t kSplitSharedHeadBytes = 20;

// The Edit menu's analysis of the selection: 1 with the group 1 text item and its argument (the
// menu text's form), the execute entry (15 merge, 16 split) and its argument (the kind) when a
// merge or split applies; else 0.
int GraphMergeSplitCandidates(int* textItem, int* textArgument, int* execIndex,
                              int32_t* execArgument);
// Merges the selection: kind 0 a free point into another point (objects that become equal merge
// too), 1 a free point onto a path (it becomes a point on it), 2 a picture onto a point. One undo
// record; when something fails the sketch is as before and both objects are selected.
void GraphMergeCommand(int32_t kind);
// Splits the selected point: kind 0 a shared free point into one free point per component of its
// children, 1 an object from its parents (it becomes free; loci that have it as a parent other
// than their driver are deleted with their descendants). One undo record.
void GraphSplitCommand(int32_t kind);
// The number of components a point's children fall into for a split.
int MergeComponentCount(GObj* point);
// Moves a point to (x, y), or a picture's bounds' top-left there, in 25 steps 20 ms apart,
// redrawing the views; late steps are skipped and a key or click jumps to the end.
void MergeAnimateTo(GObj* obj, double x, double y);

// Type 3: performs (unmerge 0) or reverts (unmerge 1) the merge triples, restoring the saved
// parents lists of the type-25 entry that follows (pairs, null when none). 1, or 0 on failure.
int MergeApply(int unmerge, uint8_t* triples, uint32_t length, uint8_t* pairs, uint32_t pairsLength,
               int noRenumber);
// The replacement that {source -> replacement} takes on a merge list of 12-byte triples (the type-3
// payload): a replacement that is a source there is followed to its own replacement. 1 with
// *settled set (null: the source is removed); 2 when source is a source already (nothing is
// added); 0 when the followed replacements run in a cycle or lead back to source, which fails the
// merge.
int MergeTripleReplacement(const uint8_t* triples, uint32_t length, GObj* source, GObj* replacement,
                           GObj** settled);
// Type 4: a point or picture merged onto an object. 1, or 0 when out of memory.
int MergeOntoApply(int undo, uint8_t* record);
// Type 5: a point split into several.
void SplitSharedApply(int undo, uint8_t* record, uint32_t length);
// Type 6: an object turned into a free object.
void SplitFromApply(uint8_t* record, int undo);
// Type 29: flips the objects' constructions; its own inverse.
void FlipApply(uint32_t length, uint8_t* objects);
