// Documents: the kernel's side of an open document (its pages in order, the front page, the
// custom-tool list, the stored menu-description records and the modified flag), document names
// (untitled, copy and path names) and the texts stored in a document's encoding.
//
// Every page of a document carries a 16-bit id with the top bit set, unique within the document.
// The element lists keep their counts unchanged when growing them fails.
#pragma once

#include <cstddef>
#include <cstdint>

struct CDVNAppDoc;
struct CDVNView;
struct SketchRecord;
struct ToolDocList;

// Element types of a document.
inline constexpr int kDocPages = 1;          // SketchRecord* items, in page order
inline constexpr int kDocToolDocs = 2;       // no array: the items pointer holds a ToolDocList
inline constexpr int kDocStoredRecords = 3;  // DocStoredRecord items; the first is the menu
inline constexpr int kDocWords = 4;          // 4-byte items
inline constexpr int kDocElementTypes = 5;

inline constexpr int kDocNameCapacity = 128;  // untitled and path names, terminator included
inline constexpr int kDocCopyNameCapacity = 256;
inline constexpr int kDocPageIdBit = 0x8000;

// One element list.
struct DocElementList {
    void* items;       // the element array (ToolDocList* for kDocToolDocs), or null
    int32_t count;     // elements in use
    int32_t capacity;  // elements the array holds
};

// A stored menu-description record: a copy of the bytes the reader kept.
struct DocStoredRecord {
    void* data;   // kernel-heap copy, or null once freed
    size_t size;  // bytes
};

struct DocRecord {
    DocElementList lists[kDocElementTypes];  // by element type; type 0 is not used
    SketchRecord* frontPage;                 // the page shown, or null
    CDVNAppDoc* owner;                       // the shell's document
    int32_t modified;                        // 0 or 1
    int32_t pageTabs;                        // 1: the page tabs are shown (the shell's)
    int32_t shellFlag;                       // kept for the file and shell layers; 1 at creation
    int16_t windowWidth;                     // visible window extent in sketch units (the shell's)
    int16_t windowHeight;
    intptr_t shellData;       // kept for the shell; 0 at creation
    int32_t holdsCopySource;  // 1 when the last copy to the clipboard came from this document
    int32_t remote;           // 1: read from a download, so the links on its pages count as remote
};

// A new empty document of the shell's owner. 0, or 100 with doc null.
int DocCreate(DocRecord** doc, CDVNAppDoc* owner);
// Frees the document with its pages and lists. When it was the front or the current document no
// page of it stays current.
void DocFree(DocRecord* doc);
// Empties element list t (1 ... 4; others are ignored): pages are destroyed last first, the tool
// list is released, stored records are freed.
void DocClearElementList(DocRecord* doc, int t);
// Makes room for one more element of type t. 0, or 100 with the list unchanged.
int DocReserveElement(int t, DocRecord* doc);
// t = 1: a new page (with the view handle and a fresh id) appended, the front page when it is the
// first; t = 3: a zeroed stored-record slot. markModified marks the document modified. Returns
// the largest code met: 100 when out of memory, nothing added.
int DocAddNewSketch(int t, DocRecord* doc, SketchRecord** sketch, CDVNView* view, int markModified);
// Appends a copy of size bytes as the next stored record. 0, or 100 with nothing added.
int DocAddStoredRecord(DocRecord* doc, const void* data, size_t size);
// Inserts an existing element: a page (t = 1, a SketchRecord*) takes the view handle and a fresh
// id when its own is 0 or used by another page; a tool document (t = 2, a SketchRecord*) joins the
// tool list. 0, or 100 with nothing added.
int DocInsertElement(int t, void* element, DocRecord* doc, CDVNView* view);
// Removes page i (t = 1): the front sketch is detached first; a page with objects or unsaved
// history marks the document modified; freeIt destroys it. Returns 1. For t = 3 frees the data of
// entry i (the entry stays). Otherwise, or with i out of range, 0.
int DocRemoveElement(int t, DocRecord* doc, int i, int freeIt);
// DocRemoveElement of the page element; 0 when it is not in the document.
int DocRemoveElementByValue(int t, DocRecord* doc, SketchRecord* element, int freeIt);
// Page i, or null when i is out of range.
SketchRecord* DocSketchAt(DocRecord* doc, int i);
// 1 when another page of the document has sketch's id.
int DocSketchIdInUse(DocRecord* doc, SketchRecord* sketch);
// A page id no page of the document has, from the kernel's shared random seed.
uint16_t DocNewSketchId(DocRecord* doc);
// The page with that id and its index, or null and -1.
SketchRecord* DocFindSketchById(DocRecord* doc, int id, int* index);
// Index of the front page; -1 when there is none, it is not a page, or doc is null.
int DocFrontSketchIndex(DocRecord* doc);
// Index of a page in its document; -1 when it has none.
int SketchIndexInDocument(SketchRecord* sketch);
// 1 when the document is modified, a page's history left its saved mark, or a tool-list entry
// carries an edit mark (0x01 or 0x04).
int DocHasUnsavedChanges(DocRecord* doc);
// Makes page i the front page (none for i < 0 or beyond the pages). Returns 0.
int DocSetFrontSketch(DocRecord* doc, int i);
// Makes page i of the current document the front page and, with a key, presses the action button
// of that number there. 400 without a current document or with i out of range; 402 when no
// button has the key.
int DocActivateSketchAt(int i, int buttonKey);

