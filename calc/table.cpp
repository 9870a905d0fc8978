// Tables (object class 17); see table.h.
#include "calc/table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/iter.h"
#include "docfile/docstyles.h"
#include "docfile/docsvc.h"
#include "docfile/pickle.h"
#include "docfile/stream.h"
#include "draw/curport.h"
#include "draw/drawport.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/nesting.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "text/descr.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/numformat.h"
#include "text/textargs.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

// Keeps a grid of text trees that shows the values of the table's parents. Row 0 and column 0 hold
// no text but the column widths and row heights; row 1 holds the headers and entries start at row
// 2. TableCompute fills missing headers and the last row, adding rows when entries are due, while
// iteration tables are filled by TableReserveRows and then TableFillRow. Content goes in through
// TableSetCell, which keeps the sizes right and reports whether they changed; TableLayout must
// then follow to bring the bounds into line. Drawing and the copy text read the same cells.
constexpr int kRowIterationTable = 106;
constexpr int kGenusTextObject = 56;
constexpr int kLayoutLimit = 30000;
constexpr int kSolidDash = 2;
constexpr char kPrefixSet[] = "01234567890.-^,*+e";
constexpr char kEllipsisUtf8[] = "\xE2\x80\xA6";
constexpr int kItemLevelName = 22;  // "n"
constexpr int kItemEllipsis = 30;   // "…"

TableObject* tableOf(GObj* obj) {
    return reinterpret_cast<TableObject*>(obj);
}

bool isIterationTable(const GObj* obj) {
    return obj->constraint == kRowIterationTable;
}

// Gives null for an index out of range. Column c shows parent c - 1, because column 0 is taken by
// the row heights.
GObj* parentAt(const GObj* obj, int i) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(obj->parents, &count);
    return i >= 0 && i < count ? ObjRefDeref(items[i]) : nullptr;
}

int loadMode() {
    return CurrentSketch ? CurrentSketch->loadMode : kLoadInteractive;
}

// At least 1, so that the rules and the gaps between cells cannot vanish.
int line() {
    return std::max(1, int(DrawMetrics.tableLine));
}
int marginX() {
    return DrawMetrics.tablePadX;
}
int marginY() {
    return DrawMetrics.tablePadY;
}

// A bare cast would wrap, turning 40000 into -25536; here it becomes 30000.
int16_t clamp16(int v) {
    return int16_t(std::clamp(v, -kLayoutLimit, kLayoutLimit));
}

// Invalidates, recomputes and invalidates the table.
void redo(GObj* obj) {
    // Invalidated before and after, because the recompute can change the bounds and both the old
    // and the new area need repainting.
    SketchInvalidateObject(obj);
    GObjRecompute(obj, nullptr, 0);
    SketchInvalidateObject(obj);
}

// Restarts the entry clock: the next entry is due an interval from now (0: none).
void restartClock(TableObject* t) {
    if (t->entryInterval == 0) {
        t->nextEntryTime = 0;
        return;
    }
    ClockNow(&t->nextEntryTime);
    ClockAddMs(&t->nextEntryTime, t->entryInterval);
}

// The plain text of a tree as the copy text writes it (UTF-8).
std::string plainText(MfsNode* node) {
    std::string out;
    if (!node) return out;
    MfsWriteContext wc{};
    wc.flags = kMfsWritePlain | kMfsWriteColumnAsRow | kMfsWriteAsciiMinus;
    wc.encoding = kEncodingUtf8;
    // The first pass, without a buffer, only measures the text; the second writes it.
    const size_t n = MfsWriteTemplate(node, nullptr, 0, &wc);
    out.resize(n);
    if (n) MfsWriteTemplate(node, out.data(), n, &wc);
    return out;
}

bool inPrefixSet(char c) {
    // strchr also finds the string's terminating zero, so a zero character has to be ruled out
    // first.
    return c != 0 && std::strchr(kPrefixSet, c) != nullptr;
}

}  // namespace

// --- Cells
// ----------------------------------------------------------------------------------------

void TableFreeCells(int rows, int columns, TableCell* cells) {
    // The two counts must be those the array was allocated with, not the rows in use.
    if (!cells) return;
    for (int i = 0; i < rows * columns; ++i) MfsFreeTree(cells[i].node);
    KernelFree(cells);
}

TableCell* TableCellAt(GObj* obj, int row, int column) {
    TableObject* t = tableOf(obj);
    // The limit is the allocated rows, not the rows in use: TableRemoveRow lowers the row count
    // first and then still reaches the row it removes.
    if (!t->cells || row < 0 || row >= t->allocatedRows || column < 0 || column >= t->columns)
        return nullptr;
    return &t->cells[size_t(row) * size_t(t->columns) + size_t(column)];
}

// Resizes the grid. Trees inside the overlap of old and new size move to the new array without
// being copied, and the others are freed. When the allocation fails, the old grid stays as it was.
int TableAllocCells(GObj* obj, int rows, int columns) {
    TableObject* t = tableOf(obj);
    if (rows < 0 || columns < 0) return 0;
    const size_t count = size_t(rows) * size_t(columns);
    // At least one cell is requested, so an empty grid still has a pointer that is not null.
    auto* cells = static_cast<TableCell*>(
        KernelAlloc(std::max<size_t>(count, 1) * sizeof(TableCell), kAllocZero));
    if (!cells) return 0;
    if (t->cells) {
        const int keepRows = std::min(rows, t->allocatedRows);
        const int keepColumns = std::min(columns, t->columns);
        for (int r = 0; r < t->allocatedRows; ++r)
            for (int c = 0; c < t->columns; ++c) {
                // The old array is indexed with the old column count and the new one with the new
                // count; mixing them would scatter the cells.
                TableCell& old = t->cells[size_t(r) * size_t(t->columns) + size_t(c)];
                if (r < keepRows && c < keepColumns)
                    cells[size_t(r) * size_t(columns) + size_t(c)] = old;
                else
                    MfsFreeTree(old.node);
            }
        KernelFree(t->cells);
    }
    t->cells = cells;
    t->allocatedRows = rows;
    t->columns = columns;
    return 1;
}

