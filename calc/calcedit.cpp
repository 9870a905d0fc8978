// The calculator's editing model; see calcedit.h.
#include "calc/calcedit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "calc/calctype.h"
#include "calc/exprparse.h"
#include "draw/drawport.h"
#include "draw/portgdi.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"
#include "kernel/strgroup.h"
#include "plat/gdi.h"
#include "text/descr.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "tools/keynav.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

// Runs one editing session of a calculator expression: the tokens, their display nodes, and a
// selection held as two boundaries between tokens. CalcEdBegin copies a definition's tokens in,
// key, mouse and token input change them, and CalcEdEnd hands a new token array back. Edits finish
// with CalcEdUpdateKeyStates, which finds by trial parses what may be typed next. Drawing builds
// the nodes that are lacking and wraps them into lines; hit tests, caret placement and vertical
// moves read the positions it stores, so a layout must come before them. All this state sits in
// CalcEd, so one run can be open at a time.
CalcEditState CalcEd;

namespace {

constexpr int kItemVariables = 32;  // + form: "x", "y", "θ", "r"
constexpr int kSymbolPi = 112;      //
constexpr int kSymbolTheta = 113;   //
constexpr int kMarkEdit = 1;
constexpr int kMarkSelection = 2;
constexpr int kCommandSelectAll = 10;

// What a new run calls while the mouse is held; the calculation command installs it.
void (*idleCallback)() = nullptr;

// Function and call tokens count as openers because their display node already ends in "(", so no
// separate kTokOpen token follows them.
bool isOpener(CalcToken t) {
    const int cat = CalcTokenCategory(t);
    return t == kTokOpen || cat == kTokCatFunction || cat == kTokCatCall;
}

// Relies on the digit tokens being numbered below kTokPoint.
bool isDigitOrPoint(CalcToken t) {
    return t <= kTokPoint;
}

// Openers minus ")" tokens over the whole sequence.
int unclosedOpeners() {
    // The balance is signed and ignores order: "( 2 ) )" gives 1 - 2 = -1, and ") (" gives 0.
    // Callers test it with <= 0 and > 0 rather than for equality.
    int n = 0;
    for (int i = 0; i < CalcEd.count; ++i) {
        const CalcToken t = CalcEd.layout[i].token;
        if (isOpener(t)) ++n;
        if (t == kTokClose) --n;
    }
    return n;
}

// Validates the first n tokens of buffer (the run's parent list as candidates).
int parseProbe(CalcToken* buffer, int n, int* errorPos) {
    CalcKeyDef def{CalcEd.form, n, buffer};
    // Starts at the end of the tokens, so a parse that reports no position yields n.
    int pos = n;
    const int r = ExprParseTokens(&def, CalcEd.parents, nullptr, nullptr, nullptr, &pos);
    if (errorPos) *errorPos = pos;
    return r;
}

// The fallback when memory runs out: nothing can be typed, and changed makes the next
// CalcEdGetState report it.
void allKeysOff() {
    for (int k = 0; k < kCalcKeyCount; ++k) CalcEd.keys[k] = 0;
    CalcEd.menuFlag = 0;
    CalcEd.changed = 1;
}

// Grows the layout by 20 entries; false with nothing changed when memory runs out.
bool growLayout() {
    // The reallocation works on a local copy of the pointer, so a failure leaves CalcEd.layout and
    // the capacity as they were.
    void* block = CalcEd.layout;
    const size_t entries = size_t(CalcEd.capacity) + kCalcLayoutGrowth;
    if (!KernelRealloc(1, entries * sizeof(CalcEdLayoutEntry), &block)) return false;
    CalcEd.layout = static_cast<CalcEdLayoutEntry*>(block);
    // A null node is what makes layoutTokens build one, so the added entries must start zeroed
    // like those from CalcEdBegin.
    std::memset(CalcEd.layout + CalcEd.capacity, 0, kCalcLayoutGrowth * sizeof(CalcEdLayoutEntry));
    CalcEd.capacity = int32_t(entries);
    return true;
}

// The undo menu group is marked on the first action of a run and when an edit follows a selection
// change. Further edits in a row, or a selection after an edit, leave the menu alone.
void setMark(int kind) {
    if (CalcEd.lastMark == 0 || (kind == kMarkEdit && CalcEd.lastMark == kMarkSelection))
        MenuMarkGroupDirty(kMenuGroupUndo);
    CalcEd.lastMark = kind;
}

// Frees the nodes of [from, to) and clears the pointers, so the entries can be drawn again or
// freed again later.
void freeNodes(int from, int to) {
    for (int i = from; i < to; ++i) {
        MfsTreeFree(CalcEd.layout[i].node);
        CalcEd.layout[i].node = nullptr;
    }
}

// Replaces the selection by the token (steps 2 to 4 of putting); false when the layout is full
// and cannot grow.
bool replaceSelection(CalcToken token) {
    const int a = CalcEd.selStart, b = CalcEd.selEnd;
    // Only a pure insertion needs a free slot; replacing one or more tokens by a single one does
    // not lengthen the sequence.
    if (a == b && CalcEd.count >= CalcEd.capacity && !growLayout()) {
        allKeysOff();
        return false;
    }
    // The nodes must go before the move, which overwrites the entries holding their pointers.
    freeNodes(a, b);
    // After the removal of b - a tokens and the insertion of one.
    std::memmove(CalcEd.layout + a + 1, CalcEd.layout + b,
                 size_t(CalcEd.count - b) * sizeof(CalcEdLayoutEntry));
    // With 10 tokens and [3, 6) selected, tokens 6 to 9 move to 4 to 7 and the count becomes 10 +
    // 1 - 3 = 8. At a caret the count grows by one.
    CalcEd.count += 1 - (b - a);
    // After an insertion the moved entry still has its old copy at a, node pointer included.
    // Overwriting the whole entry leaves that node with one owner.
    CalcEd.layout[a] = CalcEdLayoutEntry{nullptr, token, 0, 0, 0};
    CalcEd.selStart = CalcEd.selEnd = a + 1;
    return true;
}

// Removes tokens [a, b) with their nodes; the caret goes to a.
void removeRange(int a, int b) {
    freeNodes(a, b);
    std::memmove(CalcEd.layout + a, CalcEd.layout + b,
                 size_t(CalcEd.count - b) * sizeof(CalcEdLayoutEntry));
    // The slots past the new count keep stale copies of moved entries, so nodes may be read or
    // freed only below count.
    CalcEd.count -= b - a;
    CalcEd.selStart = CalcEd.selEnd = a;
}

// ---- display nodes

MfsNode* textNode(const char16_t* text, int n) {
    return MfsNewTextNodeW(nullptr, text, n);
}

// Takes over the row: it comes back with "(" appended, or is freed and null is returned. A null
// row passes through, so calls can be chained.
MfsNode* openParenRow(MfsNode* row) {
    if (!row) return nullptr;
    if (!MfsNewTextNodeW(row, u"(", 1)) {
        MfsTreeFree(row);
        return nullptr;
    }
    return row;
}

// The token's index selects an entry of the run's parent list; an index without an object shows
// "?". A call gets a row with the object's markup followed by "(", and a half-built row is freed
// on failure.
MfsNode* referenceNode(CalcToken t, bool call) {
    GObj* obj = CalcEdParentAt(CalcTokenIndex(t));
    if (!call) return obj ? DescrObjectMarkup(obj, nullptr, kDescrNoCase, 1) : textNode(u"?", 1);
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return nullptr;
    if (obj ? !DescrObjectMarkup(obj, row, kDescrNoCase, 1) : !MfsNewTextNodeW(row, u"?", 1)) {
        MfsTreeFree(row);
        return nullptr;
    }
    return openParenRow(row);
}

// ---- layout and painting

int nodeWidth(int i) {
    const MfsNode* n = CalcEd.layout[i].node;
    return n ? n->width : 0;
}

// Leaves a margin of 2 pixels above and below the text: an area 60 high gives 56.
int usableHeight() {
    return CalcEd.area.bottom - CalcEd.area.top - 4;
}

int lineTopInArea(int line) {
    return CalcEd.area.top + line * CalcEd.lineHeight + 2 - CalcEd.firstLine * CalcEd.lineHeight;
}

// Builds missing nodes, lays them out and wraps them into lines. False when a node cannot be
// built (the entries after it keep their old places).
bool layoutTokens(MfsRenderContext* rc) {
    const int usable = std::max(usableHeight(), 1);
    const int start = CalcEd.area.left + 2, limit = CalcEd.area.right - 2;
    int x = start, line = 0;
    for (int i = 0; i < CalcEd.count; ++i) {
        CalcEdLayoutEntry& e = CalcEd.layout[i];
        if (!e.node) {
            e.node = CalcEdTokenNode(e.token);
            if (!e.node) return false;
        }
        // Without a context a dirty node cannot be measured and keeps the width it has. The line
        // height and ascent only grow here, so lines do not shrink when a tall token is removed.
        if (e.node->dirty && rc) {
            MfsLayout(rc, e.node);
            // Capping at the usable height keeps one very tall node from making a line that cannot
            // fit the area.
            const int h = std::min(e.node->ascent + e.node->descent + 2, usable);
            CalcEd.lineHeight = std::max(CalcEd.lineHeight, h);
            CalcEd.ascent = std::max(CalcEd.ascent, int(e.node->ascent));
        }
        const int w = e.node->width;
        // The test x > start keeps a token wider than the area on its line instead of wrapping it
        // endlessly behind an empty one. In an area from 0 to 200 the limit is 198, so a token at
        // 180 with width 18 wraps.
        if (x > start && x + w >= limit) {
            ++line;
            x = start;
        }
        e.line = line;
        e.x = MfsClamp16(x);
        x += w;
    }
    // Needs a second pass, because the line height is final only after the last node has been
    // measured.
    for (int i = 0; i < CalcEd.count; ++i)
        CalcEd.layout[i].y = MfsClamp16(CalcEd.layout[i].line * CalcEd.lineHeight + 2);
    return true;
}

int lineOfBoundary(int b) {
    if (CalcEd.count == 0 || b <= 0) return 0;
    if (b >= CalcEd.count) return CalcEd.layout[CalcEd.count - 1].line;
    return CalcEd.layout[b].line;
}

int activeBoundary() {
    return CalcEd.activeEnd ? CalcEd.selEnd : CalcEd.selStart;
}

// Scrolls the active end into view; true when the first line changed.
bool scrollToCaret() {
    const int old = CalcEd.firstLine;
    // At least one line counts as visible, even in an area lower than a line. A usable height of
    // 56 with lines of 14 gives 4.
    CalcEd.visibleLines = std::max(usableHeight() / std::max(CalcEd.lineHeight, 1), 1);
    const int line = lineOfBoundary(activeBoundary());
    if (line < CalcEd.firstLine) CalcEd.firstLine = line;
    if (line > CalcEd.firstLine + CalcEd.visibleLines - 1)
        CalcEd.firstLine = line - CalcEd.visibleLines + 1;
    const int last = CalcEd.count ? CalcEd.layout[CalcEd.count - 1].line : 0;
    CalcEd.firstLine = std::max(std::min(CalcEd.firstLine, last - CalcEd.visibleLines + 1), 0);
    return CalcEd.firstLine != old;
}

void fillBox(DrawPort* port, const RECT& r, COLORREF colour) {
    if (!port) return;
    // The port's previous mode is put back at the end, so callers can go on drawing as before.
    const int previous = DrawPortSetMode(1, port);
    if (port->dc) {
        HBRUSH brush = CreateSolidBrush(colour);
        if (brush) {
            FillRect(port->dc, &r, brush);
            DeleteObject(brush);
        }
    }
    DrawPortSetMode(previous, port);
}

// The XOR caret line at the caret, on the port's window context.
void xorCaret(MfsRenderContext* rc) {
    if (!rc || !rc->port || !rc->port->windowDC) return;
    Point16 top;
    int height = 0;
    CalcEdCaretGeometry(CalcEd.selEnd, &top, &height);
    // The current XOR target is saved and restored around the switch to the window context, since
    // other drawing may be using it.
    const HDC saved = DrawPortXorTarget();
    DrawPortSwitchCurrent(nullptr, rc->port->windowDC);
    DrawPortXorLine(rc, DrawPortPackPoint(top.x, top.y), DrawPortPackPoint(top.x, top.y + height),
                    1);
    DrawPortSwitchCurrent(nullptr, saved);
}

// Erases by drawing again at the present caret position, so it must run before the selection or
// the token positions change.
void hideCaret(MfsRenderContext* rc) {
    if (CalcEd.caretShown) xorCaret(rc);
    CalcEd.caretShown = 0;
}

// Draws without looking at caretShown; a caret still on screen would be erased instead, so callers
// hide or clear it first.
void showCaret(MfsRenderContext* rc) {
    xorCaret(rc);
    CalcEd.caretShown = 1;
    ClockDeadline(&CalcEd.caretDeadline, kCalcCaretBlinkMs);
}

void defaultPainter(MfsRenderContext* rc, const Rect16* box, MfsNode* node, int selected) {
    if (selected)
        fillBox(rc->port, RECT{box->left, box->top, box->right, box->bottom}, rc->port->selection);
    MfsDraw(rc, node, nullptr);
}

// A stamp of 0 means due at once; CalcEdDrawTokens sets it to bring a hidden caret back at the
// next tick.
bool deadlineDue(ClockStamp deadline) {
    return deadline == 0 || ClockReached(deadline);
}

// ---- line moves

// The boundary reached from the active end by moving vertically in steps of `step` pixels.
int lineMoveTarget(int step, int* startBoundary) {
    Point16 p;
    int b0;
    // Repeated Up or Down goes on from the stored point, so the caret keeps its original column
    // through shorter lines. Any other key command or a mouse press clears lineMoveSet.
    if (CalcEd.lineMoveSet) {
        p = Point16{CalcEd.lineMoveX, CalcEd.lineMoveY};
        b0 = CalcEd.lineMoveBoundary;
    } else {
        int height = 0;
        CalcEdCaretGeometry(activeBoundary(), &p, &height);
        // Starting at half the caret's height puts the first probe well inside the line.
        p.y = int16_t(p.y + height / 2);
        int side = 0;
        b0 = CalcEdHitTest(p, &side);
    }
    *startBoundary = b0;
    int y = p.y, b = b0;
    // Probes step by step until the hit test gives another boundary. Leaving the area ends the
    // search at the start or end of the whole expression, which also guarantees that the loop
    // stops.
    for (;;) {
        y += step;
        if (y < CalcEd.area.top || y >= CalcEd.area.bottom) {
            b = step > 0 ? CalcEd.count : 0;
            break;
        }
        int side = 0;
        b = CalcEdHitTest(Point16{p.x, int16_t(y)}, &side);
        if (b != b0) break;
    }
    CalcEd.lineMoveX = p.x;
    CalcEd.lineMoveY = MfsClamp16(y);
    return b;
}

// Selects the run of digits and points around token i, with a sign that begins the number.
void selectNumberAround(int i, MfsRenderContext* rc) {
    int a = i, b = i + 1;
    while (a > 0 && isDigitOrPoint(CalcEd.layout[a - 1].token)) --a;
    while (b < CalcEd.count && isDigitOrPoint(CalcEd.layout[b].token)) ++b;
    if (a > 0 && CalcEd.layout[a - 1].token == kTokSub) {
        // A minus begins the number only where it cannot be a subtraction.
        const bool first = a - 1 == 0;
        const CalcToken before = first ? 0 : CalcEd.layout[a - 2].token;
        // In "5 * - 1 2" a click on the 1 selects [2, 5) with the minus, since an operator
        // precedes it. In "5 - 1 2" the minus follows a digit, so only [2, 4) is selected.
        if (first || CalcTokenCategory(before) == kTokCatOperator || isOpener(before)) --a;
    }
    CalcEd.activeEnd = 1;
    CalcEdSetSelection(a, rc, b);
}

void doubleClick(MfsRenderContext* rc) {
    const int caret = CalcEd.selEnd;
    // Side 1 means the clicked token follows the caret, side 0 that it precedes it. A click in the
    // right half of token 4 left caret 5 and side 0, so i is 4.
    const int i = CalcEd.lastClickSide == 1 ? caret : caret - 1;
    if (i >= 0 && i < CalcEd.count) {
        if (isDigitOrPoint(CalcEd.layout[i].token)) {
            selectNumberAround(i, rc);
        } else {
            CalcEd.activeEnd = 1;
            CalcEdSetSelection(i, rc, i + 1);
        }
    }
    // Clearing the deadline makes a third quick press an ordinary one.
    CalcEd.doubleClickDeadline = 0;
    CalcEdUpdateKeyStates();
}

// One pass of the selection loop at a point.
void selectPass(Point16 point, MfsRenderContext* rc, int* side) {
    const int b = CalcEdHitTest(point, side);
    if (CalcEd.pressShift || CalcEd.dragging) {
        // The anchor is the end that does not move. With anchor 5 and the mouse at 2,
        // CalcEdSetSelection swaps to [2, 5) and makes the start active, so the next pass finds 5
        // as the anchor again.
        const int anchor = CalcEd.activeEnd ? CalcEd.selStart : CalcEd.selEnd;
        CalcEd.activeEnd = 1;
        CalcEdSetSelection(anchor, rc, b);
    } else {
        CalcEd.activeEnd = 1;
        CalcEdSetSelection(b, rc, b);
    }
}

CalcEdValuePainter valuePainter = defaultPainter;

}  // namespace

