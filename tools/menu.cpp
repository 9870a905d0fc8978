// Menu rows and items; see menu.h.
#include "tools/menu.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "app/shellsvc.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "tools/census.h"
#include "tools/command.h"
#include "tools/keynav.h"
#include "tools/menudirty.h"
#include "tools/menuprograms.h"
#include "tools/menurule.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// A fixed row's argument: text index in bits 7-15, execute index in bits 0-6.
constexpr uint16_t fixedArg(int text, int execute) {
    // The execute index must stay below 128 or it spills into the text bits, and the text index
    // below 512 or the cast cuts it. fixedArg(15, 6) gives 15 * 128 + 6 = 1926, from which 1926 >>
    // 7 is 15 again and 1926 & 127 is 6.
    return uint16_t(text << 7 | execute);
}
// A rule row's program offset.
constexpr uint16_t rule(int row) {
    // The row table keeps program offsets in 16 bits, so the rule programs together have to stay
    // within 65536 entries.
    return uint16_t(menuprog::kOffsets[size_t(row)]);
}

}  // namespace

// {argument, group, state handler, flags, 0}
const MenuRow MenuRowTable[kMenuRowCount] = {
    {rule(0), 1, 1, 0x00, 0},                           // 0
    {rule(1), 1, 1, 0x00, 0},                           // 1
    {rule(2), 1, 1, 0x00, 0},                           // 2
    {rule(3), 1, 1, 0x00, 0},                           // 3
    {rule(4), 1, 1, 0x00, 0},                           // 4
    {rule(5), 1, 1, 0x00, 0},                           // 5
    {rule(6), 1, 1, 0x00, 0},                           // 6
    {rule(7), 1, 1, 0x00, 0},                           // 7
    {rule(8), 1, 1, 0x00, 0},                           // 8
    {rule(9), 1, 1, 0x00, 0},                           // 9
    {rule(10), 1, 1, 0x00, 0},                          // 10
    {rule(11), 1, 1, 0x00, 0},                          // 11
    {rule(12), 1, 1, 0x00, 0},                          // 12
    {rule(13), 1, 1, 0x00, 0},                          // 13
    {rule(14), 1, 1, 0x03, 0},                          // 14
    {fixedArg(15, 6), 0, 0, 0x01, 0},                   // 15
    {fixedArg(16, 7), 0, 0, 0x00, 0},                   // 16
    {fixedArg(17, 8), 0, 0, 0x00, 0},                   // 17
    {0, 4, 14, 0x05, 0},                                // 18
    {0, 3, 15, 0x01, 0},                                // 19
    {rule(20), 1, 1, 0x00, 0},                          // 20
    {rule(21), 1, 1, 0x02, 0},                          // 21
    {0, 12, 9, 0x04, 0},                                // 22
    {fixedArg(23, 13), 0, 0, 0x00, 0},                  // 23
    {0, 6, 2, 0x25, 0},                                 // 24
    {1, 6, 2, 0x25, 0},                                 // 25
    {0, 7, 3, 0x02, 0},                                 // 26
    {rule(27), 7, 1, 0x08, 0},                          // 27
    {rule(28), 1, 1, 0x13, 0},                          // 28
    {rule(29), 8, 1, 0x19, 0},                          // 29
    {rule(30), 8, 1, 0x19, 0},                          // 30
    {rule(31), 1, 1, 0x02, 0},                          // 31
    {fixedArg(32, 22), 0, 0, 0x25, 0},                  // 32
    {rule(33), 1, 1, 0x02, 0},                          // 33
    {rule(34), 1, 1, 0x02, 0},                          // 34
    {rule(35), 1, 1, 0x02, 0},                          // 35
    {rule(36), 1, 1, 0x02, 0},                          // 36
    {rule(37), 1, 1, 0x02, 0},                          // 37
    {rule(38), 1, 1, 0x02, 0},                          // 38
    {rule(39), 1, 1, 0x02, 0},                          // 39
    {rule(40), 1, 1, 0x02, 0},                          // 40
    {rule(41), 1, 1, 0x02, 0},                          // 41
    {rule(42), 1, 1, 0x02, 0},                          // 42
    {rule(43), 1, 1, 0x00, 0},                          // 43
    {rule(44), 1, 1, 0x08, 0},                          // 44
    {rule(45), 7, 1, 0x02, 0},                          // 45
    {rule(46), 1, 1, 0x02, 0},                          // 46
    {23, 10, 6, 0x25, 0},                               // 47
    {rule(48), 1, 1, 0x03, 0},                          // 48
    {rule(49), 1, 1, 0x03, 0},                          // 49
    {rule(50), 7, 1, 0x00, 0},                          // 50
    {rule(51), 1, 1, 0x00, 0},                          // 51
    {rule(52), 1, 1, 0x00, 0},                          // 52
    {fixedArg(53, 25), 2, 13, 0x00, 0},                 // 53
    {rule(54), 1, 1, 0x00, 0},                          // 54
    {rule(55), 1, 1, 0x00, 0},                          // 55
    {rule(56), 1, 1, 0x00, 0},                          // 56
    {rule(57), 1, 1, 0x03, 0},                          // 57
    {0, 12, 8, 0x04, 0},                                // 58
    {0, 11, 11, 0x15, 0},                               // 59
    {rule(60), 1, 1, 0x08, 0},                          // 60
    {rule(61), 1, 1, 0x02, 0},                          // 61
    {rule(62), 1, 1, 0x08, 0},                          // 62
    {rule(63), 1, 1, 0x08, 0},                          // 63
    {64, 11, 7, 0x04, 0},                               // 64
    {65, 11, 7, 0x04, 0},                               // 65
    {66, 11, 7, 0x04, 0},                               // 66
    {67, 11, 7, 0x04, 0},                               // 67
    {rule(68), 1, 1, 0x00, 0},                          // 68
    {rule(69), 1, 1, 0x00, 0},                          // 69
    {0, 13, 10, 0x15, 0},                               // 70
    {rule(71), 7, 1, 0x19, 0},                          // 71
    {rule(72), 1, 1, 0x12, 0},                          // 72
    {rule(73), 1, 1, 0x02, 0},                          // 73
    {rule(74), 1, 1, 0x02, 0},                          // 74
    {rule(75), 1, 1, 0x02, 0},                          // 75
    {rule(76), 1, 1, 0x02, 0},                          // 76
    {rule(77), 1, 1, 0x02, 0},                          // 77
    {rule(78), 1, 1, 0x02, 0},                          // 78
    {0, 3, 17, 0x04, 0},                                // 79
    {rule(80), 1, 1, 0x02, 0},                          // 80
    {0, 9, 5, 0x35, 0},                                 // 81
    {rule(82), 1, 1, 0x02, 0},                          // 82
    {rule(83), 1, 1, 0x02, 0},                          // 83
    {rule(84), 1, 1, 0x02, 0},                          // 84
    {rule(85), 1, 1, 0x02, 0},                          // 85
    {rule(86), 7, 1, 0x03, 0},                          // 86
    {rule(87), 7, 1, 0x03, 0},                          // 87
    {rule(88), 7, 1, 0x03, 0},                          // 88
    {rule(89), 7, 1, 0x03, 0},                          // 89
    {rule(90), 7, 1, 0x03, 0},                          // 90
    {rule(91), 7, 1, 0x03, 0},                          // 91
    {rule(92), 7, 1, 0x03, 0},                          // 92
    {rule(93), 7, 1, 0x03, 0},                          // 93
    {rule(94), 7, 1, 0x03, 0},                          // 94
    {rule(95), 7, 1, 0x03, 0},                          // 95
    {rule(96), 7, 1, 0x03, 0},                          // 96
    {rule(97), 14, 1, 0x22, 0},                         // 97
    {0, 15, 12, 0x35, 0},                               // 98
    {rule(99), 1, 1, 0x00, 0},                          // 99
    {0, 4, 16, 0x05, 0},                                // 100
    {rule(101), 1, 1, 0x00, 0},                         // 101
    {rule(102), 1, 1, 0x00, 0},                         // 102
    {rule(103), 7, 1, 0x22, 0},                         // 103
    {rule(104), 8, 1, 0x05, 0},                         // 104
    {rule(105), 1, 1, 0x08, 0},                         // 105
    {fixedArg(kMenuRowText[106], 42), 2, 13, 0x04, 0},  // 106
    {fixedArg(kMenuRowText[107], 59), 2, 13, 0x00, 0},  // 107
    {fixedArg(kMenuRowText[108], 58), 2, 13, 0x00, 0},  // 108
    {fixedArg(kMenuRowText[109], 57), 2, 13, 0x04, 0},  // 109
    {rule(110), 14, 1, 0x20, 0},                        // 110
    {rule(111), 14, 1, 0x20, 0},                        // 111
    {0, 5, 18, 0x24, 0},                                // 112
    {rule(113), 14, 1, 0x20, 0},                        // 113
    {rule(114), 1, 1, 0x00, 0},                         // 114
    {rule(115), 1, 1, 0x00, 0},                         // 115
    {rule(116), 1, 1, 0x02, 0},                         // 116
    {rule(117), 7, 1, 0x00, 0},                         // 117
    {rule(118), 1, 1, 0x02, 0},                         // 118
    {rule(119), 1, 1, 0x02, 0},                         // 119
    {rule(120), 1, 1, 0x02, 0},                         // 120
    {fixedArg(kMenuRowText[121], 60), 2, 13, 0x04, 0},  // 121
    {rule(122), 7, 1, 0x02, 0},                         // 122
    {rule(123), 1, 1, 0x00, 0},                         // 123
    {rule(124), 1, 1, 0x02, 0},                         // 124
    {rule(125), 1, 1, 0x02, 0},                         // 125
    {rule(126), 7, 1, 0x02, 0},                         // 126
    {0, 1, 19, 0x02, 0},                                // 127
    {1, 1, 19, 0x02, 0},                                // 128
    {rule(129), 1, 1, 0x02, 0},                         // 129
    {rule(130), 1, 1, 0x02, 0},                         // 130
    {rule(131), 1, 1, 0x02, 0},                         // 131
    {rule(132), 1, 1, 0x02, 0},                         // 132
    {rule(133), 1, 1, 0x02, 0},                         // 133
    {rule(134), 1, 1, 0x02, 0},                         // 134
    {rule(135), 1, 1, 0x04, 0},                         // 135
    {0, 16, 21, 0x04, 0},                               // 136
    {rule(137), 1, 1, 0x00, 0},                         // 137
    {rule(138), 1, 1, 0x02, 0},                         // 138
    {0, 1, 20, 0x02, 0},                                // 139
    {1, 1, 20, 0x02, 0},                                // 140
    {2, 1, 20, 0x02, 0},                                // 141
    {3, 1, 20, 0x02, 0},                                // 142
    {4, 1, 20, 0x02, 0},                                // 143
    {5, 1, 20, 0x02, 0},                                // 144
    {rule(145), 1, 1, 0x02, 0},                         // 145
    {fixedArg(114, 79), 2, 13, 0x04, 0},                // 146
    {68, 11, 7, 0x04, 0},                               // 147
};
static_assert(std::size(MenuRowTable) == kMenuRowCount);

