// Tables (object class 17): value tables (construction 105), whose rows record the values of their
// parents, and iteration tables (construction 106), filled by their iteration. Every cell holds a
// markup tree; row 0 and column 0 hold only the column widths and row heights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/slots.h"
#include "kernel/clock.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"

struct MfsNode;
struct MfsStyle;

// One cell: its markup (owned, may be null) and a number: in row 0 the column's width, in column 0
// the row's height, in row 1 (headers) the change count of the column's source when its last-row
// value was last written.
struct TableCell {
    MfsNode* node;
    int32_t number;
};

// The class data of a table.
struct TableObject {
    GObj obj;                  // the common header
    int32_t rows;              // rows in use, counting row 0 (sizes) and row 1 (headers)
    int32_t allocatedRows;     // rows for which cells exist
    int32_t columns;           // parents + 1; column 0 holds the row heights
    int32_t lastRowOption;     // 1: the last row follows the sources ("Zapis promjena")
    TableCell* cells;          // allocatedRows x columns, row after row (kernel heap)
    int32_t width, height;     // the laid-out grid, pixels
    ClockStamp nextEntryTime;  // when the next timed entry is due; 0 without an interval
    int32_t pendingEntries;    // timed entries still to come
    int32_t entryInterval;     // ms between timed entries
    int32_t depth;             // iteration table: the entries it is to hold
};

// The creation record: the form between a stored record and the object.
struct TableCreation {
    int32_t left, top;
    int32_t rows, columns;
    TableCell* cells;  // rows x columns, owned until installed
    int32_t lastRowOption;
};

// Drawing metrics at the screen's resolution: grid line, horizontal and vertical cell margins.
inline constexpr int kTableLine = 1, kTableMarginX = 6, kTableMarginY = 2;
inline constexpr int kTableStoredTag = 2317;
inline constexpr int kTableIterationRows = 23;  // an iteration table's row cap (21 entries)
// Copy text: cells of this many bytes or more are neither copied nor parsed as numbers.
inline constexpr size_t kTableLongCell = 512;

// --- Class operations ---
void TableCompute(GObj* obj);
void TableComputeData(GObj* obj);
void TablePrintDraw(DrawPort* port, GObj* obj);
// Draws the table on the port within clip at opacity a; the live last row at a / 2.
void TableDraw(GObj* obj, DrawPort* port, const Rect16* clip, float opacity);
// TableDraw with the frame and lines in colour rather than the table's own.
void TableDrawColoured(GObj* obj, DrawPort* port, const Rect16* clip, float opacity,
                       uint32_t colour);
// Lays out the cells that TableDraw would lay out as it draws and grows ink by where they may draw
// (the table's box grown by the tallest cell above and below: a cell is centred in its row); true
// when drawing the table then only reads its cells.
bool TablePaintPrepare(GObj* obj, DrawPort* port, Rect16* ink);
void TableRelayout(GObj* obj);
// Install: with obj null frees a creation record's cells; else installs a TableCreation or,
// without one, an empty table. 0 refuses (the record's cells are then freed).
int TableInstallData(GObj* obj, void* data);
void TableFreeData(GObj* obj);
// Installs a creation record into a table that exists (its cells replaced): position, option and
// cells, then a full relayout. 0 when the record's columns do not fit the sources (cells freed).
int TableTakeRecord(GObj* obj, TableCreation* rec);
int TableStreamRecord(PickleContext* ctx);
uint32_t TablePropertyMask(GObj* obj);
int TableColourCategory(GObj* obj);

struct TextRecordOps;
// The text-record operations of tables (the first five entries are used).
extern const TextRecordOps TableRecordOps;

// --- Cells and layout ---
void TableFreeCells(int rows, int columns, TableCell* cells);
// Grows (or first allocates) the cells to rows x columns; new cells are empty. 0 when out of
// memory (the old cells stay).
int TableAllocCells(GObj* obj, int rows, int columns);
// The cell at (row, column), or null outside the allocation.
TableCell* TableCellAt(GObj* obj, int row, int column);
// Replaces the cell's content (the old one freed); 1 when a row height or column width changed.
int TableSetCell(GObj* obj, int row, int column, MfsNode* content);
void TableCellSize(MfsNode* content, GObj* obj, int* width, int* height);
int TableFitRowHeight(GObj* obj, int row);
int TableFitColumnWidth(GObj* obj, int column);
void TableLayout(GObj* obj);

