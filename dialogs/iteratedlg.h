// The Iterate dialog's rules without the window: how far the dialog grows for its mapping table,
// the items of its two pop-up menus, the keys it turns into iteration commands, the load of its
// summary and OK button, and the painting of a table cell's sample frame.
#pragma once

#include <cstdint>
#include <vector>

#include "calc/iter.h"
#include "dialogs/dlglayout.h"

class DlgControls;
struct DrawPort;
struct Rect16;

inline constexpr int kIterateTemplate = 251;
inline constexpr int kIterateTableId = 1302;
inline constexpr int kIterateSummaryId = 1298;
inline constexpr int kIterateFrameId = 1304;
inline constexpr int kIterateStructuresId = 1299;  // "Strukture"
inline constexpr int kIterateDisplayId = 1300;     // "Prikaz"
inline constexpr int kIterateStructuresMenu = 3299;
inline constexpr int kIterateDisplayMenu = 3300;
inline constexpr int kIterateMenuIdBase = 1000;  // menu id of a command: 1000 + command
inline constexpr int kIterateCellCursor = 149;   // over a table cell that reacts to a click
inline constexpr int kIterateLastCommand = 17;

// What the dialog grows by so that its table control (size table) holds the table's layout:
// the shortfall in each direction, never negative, and never past the work area for a dialog of
// size dialog (the table then clips).
DlgPoint IterateDlgGrowth(DlgPoint table, DlgPoint layout, DlgPoint dialog, DlgPoint workArea);

// One row of a pop-up menu.
struct IterateMenuItem {
    enum Kind { kCommand, kHeader, kSeparator } kind;
    int textItem;  // item of string group 3 (headers and commands)
    int command;   // 0 ... 17 for commands, else -1
    bool enabled;
    bool checked;
};
// The rows of the display menu (kIterateDisplayMenu) or the structures menu
// (kIterateStructuresMenu), greyed and checked from the record; empty for another menu.
std::vector<IterateMenuItem> IterateDlgMenu(const IterationCommandRecord& record, int menu);

// The keys the dialog takes.
enum class IterateKey { kOther, kBack, kDelete, kLeft, kUp, kRight, kDown, kPadPlus, kPadMinus };
// The command of a key, or of a typed character (ch, with ctrl held); -1 for anything else.
int IterateDlgKeyCommand(IterateKey key, char16_t ch, bool ctrl);
// Runs command (0 ... 17) on the iteration and then save once (the dialog's save through its
// kernel callback); nothing for a command out of range.
void IterateDialogCommand(IterationCommandRecord* record, int command, void (*save)(void* user),
                          void* user);

// Loads the summary text and OK's state; true when OK is to be the default button (it is
// enabled).
bool IterateDialogLoad(DlgControls* controls, const IterationCommandRecord& record);

// Paints one table cell's sample on port: framed cells are filled light red (255, 208, 208) when
// highlighted, else with the button face, and get a two-step sunken frame; other cells get the
// button face only. The port's clip and mode are as they were afterwards.
void IterateDlgPaintSample(DrawPort* port, const Rect16* rect, int framed, int highlighted);
// The same as the record's paint hook (user unused).
void IterateDlgPaintCell(void* user, DrawPort* port, const Rect16* rect, int framed,
                         int highlighted);
