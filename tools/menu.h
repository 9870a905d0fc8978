// Menu rows and menu items: the kernel decides, for every menu command, its text, whether it is
// enabled or checked, which execute handler it runs and with which argument. The decision is
// data: a table of 148 rows, each with a dirty group, a state handler of the CommandTable and
// flags. The shell builds its menus from positions that map to rows; each row instance in a menu
// is a MenuItem here, numbered from 0 and kept in the chain of its row's dirty group. The update
// task recomputes one dirty group per run (menudirty.h).
//
// Items keep their numbers while they exist: the array grows in place (reallocation), removed
// items go on a free list and are reused first. Item numbers stay below kMenuItemCap, the range
// of the shell's command ids.
#pragma once

#include <cstdint>

inline constexpr int kMenuRowCount = 148;
inline constexpr int kMenuRowNone = 148;  // a position without a row
inline constexpr int kMenuItemCap = 8192;

// Row flags.
inline constexpr uint8_t kRowWithoutReserve = 0x01;  // runs when the large reserve is gone
inline constexpr uint8_t kRowObjectMenu = 0x02;      // offered in an object's context menu
inline constexpr uint8_t kRowEmptyMenu = 0x04;       // offered in the empty-space context menu
inline constexpr uint8_t kRowContextBits = 0x08;     // argument bits 14/15 choose the menus
inline constexpr uint8_t kRowWhileTracking = 0x10;   // runs while a press is tracked
inline constexpr uint8_t kRowKeepsEditing = 0x20;    // keeps in-sketch text editing

// Item argument bits of rows with kRowContextBits.
inline constexpr uint32_t kItemArgObjectMenu = 0x40000000u;
inline constexpr uint32_t kItemArgEmptyMenu = 0x80000000u;

struct MenuRow {
    uint16_t argument;  // rule rows: program offset; fixed rows: text << 7 | execute; else small
    uint8_t group;      // dirty group 0 ... 16
    uint8_t handler;    // state handler 0 ... 21
    uint8_t flags;      // kRow*
    uint8_t zero;
};
extern const MenuRow MenuRowTable[kMenuRowCount];

struct MenuItem {
    uintptr_t binding[3];  // the shell's reference to its menu entry; opaque here
    int32_t argument;      // for the execute handler
    int32_t row;           // MenuRow number
    uint16_t next;    // next item of the group chain + 1 (0 ends); on the free list, next free + 1
    int16_t execute;  // execute index
    int16_t form;     // text form; -1 after creation forces a full update
    int16_t text;     // group 1 text index
    int32_t enabled;  // 1 enabled
};

// Makes room for n free items (the array is made on first use). 1, or 0 when it cannot grow.
int MenuItemsReserve(int n);
// A new item of the row with the shell's binding: -1 when no item is free and the array cannot
// grow. The item's group is marked dirty.
int MenuAddItem(const uintptr_t binding[3], int row);
void MenuRemoveItem(int item);
// Frees every item.
void MenuItemsFreeAll();
// The item record, or null for a number that names no live item.
const MenuItem* MenuItemAt(int item);
// The item's row; -1 for none.
int MenuItemRowOf(int item);
// Runs the row's state handler and presents the result to the shell.
void MenuItemRecompute(int item);
// Recomputes every item of the group (the update task's step): the census first for the groups
// that read it. 1 when the group had items.
int MenuUpdateGroup(int group);
// Runs the item's command when its row may run now.
void MenuExecuteItem(int item);
// How many item commands MenuExecuteItem has run (tests read it to see that none ran).
extern int MenuExecutedCount;
// 1 when the row's command may run now (reserve, tracking state).
int MenuRowAllowedNow(int row);
// 1 when the enabled item belongs in the context menu being assembled.
int MenuItemHasState(int item, int forEmptyMenu, int forObjectMenu);
// Sets an item directly (form 0) and presents it.
void MenuItemAssign(int item, int enabled, int text, int execute, int32_t argument);
// The row's first item, searched; 1 when there is one.
int MenuFirstItemOfRow(int row, int* item);
// The same through the row cache.
int MenuRowLookup(int row, int* item);
// The census and menu-group work a dirty group needs before its items are recomputed.
void MenuCensusOnChange(int group);
// The item's text as the shell shows it: its group 1 text with the placeholders its form fills
// (genus names of the selection in singular or plural, the undo action name), at most capacity
// units including the terminator (256 holds every item). Returns the length; an item that is
// not live gives the empty text.
int MenuItemText(int item, char16_t* out, int capacity);