void TableCellSize(MfsNode* content, GObj* obj, int* width, int* height) {
    if (!content) {
        *width = 2 * marginX();
        *height = 2 * marginY();
        return;
    }
    // A tree's measures hold only once it is laid out, so a dirty one is laid out here in the
    // table's text style. Others are measured without a port.
    if (content->dirty) {
        DrawPort* port = DrawPortAcquire(nullptr);
        MfsRenderContext rc{};
        rc.port = port;
        rc.style = obj->textStyle;
        rc.opacity = 1.0f;
        MfsLayout(&rc, content);
        DrawPortRelease(nullptr);
    }
    *width = content->width + content->overhang + 2 * marginX();
    *height = content->top + content->descent + 2 * marginY();
}

// Finds the widest cell among the rows in use, header included, and stores it in row 0. Returns 1
// only when the stored width changed, which tells the caller that a layout is due.
int TableFitColumnWidth(GObj* obj, int column) {
    TableObject* t = tableOf(obj);
    TableCell* size = TableCellAt(obj, 0, column);
    if (!size) return 0;
    int widest = 0;
    for (int r = 1; r < t->rows && t->rows >= 2; ++r) {
        int w = 0, h = 0;
        TableCell* cell = TableCellAt(obj, r, column);
        TableCellSize(cell ? cell->node : nullptr, obj, &w, &h);
        widest = std::max(widest, w);
    }
    if (size->number == widest) return 0;
    size->number = widest;
    return 1;
}

// The counterpart for a row: the tallest cell goes into column 0.
int TableFitRowHeight(GObj* obj, int row) {
    TableObject* t = tableOf(obj);
    TableCell* size = TableCellAt(obj, row, 0);
    if (!size) return 0;
    int tallest = 0;
    for (int c = 1; c < t->columns; ++c) {
        int w = 0, h = 0;
        TableCellSize(TableCellAt(obj, row, c)->node, obj, &w, &h);
        tallest = std::max(tallest, h);
    }
    if (size->number == tallest) return 0;
    size->number = tallest;
    return 1;
}

// Owns content from the call on: it is freed even when the cell does not exist or belongs to the
// size row or column.
int TableSetCell(GObj* obj, int row, int column, MfsNode* content) {
    TableCell* cell = TableCellAt(obj, row, column);
    if (!cell || row == 0 || column == 0) {
        MfsFreeTree(content);
        return 0;
    }
    int newW = 0, newH = 0, oldW = 0, oldH = 0;
    TableCellSize(content, obj, &newW, &newH);
    TableCellSize(cell->node, obj, &oldW, &oldH);
    const int h = TableCellAt(obj, row, 0)->number;
    const int w = TableCellAt(obj, 0, column)->number;
    MfsFreeTree(cell->node);
    cell->node = content;
    int changed = 0;
    // The column is measured again only if the new content is too wide or the old content was as
    // wide as the column, which may then shrink. With width 60, replacing 60 by 40 measures again;
    // replacing 50 by 55 does not.
    if (w < newW || w == oldW) changed |= TableFitColumnWidth(obj, column);
    if (h < newH || h == oldH) changed |= TableFitRowHeight(obj, row);
    return changed;
}

void TableLayout(GObj* obj) {
    TableObject* t = tableOf(obj);
    const int l = line();
    int right = obj->bounds.left + 3 * l;
    for (int c = 1; c < t->columns; ++c) right += TableCellAt(obj, 0, c)->number + l;
    int bottom = obj->bounds.top + 3 * l;
    for (int r = 1; r < t->rows; ++r) {
        bottom += TableCellAt(obj, r, 0)->number + l;
        // Past the limit the clamp below gives the same edge, so further rows need not be added
        // up.
        if (bottom >= kLayoutLimit) break;
    }
    // Both edges are held to the 16-bit bounds.
    obj->bounds.right = clamp16(right);
    obj->bounds.bottom = clamp16(bottom);
    // Kept so that a compute that changes no cell can rebuild the right and bottom edges from left
    // and top.
    t->width = obj->bounds.right - obj->bounds.left;
    t->height = obj->bounds.bottom - obj->bounds.top;
}

void TableRelayout(GObj* obj) {
    TableObject* t = tableOf(obj);
    if (!t->cells) return;
    // Cached measures are stale after a change of style or scale. Every allocated cell is marked,
    // spare rows included.
    for (int i = 0; i < t->allocatedRows * t->columns; ++i)
        if (t->cells[i].node) MfsMarkTreeDirty(t->cells[i].node);
    for (int r = 1; r < t->rows; ++r) {
        // Fitting the rows lays out the dirty trees; the column pass below can then use their
        // measures.
        TableCellAt(obj, r, 0)->number = 0;
        TableFitRowHeight(obj, r);
    }
    for (int c = 1; c < t->columns; ++c) {
        TableCellAt(obj, 0, c)->number = 0;
        TableFitColumnWidth(obj, c);
    }
    TableLayout(obj);
}