// ---- the run

int CalcEdBegin(const CalcKeyDef* def, ArenaList parents, const char16_t* name, int notation) {
    // Returns 0 when a run is already open, without a definition or when memory runs out, in each
    // case with CalcEd untouched: the layout is allocated before the state is reset.
    if (CalcEd.open || !def) return 0;
    const int count = std::max(def->count, 0);
    const int capacity = count + kCalcLayoutGrowth;
    auto* layout = static_cast<CalcEdLayoutEntry*>(
        KernelAlloc(size_t(capacity) * sizeof(CalcEdLayoutEntry), kAllocZero));
    if (!layout) return 0;
    CalcEd = CalcEditState{};
    CalcEd.open = 1;
    CalcEd.form = def->form;
    CalcEd.name = name;
    CalcEd.notation = notation;
    CalcEd.parents = parents;
    CalcEd.count = count;
    CalcEd.capacity = capacity;
    CalcEd.layout = layout;
    // The nodes stay null from the zeroed allocation; the first layout builds them.
    for (int i = 0; i < count; ++i) CalcEd.layout[i].token = def->tokens[i];
    CalcEd.lineHeight = 12;
    CalcEd.selStart = CalcEd.selEnd = count;
    CalcEd.activeEnd = 1;
    CalcEd.errorPos = -1;
    CalcEd.menuKind = -1;
    CalcEd.visibleLines = 1;
    CalcEd.painter = valuePainter;
    CalcEdUpdateKeyStates();
    // Set after the key states so that the first CalcEdGetState reports a change even when the
    // keys came out equal to the cleared ones.
    CalcEd.changed = 1;
    CalcEd.previewStale = 1;
    CalcEd.idle = idleCallback;
    return 1;
}