namespace {

// An item's number is its index here. MenuItemsReserve may move the block, so a pointer or
// reference into it must not be kept across anything that can add items.
MenuItem* items = nullptr;
int capacity = 0;
// Links are stored as item + 1, so 0 ends a chain. An item sits on one chain at a time, the free
// list or its row's group chain, and both run through the same next field.
uint16_t freeHead = 0;                     // first free item + 1
uint16_t groupHead[kMenuGroupCount] = {};  // first item of each group chain + 1
// Per row: 0 no item, 1 not yet computed, n + 2 first item n.
uint32_t rowCache[kMenuRowCount] = {};

// A free item is marked by row -1, so this one test covers the unallocated array, numbers out of
// range and removed items.
bool live(int item) {
    return items && item >= 0 && item < capacity && items[item].row >= 0;
}

// Sends the stored state to the shell, so callers must update the item first and pass the form it
// had before.
void present(int item, const MenuItem& it, int previousForm, int textChanged) {
    MenuItemSetState(item, it.text, it.form, previousForm, it.enabled, textChanged);
}

}  // namespace

// Makes sure at least n items are free, growing the array only by the shortfall. With 10 items of
// which 3 are free, a request for 5 grows it to 12. On failure it returns 0 and the existing items
// and chains stay as they were.
int MenuItemsReserve(int n) {
    int freeCount = 0;
    for (uint16_t f = freeHead; f; f = items[f - 1].next) ++freeCount;
    if (freeCount >= n) return 1;
    const int grown = capacity + (n - freeCount);
    // The cap must also keep item + 1 within the 16-bit links.
    if (grown > kMenuItemCap) return 0;
    // The call takes a void pointer by address, so a local carries the block, and items is
    // replaced only after success.
    void* block = items;
    if (!KernelRealloc(1, sizeof(MenuItem) * size_t(grown), &block)) return 0;
    items = static_cast<MenuItem*>(block);
    // The first allocation turns each row from "no item" to "not yet computed", so MenuRowLookup
    // scans for it once.
    if (capacity == 0) {
        std::memset(groupHead, 0, sizeof groupHead);
        for (uint32_t& c : rowCache) c = 1;
    }
    // The new items join the free list in number order, ahead of the older free ones.
    for (int i = grown - 1; i >= capacity; --i) {
        // Pushing from the highest number down leaves the lowest new item at the head. Growing
        // from 4 to 6 pushes item 5, then item 4, so freeHead becomes 5 and item 4 is handed out
        // next.
        items[i] = MenuItem{};
        items[i].row = -1;
        items[i].next = freeHead;
        freeHead = uint16_t(i + 1);
    }
    capacity = grown;
    return 1;
}

