// The kernel's menu model as the shell's command keys reach it: the items of a menu row, their
// states and their execution.
#pragma once

#include <cstdint>

// One menu item of the kernel's model: opaque to the shell.
struct MenuItemRec;

// The row's first menu item, or null when the row has none.
MenuItemRec* MenuRowLookup(int row);
// Recomputes the item's state (text, form, enabled).
void MenuItemRecompute(MenuItemRec* item);
// The item's enabled flag.
int MenuItemEnabled(const MenuItemRec* item);
// Runs the item's command.
void MenuExecuteItem(MenuItemRec* item);
// Brings the selection census up to date for a change of the group.
void MenuCensusOnChange(int group);
// The row's group byte.
int MenuRowGroup(int row);
// 1 when the row may run now (a text edit or a tool may refuse it).
int MenuRowAllowedNow(int row);