void CalcEdEnd(CalcKeyDef* def, int* notation) {
    if (!CalcEd.open) return;
    freeNodes(0, CalcEd.count);
    // The preview's list is freed with the run; the parent list given to CalcEdBegin is not freed
    // here.
    if (CalcEd.previewParents) ArenaFree(&CalcEd.previewParents);
    CalcEdFreeMenu();
    if (notation) *notation = CalcEd.notation;
    if (def) {
        // The definition's old array is replaced by a new one that its holder must free. An empty
        // expression or a failed allocation leaves it with null tokens and count 0.
        KernelFree(def->tokens);
        def->tokens = nullptr;
        def->count = 0;
        def->form = CalcEd.form;
        if (CalcEd.count > 0) {
            auto* tokens =
                static_cast<CalcToken*>(KernelAlloc(size_t(CalcEd.count) * sizeof(CalcToken), 0));
            if (tokens) {
                for (int i = 0; i < CalcEd.count; ++i) tokens[i] = CalcEd.layout[i].token;
                def->tokens = tokens;
                def->count = CalcEd.count;
                // Must come before the state is reset, because the parse there uses the open run's
                // parents.
                CalcEdCloseParens(def);
            }
        }
    }
    KernelFree(CalcEd.layout);
    CalcEd = CalcEditState{};
    CalcEd.menuKind = -1;
}

