// Change records: the look of the objects a command is about to change (colour, dash, width,
// point size, trace flag, opacity, drawing-order key, label shown, text and placement, text
// styles) and the page settings such commands also change (per-category colours, default text
// styles, label counters), taken before the command writes them in place. Committing compares
// them with the state after the command: when something differed, one undo record of action
// "Promijenite" named after the changed objects' genus swaps the two states on undo and redo, and
// the record is the page's mark of the change; when nothing differed nothing is
// recorded and the document's modified flag is as it was before the command.
//
// Invariant: a record holds exactly the objects (by handle) and page settings whose state differed,
// with both states, so undo and redo put each back bit for bit.
#pragma once

#include <cstdint>

struct GObj;
struct ObjChange;

// Takes the state of the count objects (nulls are skipped) and of the current sketch's page
// settings. Null without a current sketch or memory; ObjChangeCommit and ObjChangeAbandon take
// null, so a command goes on unrecorded (then marking the document) rather than failing.
ObjChange* ObjChangeBegin(GObj* const* objects, int count);
// ObjChangeBegin over the current selection.
ObjChange* ObjChangeBeginSelection();
// Compares the state now with the state taken and frees change. 1: something differed and one
// record was committed (the document's modified flag put back as it was before: the record marks
// the page); 0: nothing differed, nothing recorded, the modified flag put back; 100: the record
// could not be allocated, the change stays and the document is marked modified. A null change
// marks the document modified and returns 100, or returns 0 without a current sketch.
int ObjChangeCommit(ObjChange* change);
// Names the record ObjChangeCommit makes after one object of genus (nonzero) instead of the
// changed objects: a change made through one object's window is that object's, whatever else it
// touched on the way.
void ObjChangeNameAfter(ObjChange* change, int genus);
// Compares as ObjChangeCommit, but what differed joins the current sketch's newest record (the
// step of the command that made the change, committed in between) instead of a record of its
// own. With a record to join, the document's modified flag goes back to its value when the state
// was taken (that record marks the page). 1: joined; 0: nothing differed, or no record to join
// (nothing recorded); 100: no memory, the change stays unrecorded. Frees change.
int ObjChangeAppend(ObjChange* change);
// Frees change without recording anything.
void ObjChangeAbandon(ObjChange* change);
// 1 when the state now differs from the state taken; change stays.
int ObjChangeDiffers(ObjChange* change);
// Puts the state taken back where it differs (the document's modified flag too) and frees change,
// recording nothing: a change made only on the way (a name made for a dialog to show) is taken
// back.
void ObjChangeRevert(ObjChange* change);
// Takes back what changed between opened and made (taken later, over the same objects and page)
// where the state now is still made's: a change made only on the way (names given for a dialog
// to show) goes, while what was changed before opened, or after made and not put back since, stays.
// Objects are compared whole, the page settings as a whole; the document's modified flag goes back
// to opened's when it is still made's. Records nothing; frees both.
void ObjChangeRevertMade(ObjChange* opened, ObjChange* made);