// Takes the head of the free list and puts it on the chain of its row's group. Returns the item
// number, or -1 for a bad row or when no item can be had. The new item stays disabled until
// MenuItemRecompute or MenuItemAssign fills it.
int MenuAddItem(const uintptr_t binding[3], int row) {
    if (row < 0 || row >= kMenuRowCount) return -1;
    if (!freeHead && !MenuItemsReserve(1)) return -1;
    const int item = freeHead - 1;
    MenuItem& it = items[item];
    freeHead = it.next;
    // Only a cached "no item" has become false here. A row marked "not yet computed" is left for
    // MenuRowLookup to scan, and a row with a cached item keeps it.
    if (rowCache[row] == 0) rowCache[row] = uint32_t(item) + 2;
    std::memcpy(it.binding, binding, sizeof it.binding);
    it.row = row;
    // No form yet. Because -1 is not 0, the first MenuItemRecompute sends the item to the shell
    // even when its text and enabled state come out the same as these starting values.
    it.form = -1;
    // A row whose state handler is not built keeps this text: its own, never item 0's.
    it.text = int16_t(kMenuRowText[row] >= 0 ? kMenuRowText[row] : 0);
    it.execute = 0;
    it.argument = 0;
    it.enabled = 0;
    const int group = MenuRowTable[row].group;
    // The item goes in at the head, so MenuUpdateGroup reaches the newest items first.
    it.next = groupHead[group];
    groupHead[group] = uint16_t(item + 1);
    MenuMarkGroupDirty(group);
    return item;
}

