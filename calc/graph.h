// The Graph menu's commands: coordinate systems, grids and plotting through dialogs. Each command
// is a plain function of the command table's shape (execute handlers take the row's argument,
// state handlers fill the row's text, form, execute index and argument and answer enabled); the
// command table binds them. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

struct GObj;

// The marked coordinate system of the current sketch (mark slot 24) when it is defined, else null.
GObj* GraphMarkedSystem();

// Execute 28: flips the current sketch's Snap Points option (no undo), refreshes the view and
// marks the coordinate-system menu rows for update.
void GraphToggleSnapPoints(int32_t argument);
// State handler 11, the Snap Points row: "Čvorovi", execute 28, checked while snapping is on;
// enabled when a marked, defined coordinate system exists.
int GraphSnapMenuState(int item, int rowArgument, int* text, int* form, int* execute,
                       int32_t* argument);
