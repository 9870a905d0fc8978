// The font table: the installed faces, sorted by name, that text styles refer to by a small number
// (a style's font P is the table index + 1; P 1 is entry 0, the default face, and 0 means unset).
// It turns face names into indices and back (UTF-8 names for documents), makes the fonts of text
// styles, fills the font menu, and knows for each face which characters it cannot show, so that
// text output draws them from the Symbol face.
//
// Invariant: entry 0 is the default face; entries 1 to n are the enumerated faces in ascending
// order of their names as 16-bit code units, each name once. The table and the per-entry maps come
// from the kernel heap. Built once on the user-interface thread before the kernel starts; after
// that only the lazily filled maps of an entry change (on the same thread). Every lookup works on
// an empty table too: it then answers as for entry 0, an empty face.
#pragma once

#include <cstdint>

#include "app/shellsvc.h"  // HMENU
#include "plat/font.h"
#include "plat/win_types.h"

struct MfsStyle;

// One character the face lacks and its Symbol-font code.
struct FontSymbolMapItem {
    char16_t ch;   // the character
    uint8_t code;  // its code in the Symbol face
};

// One character of the character-name table: itself when the face shows it, else 0.
struct FontCoverageItem {
    char16_t ch;     // the character
    char16_t shown;  // ch, or 0 when the face lacks it
};

struct FontTableEntry {
    char16_t face[32];             // face name, zero-terminated
    uint8_t charSet;               // from the enumeration's logical font
    uint8_t pitchAndFamily;        //
    uint16_t flags;                // kFontFlag* bits
    uint32_t fontType;             // 1 raster, 2 device, 4 TrueType
    int32_t mapsFilled;            // 1 once the two maps below are filled
    FontSymbolMapItem* symbolMap;  // sorted by ch; kernel heap, owned
    int32_t symbolCount;           //
    FontCoverageItem* coverage;    // sorted by ch; kernel heap, owned
    int32_t coverageCount;         //
};

inline constexpr uint16_t kFontFlagRoman = 0x01;
inline constexpr uint16_t kFontFlagScript = 0x02;
inline constexpr uint16_t kFontFlagFixed = 0x04;  // only when neither roman nor script
inline constexpr uint16_t kFontFlagSymbol = 0x08;
inline constexpr uint16_t kFontFlagLight = 0x10;
inline constexpr uint16_t kFontFlagBold = 0x20;
inline constexpr uint16_t kFontFlagItalic = 0x40;

// Command identifiers of the font menu: entry i is kFontMenuFirstId - 1 + i.
inline constexpr int kFontMenuFirstId = 32900;
inline constexpr int kFontMenuLastId = 33899;

// ---- building
// ------------------------------------------------------------------------------------

// Builds the table: the character names of string group 23, entry 0 empty with the character set
// of the ANSI code page, the faces of four enumerations (that set, symbol, OEM, default), the
// screen's pixels per inch, the substitutes of the dialog faces and the Symbol-code characters.
// Returns 1, or 0 when memory ran out during enumeration (the faces listed so far stay; the rest of
// the build still runs). A table built before is freed first.
int FontTableBuild();
// The enumeration callback: adds or replaces a face and keeps entry 0 on the default face.
// counter (an int*) grows by one per new face. Returns 1, or 0 when memory ran out (which stops
// the enumeration).
int FontEnumProc(const ENUMLOGFONTEXW* font, const NEWTEXTMETRICEXW* metrics, DWORD type,
                 LPARAM counter);
// Loads the Symbol face name, records the indices of the Symbol face, Arial and Times New Roman,
// and copies the entry named as entry 0 into entry 0 (maps included). Returns 1; 0 for a table
// without entries.
int FontTableSetDefaults();
// Frees the table, its maps and the menu state; the globals go back to their defaults. For
// shut-down and tests.
void FontTableFree();

// ---- lookup
// --------------------------------------------------------------------------------------

// The index (1 to n) of a face, compared without regard to ASCII case, "MS Shell Dlg" and
// "MS Shell Dlg 2" first replaced by their substitutes; 0 when not found (or null).
int FontTableFind(const char16_t* face);
// Entries in the table, entry 0 included (0 before the table is built).
int FontTableCount();
// Entry P - 1; P of 0 or less, or beyond the table, gives entry 0. Never null.
FontTableEntry* FontEntryAt(int p);
// The Symbol face's name (string 1357, "Symbol"), and its, Arial's and Times New Roman's index.
const char16_t* FontSymbolFace();
int FontSymbolIndex();
int FontArialIndex();
int FontTimesIndex();
// The index of the entry that entry 0 copies.
int FontDefaultIndex();
// The screen's pixels per inch read at build.
int FontScreenDpi();