// --- Texts
// ------------------------------------------------------------------------------------------

MfsNode* TableEllipsisNode() {
    return DescrTextNode(kItemEllipsis, kStrGroupKernelTexts);
}

MfsNode* TableValueMarkup(GObj* source) {
    // An undefined source gives no tree, which leaves its cell empty.
    if (!source || !source->defined) return nullptr;
    ObjTextArgsFn args = ObjClassTable[source->objClass].textArgs;
    const TextArgRoutines* provider = args ? args(source) : nullptr;
    if (!provider || !provider->formTree) return nullptr;
    int reparse = 0, plainCopy = 0, styled = 0, keep = 0;
    MfsStyle style{};
    MfsNode* markup =
        provider->formTree(source, 0, &reparse, &plainCopy, &styled, &style, &keep, 0);
    // Markup the provider wants kept goes out as it is. Otherwise a plain copy replaces it and the
    // original is freed here, so the caller has one tree to own either way.
    if (!markup || keep) return markup;
    MfsNode* plain = DescrCopyPlain(markup, 0, 1);
    MfsFreeTree(markup);
    return plain;
}

MfsNode* TableHeaderText(GObj* obj, int column, int nested) {
    const bool iteration = isIterationTable(obj);
    // Parent 0 of an iteration table is the iteration itself, so its column is headed with the
    // level name.
    if (iteration && column == 1) {
        MfsNode* n = DescrTextNode(kItemLevelName, kStrGroupKernelTexts);
        return n ? DescrWrapNode(n) : nullptr;
    }
    GObj* source = parentAt(obj, column - 1);
    if (!source) return nullptr;
    // A text object whose single parent is a measurement or computed text is headed by that
    // parent, so the header names the value and not the text showing it.
    if (GenusIsA(source->genus, kGenusTextObject) && GObjParentCount(source) == 1) {
        GObj* p = parentAt(source, 0);
        if (p && (GenusIsA(p->genus, kGenusMeasurement) || GenusIsA(p->genus, kGenusComputedText)))
            source = p;
    }
    // A computed text that is not a function is in turn headed by its first parent, if it has one.
    if (GenusIsA(source->genus, kGenusComputedText) && !GenusIsA(source->genus, kGenusFunction))
        if (GObj* first = parentAt(source, 0)) source = first;
    MfsNode* markup = DescrObjectMarkup(source, nullptr, -1, nested);
    if (iteration && markup && markup->type == kMfsSubscript) {
        // x0 is headed xn and x1 is headed xn+1.
        MfsNode* index = markup->firstChild ? markup->firstChild->next : nullptr;
        // The index may sit in a row of its own; a row with a single child is unwrapped to reach
        // the text.
        if (index && index->type == kMfsRow && index->firstChild && !index->firstChild->next)
            index = index->firstChild;
        if (index && index->type == kMfsText) {
            auto* text = static_cast<MfsTextNode*>(index);
            // Only an index of exactly one character, 0 or 1, is replaced; a subscript such as 2
            // or 10 stays.
            if (text->length == 1 && text->text[0] == u'0') {
                MfsSetTextW(index, u"n", 1);
            } else if (text->length == 1 && text->text[0] == u'1') {
                MfsSetTextW(index, u"n+1", 3);
            }
            MfsMarkTreeDirty(markup);
        }
    }
    return markup;
}

namespace {

// Tables making their headers now. A header names its source, which may name the source's
// parents, and that rename reaches the table: its refresh waits until the headers are made, for
// made inside them it would head a source still being named by its plain label.
struct HeaderFill {
    GObj* table;
    bool refreshAsked;
};
// Used as a stack: making one table's headers may start another's, and each call pops its own
// entry, so the last one always belongs to the innermost call.
std::vector<HeaderFill> headerFills;

void refreshHeaders(GObj* obj);

}  // namespace

int TableFillHeaders(GObj* obj) {
    TableObject* t = tableOf(obj);
    if (t->allocatedRows < 2) return 0;
    int changed = 0;
    headerFills.push_back({obj, false});
    // Only empty header cells are made, so clearing a header is the way to have it built again.
    for (int c = 1; c < t->columns; ++c)
        if (!TableCellAt(obj, 1, c)->node)
            changed |= TableSetCell(obj, 1, c, TableHeaderText(obj, c, 0));
    const bool refreshAsked = headerFills.back().refreshAsked;
    headerFills.pop_back();
    // Runs after the pop; with the table still on the stack, refreshHeaders would only set the
    // flag again.
    if (refreshAsked) {
        refreshHeaders(obj);
        changed = 1;
    }
    return changed;
}

// --- Compute
// ------------------------------------------------------------------------------------------

namespace {

// The entries are saved with the document: a change of them is a change of the document.
void markDocumentChanged() {
    if (CurrentDoc) DocSetModified(CurrentDoc, 1);
}

// Adds an entry from a compute: the pending count is held at 0 while the row is added, then
// lowered by one, and the clock restarts. 1 when the add failed (the layout is then due).
int addEntryFromCompute(GObj* obj) {
    TableObject* t = tableOf(obj);
    // TableAddRow recomputes the table. With the count at 0 that inner compute finds no entry due
    // and cannot add another row in turn.
    const int pending = t->pendingEntries;
    t->pendingEntries = 0;
    const int failed = TableAddRow(obj) ? 0 : 1;
    t->pendingEntries = pending > 0 ? pending - 1 : pending;
    restartClock(t);
    return failed;
}

}  // namespace