// --- Names ---

// The next untitled name ("Bez imena n", n counting up over the program's run, skipping open
// names) in out, kDocNameCapacity units.
void DocMakeUntitledName(char16_t* out);
// Turns name (kDocCopyNameCapacity units, in place) into a copy name no open document uses; the
// name is shortened, never its extension, to fit.
void DocMakeCopyName(char16_t* name);
// A name for a document read from a path or address, in out (kDocNameCapacity units): the leaf's
// name through its ".dvn" extension (a copy name when it is open), else an untitled name.
void DocNameFromPath(char16_t* out, const char16_t* path);
// Cuts a trailing ".dvn" (any case) off name, in place.
void DocNameStripExtension(char16_t* name);
// When text begins with ".dvn" (any case), the position behind it; else null.
const char16_t* DocNameMatchExtension(const char16_t* text);
// 1 for ASCII letters and digits, "%", "'" and "_".
int DocNameIsIdentChar(char16_t c);

// --- Stored texts ---
// A stored text is a little-endian 16-bit byte count n, n bytes of text in the document's
// encoding, then a 0 byte, padded to the even size (n + 4) & ~1. In encoding 8 the bytes are
// UTF-16 code units (little-endian) and the 0 byte and the pad byte form a 16-bit zero.

// The size of the stored record of a text of n bytes.
inline size_t DocStoredTextSize(size_t n) {
    return (n + 4) & ~size_t(1);
}
// Converts a stored text, read from sourceLength bytes at storedText, into out (capacity units;
// at most capacity - 1 converted, always terminated; a cut sets lossy). Returns the units written
// plus 1, or with out null the size needed. lossy (when given) is set when characters had no exact
// equivalent or were cut. 0 when the source is shorter than its count says (or than the count
// itself): nothing is read past sourceLength, out holds an empty text and lossy is set.
int DocTextToWide(char16_t* out, int capacity, const uint8_t* storedText, size_t sourceLength,
                  int encoding, int* lossy);
// The same for a narrow text of length bytes.
int DocTextToWideN(char16_t* out, int capacity, const char* text, int length, int encoding,
                   int* lossy);
// Writes the stored record of the first length units of text (0: up to its terminator) into
// record when given; returns the record's size. A text whose bytes would pass 65535 is cut at a
// character boundary and reported lossy.
size_t DocTextFromWide(int encoding, const char16_t* text, int length, uint8_t* record, int* lossy);
