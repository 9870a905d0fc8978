// The selection: a chain through the objects themselves (selNext), newest first, with each
// drawing layer's last-selected object; and the relation rules applied to new objects.
#pragma once

struct GObj;

// Empties the selection (every link -1) and forgets each layer's last-selected object.
void SelClearSelection();
// Adds obj at the head of the selection; nothing when it is selected already.
void SelAddObject(GObj* obj);
// The relation-rule pass over a chain of newly created objects.
void ObjFindRelated(GObj* chain);
