// The documents-and-files services that the kernel calls: the modified flag of a document, the
// preference record with the per-sketch settings block and the preferences file. The kernel
// calls the free functions below; they forward through the installed DocServices record, so tests
// can put a recording fake in its place. Records change only on the user-interface thread, never
// during a worker-pool job.
#pragma once

#include <cstdint>

#include "docfile/prefs.h"

struct DocRecord;
struct FontTableEntry;

// One entry of the recently used fonts.
struct RecentFontEntry {
    int32_t useStamp;    // the use counter when the entry was last used
    int32_t sortValue;   // the font's table index: the order of RecentListGet
    int32_t key;         // identifies the font (its table index)
    char16_t face[256];  // face name, zero-terminated
};

struct DocServices {
    void (*DocSetModified)(DocRecord* doc, int flag);
    void (*PrefSetDefaults)(KernelPrefsRecord* prefs, int clearCarried);
    void (*PrefLoad)();
    int (*PrefSave)();
    // The download thread's body: argument is the request, which begins with its BgTask.
    void* (*UrlReadThread)(void* argument);
    int (*RecentListAdd)(const FontTableEntry* entry, int sortValue, int key);
    const RecentFontEntry* (*RecentListGet)(int rank);
};

// The record with the least implementations, installed at start.
const DocServices* DocServicesDefault();
// Installs a record (null: the default) and returns the previous one.
const DocServices* DocServicesInstall(const DocServices* services);

// Sets the document's modified flag; for the front document it also queues the command-state
// refresh.
void DocSetModified(DocRecord* doc, int flag);
// Fills a preference record with its defaults; with clearCarried also the values carried through
// the file (PrefFillDefaults).
void PrefSetDefaults(KernelPrefsRecord* prefs, int clearCarried);
// Reads the preferences file into KernelPrefs (PrefLoadFile).
void PrefLoad();
// Writes the preferences file; 1 when the new file is in place (PrefSaveFile).
int PrefSave();
// The thread body of a background download (BgTaskStart runs it): fills the request's BgTask
// result, raises its state to 1 or 2, and returns at once when it finds state 3.
void* UrlReadThread(void* argument);
// Adds a font to the recently used fonts (or marks an entry with the same key used); returns the
// new count.
int RecentListAdd(const FontTableEntry* entry, int sortValue, int key);
// The recent font of a rank in ascending order of sort value; null outside 0 ... count - 1.
const RecentFontEntry* RecentListGet(int rank);