// --- Texts ---
MfsNode* TableHeaderText(GObj* obj, int column, int nested);
int TableFillHeaders(GObj* obj);
MfsNode* TableValueMarkup(GObj* source);
// The "…" text node.
MfsNode* TableEllipsisNode();

// --- Entries ---
// The bodies of the TableAddEntry and TableRemoveLastRow services (calc/calcsvc.h).
void TableAddEntryBody(GObj* obj);
int TableAddRow(GObj* obj);
int TableRemoveLastRowBody(GObj* obj);
void TableRemoveRow(GObj* obj);
int TableDisplayOption(GObj* table);
void TableSetDisplayOption(GObj* table, int value);
// Timed entries: count entries, one each interval (ms) while the values change.
void TableSetTimedEntries(GObj* obj, int count, int intervalMs);

// --- Commands ---
// The first table in the current sketch's selection, or null.
GObj* TableFirstSelected();
// Execute handlers 62 and 63: the add dialog (one entry, or N timed entries at S seconds) and the
// remove dialog (the last entry, or all of them) on the first selected table.
void TableAddEntriesCommand(int32_t argument);
void TableRemoveEntriesCommand(int32_t argument);
// Menu predicate 16: the first selected table has more than 3 rows.
int TableCanRemoveEntries();

// The plot-data dialog's record: the x and y column choices {selected item, count of items}, where
// item c + 1 is column c (the popup's items 0 and 1 are the axis name and a separator), the form
// (1 polar, 0 rectangular), and the names: "x", "y", "r", "θ", then the header of each column,
// with a usable (numeric) flag each.
struct TablePlotChoice {
    int32_t item;
    int32_t count;
};
struct TablePlotDataRecord {
    TablePlotChoice x, y;
    int32_t form;
    GObj* table;
    std::vector<MfsNode*> names;  // owned by the command
    std::vector<uint8_t> usable;
};
int TablePlotColumnOfItem(int item);
// An axis name (item 32 "x", 33 "y", 34 "θ", 35 "r" of string group 14), italic when the sketch
// shows italic names.
MfsNode* TablePlotAxisName(int item);
// The dialog's example "(x, y)" from the headers of the running command's current columns; null
// outside the command or when a header cannot be made.
MfsNode* TableCaptionNew();
// The plot-data command on a table with the dialog given (1 OK): the number of points plotted,
// 0 when none (alert 425 without numbers, nothing on Cancel).
int TablePlotDataRun(GObj* table, int (*dialog)(TablePlotDataRecord* record));
// Execute handler 64 on the first selected table through dialog kind 18.
void TablePlotDataCommand(int32_t argument);

// --- Iteration tables ---
int TableReserveRows(GObj* obj, int entries);
void TableFillRow(GObj* obj, int entry, int level);
bool TableSourceAllowed(GObj* obj);

// --- Numbers and the copy text ---
// Cuts *length to the numeric prefix ("01234567890.-^,*+e"), unless the first byte is outside it.
void TableNumberPrefix(const char* text, size_t* length);
bool TableCellNumber(double* out, GObj* obj, int row, int column);
bool TableColumnIsNumeric(GObj* obj, int column);
// The copy text: rows of cells joined by separator, "\r\n" after every row, a final 0 byte, as a
// kernel-heap block of *length bytes (the 0 counted). 0, or the stream's result (no block).
int TableToText(void** block, uint32_t* length, GObj* obj, char separator);

// --- Stored records ---
// Reads a stored record's cell text into rec (cells allocated here). 0, 4, 9, or 39/100 with no
// cells left.
int TableReadCells(const uint8_t* record, size_t size, int encoding, TableCreation* rec);
// Reads an older document's table record from the stream (byteSwapped: the other byte order).
int TableReadLegacy(int16_t stream, TableCreation* rec, int left, int top, int byteSwapped);

// The body of the TableDefaultStyle service (calc/calcsvc.h): an older 6-byte style record
// {flags, size, font} applied to style.
void TableDefaultStyleBody(MfsStyle* style, const int16_t* record);