// Unlinks the item from its group chain and returns it to the free list. The group is found
// through the row, so the row must still be valid until the unlinking is done.
void MenuRemoveItem(int item) {
    if (!live(item)) return;
    MenuItem& it = items[item];
    const int group = MenuRowTable[it.row].group;
    // Walking the address of each link lets the head and a middle item be removed by the same
    // assignment.
    for (uint16_t* link = &groupHead[group]; *link; link = &items[*link - 1].next) {
        if (*link == item + 1) {
            *link = it.next;
            break;
        }
    }
    // Back to "not yet computed" rather than "no item", because another item may still belong to
    // this row.
    if (rowCache[it.row] == uint32_t(item) + 2) rowCache[it.row] = 1;
    // The freed number goes to the front of the free list and is the first to be reused, so a
    // number kept after removal may soon name a different item.
    it.row = -1;
    it.next = freeHead;
    freeHead = uint16_t(item + 1);
}

// Returns to the state before the first allocation. Capacity 0 makes the next MenuItemsReserve run
// its first-time set-up again, and the rows read as having no item until then.
void MenuItemsFreeAll() {
    KernelFree(items);
    items = nullptr;
    capacity = 0;
    freeHead = 0;
    std::memset(groupHead, 0, sizeof groupHead);
    for (uint32_t& c : rowCache) c = 0;
}

