// The menu bar's model: built at start-up by the user-interface layer.
#pragma once

// Builds the menu-bar tables; 1 on success.
int MenuBarInit();
// Frees them.
void MenuBarFree();
