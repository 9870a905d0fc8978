// The collection browser's rules without the toolkit: the extent of an entry (its kind's icon and
// its primary description) and its drawing, the Open button's rule, and the one browser that may
// be open: RdbBrowserRun takes a collection record over and runs the browser's window, or, while
// one is open, hands the record to it and answers 105.
//
// Invariant: the open browser owns exactly one shown record. A record that arrives while the
// browser is opening entries (an entry that is itself a collection comes back through the link
// dispatcher) waits as pending and replaces the shown one only when the opening has returned, so
// the entries being walked are never freed under the walk.
#pragma once

#include <cstdint>

#include "docfile/rdb.h"

struct MfsRenderContext;

struct RdbExtent {
    int32_t width;
    int32_t height;
};

// The icon column: the widest and tallest icon of the entries' kinds plus 8 in width (8 wide
// and 0 high when no icon loads).
RdbExtent RdbMeasureEntries(const Collection* collection);
// An entry (row from 0): the icon column and its primary description laid out as a text node in
// rc's style; as high as the taller of the icon and the text.
RdbExtent RdbMeasureEntry(MfsRenderContext* rc, const Collection* collection, int row);
// Draws an entry (row from 0) on rc's port in the rectangle (port pixels): the icon at 0.85 scale
// centred in the icon column, the description after the column with its baseline at
// (top + bottom + ascent - descent) / 2.
void RdbDrawEntry(MfsRenderContext* rc, int row, const Collection* collection, int left, int top,
                  int right, int bottom);

struct RdbBrowser;

// The browser's window as RdbBrowserRun drives it: runs modally (1 when it ended with Open) and
// shows the browser's record again after a replacement.
struct RdbBrowserWindow {
    int (*RunModal)(RdbBrowser* browser, void* user);
    void (*Refresh)(RdbBrowser* browser, void* user);
    void* user;
};

struct RdbBrowser {
    Collection shown;                // the record shown; owned
    Collection pending;              // a replacement that arrived while entries were opening
    bool hasPending;                 //
    bool opening;                    // RdbOpenEntries is walking shown
    const RdbBrowserWindow* window;  // the window running it
};

// The open browser, or null.
RdbBrowser* RdbBrowserCurrent();

// Takes *collection over (the caller's record is zeroed). With a browser open: the record
// replaces its collection (kept pending while it opens entries) and the answer is 105 at once.
// Otherwise the window runs over a new browser, which frees its records when the run ends: 0 when
// it ended with Open, else 105.
int RdbBrowserRun(Collection* collection, const RdbBrowserWindow& window);

// Open is enabled: the selected rows (from 0) can be opened.
bool RdbBrowserCanOpen(const RdbBrowser* browser, const int* selected, int count);
// The dialog's OK: opens the selected entries; 1 when every entry opened (the dialog closes), 0
// when it stays open (nothing openable, a failure, or a replacement installed meanwhile).
int RdbBrowserOpenSelection(RdbBrowser* browser, const int* selected, int count);