// Null for a free or unknown item. The pointer holds only until the array next grows or is freed.
const MenuItem* MenuItemAt(int item) {
    return live(item) ? &items[item] : nullptr;
}

int MenuItemRowOf(int item) {
    return live(item) ? items[item].row : -1;
}

// Asks the row's state handler for the item's text, form, command and argument, stores the answers
// and tells the shell what changed. The handler writes to locals, so the item keeps its old state
// while the handler runs.
void MenuItemRecompute(int item) {
    if (!live(item)) return;
    // This refers to the constant row table, not the item array, so it stays good even if the
    // handler makes the array move.
    const MenuRow& row = MenuRowTable[items[item].row];
    const CommandEntry& entry = CommandTable[row.handler];
    // The text starts from the current one, so a handler that leaves it alone keeps it. The other
    // values start at zero, which drops an earlier form unless the handler sets it again.
    int text = items[item].text, form = 0, execute = 0, enabled = 0;
    int32_t argument = 0;
    if (entry.state) {
        enabled = entry.state(item, row.argument, &text, &form, &execute, &argument) ? 1 : 0;
        // A command whose owner is not built does nothing: its item stays disabled.
        if (execute < 0 || execute >= kCommandExecCount || !CommandTable[22 + execute].ready)
            enabled = 0;
        // The handler may have reached the shell, which may add or remove items: the array can
        // have moved, and the item can be gone.
        if (!live(item)) return;
    }
    MenuItem& it = items[item];
    const int previousForm = it.form;
    const bool textChanged = text != it.text;
    const bool enabledChanged = enabled != it.enabled;
    it.text = int16_t(text);
    it.form = int16_t(form);
    it.execute = int16_t(execute);
    it.argument = argument;
    it.enabled = enabled;
    // An item with a form has names filled in from the selection, so its wording can change while
    // its text index does not, and it is sent each time. Leaving a form needs new text too. A
    // plain item with the same text only reports a change of its enabled state.
    if (form != 0 || previousForm != 0 || textChanged)
        present(item, it, previousForm, 1);
    else if (enabledChanged)
        present(item, it, previousForm, 0);
}

// Refreshes the selection census before the groups that depend on it are recomputed. The text
// style group skips this while a text editor is open in the current sketch.
void MenuCensusOnChange(int group) {
    const bool editing = CurrentSketch && CurrentSketch->textEditor;
    if (group == kMenuGroupSelection || group == kMenuGroupStyle || group == kMenuGroupMotion ||
        (group == kMenuGroupTextStyle && !editing))
        MenuSelectionCensus();
}

