// Re-deriving derivative objects after their sources were copied (custom tools).
#pragma once

#include "kernel/arena.h"

// Re-derives every derivative (construction 90) of the list (ObjRef items, current sketch) from
// its source's expression.
void CalcRederiveList(ArenaList list);