void CalcEdCloseParens(CalcKeyDef* def) {
    int pos = 0;
    const ArenaList parents = CalcEd.open ? CalcEd.parents : 0;
    // Each pass adds one ")" and parses again, so "( ( 2" becomes "( ( 2 ) )" after two passes.
    // Any other result, an error included, ends the loop and leaves the tokens as they are.
    while (ExprParseTokens(def, parents, nullptr, nullptr, nullptr, &pos) == kExprErrUnclosed) {
        void* block = def->tokens;
        if (!KernelRealloc(1, size_t(def->count + 1) * sizeof(CalcToken), &block)) {
            // Without memory for the missing ")" the definition is emptied rather than left
            // unclosed.
            KernelFree(def->tokens);
            def->tokens = nullptr;
            def->count = 0;
            return;
        }
        def->tokens = static_cast<CalcToken*>(block);
        def->tokens[def->count++] = kTokClose;
    }
}

int CalcEdGetState(int* keys, int* menuFlag) {
    if (keys)
        for (int k = 0; k < kCalcKeyCount; ++k) keys[k] = CalcEd.keys[k];
    if (menuFlag) *menuFlag = CalcEd.menuFlag;
    // Reading clears the flag, so a second caller would not see the same change.
    const int changed = CalcEd.changed;
    CalcEd.changed = 0;
    return changed;
}

