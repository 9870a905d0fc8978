// The preferences row of the menus: its state handler in the command table.
#pragma once

#include <cstdint>

// Item 161 "Postavke..." with argument 0, or while Shift is held item 162 "Napredne postavke..."
// with argument 1 (the advanced pages); execute handler 36; always enabled.
int MenuStatePreferences(int item, int rowArgument, int* text, int* form, int* execute,
                         int32_t* argument);
