// The kernel's menu model as the shell's command keys reach it; see menumodel.h. A MenuItemRec
// pointer is the item number + 1 of the menu module, never dereferenced.
#include "tools/menumodel.h"

#include "tools/menu.h"

static MenuItemRec* recOf(int item) {
    return reinterpret_cast<MenuItemRec*>(uintptr_t(item) + 1);
}
static int itemOf(const MenuItemRec* rec) {
    return rec ? int(reinterpret_cast<uintptr_t>(rec) - 1) : -1;
}

MenuItemRec* MenuRowLookup(int row) {
    int item;
    return MenuRowLookup(row, &item) ? recOf(item) : nullptr;
}
void MenuItemRecompute(MenuItemRec* item) {
    MenuItemRecompute(itemOf(item));
}
int MenuItemEnabled(const MenuItemRec* item) {
    const MenuItem* it = MenuItemAt(itemOf(item));
    return it ? it->enabled : 0;
}
void MenuExecuteItem(MenuItemRec* item) {
    MenuExecuteItem(itemOf(item));
}
int MenuRowGroup(int row) {
    return row >= 0 && row < kMenuRowCount ? MenuRowTable[row].group : 0;
}