// Recomputes the items of one group against the front sketch. Returns 0, without touching the
// current sketch, when the group is out of range or empty.
int MenuUpdateGroup(int group) {
    if (group < 0 || group >= kMenuGroupCount || !groupHead[group]) return 0;
    SketchRecord* previous;
    // The front sketch must be current before the census is taken, since MenuCensusOnChange looks
    // at CurrentSketch.
    SketchSetCurrent(FrontSketch, &previous);
    MenuCensusOnChange(group);
    // The chain is read first: a state handler may add or remove items, which relinks it.
    std::vector<int> chain;
    // An item removed during the loop fails the live test in MenuItemRecompute and is skipped. One
    // added during the loop is not in this list.
    for (uint16_t i = groupHead[group]; i; i = items[i - 1].next) chain.push_back(i - 1);
    for (int item : chain) MenuItemRecompute(item);
    SketchRecord* ignored;
    SketchSetCurrent(previous, &ignored);
    return 1;
}

// More than a query: it may allocate memory reserves, show an alert or cancel a waiting tracking
// callback. Call it only when the command is really about to run or be offered.
int MenuRowAllowedNow(int row) {
    if (row < 0 || row >= kMenuRowCount) return 0;
    const uint8_t flags = MenuRowTable[row].flags;
    // A row without the exemption flag needs the large reserve. If it is gone, one attempt is made
    // to get it back, and the user sees the out-of-memory alert only when that fails.
    if (!(flags & kRowWithoutReserve) && !(KernelReservesPresent() & kReserveLarge)) {
        KernelReservesAlloc();
        if (!(KernelReservesPresent() & kReserveLarge)) {
            AlertShowError(kResultNoMemory, 0);
            return 0;
        }
    }
    // This comes after the memory test, so rows allowed during tracking can still be refused for
    // lack of the reserve.
    if (flags & kRowWhileTracking) return 1;
    // State 5 is the one tracking state that gives way: its callback is cancelled and the state
    // becomes 0. Any other state but 0 refuses the command.
    if (ToolTrack.state == 5) {
        TrackCancelCallback(nullptr);
        ToolTrack.state = 0;
        return 1;
    }
    return ToolTrack.state == 0;
}

int MenuExecutedCount = 0;

// Runs the item's command after closing an open text editor and passing the checks of
// MenuRowAllowedNow. The editor is closed with its text committed even if the command is then
// refused.
void MenuExecuteItem(int item) {
    if (!live(item)) return;
    // The row is copied because closing the editor may remove the item or move the array, which is
    // also why the item is tested again afterwards.
    const int row = items[item].row;
    if (!(MenuRowTable[row].flags & kRowKeepsEditing) && FrontSketch && FrontSketch->textEditor)
        KeyNavEditorClose(FrontSketch, 1);
    if (!live(item) || !MenuRowAllowedNow(row)) return;
    const MenuItem& it = items[item];
    // A form-15 item drives a shell control; it has no command.
    if (it.form == 15 || it.execute < 0 || it.execute >= kCommandExecCount) return;
    // State handlers come first in CommandTable and execute handlers start at entry 22, so execute
    // index 6 means entry 28.
    const CommandEntry& entry = CommandTable[22 + it.execute];
    if (!entry.execute || !entry.ready) return;
    // Counts only commands that reach their handler, and does so before the call, so the handler
    // already sees itself counted.
    ++MenuExecutedCount;
    // Nothing reads the item after this call, because the command may remove it or move the array.
    entry.execute(it.argument);
}

