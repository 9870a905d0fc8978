// The kernel's menu model; see menumodel.h.
#include "tools/menumodel.h"

// INTERIM: the menu rows and their items are not built; no row has an item.
MenuItemRec* MenuRowLookup(int) {
    return nullptr;
}
// INTERIM: no items exist, so there is no state to recompute.
void MenuItemRecompute(MenuItemRec*) {}
// INTERIM: no items exist; none is enabled.
int MenuItemEnabled(const MenuItemRec*) {
    return 0;
}
// INTERIM: no items exist, so no command runs.
void MenuExecuteItem(MenuItemRec*) {}
// INTERIM: the selection census is not built.
void MenuCensusOnChange(int) {}
// INTERIM: the row table is not built; every row is in group 0.
int MenuRowGroup(int) {
    return 0;
}
// INTERIM: the row rules are not built; every row is allowed.
int MenuRowAllowedNow(int) {
    return 1;
}
