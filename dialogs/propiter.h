// The iteration page (slot 12) of the object sheet: its slot exchange is declared with the slot
// table in propmodel.h; this header gives the iteration it edits, its live application while the
// sheet is open and the rule its page shares with the shell.
#pragma once

class DlgControls;
struct FieldDescriptor;
struct GObj;

// The iteration the page edits: the object itself, an iterated image's iteration (its second
// parent) or an iteration table's (its first parent); null for any other object.
GObj* PropIterationOf(GObj* obj);

// Applies the slot to the iteration at once, in one property batch so that the images refresh
// once: the last-only flag, the depth (lowered to fit the preference; the descriptor follows),
// the random flag and, on request, a new seed (the request is cleared). 1 when a descriptor had
// to change, so the page reloads.
int PropIterationLiveApply(GObj* obj, FieldDescriptor* r);

// After a load: the depth edit 1281 follows descriptor 0's enabled state, the random group (1294
// to 1297) shows only with descriptors 2 and 3 shown, and "Pokreni nasumično" (1297) is enabled
// only while random places are chosen.
void PropIterationPageLoad(DlgControls* dlg, const FieldDescriptor* r);