void TableCompute(GObj* obj) {
    TableObject* t = tableOf(obj);
    // Needs both a pending entry and an elapsed interval; a pending count of 0 switches timed
    // entries off.
    const bool due = t->pendingEntries > 0 && ClockReached(t->nextEntryTime);
    obj->defined = 1;
    if (!t->cells) return;
    if (obj->hidden || KernelNestingCounter) {
        const bool needed =
            KernelNestingCounter <= 1 && obj->shadow == 0 && ObjClassHasFlaggedChild(obj);
        // A hidden or nested compute with nothing needing its result stops here, but pending
        // entries keep it going so that they are still recorded.
        if (!needed && t->pendingEntries <= 0) return;
    }
    int changed = TableFillHeaders(obj);
    if (t->rows < 3) {
        // With only the size and header rows, the first entry is added. The result is 0 on
        // success, because the recompute inside TableAddRow has then filled the row and laid out
        // the table.
        changed = addEntryFromCompute(obj);
    } else if (t->lastRowOption || due) {
        const int last = t->rows - 1;
        for (int c = 1; c < t->columns; ++c) {
            GObj* s = parentAt(obj, c - 1);
            TableCell* header = TableCellAt(obj, 1, c);
            const int32_t count = s ? int32_t(s->recomputeCount) : 0;
            // In row 1, number is not a size but the source's recompute count when its value was
            // last taken. An unchanged count with a filled cell needs no work.
            if (header->number == count && TableCellAt(obj, last, c)->node) continue;
            // A due entry is added only once some source has changed. The new row's cells are
            // empty, so the inner compute fills every column and this loop can end.
            if (due) {
                changed = addEntryFromCompute(obj);
                if (!changed) markDocumentChanged();  // a timed entry
                break;
            }
            // A source whose caption is being rebuilt (a name it quotes was derived meanwhile, and
            // that rename brought the table here) still holds the caption it replaces: the compute
            // that follows its own fills the cell.
            if (CalcCaptionRebuilding(s)) continue;
            header->number = count;
            changed |= TableSetCell(obj, last, c, TableValueMarkup(s));
        }
    }
    if (changed) {
        TableLayout(obj);
    } else {
        // No size changed, but the table may have moved: the far edges follow left and top.
        obj->bounds.right = clamp16(obj->bounds.left + t->width);
        obj->bounds.bottom = clamp16(obj->bounds.top + t->height);
    }
}

// Makes headers and bounds only and leaves the entries as they stand. Without an entry row the
// table is undefined.
void TableComputeData(GObj* obj) {
    TableObject* t = tableOf(obj);
    if (t->rows <= 2) {
        obj->defined = 0;
        return;
    }
    const int changed = TableFillHeaders(obj);
    obj->defined = 1;
    if (changed) {
        TableLayout(obj);
    } else {
        obj->bounds.right = clamp16(obj->bounds.left + t->width);
        obj->bounds.bottom = clamp16(obj->bounds.top + t->height);
    }
}

// --- Entries
// --------------------------------------------------------------------------------------------

int TableAddRow(GObj* obj) {
    TableObject* t = tableOf(obj);
    t->rows += 1;
    // Grows ten rows at a time, for example from 10 to 20 when row count 11 is asked for. On
    // failure the count goes back, so rows never exceeds what is allocated.
    if (t->rows > t->allocatedRows && !TableAllocCells(obj, t->allocatedRows + 10, t->columns)) {
        t->rows -= 1;
        return 0;
    }
    const int option = t->lastRowOption;
    // Switched on for the recompute, so that TableCompute fills the new last row even in a table
    // that does not keep it live; the real setting returns afterwards.
    t->lastRowOption = 1;
    redo(obj);
    t->lastRowOption = option;
    return 1;
}

void TableAddEntryBody(GObj* obj) {
    if (!obj || obj->objClass != kClassTable) return;
    // With at most 3 rows there is at most one entry. A further one makes removal possible, since
    // TableRemoveLastRowBody needs 4 rows, so the menu state is stale.
    if (tableOf(obj)->rows <= 3) MenuMarkGroupDirty(kMenuGroupSelection);
    if (!TableAddRow(obj)) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    markDocumentChanged();
}

void TableRemoveRow(GObj* obj) {
    TableObject* t = tableOf(obj);
    if (t->rows <= 0) return;
    // Lowered first, so that TableFitColumnWidth below measures only the rows that remain.
    t->rows -= 1;
    const int r = t->rows;
    if (TableCell* h = TableCellAt(obj, r, 0)) h->number = 0;
    for (int c = 1; c < t->columns; ++c) {
        TableCell* cell = TableCellAt(obj, r, c);
        if (!cell) continue;
        int w = 0, h = 0;
        TableCellSize(cell->node, obj, &w, &h);
        MfsFreeTree(cell->node);
        cell->node = nullptr;
        // Only a cell as wide as its column can have set the width; other columns need no new
        // measuring. The caller still has to lay out the table.
        if (TableCellAt(obj, 0, c)->number == w) TableFitColumnWidth(obj, c);
    }
}

