// Printing the script view: the tool's title, its comment and every row of the script (the rows of
// the model that ScriptModel() reaches) laid out over printer pages with one-inch margins. The
// print road (dialog, page setup, PDF export) is the shell's ShellPrintRun; this module gives it
// the page count and draws one page at a time, toolkit-free.
//
// Invariant: every page is laid out from page 1 on, so a page printed alone (a page range, pages
// asked out of order) starts with the same row as in a full run. A row that does not fit on a page
// with no rows yet is placed there alone, clipped to the margins, so the layout always advances.
// The kernel's print scale is set only while a layout pass runs and is neutral after each.
#pragma once

#include <cstdint>
#include <string>

#include "app/printjob.h"
#include "plat/win_types.h"

struct ScriptPrintJob {
    int32_t rows = 0;          // rows of the script when the print began
    std::u16string comment;    // the script view's comment
    std::u16string title;      // the script view's title
    PrintDeviceInfo device{};  // printable area in device pixels and their resolution
    int32_t pageCount = 0;     // pages the layout needs (at least 1)
};

// The row a page starts with, and whether rows remain after it: what laying out pages 1 to page
// finds. first is rows + 1 for a page with no rows.
struct ScriptPrintPageInfo {
    int32_t firstRow;
    int32_t endRow;  // one past the page's last row
    bool more;       // rows remain after the page
};

// Takes the device and counts the pages with one layout pass that draws nothing; the count (1 for
// a script without rows: the title and comment alone).
int32_t ScriptPrintBegin(ScriptPrintJob* job, const PrintDeviceInfo& device);
// Lays out pages 1 to page on dc and draws page only; false for a page outside the count (nothing
// drawn).
bool ScriptPrintPage(ScriptPrintJob* job, HDC dc, int32_t page);
// The rows of page as the layout places them (measured on a scratch context).
ScriptPrintPageInfo ScriptPrintLayoutOf(const ScriptPrintJob* job, int32_t page);