void CalcEdUpdateKeyStates() {
    CalcEd.menuFlag = 0;
    // Reserves room for one more token first, so that an enabled key can also be carried out.
    if (CalcEd.count >= CalcEd.capacity && !growLayout()) {
        allKeysOff();
        return;
    }
    auto* probe =
        static_cast<CalcToken*>(KernelAlloc(size_t(CalcEd.count + 1) * sizeof(CalcToken), 0));
    if (!probe) {
        allKeysOff();
        return;
    }
    int old[kCalcKeyCount];
    std::copy(CalcEd.keys, CalcEd.keys + kCalcKeyCount, old);
    int k[kCalcKeyCount] = {};
    for (int i = 0; i < CalcEd.count; ++i) probe[i] = CalcEd.layout[i].token;
    int pos = CalcEd.count;
    const int result = parseProbe(probe, CalcEd.count, &pos);
    CalcEd.fullParse = result;
    CalcEd.errorPos = pos;
    // Unclosed parentheses are acceptable because CalcEdEnd closes them. Moving errorPos to the
    // end keeps any token from being drawn red.
    if (result == 0 || result == kExprErrUnclosed) {
        CalcEd.errorPos = CalcEd.count;
        k[kCalcKeyAccept] = 1;
    }
    k[kCalcKeyBackspace] = CalcEd.selStart >= 1;
    bool forced = false;
    // An error before the caret would spoil every trial parse below, so the typing keys and the
    // menu are all enabled to let the user go on editing. The loop relies on these key numbers
    // being consecutive.
    if ((result == kExprErrUnopened || result == kExprErrUnexpected) &&
        CalcEd.errorPos < CalcEd.selStart) {
        for (int j = kCalcKeyDigits; j <= kCalcKeyUnits; ++j) k[j] = 1;
        CalcEd.menuFlag = 1;
        forced = true;
    } else if (result == kExprErrMemory) {
        std::fill(k, k + kCalcKeyCount, 0);
        forced = true;
    } else {
        const int n = CalcEd.selStart;
        // Tries a token directly after those before the caret. Unclosed and incomplete results
        // count as allowed, since later tokens can still complete the expression. The index n is
        // at most count, which the extra probe entry covers.
        auto allowed = [&](CalcToken t) {
            probe[n] = t;
            const int r = parseProbe(probe, n + 1, nullptr);
            return r == 0 || r == kExprErrUnclosed || r == kExprErrIncomplete ? 1 : 0;
        };
        // The probe copy holds the tokens before the caret; what follows plays no part.
        for (int i = 0; i < n; ++i) probe[i] = CalcEd.layout[i].token;
        k[kCalcKeyDigits] = allowed(0);
        k[kCalcKeyPoint] = allowed(kTokPoint);
        k[kCalcKeyOperators] = allowed(kTokAdd);
        // Where an operator fits, a minus does too; elsewhere it may still be a sign, which needs
        // its own trial.
        k[kCalcKeyMinus] = k[kCalcKeyOperators] ? 1 : allowed(kTokSub);
        k[kCalcKeyOperands] = allowed(13);
        CalcEd.menuFlag = k[kCalcKeyOperands];
        k[kCalcKeyClose] = allowed(kTokClose);
        k[kCalcKeyUnits] = allowed(kTokAngleUnit);
    }
    KernelFree(probe);
    std::copy(k, k + kCalcKeyCount, CalcEd.keys);
    if (forced || !std::equal(old, old + kCalcKeyCount, k)) CalcEd.changed = 1;
}

void CalcEdPutToken(CalcToken token) {
    if (!CalcEd.open) return;
    CalcEd.previewStale = 1;
    CalcEd.typedCount = 0;
    const bool caret = CalcEd.selStart == CalcEd.selEnd;
    // Steps over an existing ")" instead of doubling it. Putting a function gives its opener and
    // an automatic ")" with the caret between; after a 2 is typed, the user's own ")" just moves
    // the caret from 2 to 3.
    if (token == kTokClose && caret && CalcEd.selEnd < CalcEd.count &&
        CalcEd.layout[CalcEd.selEnd].token == kTokClose && unclosedOpeners() <= 0) {
        CalcEd.selStart = CalcEd.selEnd = CalcEd.selEnd + 1;
    } else {
        if (!replaceSelection(token)) return;
        if (isOpener(token)) {
            const int at = CalcEd.selEnd;
            bool onlyClosers = true;
            for (int i = at; i < CalcEd.count && onlyClosers; ++i)
                onlyClosers = CalcEd.layout[i].token == kTokClose;
            // The automatic ")" is added when nothing follows the opener, or only closers do and
            // one is still lacking. In front of other tokens the user must choose where to close.
            if (at == CalcEd.count || (onlyClosers && unclosedOpeners() > 0)) {
                // The caret goes back between the pair. If the ")" cannot be added, the opener
                // stays by itself.
                if (replaceSelection(kTokClose)) CalcEd.selStart = CalcEd.selEnd = at;
            }
        }
    }
    CalcEd.activeEnd = 1;
    setMark(kMarkEdit);
    CalcEdUpdateKeyStates();
}