int TableRemoveLastRowBody(GObj* obj) {
    if (!obj || obj->objClass != kClassTable) return 0;
    TableObject* t = tableOf(obj);
    // Four rows are the sizes, the header and two entries, so one entry always remains.
    if (t->rows < 4) return 0;
    SketchInvalidateObject(obj);
    // With a live last row, both it and the recorded entry above it go, and an empty live row is
    // put back. From 6 rows, rows 5 and 4 are cleared and the count ends at 5; the recompute then
    // fills row 4.
    if (t->lastRowOption) {
        TableRemoveRow(obj);
        TableRemoveRow(obj);
        t->rows += 1;  // an empty live row again
    } else {
        TableRemoveRow(obj);
    }
    const int pending = t->pendingEntries;
    // Held at 0 so that the recompute does not add a timed entry right after one was removed. The
    // clock restart below gives the next entry a full interval.
    t->pendingEntries = 0;
    if (t->lastRowOption)
        redo(obj);
    else
        TableLayout(obj);
    t->pendingEntries = pending;
    if (pending > 0) restartClock(t);
    if (t->rows < 4) MenuMarkGroupDirty(kMenuGroupSelection);
    markDocumentChanged();
    return 1;
}

int TableDisplayOption(GObj* table) {
    return table ? tableOf(table)->lastRowOption : 0;
}

void TableSetDisplayOption(GObj* table, int value) {
    if (!table) return;
    TableObject* t = tableOf(table);
    if (t->lastRowOption == value) return;
    t->lastRowOption = value;
    // A table with any other toolIndex only stores the option and is not recomputed.
    if (table->toolIndex != -1) return;
    redo(table);
}

void TableSetTimedEntries(GObj* obj, int count, int intervalMs) {
    TableObject* t = tableOf(obj);
    // Negative values become 0; a count of 0 stops timed entries, and the clock starts anew with
    // each call.
    t->pendingEntries = std::max(0, count);
    t->entryInterval = std::max(0, intervalMs);
    restartClock(t);
}

// --- Iteration tables
// ---------------------------------------------------------------------------------

int TableReserveRows(GObj* obj, int entries) {
    if (!obj || obj->objClass != kClassTable) return 0;
    TableObject* t = tableOf(obj);
    // Two rows are added for the sizes and the header, so 5 entries take 7 rows, up to the limit.
    const int b = std::min(std::max(entries, 0) + 2, kTableIterationRows);
    if (t->allocatedRows < b && !TableAllocCells(obj, b, t->columns)) return 0;
    while (t->rows > 2) TableRemoveRow(obj);
    // Earlier entries were cleared above, so these rows are in use but empty until TableFillRow
    // reaches them.
    t->rows = b;
    // The full number of entries, not cut to the row limit: TableFillRow recognises the last entry
    // by it.
    t->depth = entries;
    return 1;
}

void TableFillRow(GObj* obj, int entry, int level) {
    if (!obj || obj->objClass != kClassTable) return;
    TableObject* t = tableOf(obj);
    if (t->allocatedRows < 3 || entry < 0) return;
    int row = entry + 2;
    int changed = 0;
    // When the entries outnumber the rows, the last two rows become an ellipsis and the final
    // entry. With 10 allocated rows and depth 20, entries 0 to 7 fill rows 2 to 9, entry 8 turns
    // row 8 into the ellipsis, entries 9 to 18 are skipped and entry 19 replaces row 9.
    if (row >= t->allocatedRows) {
        const int ellipsisRow = t->allocatedRows - 2;
        // Written once, by the first entry that does not fit, so entries must come in rising
        // order.
        if (row == t->allocatedRows) {
            for (int c = 1; c < t->columns; ++c)
                changed |= TableSetCell(obj, ellipsisRow, c, TableEllipsisNode());
        }
        if (entry != t->depth - 1) {
            if (changed) {
                SketchInvalidateObject(obj);
                TableLayout(obj);
            }
            return;
        }
        row = t->allocatedRows - 1;
    }
    // Any 32-bit level fits, as its longest form has 11 characters. No terminator is written
    // because the length is passed along.
    char16_t number[16];
    const std::u16string digits = [&] {
        std::string s = std::to_string(level);
        return std::u16string(s.begin(), s.end());
    }();
    std::copy(digits.begin(), digits.end(), number);
    changed |= TableSetCell(obj, row, 1, MfsNewTextNodeW(nullptr, number, int32_t(digits.size())));
    // Starts at column 2, since column 1 shows the level in place of parent 0.
    for (int c = 2; c < t->columns; ++c)
        changed |= TableSetCell(obj, row, c, TableValueMarkup(parentAt(obj, c - 1)));
    if (changed) {
        SketchInvalidateObject(obj);
        TableLayout(obj);
    }
}

bool TableSourceAllowed(GObj* obj) {
    if (!obj) return false;
    const int g = obj->genus;
    if (!GenusIsA(g, kGenusMeasurement) && !GenusIsA(g, kGenusComputedText) &&
        !GenusIsA(g, kGenusTextObject))
        return false;
    // The class must supply text arguments for this object, because TableValueMarkup gets the
    // value from them.
    ObjTextArgsFn args = ObjClassTable[obj->objClass].textArgs;
    return args && args(obj);
}

// --- Install and release
// ---------------------------------------------------------------------------------

