// The documents-and-files services that the kernel calls: the modified flag of a document, the
// preference record with the per-sketch settings block and the preferences file. The kernel
// calls the free functions below; they forward through the installed DocServices record, so tests
// can put a recording fake in its place. Records change only on the user-interface thread, never
// during a worker-pool job.
#pragma once

#include <cstdint>

#include "text/textsvc.h"

struct DocRecord;
struct FontTableEntry;

// One entry of the recently used fonts.
struct RecentFontEntry {
    int32_t useStamp;    // the use counter when the entry was last used
    int32_t sortValue;   // the font's table index: the order of RecentListGet
    int32_t key;         // identifies the font (its table index)
    char16_t face[256];  // face name, zero-terminated
};

// The per-sketch settings: the first part of the preference record and the settings of every
// sketch, which copies the preference record's block when it is created.
struct DocSettingsBlock {
    int32_t labelMeasured;       // 1: measured objects get labels automatically
    int32_t labelNewPoints;      // 1: every new point gets a label automatically
    int32_t textPaletteOnEdit;   // 1: the text format bar shows while captions are edited
    int32_t italicMathLabels;    // 1: mathematical labels in italics
    int32_t functionNotationY;   // 1: new functions use the "y=" notation
    int32_t parametersEditable;  // 1: new parameters can be edited in the sketch
    int32_t restyleExisting;     // 1: restyling updates existing objects
    MfsStyle textStyles[6];      // default text style of text groups 0 ... 5
    uint32_t colours[15];        // default colour of each colour category, 0x00BBGGRR
    int32_t traceFading;         // <= 0 traces do not fade; 1 ... 16 fade, 16 fastest
    int32_t recolourOnChange;    // 1: objects follow when a default colour changes
    int32_t randomInteriors;     // 1: new interiors get random colours
    int32_t precisions[3];       // distance, angle, other: decimals 0 ... 5
    int32_t distanceUnit;        // 0 pixels, 1 centimetres, 2 inches
    int32_t angleUnit;           // 0 radians, 1 degrees, 2 directed degrees
};

// The kernel's one preference record.
// INTERIM: holds only the global settings the kernel reads so far; the rest joins with the file.
struct KernelPrefsRecord {
    DocSettingsBlock settings;   // defaults for new sketches
    int32_t slowBackgroundTick;  // 1: background sketches tick slowly (record 20002)
    int32_t resolution;          // screen resolution in use, pixels per inch
    double unitFactors[3];       // pixels per unit: pixels, centimetres, inches
    int32_t creationStyles[3];   // line width, dash and point size of new objects, 0 ... 63
};

extern KernelPrefsRecord KernelPrefs;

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
// Fills a preference record with its defaults (the text styles from TextStyleDefaults); with
// clearCarried also the values carried through the file.
void PrefSetDefaults(KernelPrefsRecord* prefs, int clearCarried);
// Reads the preferences file into KernelPrefs.
void PrefLoad();
// Writes the preferences file; 1 when the new file is in place.
int PrefSave();
// The thread body of a background download (BgTaskStart runs it): fills the request's BgTask
// result, raises its state to 1 or 2, and returns at once when it finds state 3.
void* UrlReadThread(void* argument);
// Adds a font to the recently used fonts (or marks an entry with the same key used); returns the
// new count.
int RecentListAdd(const FontTableEntry* entry, int sortValue, int key);
// The recent font of a rank in ascending order of sort value; null outside 0 ... count - 1.
const RecentFontEntry* RecentListGet(int rank);