// Tells whether an enabled item belongs in the context menu being built, the one for empty space
// or the one for an object. Disabled items are left out of both.
int MenuItemHasState(int item, int forEmptyMenu, int forObjectMenu) {
    if (!live(item) || !items[item].enabled) return 0;
    const MenuItem& it = items[item];
    const uint8_t flags = MenuRowTable[it.row].flags;
    const uint32_t arg = uint32_t(it.argument);
    // For rows with the context bits the state handler decides, through bits of the item's
    // argument, so the answer can change with the selection. For other rows the fixed row flags
    // decide.
    const bool context = flags & kRowContextBits;
    const bool empty = context ? (arg & kItemArgEmptyMenu) != 0 : (flags & kRowEmptyMenu) != 0;
    const bool object = context ? (arg & kItemArgObjectMenu) != 0 : (flags & kRowObjectMenu) != 0;
    return (empty && forEmptyMenu) || (object && forObjectMenu);
}

// Sets an item's state directly instead of through its state handler. The form becomes 0, so
// MenuItemText uses the text without names. The values last until the next MenuItemRecompute of
// the item overwrites them.
void MenuItemAssign(int item, int enabled, int text, int execute, int32_t argument) {
    if (!live(item)) return;
    MenuItem& it = items[item];
    const int previousForm = it.form;
    it.enabled = enabled ? 1 : 0;
    it.text = int16_t(text);
    it.execute = int16_t(execute);
    it.argument = argument;
    it.form = 0;
    present(item, it, previousForm, 1);
}

// Scans for the lowest-numbered item of the row and writes its number only on success. The row
// must be a valid one, since -1 would match free items.
int MenuFirstItemOfRow(int row, int* item) {
    for (int i = 0; items && i < capacity; ++i) {
        if (items[i].row == row) {
            *item = i;
            return 1;
        }
    }
    return 0;
}

// Cached form of MenuFirstItemOfRow. A failed scan is cached as well, and MenuAddItem replaces
// that answer when the row gets an item.
int MenuRowLookup(int row, int* item) {
    if (row < 0 || row >= kMenuRowCount) return 0;
    uint32_t& c = rowCache[row];
    if (c == 1) {
        int found;
        c = MenuFirstItemOfRow(row, &found) ? uint32_t(found) + 2 : 0;
    }
    // Values 0 and 1 are the special states, so item 7 is stored as 9 and comes back as 9 - 2.
    if (c < 2) return 0;
    *item = int(c - 2);
    return 1;
}

namespace {

// Folds a genus into a running common genus (0: none yet).
int foldGenus(int common, int genus) {
    // The first genus is taken as it is, because 0 stands for "nothing folded yet" and is not a
    // genus to compare with.
    return common == 0 ? genus : GenusCommonAncestor(common, genus);
}

// The common genus of the selected objects that pass keep, and how many passed.
template <typename Keep>
int selectionGenus(Keep keep, int* count) {
    int genus = 0;
    *count = 0;
    // Calls keep once for each selected object, in selection order. The point and picture forms of
    // MenuItemText rely on this, as their test remembers what it has already seen.
    for (GObj* o = CurrentSketch ? CurrentSketch->selection : nullptr; o; o = o->selNext) {
        if (!keep(o)) continue;
        genus = foldGenus(genus, o->genus);
        ++*count;
    }
    return genus;
}

// The polygon names stand at genera 47 (three vertices) to 50 (six); more vertices take the
// polygon genus itself.
constexpr int kGenusPolygonNameBase = 44;
constexpr int kGenusPolygonNameMax = 50;
constexpr int kGenusMeasurementText = 18;  // the text genus every measurement descends from
constexpr int kGenusAxis = 33;

}  // namespace

