// Collection indexes (".rdb"): INI-style text read line by line into a Collection record, whose
// entries are resolved against the index's folder and opened through the link dispatcher. The
// record keeps where the index came from, so that targets read from a downloaded index are
// handed on as remote.
#pragma once

#include <cstddef>
#include <cstdint>

#include "docfile/stream.h"

// One event of the INI reader.
struct IniEvent {
    int kind;               // 0 section start (name), 1 key and value
    const char16_t* name;   // section or key name
    const char16_t* value;  // kind 1: the value, unquoted, unescaped, line breaks as CR LF
};

// Returns 0 to go on, or a result code that stops the reading.
using IniCallback = int (*)(void* context, const IniEvent* event);

// Reads the stream's lines to the end of the data, sending sections and keys; a byte-order mark
// at the start is dropped. Returns 0 at the end, the callback's nonzero value when it stopped the
// reading, 100 out of memory, or the stream's read error.
int IniRead(StreamHandle handle, IniCallback callback, void* context);

// Removes ASCII white space at both ends in place (characters from 128 up stay); returns text.
char16_t* IniTrim(char16_t* text);

// Replaces backslash escapes in place: \a \b \f \n \r \t \v become the control characters 7, 8,
// 12, 10, 13, 9, 11; a backslash before any other character leaves that character; a trailing
// lone backslash is dropped.
void IniUnescape(char16_t* text);

struct CollectionEntry {
    char16_t* primary;    // the text in the list; may be the very text of url
    char16_t* secondary;  // kept, not shown; or null
    char16_t* fileName;   // handed to the link dispatcher; or null
    char16_t* url;        // the link target
    int32_t kind;         // link kind of the resolved target
};

struct Collection {
    char16_t* description;     // shown above the list
    size_t count;              // entries in use
    size_t capacity;           // entries allocated
    CollectionEntry* entries;  // run-time block of capacity entries
    char16_t* baseFolder;      // the index's location up to its last '/', or null
    int remote;                // 1 unless the index was read from a file: address or local path
};

// Reads an index from the stream into *collection (its earlier content is not freed). location
// is where the index was read from (an address or a local path), or null. Returns 0; 413 for an
// index without entries and without a description; 414 for a key given twice in its section or a
// document without URL; 100 out of memory; or the stream's read error. On failure nothing of the
// partial record is left (it is freed and zeroed).
int RdbReadCollection(Collection* collection, StreamHandle handle, const char16_t* location);

// Frees the texts and entries and zeroes the record; null is ignored.
void RdbFreeCollection(Collection* collection);

// The target of an entry: for a relative URL and a collection with a base folder a new run-time
// text of the two joined (also stored in *allocated for the caller to free; null when out of
// memory), else the URL itself (*allocated null).
const char16_t* RdbEntryResolve(size_t index, const Collection* collection, char16_t** allocated);

// The relative part of a target without leading '/' characters, or null when the target has a
// scheme (ASCII letters, digits, '+', '-' and '.', at least one, followed by ':').
const char16_t* RdbEntryRelative(const char16_t* target);

// The link kind of an entry's resolved target (1 when it cannot be resolved for memory).
int RdbEntryKind(const Collection* collection, size_t index);
// The icon of an entry's kind: 0 sketch document, 1 other document, 2 collection.
int RdbEntryImageKind(const Collection* collection, size_t index);

// Opens one entry through UiOpenUrl with its file name and the collection's origin. Returns 0
// (results below 20 count as 0), 100 when the target cannot be made, or the dispatcher's code.
int RdbOpenEntry(const Collection* collection, size_t index);

// Opens the selected entries in order (collections are passed over when more than one entry is
// selected), restoring the current sketch after each; failures other than 105 are shown as alerts.
// Returns 1 when none failed.
int RdbOpenEntries(const Collection* collection, const int* selected, int count);

// True when the selection is exactly one collection, or holds at least one other entry.
bool RdbSelectionOpenable(const int* selected, const Collection* collection, int count);