namespace {

// Takes the record's cells (the record no longer owns them); 0 when its columns do not fit.
int takeRecord(GObj* obj, TableCreation* rec) {
    TableObject* t = tableOf(obj);
    // One column for each parent plus the column of row heights.
    const int columns = GObjParentCount(obj) + 1;
    if (isIterationTable(obj)) {
        // The iteration refills its table: the stored cells are not used.
        TableFreeCells(rec->rows, rec->columns, rec->cells);
        rec->cells = nullptr;
        return 1;
    }
    // A record that does not fit is refused, yet its cells are freed and its pointer cleared, so
    // the caller never has to release them.
    if (rec->columns != columns || !rec->cells || rec->rows < 2) {
        TableFreeCells(rec->rows, rec->columns, rec->cells);
        rec->cells = nullptr;
        return 0;
    }
    TableFreeCells(t->allocatedRows, t->columns, t->cells);
    t->cells = rec->cells;
    t->rows = rec->rows;
    t->allocatedRows = rec->rows;
    t->columns = rec->columns;
    rec->cells = nullptr;
    const int mode = loadMode();
    // In these modes the stored headers are dropped and the next compute makes them from the
    // table's present sources. Row 1 exists, as the record has at least two rows.
    if (mode == kLoadToolApply || mode == kLoadPaste)
        for (int c = 1; c < t->columns; ++c) {
            TableCell* cell = TableCellAt(obj, 1, c);
            MfsFreeTree(cell->node);
            cell->node = nullptr;
        }
    return 1;
}

void placeAt(GObj* obj, int left, int top) {
    // An empty rectangle at the position; TableLayout extends it to the right and bottom.
    obj->bounds = {clamp16(left), clamp16(top), clamp16(left), clamp16(top)};
}

}  // namespace

int TableTakeRecord(GObj* obj, TableCreation* rec) {
    if (!takeRecord(obj, rec)) return 0;
    Point16 pos{clamp16(rec->left), clamp16(rec->top)};
    // When a tool is applied, the stored position is only a starting point for the placement.
    if (loadMode() == kLoadToolApply) GObjPlaceNewPos(kClassTable, &pos);
    placeAt(obj, pos.x, pos.y);
    tableOf(obj)->lastRowOption = rec->lastRowOption ? 1 : 0;
    // The sizes stored with the cells are not relied on: all trees are laid out and measured
    // again.
    TableRelayout(obj);
    return 1;
}

int TableInstallData(GObj* obj, void* data) {
    auto* rec = static_cast<TableCreation*>(data);
    // Without an object there is nothing to install, and only the record's cells are released.
    if (!obj) {
        if (rec) {
            TableFreeCells(rec->rows, rec->columns, rec->cells);
            rec->cells = nullptr;
        }
        return 1;
    }
    TableObject* t = tableOf(obj);
    // Reset before any allocation, because TableAllocCells treats a cells pointer that is not null
    // as an old grid to move and free.
    t->rows = 0;
    t->allocatedRows = 0;
    t->cells = nullptr;
    t->columns = GObjParentCount(obj) + 1;
    t->width = t->height = 0;
    t->depth = 0;
    t->pendingEntries = 0;
    t->entryInterval = 1000;
    t->nextEntryTime = 0;
    t->lastRowOption = isIterationTable(obj) ? 0 : 1;
    if (isIterationTable(obj)) {
        GObj* iteration = parentAt(obj, 0);
        int64_t count = 0;
        if (iteration && iteration->objClass == kClassIterRule) {
            const auto* it = reinterpret_cast<const IterObject*>(iteration);
            count = IterPowerSum(std::max(1, it->mapCount), it->depth);
        }
        // The rows are sizes, header and count + 1 entries, so a count of 3 gives 6 rows and depth
        // 4. The minimum is taken in 64 bits, before the result is narrowed to int.
        const int rows = int(std::min<int64_t>(count + 3, kTableIterationRows));
        if (TableAllocCells(obj, rows, t->columns)) t->rows = rows;
        t->depth = int(std::min<int64_t>(count + 1, INT32_MAX));
    } else if (!rec) {
        // Ten rows are allocated but only the size and header rows are in use; the first compute
        // adds the first entry.
        if (!TableAllocCells(obj, 10, t->columns)) return 0;
        t->rows = 2;
    }
    // From here the record decides the position and, unless this is an iteration table, the cells
    // as well.
    if (rec) return TableTakeRecord(obj, rec);
    Point16 pos{0, 0};
    GObjPlaceNewPos(kClassTable, &pos);
    placeAt(obj, pos.x, pos.y);
    return 1;
}

void TableFreeData(GObj* obj) {
    TableObject* t = tableOf(obj);
    TableFreeCells(t->allocatedRows, t->columns, t->cells);
    t->cells = nullptr;
    t->rows = t->allocatedRows = 0;
}

uint32_t TablePropertyMask(GObj*) {
    return 2;
}

int TableColourCategory(GObj*) {
    return 9;
}

// --- Drawing
// -------------------------------------------------------------------------------------------

void TableDraw(GObj* obj, DrawPort* port, const Rect16* clip, float opacity) {
    TableDrawColoured(obj, port, clip, opacity, obj->colour);
}

// Lays out every dirty tree ahead of painting and reports whether all are ready. The loop goes on
// after an unready one, because the ink rectangle needs the tallest content.
bool TablePaintPrepare(GObj* obj, DrawPort* port, Rect16* ink) {
    TableObject* t = tableOf(obj);
    if (!port || !t->cells) return true;
    bool ready = true;
    int tallest = 0;
    for (int r = 1; r < t->rows; ++r)
        for (int c = 1; c < t->columns; ++c)
            if (MfsNode* node = TableCellAt(obj, r, c)->node) {
                int w = 0, h = 0;
                if (node->dirty) TableCellSize(node, obj, &w, &h);
                ready = ready && MfsTreePaintReady(node);
                tallest = std::max(tallest, node->top + node->descent);
            }
    const Rect16& b = obj->bounds;
    // Widened by the tallest content above and below, so text that reaches past the bounds is
    // still covered.
    const Rect16 box = {b.left, clamp16(b.top - tallest), b.right, clamp16(b.bottom + tallest)};
    Rect16Union(ink, &box);
    return ready;
}