// Builds the text an item shows: the template for its text index, with ^A and ^B replaced by
// object names chosen by its form. Returns the length without the terminator. The parameter
// capacity is the size of out and hides the item array's capacity, which live still uses.
int MenuItemText(int item, char16_t* out, int capacity) {
    if (capacity < 1) return 0;
    out[0] = 0;
    if (!live(item)) return 0;
    const MenuItem& it = items[item];
    char16_t templ[256];
    // If the template cannot be loaded it becomes empty, so the code below does not read an
    // unfilled buffer.
    if (!StrGroupLoadW(kStrGroupConstructionNames, it.text, templ, 256)) templ[0] = 0;
    const SelectionCensus& c = Census;
    // Both arguments start empty, so a placeholder for which the form supplies no name expands to
    // nothing.
    PlaceholderArg args[2] = {PlaceholderArg::Narrow(""), PlaceholderArg::Narrow("")};
    int count = 0;
    switch (it.form) {
        case 1:
        case 3:
        case 4:
            args[0] = PlaceholderArg::GenusName(c.genus, c.selected > 1);
            break;
        case 2:
            args[0] = PlaceholderArg::GenusName(c.animGenus, c.animCount > 1);
            break;
        // Bit 0 of the argument picks the second of two adjacent undo items. The finished text is
        // copied straight to out and returned, bypassing the placeholder expansion at the end.
        case 5: {
            // The action name fills the whole template in place.
            UndoActionName(templ, (it.argument & 1) ? kUndoCommandItem + 1 : kUndoCommandItem);
            const int n = TextAppendW(0, out, capacity, templ);
            return n;
        }
        case 6: {
            // ^A the object detached, ^B its parents: "Razjedinite polovište od dužine".
            GObj* first = c.first;
            int genus = 0;
            const int n = first ? int(ArenaCountOf(first->parents)) : 0;
            // Folds the parents into the closest genus they share, passing over references that
            // yield no object. The plural of ^B follows the number of parent references.
            for (int i = 0; i < n; ++i)
                if (GObj* p = ObjRefDeref(ArenaItemAt(first->parents, i)))
                    genus = foldGenus(genus, p->genus);
            if (first) args[0] = PlaceholderArg::GenusName(first->genus, 0);
            args[1] = PlaceholderArg::GenusName(genus, n > 1);
            break;
        }
        case 7:
        case 8: {
            // ^A the point (form 7) or picture (form 8) split or merged, ^B the other objects,
            // its parents or its target: "Razjedinite polovište od dužine", "Sjedinite točku s
            // dužinom", "Sjedinite sliku s točkom".
            const int cls = it.form == 7 ? kClassPoint : kClassPicture;
            int single = 0;
            const int others = selectionGenus(
                [&](GObj* o) {
                    // Only the first object of the wanted class is held back as ^A. With two
                    // points selected in form 7, the second counts among the others, so ^B is a
                    // single point. With one point and two other objects, ^B is the plural of
                    // their common genus.
                    if (o->objClass == cls && single == 0) {
                        single = o->genus;
                        return false;
                    }
                    return true;
                },
                &count);
            args[0] = PlaceholderArg::GenusName(single, 0);
            args[1] = PlaceholderArg::GenusName(others, count > 1);
            break;
        }
        case 9: {
            // Five selected points give 44 + 5 = 49, a name of its own. Seven give 51, past the
            // last name, so the general polygon is used, as it is for fewer than three.
            const int genus = kGenusPolygonNameBase + c.selected;
            args[0] = PlaceholderArg::GenusName(
                c.selected >= 3 && genus <= kGenusPolygonNameMax ? genus : kGenusPolygon, 0);
            break;
        }
        case 14: {
            // Measurement texts are left out of both the name and the count, so one other object
            // among several measurements is named in the singular.
            const int genus = selectionGenus(
                [](GObj* o) { return !GenusIsA(o->genus, kGenusMeasurementText); }, &count);
            args[0] = PlaceholderArg::GenusName(genus, count > 1);
            break;
        }
        case 16:
            args[0] = PlaceholderArg::GenusName(kGenusAxis, 0);
            break;
        // Form 0 and the remaining forms add no names, so only the template's own words appear.
        default:
            break;
    }
    TextExpandPlaceholders(out, args, templ, 2, capacity);
    // The length is counted from the expanded text itself, so it reflects what was written to out,
    // not the template's length.
    int n = 0;
    while (out[n]) ++n;
    return n;
}
