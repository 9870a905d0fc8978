// The page's font and text-style records of the sketch stream (1201 fonts, 1203 styles, and the
// per-object style records 2006 and 2008): what the writer collects and the reader rebuilds.
//
// Fonts are listed once per page in first-use order and every stored font reference is a list
// index, so a document never depends on the font numbering of the machine that wrote it; styles
// are compared by value, so equal styles share one 1203 record. The lists live in a DocRecTables
// record on the writer's or reader's frame; the font callbacks of text pickling reach the active
// one, which the writer and reader set and put back (nested operations keep stack order).
#pragma once

#include <cstdint>

#include "docfile/pickle.h"
#include "docfile/stream.h"
#include "text/textsvc.h"

struct GObj;
struct SketchWriteEntry;

inline constexpr int kFontListMax = 32767;

// One listed style: its eleven words (the font as this machine's number) and, for the writer, the
// font's list index.
struct DocStyleEntry {
    MfsStyle style;
    int32_t fontIndex;
};

// The fonts and styles of one page while it is written or read; lives on the operation's frame.
// Writer: fonts are this machine's font numbers in first-use order. Reader: fonts are local font
// numbers by stored list index (slot 0 the default font for record kind codes up to 2).
struct DocRecTables {
    int32_t fontCount;      // fonts listed
    int32_t styleCount;     // styles listed
    int32_t fontCapacity;   // entries fonts holds
    int32_t styleCapacity;  // entries styles holds
    int16_t* fonts;         // kernel heap, or null
    DocStyleEntry* styles;  // kernel heap, or null
    int32_t failed;         // FontListCollect's sticky error (100), 0 while healthy
    int32_t defaultSlot;    // reader: 1 when slot 0 is the default font rather than a 1201
};

// The active tables (null: none); returns the previous ones.
DocRecTables* DocRecTablesActivate(DocRecTables* tables);

// The object's text style: its class's style slot when the class has text records, else its own.
MfsStyle ObjTextStyle(GObj* obj);

// Collects the styles and fonts of the objects of a page: for every object not left out whose
// class's text group is below 6 its style is found in (or appended to) the style list, its font in
// (or to) the font list, and the style's index goes to the entry. 100 when a list cannot grow; on
// failure both lists are freed and the tables are empty.
int DocStylesCollect(SketchWriteEntry* entries, int count, DocRecTables* tables);
// Writes one 1201 per listed font (a font not in the table as an empty name, so later fonts keep
// their slots), then, for file kind codes of 4 or more, one 1203 per style.
int DocRecWriteFontsStyles(const DocRecTables* tables, const DocFormatDescriptor* desc,
                           StreamHandle handle);
// Writes the older style record 2006 of style index of the active tables: flag bits 0 to 2 for
// bold, italic and underline, the size, and the font's list index + 1.
int DocRecWriteStyle6(uint32_t styleIndex, StreamHandle handle);
// Writes the style index record 2008 (the sketch writer writes it itself).
int DocRecWriteStyleIndex(uint32_t styleIndex, StreamHandle handle);

// Prepares empty reader tables; record kind codes up to 2 put the default font in slot 0.
void DocRecReadBegin(DocRecTables* tables, const DocFormatDescriptor* desc);
// Reads consecutive 1201 records, each face name mapped to a local font (FontIndexFromUtf8).
int DocRecReadFonts(StreamHandle handle, const DocFormatDescriptor* desc, DocRecTables* tables);
// Reads consecutive 1203 records into styles, the font mapped through the font list (an index out
// of range takes slot 0, font 1 when there is none). Under 20 bytes the missing words are 0 (3);
// longer, 4.
int DocRecReadStyles(StreamHandle handle, const DocFormatDescriptor* desc, DocRecTables* tables);
// Reads a 2006 record into obj's style: every word 1, the font from the list (font 1 beyond it),
// size 12, then the stored flags and size through TableDefaultStyle. A shorter record is accepted.
int DocRecReadStyle6(StreamHandle handle, const DocFormatDescriptor* desc, GObj* obj);
// Reads a 2008 record when it is the next tag into *style (the listed style); else nothing, 0.
int DocRecReadStyleIndex(StreamHandle handle, const DocRecTables* tables, MfsStyle* style);
// Applies style index of the page's list to obj: beyond the list the style stays, 4.
int DocRecApplyStyle(const DocRecTables* tables, uint32_t index, GObj* obj);
// The compatible and the previous version's types keep no text style for an axis: read from them,
// an axis's tick labels take the axis's own colour in the default face and size. The style an
// axis gets so, and whether its labels then show otherwise than now (another face, size or
// colour), which a save in those types reports as a reduction.
MfsStyle DocAxisStyleFromOlder(const GObj* axis);
bool DocAxisStyleReducedInOlder(const GObj* axis);
// Frees what the tables hold; they are empty after.
void DocRecReadEnd(DocRecTables* tables);
void DocRecTablesFree(DocRecTables* tables);

// The font list of the active tables.
// The list index of a font id, or the id itself when no list is active or it is not listed.
int FontListMapId(int id);
// The font of a list index; values with bit 15 set, beyond the list, or with no active list pass
// unchanged.
int FontListIdAt(int index);
// Adds a font to the active writer list; after a failure adds nothing and keeps the error.
void FontListCollect(int id);
// The index of id in the list, -1 when absent.
int FontListFind(const DocRecTables* tables, int id);
// Finds or appends id; *index receives its list index. 100 when the list holds 32767 entries or
// cannot grow.
int FontListAdd(DocRecTables* tables, int id, int* index);
// The same three as markup font callbacks ((value, context) -> value; the context is unused).
int FontListMapIdCallback(int value, void* context);
int FontListIdAtCallback(int value, void* context);
int FontListCollectCallback(int value, void* context);

// Copies ten 16-bit style words.
void StyleCopy10(int16_t* destination, const int16_t* source);
