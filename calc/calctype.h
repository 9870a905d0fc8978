// The calculator's aids on the editing run (calc/calcedit.h): typing names by their first
// letters with a candidate list after a pause and Tab completion, the preview under the
// expression, and the four pop-up menus (values, functions, units, form) with owner-drawn items.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "app/shellsvc.h"
#include "calc/calctoken.h"

struct MfsNode;
struct MfsRenderContext;
struct GObj;

// Menu kinds of CalcEdRunMenu.
inline constexpr int kCalcMenuValues = 0;
inline constexpr int kCalcMenuFunctions = 1;
inline constexpr int kCalcMenuUnits = 2;
inline constexpr int kCalcMenuForm = 3;

// A typed character (the decimal separator already mapped to "."). handled: the character was
// taken; inserted: a token was put, *token says which (for flashing its key).
void CalcEdTypeKey(char16_t c, MfsRenderContext* rc, int followUp, int* handled, int* inserted,
                   CalcToken* token);
// The preview markup (the caller's), or null when there is nothing to show.
MfsNode* CalcEdBuildResult();
// Fills the menu with the items of a kind, ids from *idSource. 1, or 0 when an item cannot be
// made (the items made so far are freed).
int CalcEdRunMenu(int kind, HMENU menu, int* idSource);
// Runs a menu item; 0 when the id names none.
int CalcEdMenuCommand(int command);
// The object behind a value or function item, else null.
GObj* CalcEdMenuSelect(int command);
// The markup of an item, for measuring and painting it; null for none.
MfsNode* CalcEdMenuFindCommand(int command);
// Frees the items and their nodes.
void CalcEdFreeMenu();
// True when the definition is a plain number: digits, point and units, after an optional sign.
bool CalcPlainDigitsTest(const CalcKeyDef* def);
