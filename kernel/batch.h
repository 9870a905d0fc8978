// Creation batches: the objects a gesture brings in step by step, each with how it came in, so
// that the gesture can be rolled back to any earlier point or end as one undo record named after
// the objects' common genus.
//
// A batch is an arena list of the current sketch (0 = empty) holding pairs of items {object
// handle, status}; the status is a creation status (gobj.h): 0 created for the batch (rolling back
// destroys it), kStatusShownAgain set: an existing object shown for the batch (rolling back hides
// it again); any other status leaves the object alone. Status 1 (reused as it was) is never
// recorded.
#pragma once

#include <cstdint>

#include "kernel/arena.h"

struct GObj;

// Records *object with status. 1 when recorded, or for status 1 at once; the object is then
// recomputed into the update rectangle and its label shown when the sketch shows new points'
// labels. 0 when the list cannot grow: the object is undone as a rollback would (destroyed, or
// hidden again), *object becomes null, and the earlier pairs stay.
int BatchAppend(ArenaList* batch, GObj** object, uint16_t status);
// Undoes and removes every pair from the end back to the pair whose object item is at index i;
// the list is freed when it empties.
void BatchRollbackTo(int i, ArenaList* batch);
// The object of pair i of the batch (an ArenaList*) and its status; null and 0 beyond the end.
// The getter that GObjBuildBatch takes.
GObj* BatchItemAt(int i, void* batch, uint16_t* status);
// Removes later repeats of an object, keeping the first occurrence and the order.
void BatchDedup(ArenaList* batch);
// Undoes one item of a batch: status 0 invalidates and destroys the object, kStatusShownAgain
// hides it again unless it is hidden already; any other status and a null object are left. The
// rollback that GObjBuildBatch takes.
void BatchRollbackItem(int index, void* user, GObj* obj, uint16_t status);
// Commits the batch as one undo record (GObjBuildBatch) named after the objects' common genus,
// plural for several. 1 on success, also for an empty batch (nothing recorded); 0 when the
// record could not be made, every pair then rolled back. The batch is freed either way.
int BatchCommit(ArenaList* batch);
// Removes the last n items (not pairs); frees the list when it empties.
void BatchDropTail(ArenaList* batch, int n);