void TableDrawColoured(GObj* obj, DrawPort* port, const Rect16* clip, float opacity,
                       uint32_t colour) {
    TableObject* t = tableOf(obj);
    if (!port || !t->cells) return;
    const int l = line();
    const Rect16 b = obj->bounds;
    CurPortSaved saved;
    CurPortSave(&saved);
    // A copy of the current state with only the port exchanged. The state saved above is put back
    // at the end, so no return may be added in between.
    CurPortState s = *CurPortCurrent();
    s.port = port;
    CurPortSet(&s);
    CurPortSetColor(port->background, opacity);
    CurPortFillRect(b.left, b.top, b.right, b.bottom);
    int y = b.top + 2 * l;
    for (int r = 1; r < t->rows; ++r) {
        const int h = TableCellAt(obj, r, 0)->number;
        // The live row is drawn at half opacity to set it apart from recorded entries. A single
        // entry, in row 2, is drawn in full.
        const bool live = !isIterationTable(obj) && t->lastRowOption && r == t->rows - 1 && r >= 3;
        MfsRenderContext rc{};
        rc.port = port;
        rc.style = obj->textStyle;
        rc.opacity = live ? opacity / 2 : opacity;
        int x = b.left + 2 * l;
        for (int c = 1; c < t->columns; ++c) {
            const int w = TableCellAt(obj, 0, c)->number;
            if (MfsNode* node = TableCellAt(obj, r, c)->node) {
                int cw = 0, ch = 0;
                // Called for its layout of a dirty tree; the drawing position below uses the
                // tree's own measures.
                TableCellSize(node, obj, &cw, &ch);
                rc.x = clamp16(x + (w - node->width - node->overhang) / 2);
                // Centres the content and then goes down by its top part to the baseline: with h
                // 30, top 12 and descent 4, the baseline is y + 7 + 12.
                rc.baseline = clamp16(y + (h - node->descent - node->top) / 2 + node->top);
                MfsDraw(&rc, node, clip);
            }
            x += w + l;
        }
        y += h + l;
        // Rows are drawn downwards, so nothing after the clip's bottom edge can show.
        if (clip && y > clip->bottom) break;
    }
    CurPortSetColor(COLORREF(colour), opacity);
    CurPortSetPen(float(l), kSolidDash);
    const float left = b.left, top = b.top, right = b.right - l, bottom = b.bottom - l;
    CurPortDrawLine(left, top, right, top);
    CurPortDrawLine(right, top, right, bottom);
    CurPortDrawLine(right, bottom, left, bottom);
    CurPortDrawLine(left, bottom, left, top);
    // A fainter line along the right and bottom edges, outside the frame, in the strip that
    // TableLayout leaves there.
    CurPortSetColor(COLORREF(colour), opacity / 2);
    CurPortSetPen(1.0f, kSolidDash);
    CurPortDrawLine(b.right, b.top + 1, b.right, b.bottom);
    CurPortDrawLine(b.right, b.bottom, b.left + l, b.bottom);
    int x = b.left + 2 * l;
    // Lines go between columns only: 4 columns are 3 visible ones and need 2 lines.
    for (int c = 1; c <= t->columns - 2; ++c) {
        x += TableCellAt(obj, 0, c)->number + l;
        CurPortDrawLine(x, b.top + l, x, b.bottom - 2 * l);
    }
    y = b.top + 2 * l;
    // The same between rows, with y stepping by the heights used for the contents above.
    for (int r = 1; r <= t->rows - 2; ++r) {
        y += TableCellAt(obj, r, 0)->number + l;
        if (clip && y > clip->bottom + l) break;
        CurPortDrawLine(b.left + l, y, b.right - 2 * l, y);
    }
    CurPortRestore(&saved);
}

void TablePrintDraw(DrawPort* port, GObj* obj) {
    // The bounds are scaled for printing and put back at the end. Cell sizes, width and height
    // keep the printed measure until the next TableRelayout.
    const Rect16 saved = obj->bounds;
    const double f = PrintScale.factor;
    const int ox = PrintScale.origin.x, oy = PrintScale.origin.y;
    obj->bounds = {
        ViewScaleValue(double(saved.left) + ox, f), ViewScaleValue(double(saved.top) + oy, f),
        ViewScaleValue(double(saved.right) + ox, f), ViewScaleValue(double(saved.bottom) + oy, f)};
    TableRelayout(obj);
    if (ObjDrawFn draw = ObjClassTable[obj->objClass].draw) draw(port, obj);
    obj->bounds = saved;
}

// --- Text-record operations
// -----------------------------------------------------------------------------

