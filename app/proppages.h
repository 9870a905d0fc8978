// The pages of the object sheet after the object page, on the toolkit: each is a DVNPropPage
// over its slot's record with the behaviour its controls add (the label edit's live expansion,
// the marks page's count combo and style radios, the opacity slider and edit, the smoothing
// slider). The rules behind them are the kernel's (dialogs/proplabel.h).
#pragma once

#include "app/propsheet.h"

// A page for a slot's record, not yet built; pageSlot is the slot whose control ids the page
// exchanges (a button's action page takes its action's slot).
DVNPropPage* PropPageMake(int slot, int templateId, int extent, FieldDescriptor* record, GObj* obj,
                          int pageSlot, int count);