void CalcEdKeyCommand(int code, int shift, MfsRenderContext* rc) {
    if (!CalcEd.open) return;
    CalcEd.typedCount = 0;
    if (code != kKeyUp && code != kKeyDown) CalcEd.lineMoveSet = 0;
    const int s = CalcEd.selStart, e = CalcEd.selEnd, n = CalcEd.count;
    const bool caret = s == e;
    int ns = s, ne = e;
    bool move = true;
    // Moves just the active end. It may pass the other end; CalcEdSetSelection then swaps them and
    // flips activeEnd.
    auto moveActive = [&](int to) {
        if (CalcEd.activeEnd)
            ne = to;
        else
            ns = to;
    };
    switch (code) {
        case kKeyLeft:
            if (!shift) {
                // A selected range collapses to its near end without a further step; only a caret
                // moves by one token.
                ns = ne = caret ? std::max(s - 1, 0) : s;
                CalcEd.activeEnd = 1;
            } else if (caret) {
                ns = std::max(s - 1, 0);
                CalcEd.activeEnd = 0;
            } else {
                moveActive(std::max(activeBoundary() - 1, 0));
            }
            break;
        case kKeyRight:
            if (!shift) {
                ns = ne = caret ? std::min(e + 1, n) : e;
                CalcEd.activeEnd = 1;
            } else if (caret) {
                ne = std::min(e + 1, n);
                CalcEd.activeEnd = 1;
            } else {
                moveActive(std::min(activeBoundary() + 1, n));
            }
            break;
        case kKeyUp:
        case kKeyDown: {
            // Tokens put since the last drawing have no position yet, and the vertical search
            // depends on positions.
            if (rc) layoutTokens(rc);
            int start = 0;
            const int b = lineMoveTarget(code == kKeyDown ? 2 : -2, &start);
            CalcEd.lineMoveSet = 1;
            CalcEd.lineMoveBoundary = b;
            if (b == start) {
                move = false;
            } else if (!shift) {
                ns = ne = b;
                CalcEd.activeEnd = 1;
            } else {
                moveActive(b);
            }
            break;
        }
        case kKeyBackspace:
        case kKeyDelete: {
            move = false;
            CalcEd.previewStale = 1;
            int a = s, b = e;
            if (caret) {
                a = code == kKeyBackspace ? s - 1 : s;
                b = a + 1;
            }
            // Nothing to delete: Backspace at the start gives a = -1, Delete at the end gives b =
            // n + 1.
            if (a < 0 || b > n) break;
            // The caret must be erased while the tokens it is measured from are still in place.
            hideCaret(rc);
            // Deleting an opener directly followed by ")" removes both, the reverse of the
            // automatic pair. When openers outnumber closers the ")" stays, since another opener
            // needs it.
            const bool pair = b == a + 1 && isOpener(CalcEd.layout[a].token) && b < n &&
                              CalcEd.layout[b].token == kTokClose && unclosedOpeners() <= 0;
            removeRange(a, pair ? b + 1 : b);
            CalcEd.activeEnd = 1;
            setMark(kMarkEdit);
            break;
        }
        case kCommandSelectAll:
            ns = 0;
            ne = n;
            CalcEd.activeEnd = 1;
            break;
        // With shift and [3, 6) selected, end active, the new range is 3 to 0. CalcEdSetSelection
        // turns it into [0, 3) with the start active.
        case kKeyHome:
            if (shift)
                moveActive(0);
            else
                ns = ne = 0;
            if (!shift) CalcEd.activeEnd = 1;
            break;
        case kKeyEnd:
            if (shift)
                moveActive(n);
            else
                ns = ne = n;
            if (!shift) CalcEd.activeEnd = 1;
            break;
        default:
            return;
    }
    // A deletion skips this because removeRange has already placed the caret.
    if (move) CalcEdSetSelection(ns, rc, ne);
    CalcEdUpdateKeyStates();
    if (rc) CalcEdDrawTokens(nullptr, rc);
}

void CalcEdSetSelection(int start, MfsRenderContext* rc, int end) {
    if (end < start) {
        std::swap(start, end);
        // Flipped before the early return below: selectPass sets activeEnd to 1 on each pass, so a
        // backward drag that stays on the same boundary still needs the correction.
        CalcEd.activeEnd ^= 1;
    }
    end = std::min(end, CalcEd.count);
    start = std::max(start, 0);
    start = std::min(start, end);
    if (start == CalcEd.selStart && end == CalcEd.selEnd) return;
    const bool wasCaret = CalcEd.selStart == CalcEd.selEnd;
    if (wasCaret) hideCaret(rc);
    CalcEd.selStart = start;
    CalcEd.selEnd = end;
    if (start == end) {
        const bool scrolled = scrollToCaret();
        if (rc) {
            // A full redraw is needed when the view scrolled or a highlighted range must vanish;
            // otherwise moving the XOR caret is enough.
            if (scrolled || !wasCaret) CalcEdDrawTokens(nullptr, rc);
            showCaret(rc);
        }
    } else if (rc) {
        CalcEdDrawTokens(nullptr, rc);
    }
    setMark(kMarkSelection);
}

void CalcEdDrawTokens(const Rect16* area, MfsRenderContext* rc) {
    if (!CalcEd.open || !rc || !rc->port) return;
    // The area is remembered, so later redraws can pass null.
    if (area) CalcEd.area = *area;
    const Rect16 a = CalcEd.area;
    fillBox(rc->port, RECT{a.left, a.top, a.right, a.bottom}, RGB(255, 255, 255));
    const bool caretWasShown = CalcEd.caretShown;
    CalcEd.caretShown = 0;  // the clear erased it
    if (!layoutTokens(rc)) return;
    scrollToCaret();
    const int lastVisible = CalcEd.firstLine + CalcEd.visibleLines - 1;
    for (int i = 0; i < CalcEd.count; ++i) {
        CalcEdLayoutEntry& e = CalcEd.layout[i];
        if (e.line < CalcEd.firstLine || e.line > lastVisible) continue;
        // Position and colour are set on a copy for each token, leaving the caller's context
        // unchanged.
        MfsRenderContext c = *rc;
        const int top = lineTopInArea(e.line);
        c.x = e.x;
        c.baseline = MfsClamp16(top + CalcEd.ascent);
        // Everything from the error position on is red. After an acceptable parse errorPos equals
        // count, so no token reaches it; a negative position marks none.
        const bool red = i >= CalcEd.errorPos && CalcEd.errorPos >= 0;
        c.style.red = red ? 256 : 1;
        c.style.green = 1;
        c.style.blue = 1;
        const bool selected = i >= CalcEd.selStart && i < CalcEd.selEnd;
        const Rect16 box{e.x, int16_t(top), MfsClamp16(e.x + e.node->width),
                         MfsClamp16(top + CalcEd.lineHeight)};
        // Value tokens go to the run's installable painter, which gets the box and the selected
        // flag and must draw the highlight itself.
        if (CalcTokenCategory(e.token) == kTokCatValue) {
            CalcEd.painter(&c, &box, e.node, selected);
            continue;
        }
        if (selected)
            fillBox(rc->port, RECT{box.left, box.top, box.right, box.bottom}, rc->port->selection);
        MfsDraw(&c, e.node, nullptr);
    }
    if (CalcEd.selStart == CalcEd.selEnd) {
        // A shown caret is drawn again at its new place; a hidden one is due at the next tick.
        if (caretWasShown)
            showCaret(rc);
        else
            CalcEd.caretDeadline = 0;
    }
}

