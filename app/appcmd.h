// The keyboard's application keys (New, Open, Close, Save, Copy, Cut, Paste, Undo, Redo, Help)
// run kernel menu rows; the main window's key handling feeds them.
#pragma once

#include <cstdint>

struct MenuItemRec;

// The row of an application key (an X keysym), or -1.
int AppCommandToRow(uint32_t keysym);
// 1 when the application key means an edit (Undo, Redo, Copy, Cut, Paste): a text field that
// has the keyboard takes it for its own.
int AppCommandEdits(uint32_t keysym);
// Runs the row: row 148 opens link 1 (help); otherwise the row's first item, when it is enabled
// and allowed now, in the front sketch's context, and then hover is fed again at the pointer as
// after UiRunKernelCommand. 1 when something ran.
int AppRunCommandRow(int row);
// Recomputes the item's state; 1 when it is enabled.
int AppMenuItemRefresh(MenuItemRec* item);
// 1 in the main loop (depth 1), or one loop deeper while an application key is being handled;
// never inside a modal loop's own keys.
int AppCommandAllowedNow(int handlingAppKey);

inline constexpr int kAppHelpRow = 148;

// Runs kernel menu item n from a shell command (a menu or an accelerator): pending menu-state
// updates first; when the item is enabled, in the front sketch's context, the tool gesture and ink
// end and the item runs; then the kernel's last mouse point becomes none and hover is fed again
// at the pointer, and the views refresh.
void UiRunKernelCommand(int item);
// A custom-transformation item of the transform menu (entry n of the front sketch): applied in
// the front sketch's context, then hover is fed again and the views refresh.
void UiRunCustomXform(int n);

// What the rows reach; tests install their own.
struct AppCommandHooks {
    int (*openLink)(int n);
    MenuItemRec* (*rowLookup)(int row);
    void (*itemRecompute)(MenuItemRec* item);
    int (*itemEnabled)(const MenuItemRec* item);
    int (*rowAllowedNow)(int row);
    void (*executeItem)(MenuItemRec* item);
};
const AppCommandHooks* AppCommandHooksInstall(const AppCommandHooks* hooks);
