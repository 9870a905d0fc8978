// The page and tool lists of the front document, as the document options dialog edits them. The
// lists are snapshotted before the dialog opens; page edits reach the document at once (views and
// tabs follow), tool edits stay in the snapshot and in flag bits of the tool list. OK commits both
// (after confirmations), Cancel puts the document back as the snapshot recorded it. Pages removed
// in the dialog stay alive, out of the list, until the commit destroys them or the rollback puts
// them back. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/alert.h"

struct BusyRecord;
struct DocRecord;
struct GObj;
struct PagedArray;
struct SketchRecord;

// Units of a page title (80 characters and the terminator) and of a tool name (81 and it).
inline constexpr int kDocPageTitleUnits = 81;
inline constexpr int kDocToolNameUnits = 82;

// Flag bits of a tool-list entry that the dialog sets.
inline constexpr uint8_t kDocToolRenamed = 0x80;
inline constexpr uint8_t kDocToolRemoved = 0x40;
inline constexpr uint8_t kDocToolAdded = 0x20;  // set with 0x01
inline constexpr uint8_t kDocToolChanged = 0x04;

struct DocPageSnapshotEntry {
    SketchRecord* sketch;
    int32_t brokenLinks;                 // broken page-link buttons when the snapshot was taken
    char16_t title[kDocPageTitleUnits];  // the page's own title; empty when it has none
};

struct DocPageSnapshot {
    int32_t count;
    SketchRecord* front;
    int32_t modified;
    int32_t pageTabs;
    DocPageSnapshotEntry* pages;  // count entries, in the same block
};

struct DocToolSnapshotEntry {
    int32_t index;                     // the entry's index in the document's tool list
    char16_t name[kDocToolNameUnits];  // the tool's name as the dialog shows it
};

// The snapshots while the dialog is open (null otherwise).
extern DocPageSnapshot* DocPageListSnap;
extern PagedArray* DocToolListSnap;  // DocToolSnapshotEntry records

// The data of the document options dialog (kind 14): the view it opens on.
struct DocOptionsRequest {
    int32_t pagesView;  // 1 the pages, 0 the tools
};

// Runs the document options dialog on the front document (pages view when nonzero, else tools):
// snapshots, the dialog (kind 14, help topic 48), then both commits. True when it ended with OK
// and the tool commit succeeded.
int DocOptionsRun(int pagesView);
// Execute handler 42: the dialog on the pages.
void DocOptionsRunPages(int32_t unused);

// Takes the page snapshot of the front document; 0 when memory fails (or there is no document).
int DocPageListSnapshot();
// Commits (after alerts 411 and 410) or rolls back the page edits and frees the snapshot.
void DocPagesCommit(int confirmed);
// Moves page from to index to (later pages shift); the document is modified and its tabs rebuilt.
void DocPageMove(int from, int to);
// The page's own title (at most 80 characters) or, without one, its number; 1 when it has a title
// of its own. buffer holds kDocPageTitleUnits units.
int DocPageGetTitle(char16_t* buffer, int index, DocRecord* doc);
// Sets a page's title: its number or an empty text removes it; at most 80 characters are kept,
// never ending inside a surrogate pair. 0, or 100 when out of memory.
int DocPageSetTitle(DocRecord* doc, int index, const char16_t* text);
// Removes a page from the front document (refused for the only page); a page added in the dialog
// is destroyed, a snapshot page stays alive until the commit. 1 when removed.
int DocPageDelete(int index);
// Appends a copy of a page (of this or another open document) to the front document; its
// page-link buttons keep their targets. 0, or the stream's or reader's code (the document as it
// was).
int DocPageDuplicate(SketchRecord* page, BusyRecord* busy);
// Keeps every page-link button's target page id through a copy: save 1 into the stored spare
// field, 0 back.
void DocLinkTargetsKeep(SketchRecord* page, int save);
// 1 when the document has the button's target page and, when the button names a target button,
// that page has an action button of that number.
int DocPageLinkTargetExists(GObj* button, DocRecord* doc);
// The broken page-link buttons of a page; with select the selection is cleared first and each
// broken button is shown (undoably) and selected.
int DocPageBrokenLinks(SketchRecord* page, int select, DocRecord* doc);

// Takes the tool snapshot of the front document (a tool in use is released first); 0 when memory
// fails.
int DocToolListSnapshot();
// Applies (OK) or discards the tool edits and frees the snapshot; 0 when a rename failed.
int DocToolsCommit(int confirmed);
// The name of snapshot entry index into buffer (size units, terminated); null buffer: only the
// length.
int DocToolGetName(int index, char16_t* buffer, int size);
// Renames snapshot entry index (at most 81 characters, never inside a surrogate pair).
void DocToolSetName(const char16_t* name, int index);
// Moves snapshot entry from to position to.
void DocToolReorder(int from, int to);
// Marks the entry removed and takes it out of the snapshot.
void DocToolRemove(int index);
// Takes the tool-list entry just appended into the snapshot (bits 0x21); 0 when memory fails.
int DocToolAppend();