// The font record of P for documents: 0 when P - 1 is beyond the table (P of 0 or less: entry 0).
// Otherwise, when out is given, writes the entry's 16-bit flags and its UTF-8 face name with
// terminator; returns the UTF-8 length with the terminator + 4.
int FontNameToUtf8(int p, uint8_t* out);
// *p for a stored font record of length bytes (16-bit flags, then the UTF-8 name ending at the
// first zero or at the record's end): the entry (from 0) whose name matches the first 32 UTF-16
// units without regard to case gives its index + 1; else "Geneva" gives Arial's index + 1 and
// "Times" Times New Roman's; else, and for a null or invalid record, 1.
void FontIndexFromUtf8(const uint8_t* record, int length, int* p);

// The index of the first face of a "|"-separated list that FontTableFind finds; 0 for none.
int FontPickInstalled(const char16_t* list);
// The first installed face of string 1432, else "MS Sans Serif" (out: 32 units).
void FontPreferredUi(char16_t* out);
// The table index of FontPreferredUi's face.
int FontDialogFaceIndex();
// Sets FontPreferredUi's face and character set 1 in *font and makes the font (caller owns it).
HFONT FontCreateDefaultCharset(LOGFONTW* font);
// The theme's message-box face, else string 1358 ("Tahoma") (out: 32 units).
void FontDialogFaceName(char16_t* out);
// A zeroed logical font with character set 1 and FontDialogFaceName's face.
void FontDialogLogFont(LOGFONTW* font);
// True when, between two flag words, candidate agrees with wanted where current does not, looking
// at the symbol bit, then the fixed, script, roman and italic bits, then the weight bits; the
// first bit group where the two differ in agreement decides.
bool FontBetterMatch(uint16_t current, uint16_t candidate, uint16_t wanted);
// Adds entry index to the recent-fonts list (nothing for an index outside the table).
void FontRecentAdd(int index);

// ---- fonts for styles
// ----------------------------------------------------------------------------

// The logical font of a text style: height -size, weight 700 for W 2, italic for S 2, underline
// for U 2, a narrowed (T 2, 80 %) or widened (T above 2, 125 %) width measured on the desktop
// context, face and character set of entry P - 1.
void FontLogFontFromStyle(LOGFONTW* font, const MfsStyle* style);
// A new GDI font for a text style; the caller owns it. Null when the font cannot be made.
HFONT FontCreateFromRecord(const MfsStyle* style);
// The style's font in the Symbol face.
HFONT FontCreateSymbolForStyle(const MfsStyle* style);
// The logical font with the Symbol face and the symbol character set.
HFONT FontCreateSymbol(const LOGFONTW* font);
// Sets the style's text colour (0x010000 when unset) on dc; returns the previous colour.
COLORREF FontApplyTextColor(const MfsStyle* style, HDC dc);

// ---- character maps
// ------------------------------------------------------------------------------

// Fills the entry's maps from the face made at -12 pixels on dc (replacing any filled before).
// A face whose coverage cannot be tested keeps empty maps. Sets mapsFilled.
void FontEntryFillCharMap(FontTableEntry* entry, HDC dc);
// The Symbol code of a character the entry's face lacks, else 0. Fills the maps on first use.
int FontEntryCharCode(char16_t ch, FontTableEntry* entry);
// The name escape (such as "{alpha}") of a character the face lacks; null when the character has
// no name or the face shows it. Fills the maps on first use. Valid until the table is rebuilt.
const char16_t* FontEntryCharName(char16_t ch, FontTableEntry* entry);
// The Symbol code of a character of the Symbol table (U+2013 gives 45), else 0.
int FontSymbolCodeOf(char16_t ch);

// ---- font menu
// -----------------------------------------------------------------------------------

// Remembers the menu, its item count (where the font items begin) and value (kept for the shell),
// then appends entries 1 to n with identifiers 32900 on, at most up to 33899.
void FontMenuBuild(HMENU menu, int position, intptr_t value);
// Brings the recent fonts of the menu up to date: on first use with a non-empty list, inserts the
// disabled title and a separator where the font items begin; then one item per new recent font
// between them, and sets each recent item's identifier and text. Recent fonts whose identifier
// would fall beyond the font range are left out.
void FontMenuInsertRecent();