namespace {

StyleSlot* styleSlot(GObj* obj) {
    return &obj->textStyle;
}
int writeMarkup(GObj*, void*) {
    return 0;
}
void setStyle(GObj* obj, const StyleSlot* style) {
    obj->textStyle = *style;
    SketchInvalidateObject(obj);
    // A new style changes the extent of every text. The area is invalidated on both sides of this,
    // for the old bounds and for the new.
    TableRelayout(obj);
    SketchInvalidateObject(obj);
}
bool headersMayChange(GObj* obj) {
    const int mode = loadMode();
    return obj->toolIndex == -1 && mode != kLoadClipRead && mode != kLoadToolBuild;
}
int labelDependency(GObj* obj, int question) {
    return (question == 1 || question == 2) && headersMayChange(obj) ? 1 : 0;
}
void refreshHeaders(GObj* obj) {
    TableObject* t = tableOf(obj);
    if (!headersMayChange(obj) || t->allocatedRows < 2) return;
    // While this table's headers are being made the request is only noted, and TableFillHeaders
    // carries it out afterwards.
    for (HeaderFill& fill : headerFills)
        if (fill.table == obj) {
            fill.refreshAsked = true;
            return;
        }
    for (int c = 1; c < t->columns; ++c) {
        // An emptied header is built again by TableFillHeaders during the recompute below.
        TableSetCell(obj, 1, c, nullptr);
        // A source's new name is its value text too: the live row is filled again.
        TableCellAt(obj, 1, c)->number = -1;
    }
    const int pending = t->pendingEntries;
    // Held at 0 so that a mere change of name does not record a timed entry.
    t->pendingEntries = 0;
    redo(obj);
    t->pendingEntries = pending;
}

}  // namespace

const TextRecordOps TableRecordOps = {styleSlot,      writeMarkup, setStyle, labelDependency,
                                      refreshHeaders, nullptr,     nullptr,  nullptr};

// --- Numbers and the copy text
// --------------------------------------------------------------------------

void TableNumberPrefix(const char* text, size_t* length) {
    // Cuts the text after its leading number characters: "12.5 cm" becomes length 4. Text that
    // starts with another character keeps its full length, so "cm" stays at 2.
    for (size_t i = 0; i < *length; ++i)
        if (!inPrefixSet(text[i])) {
            if (i > 0) *length = i;
            return;
        }
}

bool TableCellNumber(double* out, GObj* obj, int row, int column) {
    TableCell* cell = TableCellAt(obj, row, column);
    if (!cell || !cell->node || row < 1 || column < 1) return false;
    const std::string text = plainText(cell->node);
    // Also keeps the text within the fixed buffer below.
    if (text.size() >= kTableLongCell) return false;
    size_t n = text.size();
    TableNumberPrefix(text.data(), &n);
    // TableNumberPrefix leaves a text without a leading number whole, so the first character has
    // to be checked again here.
    if (n == 0 || !inPrefixSet(text[0])) return false;
    char16_t wide[kTableLongCell + 1];
    for (size_t i = 0; i < n; ++i) wide[i] = char16_t(uint8_t(text[i]));
    wide[n] = 0;
    return NumParseText(wide, out, nullptr);
}

bool TableColumnIsNumeric(GObj* obj, int column) {
    TableObject* t = tableOf(obj);
    double v = 0;
    // Starts below the header, and one numeric entry is enough.
    for (int r = 2; r < t->rows; ++r)
        if (TableCellNumber(&v, obj, r, column)) return true;
    return false;
}

int TableToText(void** block, uint32_t* length, GObj* obj, char separator) {
    *block = nullptr;
    *length = 0;
    TableObject* t = tableOf(obj);
    StreamHandle s = 0;
    // Allows 12 bytes for each cell, held between 64 bytes and 1 MiB: 6 rows by 4 columns give
    // 304.
    const uint32_t estimate = uint32_t(std::clamp(t->rows * t->columns * 12 + 16, 64, 1 << 20));
    if (int rc = StreamOpenMemory(estimate, 0, &s)) return rc;
    int rc = 0;
    for (int r = 1; r < t->rows && !rc; ++r) {
        for (int c = 1; c < t->columns && !rc; ++c) {
            if (MfsNode* node = TableCellAt(obj, r, c)->node) {
                const std::string text = plainText(node);
                // A long cell is replaced by an ellipsis, which is three bytes in UTF-8.
                if (text.size() >= kTableLongCell) {
                    rc = StreamWrite(3, kEllipsisUtf8, s);
                } else {
                    size_t n = text.size();
                    TableNumberPrefix(text.data(), &n);
                    if (n) rc = StreamWrite(uint32_t(n), text.data(), s);
                }
            }
            // Written after empty cells too, so that the columns stay aligned; the last column has
            // none.
            if (!rc && c < t->columns - 1) rc = StreamWrite(1, &separator, s);
        }
        if (!rc) rc = StreamWrite(2, "\r\n", s);
    }
    // Writes the terminating zero of the empty literal, so the block ends as a C string.
    if (!rc) rc = StreamWrite(1, "", s);
    if (rc) {
        StreamRelease(s);
        return rc;
    }
    void* data = StreamCloseMemory(s, length);
    if (!data) {
        // The error is taken from the stream before it is released; 100 stands in when it has
        // none. *block stays null on every failure.
        rc = StreamTakeError(s);
        StreamRelease(s);
        return rc ? rc : 100;
    }
    *block = data;
    return 0;
}

void TableDefaultStyleBody(MfsStyle* style, const int16_t* record) {
    // The font is the only part of the given style that survives; the rest is set anew.
    const int16_t font = style->font;
    *style = {font, record[1], 1, 1, 1, 1, 1, 1, 1, 1, 0};
    int16_t* flagged[3] = {&style->bold, &style->italic, &style->underline};
    // Bits 0, 1 and 2 of record[0] set bold, italic and underline to 2. A value of 5 changes bold
    // and underline and leaves italic as just set.
    for (int bit = 0; bit < 3; ++bit)
        if (record[0] & (1 << bit)) *flagged[bit] = 2;
}
