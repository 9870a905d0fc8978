// The calculator's editing model: one run at a time holding the key tokens being edited with their
// caret, selection and active end, the wrapped layout of the tokens as markup in the dialog's
// expression area with scrolling and a blinking XOR caret, the key states that say which keypad
// groups may follow the caret, and mouse selection driven by press, motion and release events.
// Typing names by their first letters, the preview and the pop-up menus work on the same record
// (calc/calctype.h). The calculator dialog forwards its events here and paints what this draws.
//
// Ownership: the run owns its layout (one markup node per token, built on demand), the preview
// parents and the menu items; the parent list and the name text are the caller's and must outlive
// the run. User-interface thread only.
#pragma once

#include <cstdint>

#include "calc/calctoken.h"
#include "kernel/arena.h"
#include "kernel/clock.h"
#include "kernel/rect16.h"

struct MfsNode;
struct MfsRenderContext;
struct PagedArray;
struct GObj;

// One token's place in the expression area.
struct CalcEdLayoutEntry {
    MfsNode* node;    // display markup, owned; null until built
    CalcToken token;  //
    int32_t line;     // wrapped line, from 0
    int16_t x;        // port pixels
    int16_t y;        // the line's top: line * line height + 2, relative to the area's top
};

// An item of the pop-up menu being shown.
struct CalcEdMenuItem {
    int32_t command;  // the dialog's command id
    CalcToken token;  // the token put, or a code 0x8000 ... 0x8011
    MfsNode* node;    // the item's markup, owned
};

// Paints a value token (0x6000 + i): the box is the token's width by the line height from the
// line's top; rc's origin and baseline are the node's. The dialog installs its own.
using CalcEdValuePainter = void (*)(MfsRenderContext* rc, const Rect16* box, MfsNode* node,
                                    int selected);

// Key-state indexes, in the order CalcEdGetState reports them.
enum CalcEdKey : int {
    kCalcKeyDigits = 0,
    kCalcKeyPoint = 1,
    kCalcKeyOperators = 2,
    kCalcKeyMinus = 3,
    kCalcKeyClose = 4,
    kCalcKeyOperands = 5,
    kCalcKeyUnits = 6,
    kCalcKeyBackspace = 7,
    kCalcKeyAccept = 8,
    kCalcKeyCount = 9,
};

inline constexpr int kCalcTypedCapacity = 20;
inline constexpr int kCalcCandidateCapacity = 255;
inline constexpr int kCalcCandidateSlots = 4;
inline constexpr int kCalcCaretBlinkMs = 500;
inline constexpr int kCalcDragDelayMs = 250;
inline constexpr int kCalcDoubleClickMs = 500;
inline constexpr int kCalcTypeAheadDelayMs = 250;
inline constexpr int kCalcValueRefreshMs = 500;
inline constexpr int kCalcLayoutGrowth = 20;

// Menu codes of items that put no token.
inline constexpr int kCalcMenuNewParameter = 0x8000;  // values menu; forms 0x8000 + f in kind 3
inline constexpr int kCalcMenuEquationNotation = 0x8010;
inline constexpr int kCalcMenuFunctionNotation = 0x8011;

// The display states the dialog shows beside the preview.
inline constexpr int kCalcDisplayNormal = 0;
inline constexpr int kCalcDisplayNothing = 6;
inline constexpr int kCalcDisplayTyping = 8;

struct CalcEditState {
    int32_t form;               // 0 ... 4; 4 a calculation
    const char16_t* name;       // the function's name, borrowed; may be null
    int32_t notation;           // 1 function notation f(x) =, 0 equation notation y =
    ArenaList parents;          // the calculator's parent list, borrowed
    int32_t count, capacity;    // tokens; capacity of the layout
    CalcEdLayoutEntry* layout;  // kernel heap, capacity entries
    Rect16 area;                // the expression area, port pixels
    int32_t lineHeight;         // starts at 12 and only grows
    int32_t ascent;             // the largest ascent of the nodes laid out
    int32_t firstLine, visibleLines;
    int32_t selStart, selEnd;  // boundaries 0 ... count
    int32_t activeEnd;         // 1 the end moves and carries the caret; 0 the start does
    int32_t caretShown;        //
    ClockStamp caretDeadline;  // 0: due at the next tick
    int32_t errorPos;          // tokens from here on are drawn in red
    int32_t fullParse;         // ExprParseTokens over all tokens
    int32_t keys[kCalcKeyCount];
    int32_t menuFlag;          // values and functions may be put
    int32_t changed;           // a key state changed since CalcEdGetState
    int32_t previewStale;      // the dialog must rebuild the preview
    ArenaList previewParents;  // owned
    int32_t valueStamp;        // 0: no value shown
    ClockStamp valueDeadline;
    char16_t typed[kCalcTypedCapacity];
    int32_t typedCount;
    char16_t candidates[kCalcCandidateSlots][kCalcCandidateCapacity + 1];
    int32_t candidateCount;
    int32_t typeAheadActive;
    ClockStamp typeAheadDeadline;
    ClockStamp doubleClickDeadline;  // 0: none pending
    int16_t lastClickX, lastClickY;
    int32_t lastClickSide;  // 1 the click was before a token, 0 after it
    int32_t lineMoveSet;
    int16_t lineMoveX, lineMoveY;
    int32_t lineMoveBoundary;
    int32_t menuKind;          // -1 none
    PagedArray* menuItems;     // CalcEdMenuItem records, owned
    int32_t menuCount;         //
    int32_t separatorPending;  //
    void (*idle)();            // run once per drag event
    // Run bookkeeping.
    int32_t open;          // a run is open
    int32_t lastMark;      // 0 none yet, 1 edit, 2 selection
    int32_t pressed;       // the button is held since a press in the area
    int32_t dragging;      // the press has become a drag
    int32_t pressShift;    // Shift was held at the press
    ClockStamp pressTime;  //
    int16_t pressX, pressY;
    CalcEdValuePainter painter;  // paints value tokens
};