int CalcEdBlinkCaret(MfsRenderContext* rc) {
    if (!CalcEd.open) return 0;
    if (CalcEd.selStart == CalcEd.selEnd && deadlineDue(CalcEd.caretDeadline)) {
        xorCaret(rc);
        CalcEd.caretShown ^= 1;
        ClockDeadline(&CalcEd.caretDeadline, kCalcCaretBlinkMs);
    }
    // The sum of the parents' recompute counts serves as a stamp: a different sum means that a
    // parent was recomputed and the preview's value is out of date. Other forms than a calculation
    // keep the sum 0.
    if (!CalcEd.previewStale && CalcEd.valueDeadline != 0 && ClockReached(CalcEd.valueDeadline)) {
        int sum = 0;
        if (CalcEd.form == kCalcFormCalculation) {
            const int n = ArenaCountOf(CalcEd.previewParents);
            for (int i = 0; i < n; ++i)
                if (GObj* o = GObjListAt(CalcEd.previewParents, i)) sum += int(o->recomputeCount);
        }
        if (sum != CalcEd.valueStamp) {
            CalcEd.valueStamp = sum;
            CalcEd.previewStale = 1;
        }
    }
    if (CalcEd.typeAheadActive && ClockReached(CalcEd.typeAheadDeadline)) {
        CalcEd.typeAheadActive = 0;
        CalcEd.previewStale = 1;
    }
    // The flag is reported but not cleared here, so the answer stays 1 until the preview has been
    // brought up to date.
    return CalcEd.previewStale;
}

void CalcEdMouseSelect(Point16 point, int shift, MfsRenderContext* rc) {
    if (!CalcEd.open) return;
    CalcEd.typedCount = 0;
    CalcEd.lineMoveSet = 0;
    // A press is a double click when it comes before the deadline, within 4 pixels of the last
    // click in both directions, and with the selection still a caret.
    if (CalcEd.doubleClickDeadline != 0 && !ClockReached(CalcEd.doubleClickDeadline) &&
        std::abs(point.x - CalcEd.lastClickX) <= 4 && std::abs(point.y - CalcEd.lastClickY) <= 4 &&
        CalcEd.selStart == CalcEd.selEnd) {
        doubleClick(rc);
        return;
    }
    CalcEd.doubleClickDeadline = 0;
    if (rc) layoutTokens(rc);
    CalcEd.pressed = 1;
    CalcEd.dragging = 0;
    CalcEd.pressShift = shift ? 1 : 0;
    CalcEd.pressX = point.x;
    CalcEd.pressY = point.y;
    ClockNow(&CalcEd.pressTime);
    int side = 1;
    selectPass(point, rc, &side);
    CalcEd.lastClickSide = side;
}

void CalcEdMouseDrag(Point16 point, MfsRenderContext* rc) {
    if (!CalcEd.open || !CalcEd.pressed) return;
    if (!CalcEd.dragging) {
        // A drag begins only after the delay, so a slight movement during a click does not select
        // anything. A press with shift extends the selection at once.
        ClockStamp due = CalcEd.pressTime;
        ClockAddMs(&due, kCalcDragDelayMs);
        if (ClockReached(due)) CalcEd.dragging = 1;
    }
    int side = 0;
    if (CalcEd.dragging || CalcEd.pressShift) selectPass(point, rc, &side);
    if (CalcEd.idle) CalcEd.idle();
}

void CalcEdMouseRelease(Point16 point, MfsRenderContext* rc) {
    if (!CalcEd.open || !CalcEd.pressed) return;
    ClockStamp due = CalcEd.pressTime;
    ClockAddMs(&due, kCalcDragDelayMs);
    // A quick release counts as a click and arms the double click at the point of the press. A
    // later one is treated as a drag, with a last pass at the release point.
    if (!CalcEd.dragging && !ClockReached(due)) {
        ClockDeadline(&CalcEd.doubleClickDeadline, kCalcDoubleClickMs);
        CalcEd.lastClickX = CalcEd.pressX;
        CalcEd.lastClickY = CalcEd.pressY;
    } else {
        CalcEd.dragging = 1;
        int side = 0;
        selectPass(point, rc, &side);
    }
    CalcEd.pressed = 0;
    CalcEd.dragging = 0;
    CalcEdUpdateKeyStates();
}

