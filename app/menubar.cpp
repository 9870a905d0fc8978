// The menu bar's model; see menubar.h.
#include "app/menubar.h"

// INTERIM: the menu-bar tables are not built; start-up goes on without them.
int MenuBarInit() {
    return 1;
}

// INTERIM: nothing is built, so nothing is freed.
void MenuBarFree() {}
