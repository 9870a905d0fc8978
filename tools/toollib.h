// The tool library and the custom-tools menu. The library holds the tool lists read from the
// documents of the user's tools folder (their owner cleared: the documents themselves are not
// kept). The menu offers the front document's tools, the other open documents' tools and the
// library's, each other document as a submenu, plus the commands around custom tools; carrying
// out a chosen item selects, copies or applies a tool, or runs the command.
//
// The id table of a built menu lives in the menu info until ToolMenuInfoFree; the library lives
// until ToolLibraryFree. User-interface thread only.
#pragma once

#include <cstdint>

#include "app/shellsvc.h"

struct DocRecord;
struct PagedArray;
struct SketchRecord;
struct ToolDocList;

inline constexpr int kToolLibraryNameMax = 35;
inline constexpr int kToolMissingFile = 204;  // UTF-16 units of a library entry's name

// One tools-folder document that holds tools.
struct ToolLibraryEntry {
    ToolDocList* list;                       // its tool list (owner cleared)
    char16_t name[kToolLibraryNameMax + 1];  // the file's name without its extension
};

// Modes of the menu.
inline constexpr int kToolMenuTools = 0;  // the custom-tools menu
inline constexpr int kToolMenuCopy = 1;   // copy a tool from another file
inline constexpr int kToolMenuApply = 2;  // apply a tool to the selection

// Command kinds of the menu's fixed items.
inline constexpr int kToolCmdChooseFolder = 0;
inline constexpr int kToolCmdIgnoreFolder = 1;
inline constexpr int kToolCmdCreate = 2;
inline constexpr int kToolCmdOptions = 3;
inline constexpr int kToolCmdScript = 4;

// One row of the id table, by command id - first id: a tool {list, entry index} or a command
// {null, kind}.
struct ToolMenuRow {
    int32_t id;
    ToolDocList* list;
    int32_t index;
};

// What a menu is built into and what building it made.
struct ToolMenuInfo {
    HMENU menu = nullptr;  // the menu filled
    int mode = kToolMenuTools;
    int firstId = 0;  // the command id of the first item
    int shift = 0;    // Shift held: "ignore the tools folder" instead of "choose"
    // A new submenu titled title appended to parent, or null; null callback: no submenus.
    HMENU (*appendPopup)(HMENU parent, const char16_t* title, void* user) = nullptr;
    void* user = nullptr;
    PagedArray* table = nullptr;  // the id table; null when building failed
    int count = 0;                // ids handed out
};

// The library's entries.
int ToolLibraryEntryCount();
ToolLibraryEntry* ToolLibraryEntryAt(int i);
// Reads one tools-folder document and keeps its tool list under name (cut to 35 units at a whole
// character): the read result (20 and above: a failure, nothing kept). The file is closed.
int ToolLibraryAddFile(const char16_t* path, const char16_t* name);
// Frees every kept tool list and the library; a current custom tool from it is cleared (the
// palette walks back to its default tool when the custom-tool button was current).
void ToolLibraryFree();
// The tools-folder scan: an idle task of priority 2 (linked before the first task of priority 1
// or 2) that walks the folder in KernelPrefs.toolsFolder (unset: nothing), five levels deep,
// handing every file whose name ends in ".dvn" (any case) to ToolLibraryAddFile; phase 0 takes
// one step per run, phase 1 walks to the end. With report the summary is posted at the end. A
// scan started while one runs frees the running walk and the library first.
void ToolFolderScanStart(int report);
// The scan's progress: 1 while it is installed; the documents read and those that failed.
struct ToolFolderScanState {
    int running;
    int read;
    int failed;
};
ToolFolderScanState ToolFolderScanProgress();
// Cancels a running gesture, frees the library and starts the folder scan again.
void ToolLibraryRescan(int report);
// 1 when the front document (unless othersOnly), another open document or the library has tools.
int ToolLibraryHasTools(int othersOnly);
// The library's documents and tools; 1 when it holds tools.
int ToolLibraryCount(int* documents, int* tools);
// Posts the scan report (caption "Nova mapa Alati", the text by the counts).
void ToolLibrarySummaryText();
// A deep copy of a tool document through a memory stream in clip form: 0 with *out the copy, or
// the error (nothing left over).
int ToolDocDuplicate(SketchRecord* toolDoc, SketchRecord** out);

// The tools folder: a folder dialog (starting at the current folder, with the remembered state of
// its "create the sample tools" box); on OK the folder is stored (a path that does not fit the
// setting is refused), the sample document written there when the box is ticked, and the library
// rescanned.
void ToolLibraryChooseFolder();
// The remembered state of the folder dialog's check box (1 at start).
extern int ToolFolderSampleBox;

// Fills info->menu by info->mode; the id table goes to info->table. 1, or 0 when memory ran out
// (the table freed and null).
int ToolLibraryBuildMenu(ToolMenuInfo* info);
// Carries out the item of command id; target: the document a copied tool joins (mode 1);
// showScript: a chosen tool also shows the script view. 1 when the id was the menu's.
int ToolMenuExecute(int id, ToolMenuInfo* info, DocRecord* target, int showScript);
// Frees the id table.
void ToolMenuInfoFree(ToolMenuInfo* info);