int CalcEdHitTest(Point16 point, int* side) {
    const int numerator = CalcEd.firstLine * CalcEd.lineHeight + point.y - CalcEd.area.top - 2;
    if (numerator < 0) {
        if (side) *side = 1;
        return 0;
    }
    const int line = numerator / std::max(CalcEd.lineHeight, 1);
    for (int i = 0; i < CalcEd.count; ++i) {
        const CalcEdLayoutEntry& e = CalcEd.layout[i];
        const int w = nodeWidth(i);
        if (e.line > line) {
            // The point lies past the end of its line: the boundary ends that line.
            if (side) *side = 1;
            return i;
        }
        if (e.line == line && e.x + w > point.x) {
            // The nearer edge wins and a tie goes to the left one. For a token at x 40 with width
            // 20, x = 48 gives the boundary before it and x = 52 the one after it.
            const bool before = point.x < e.x || e.x + w - point.x >= point.x - e.x;
            if (side) *side = before ? 1 : 0;
            return before ? i : i + 1;
        }
    }
    if (side) *side = 1;
    return CalcEd.count;
}

void CalcEdCaretGeometry(int boundary, Point16* top, int* height) {
    int x, line;
    // A boundary between two lines is shown at the start of the lower one, because the token after
    // it gives the position. The end boundary uses the right edge of the last token.
    if (boundary < CalcEd.count && boundary >= 0) {
        x = CalcEd.layout[boundary].x;
        line = CalcEd.layout[boundary].line;
    } else if (CalcEd.count > 0) {
        const int last = CalcEd.count - 1;
        x = CalcEd.layout[last].x + nodeWidth(last);
        line = CalcEd.layout[last].line;
    } else {
        x = CalcEd.area.left + 2;
        line = 0;
    }
    top->x = MfsClamp16(x);
    top->y = MfsClamp16(lineTopInArea(line));
    *height = CalcEd.lineHeight;
}

int CalcEdDisplayState() {
    if (CalcEd.typedCount >= 1) return kCalcDisplayTyping;
    if (CalcEd.count == 0 && CalcEd.form == kCalcFormCalculation) return kCalcDisplayNothing;
    return kCalcDisplayNormal;
}

int CalcEdNewParameter() {
    if (!CalcEd.open || !CalcEd.keys[kCalcKeyOperands]) return 0;
    // Token 0 means that no parameter was made; the expression then stays as it is.
    const CalcToken t = CalcNewParamInCalculator();
    if (!t) return 0;
    CalcEdPutToken(t);
    return 1;
}

GObj* CalcEdParentAt(int index) {
    // Tokens may carry an index that the list does not have; null lets referenceNode show "?" for
    // them.
    if (index < 0 || index >= ArenaCountOf(CalcEd.parents)) return nullptr;
    return GObjListAt(CalcEd.parents, index);
}

// Returns a new node that the caller owns, or null when it cannot be built, which makes
// layoutTokens stop.
MfsNode* CalcEdTokenNode(CalcToken t) {
    char16_t text[kCalcTokenTextCapacity + 1];
    const int cat = CalcTokenCategory(t);
    if (t == kTokE) {
        const int n = CalcEdTokenToText(t, 0, text, nullptr);
        MfsNode* node = textNode(text, n);
        return node ? DescrWrapNode(node) : nullptr;
    }
    if (t == kTokPi) {
        MfsNode* node = MfsNewSymbolNode(nullptr, kSymbolPi);
        return node ? DescrWrapNode(node) : nullptr;
    }
    if (t == kTokVar) {
        MfsNode* node;
        if (CalcEd.form == 2) {
            node = MfsNewSymbolNode(nullptr, kSymbolTheta);
        } else {
            const int n = StrGroupLoadW(kStrGroupCalculatorTexts,
                                        kItemVariables + std::clamp(CalcEd.form, 0, 3), text,
                                        kCalcTokenTextCapacity + 1);
            node = textNode(text, n);
        }
        return node ? DescrWrapNode(node) : nullptr;
    }
    if (cat == kTokCatOperator) {
        // The operator's text is written from the second character on, leaving room for a space on
        // each side: one character becomes a text of 3.
        text[0] = u' ';
        int n = CalcEdTokenToText(t, 0, text + 1, nullptr);
        text[1 + n] = u' ';
        return textNode(text, n + 2);
    }
    if (cat == kTokCatFunction) {
        MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
        if (!row) return nullptr;
        MfsNode* name = DescrTextNode(CalcTokenIndex(t), kStrGroupCalculatorTexts);
        if (!name) {
            MfsTreeFree(row);
            return nullptr;
        }
        // From here the row owns the name, so freeing the row in openParenRow frees both.
        MfsAppendChild(row, name);
        return openParenRow(row);
    }
    if (cat == kTokCatValue) return referenceNode(t, false);
    if (cat == kTokCatCall) return referenceNode(t, true);
    const int n = CalcEdTokenToText(t, 0, text, nullptr);
    return textNode(text, n);
}

// Takes effect with the next run, since CalcEdBegin copies the callback into the state.
void CalcEdSetIdleCallback(void (*callback)()) {
    idleCallback = callback;
}

CalcEdValuePainter CalcEdSetValuePainter(CalcEdValuePainter painter) {
    const CalcEdValuePainter old = valuePainter;
    valuePainter = painter ? painter : defaultPainter;
    // Unlike the idle callback, the painter also changes for the run already open.
    if (CalcEd.open) CalcEd.painter = valuePainter;
    // The default is reported as null, so handing the result back to this function restores
    // whatever was installed before.
    return old == defaultPainter ? nullptr : old;
}

void CalcEdResetForTests() {
    // Ending the run first frees its nodes and layout; clearing the state alone would lose them.
    if (CalcEd.open) CalcEdEnd(nullptr, nullptr);
    CalcEd = CalcEditState{};
    CalcEd.menuKind = -1;
    valuePainter = defaultPainter;
    idleCallback = nullptr;
}