// The one run of the process.
extern CalcEditState CalcEd;

// Opens a run over a copy of the definition's tokens (the definition stays the caller's). 0 when
// the layout cannot be allocated or a run is already open (which stays intact).
int CalcEdBegin(const CalcKeyDef* def, ArenaList parents, const char16_t* name, int notation);
// Writes the tokens back with missing ")" appended (into *def, whose previous tokens are freed;
// count 0 when that fails), the notation into *notation (either may be null), and closes the run.
void CalcEdEnd(CalcKeyDef* def, int* notation);
// Appends ")" while the definition parses as unclosed; on failure the definition is emptied.
void CalcEdCloseParens(CalcKeyDef* def);
// The nine key states (CalcEdKey order) and the menu flag; returns the changed flag and clears it.
int CalcEdGetState(int* keys, int* menuFlag);
// Recomputes the key states from the tokens before the caret.
void CalcEdUpdateKeyStates();
// Puts a token at the caret, replacing the selection: steps over a ")" that closes nothing new,
// adds the ")" of an opener put at the end or before only ")".
void CalcEdPutToken(CalcToken token);
// A cursor, selection or deletion key (KernelKeyCode; 10 selects all); rc may be null (no paint).
void CalcEdKeyCommand(int code, int shift, MfsRenderContext* rc);
// Sets the selection (swapping reversed ends, which toggles the active end) and repaints.
void CalcEdSetSelection(int start, MfsRenderContext* rc, int end);
// Lays out and paints the expression area; a given area becomes the run's area.
void CalcEdDrawTokens(const Rect16* area, MfsRenderContext* rc);
// The timer tick: caret blink, watched values, the type-ahead pause. Returns the preview stale
// flag.
int CalcEdBlinkCaret(MfsRenderContext* rc);
// Mouse press in the expression area (a double click when one is armed), each motion while the
// button is held, and the release.
void CalcEdMouseSelect(Point16 point, int shift, MfsRenderContext* rc);
void CalcEdMouseDrag(Point16 point, MfsRenderContext* rc);
void CalcEdMouseRelease(Point16 point, MfsRenderContext* rc);
// The boundary under a point of the area and its side (1 before a token, 0 after one).
int CalcEdHitTest(Point16 point, int* side);
// The caret line of a boundary: its top point and height.
void CalcEdCaretGeometry(int boundary, Point16* top, int* height);
// 8 while a name is typed, 6 when the preview would be empty, else 0.
int CalcEdDisplayState();
// Puts a new parameter's token when operands are allowed; 1 when it did.
int CalcEdNewParameter();
// The markup of a token's display (a new tree), or null when out of memory.
MfsNode* CalcEdTokenNode(CalcToken token);
// The object a reference token names in the run's parent list, or null.
GObj* CalcEdParentAt(int index);
// Installs the value-token painter; null restores the default. Returns the previous one.
CalcEdValuePainter CalcEdSetValuePainter(CalcEdValuePainter painter);
// The callback every later run calls once per drag event (null: none).
void CalcEdSetIdleCallback(void (*callback)());
// Tests: frees whatever an abandoned run holds and clears the record.
void CalcEdResetForTests();

// Asks for a new parameter while the calculator command's run is open, makes it (marked as made
// in the calculator and referable), appends it to the calculator's parent list and returns its
// value token; 0 when cancelled, out of memory or no run is open (calccmd.cpp).
CalcToken CalcNewParamInCalculator();
