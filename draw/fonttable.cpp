// The font table; see fonttable.h.
#include "draw/fonttable.h"

#include <algorithm>
#include <cstring>

#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "draw/symboltable.h"
#include "draw/textout.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/restable.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"
#include "plat/gdi.h"
#include "plat/registry.h"
#include "plat/system.h"
#include "plat/textconv.h"
#include "text/mfsstyle.h"
#include "text/textsvc.h"

namespace {

// Counts UTF-16 units including the terminator, so a stored face name has at most 31 characters.
constexpr int kFaceUnits = 32;

// A character of the name table and its escape text.
struct CharName {
    char16_t ch;
    char16_t escape[kFaceUnits];
};

// FontTableBuild fills this from the font enumeration, and FontTableSetDefaults then looks up the
// special indexes. Entries from 1 on are ordered by code unit, so an insertion shifts later
// indexes and the special ones have to be looked up again. Index 0 does double duty: it is the
// default face and also the "not found" result of FontTableFind.
struct Table {
    FontTableEntry* entries;  // kernel heap; entry 0 the default face
    int count;                // entries in use
    int capacity;             // entries allocated
    int built;                // 1 once FontTableBuild ran
    int outOfMemory;          // set by FontEnumProc when the table could not grow
    char16_t symbolFace[kFaceUnits];
    int symbolIndex;
    int arialIndex;
    int timesIndex;
    int defaultIndex;
    int dpi;
    char16_t shellDlg[kFaceUnits];   // substitute of "MS Shell Dlg"
    char16_t shellDlg2[kFaceUnits];  // substitute of "MS Shell Dlg 2"
    // The font menu.
    HMENU menu;
    int menuFirst;  // position of the first font item
    intptr_t menuValue;
    int recentShown;  // recent-font items in the menu
};

Table table;

// FontSymbolCodes: the characters of Symbol codes 1 to 255 and U+2013, sorted.
FontSymbolMapItem symbolCodes[256];
// At most 255 codes plus the extra en dash entry are stored, which is exactly the 256 places of
// the array.
int symbolCodeCount = 0;
// FontCharNames, sorted by character.
CharName charNames[256];
int charNameCount = 0;

// FontEntryAt hands this out while the table is empty, so its callers get a valid pointer even
// before a build.
FontTableEntry emptyEntry{};

// Frees nothing: the entries and their maps must be released first, as FontTableFree does, or the
// blocks are lost.
void resetGlobals() {
    table = Table{};
    table.symbolIndex = 1;
    WStrCopy(table.symbolFace, u"Symbol");
    WStrCopy(table.shellDlg, u"MS Shell Dlg");
    WStrCopy(table.shellDlg2, u"MS Shell Dlg2");
    table.dpi = 96;
}

// Sets the non-zero defaults during static initialisation, so the getters have values before the
// first build.
struct GlobalsInit {
    GlobalsInit() { resetGlobals(); }
} globalsInit;

// Leaves the entry marked unfilled, so the next character lookup on it builds the maps again.
void freeMaps(FontTableEntry* e) {
    KernelFree(e->symbolMap);
    KernelFree(e->coverage);
    e->symbolMap = nullptr;
    e->coverage = nullptr;
    e->symbolCount = e->coverageCount = 0;
    e->mapsFilled = 0;
}

// *dst = *src with both maps deep-copied. When a map cannot be copied dst keeps no maps and is
// marked unfilled, so they are filled again on first use.
void copyEntry(FontTableEntry* dst, const FontTableEntry* src) {
    // Without this test a self-copy would free the maps it is about to read.
    if (dst == src) return;
    freeMaps(dst);
    *dst = *src;
    // The assignment above copied src's pointers. They are cleared at once so that two entries
    // never own the same block.
    dst->symbolMap = nullptr;
    dst->coverage = nullptr;
    if (!src->mapsFilled) return;
    size_t sb = sizeof(FontSymbolMapItem) * size_t(src->symbolCount);
    size_t cb = sizeof(FontCoverageItem) * size_t(src->coverageCount);
    void* s = KernelAlloc(sb, kAllocNoReserve);
    void* c = KernelAlloc(cb, kAllocNoReserve);
    if (!s || !c) {
        KernelFree(s);
        KernelFree(c);
        dst->symbolCount = dst->coverageCount = 0;
        dst->mapsFilled = 0;
        return;
    }
    // A map with no items may be a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (sb) std::memcpy(s, src->symbolMap, sb);
    if (cb) std::memcpy(c, src->coverage, cb);
    dst->symbolMap = static_cast<FontSymbolMapItem*>(s);
    dst->coverage = static_cast<FontCoverageItem*>(c);
}

bool sameFace(const char16_t* a, const char16_t* b) {
    return WStrCompareNoCase(a, b) == 0;
}

// Code-unit order: negative when a sorts before b.
int codeUnitOrder(const char16_t* a, const char16_t* b) {
    return WStrCompareN(kFaceUnits, a, b);
}

// Makes room for one more entry, starting at 64 and doubling when full. On failure the old block
// and capacity stay in use. After a success, pointers into the entries taken earlier may be stale,
// which is why FontEnumProc takes its pointer to entry 0 after the insertion.
bool grow() {
    if (table.count < table.capacity) return true;
    int capacity = table.capacity ? table.capacity * 2 : 64;
    void* block = table.entries;
    if (!KernelRealloc(0, sizeof(FontTableEntry) * size_t(capacity), &block)) return false;
    table.entries = static_cast<FontTableEntry*>(block);
    table.capacity = capacity;
    return true;
}

void loadString(uint32_t id, char16_t* out) {
    // A string that cannot be loaded becomes empty, which callers test through the first unit.
    if (ResLoadString(id, out, kFaceUnits) == 0) out[0] = 0;
}

// The string group holds pairs: string 2k is the escape text and 2k + 1 its character, so k = 3
// reads strings 6 and 7. A missing escape text ends the list, while a missing character skips just
// that pair. Insertion keeps the array sorted for the binary searches.
void loadCharNames() {
    charNameCount = 0;
    for (int k = 0; charNameCount < int(std::size(charNames)); ++k) {
        char16_t escape[kFaceUnits];
        char16_t text[4];
        if (StrGroupLoadW(kStrGroupSymbolNames, 2 * k, escape, kFaceUnits) == 0) break;
        if (StrGroupLoadW(kStrGroupSymbolNames, 2 * k + 1, text, 4) == 0) continue;
        CharName* end = charNames + charNameCount;
        CharName* at = std::lower_bound(charNames, end, text[0],
                                        [](const CharName& n, char16_t c) { return n.ch < c; });
        if (at != end && at->ch == text[0]) continue;  // the first name of a character holds
        std::move_backward(at, end, end + 1);
        at->ch = text[0];
        WStrCopy(at->escape, escape);
        ++charNameCount;
    }
}

void buildSymbolCodes() {
    symbolCodeCount = 0;
    for (int code = 1; code <= 255; ++code) {
        char16_t ch = SymbolToUnicode(code);
        // 0xFFFF marks a code that has no Unicode character.
        if (ch != 0xFFFF) symbolCodes[symbolCodeCount++] = {ch, uint8_t(code)};
    }
    // The en dash gets code 45 in addition to whatever character SymbolToUnicode gives for that
    // code.
    symbolCodes[symbolCodeCount++] = {u'\u2013', 45};
    // The binary searches in FontSymbolCodeOf and FontEntryCharCode depend on this order. The
    // per-font maps inherit it because they are filtered from this array in sequence.
    std::sort(symbolCodes, symbolCodes + symbolCodeCount,
              [](const FontSymbolMapItem& a, const FontSymbolMapItem& b) { return a.ch < b.ch; });
}

// Maps an ANSI code page to the GDI character set, for example 932 to 128. A code page not in the
// list, such as 65001 for UTF-8, gives 0, the ANSI set.
uint8_t charSetOfCodePage(UINT cp) {
    static constexpr struct {
        UINT cp;
        uint8_t set;
    } kSets[] = {{874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},
                 {1250, 238}, {1251, 204}, {1252, 0},   {1253, 161}, {1254, 162},
                 {1255, 177}, {1256, 178}, {1257, 186}, {1361, 130}};
    for (const auto& r : kSets)
        if (r.cp == cp) return r.set;
    return 0;
}

// On failure out is left as it was, so the default from resetGlobals stays. The size passed is 64
// bytes; a longer value makes the query fail and is ignored too.
void readSubstitute(HKEY key, const char16_t* name, char16_t* out) {
    char16_t value[kFaceUnits];
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        // A value that fills the whole buffer can come back without a terminator.
        value[kFaceUnits - 1] = 0;
        WStrCopy(out, value);
    }
}

// The family sits in the high four bits of lfPitchAndFamily and the pitch in the low two, hence
// the masks.
uint16_t flagsOf(const LOGFONTW& lf) {
    uint16_t flags = 0;
    const int family = lf.lfPitchAndFamily & 0xF0;
    if (family == FF_ROMAN) flags |= kFontFlagRoman;
    if (family == FF_SCRIPT) flags |= kFontFlagScript;
    // Roman and script take precedence: a fixed-pitch face of the roman family is flagged roman
    // and not fixed.
    if (!(flags & (kFontFlagRoman | kFontFlagScript)) &&
        (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH)
        flags |= kFontFlagFixed;
    if (lf.lfCharSet == SYMBOL_CHARSET) flags |= kFontFlagSymbol;
    // Weight 0 means "don't care" and 400 is normal, so neither sets a weight flag; 300 gives
    // light, 500 and 700 give bold.
    if (lf.lfWeight > 0 && lf.lfWeight < 400) flags |= kFontFlagLight;
    if (lf.lfWeight > 400) flags |= kFontFlagBold;
    if (lf.lfItalic) flags |= kFontFlagItalic;
    return flags;
}

}  // namespace

// ---- building
// ------------------------------------------------------------------------------------

void FontTableFree() {
    // The maps are separate blocks, so they go before the array that holds their pointers.
    for (int i = 0; i < table.count; ++i) freeMaps(&table.entries[i]);
    KernelFree(table.entries);
    resetGlobals();
}

// Returning 1 continues the enumeration and 0 stops it. The counter is the address of an int that
// counts newly inserted faces, or 0 when no count is wanted.
int FontEnumProc(const ENUMLOGFONTEXW* font, const NEWTEXTMETRICEXW*, DWORD type, LPARAM counter) {
    const LOGFONTW& lf = font->elfLogFont;
    if (lf.lfFaceName[0] == 0) return 1;
    // FontTableBuild creates entry 0 beforehand; this covers a call on an empty table, where the
    // search below relies on index 0 being taken.
    if (table.count == 0 && !grow()) {
        table.outOfMemory = 1;
        return 0;
    }
    if (table.count == 0) table.entries[table.count++] = FontTableEntry{};
    FontTableEntry entry{};
    WStrCopyNTerminated(kFaceUnits, entry.face, lf.lfFaceName);
    entry.charSet = lf.lfCharSet;
    entry.pitchAndFamily = lf.lfPitchAndFamily;
    entry.flags = flagsOf(lf);
    entry.fontType = type;

    // The search starts at 1 because entry 0 is a copy of the default face and stands outside the
    // sort order.
    int at = 1;
    for (; at < table.count; ++at) {
        FontTableEntry* e = &table.entries[at];
        if (sameFace(e->face, entry.face)) {
            // A face is reported once per character set and style. The first report is kept,
            // except that a TrueType one replaces an entry of another type.
            if (type == TRUETYPE_FONTTYPE && e->fontType != TRUETYPE_FONTTYPE) {
                freeMaps(e);
                *e = entry;
            }
            break;
        }
        if (codeUnitOrder(e->face, entry.face) > 0) break;
    }
    // The loop stops at a match, at the first face that sorts later, or at the end. The last two
    // are insertion points.
    if (at == table.count || !sameFace(table.entries[at].face, entry.face)) {
        if (!grow()) {
            table.outOfMemory = 1;
            return 0;
        }
        // Moving the bytes carries the map pointers along, so ownership moves with each entry.
        // With count 5 and at 3, entries 3 and 4 move to 4 and 5.
        std::memmove(&table.entries[at + 1], &table.entries[at],
                     sizeof(FontTableEntry) * size_t(table.count - at));
        table.entries[at] = entry;
        ++table.count;
        if (counter) ++*reinterpret_cast<int*>(counter);
    }

    // Entry 0 follows the default face: Tahoma always, else the system face, else the first.
    FontTableEntry* first = &table.entries[0];
    char16_t tahoma[kFaceUnits], system[kFaceUnits];
    loadString(1358, tahoma);
    loadString(1359, system);
    // If Arial is reported first it fills the empty entry 0, the system face may then replace it,
    // and Tahoma replaces either. Once Tahoma is there, the system face no longer gets in.
    if ((tahoma[0] && sameFace(entry.face, tahoma)) ||
        (!(tahoma[0] && sameFace(first->face, tahoma)) && system[0] &&
         sameFace(entry.face, system)) ||
        first->face[0] == 0) {
        freeMaps(first);
        *first = entry;
    }
    return 1;
}

// Returns 0 when memory ran out. The resolution, the dialog font substitutes and the symbol codes
// are still set up then, and the table is marked built with the entries it got.
int FontTableBuild() {
    FontTableFree();
    loadCharNames();
    const uint8_t set = charSetOfCodePage(GetACP());
    int result = 1;
    if (grow()) {
        table.entries[0] = FontTableEntry{};
        table.entries[0].charSet = set;
        table.count = 1;
    } else {
        result = 0;
    }
    HDC screen = GetDC(nullptr);
    int counter = 0;
    // The order matters because the first report of a face usually decides its character set. The
    // set of the system's code page goes first, and the default set, which covers all character
    // sets, picks up the remaining faces last.
    const uint8_t sets[] = {set, SYMBOL_CHARSET, OEM_CHARSET, DEFAULT_CHARSET};
    for (uint8_t s : sets) {
        if (result == 0) break;
        LOGFONTW lf{};
        lf.lfCharSet = s;
        EnumFontFamiliesExW(screen, &lf, FontEnumProc, reinterpret_cast<LPARAM>(&counter), 0);
        // The callback can only stop the enumeration, so it passes the memory failure out through
        // this flag.
        if (table.outOfMemory) result = 0;
    }
    // Without a screen context the resolution stays at the 96 set by resetGlobals.
    if (screen) {
        table.dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      u"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        readSubstitute(key, u"MS Shell Dlg", table.shellDlg);
        readSubstitute(key, u"MS Shell Dlg 2", table.shellDlg2);
        RegCloseKey(key);
    }
    buildSymbolCodes();
    table.built = 1;
    return result;
}

// Run this after FontTableBuild. A face that is not found keeps its reset index: 1 for the symbol
// face, 0, the default entry, for the others.
int FontTableSetDefaults() {
    loadString(1357, table.symbolFace);
    if (table.count == 0) return 0;
    for (int i = 1; i < table.count; ++i) {
        const char16_t* face = table.entries[i].face;
        if (sameFace(face, table.symbolFace)) table.symbolIndex = i;
        if (sameFace(face, u"Arial")) table.arialIndex = i;
        if (sameFace(face, u"Times New Roman")) table.timesIndex = i;
    }
    // Entry 0 took the latest report of its face, while the sorted entry kept the first or the
    // TrueType one. Copying makes the two agree, and the index is remembered as the default.
    for (int i = 1; i < table.count; ++i) {
        if (sameFace(table.entries[i].face, table.entries[0].face)) {
            copyEntry(&table.entries[0], &table.entries[i]);
            table.defaultIndex = i;
            break;
        }
    }
    return 1;
}

// ---- lookup
// --------------------------------------------------------------------------------------

int FontTableFind(const char16_t* face) {
    // A result of 0 covers both a null and an unknown name, and can be used directly as an index
    // because entry 0 is the default face.
    if (!face) return 0;
    // These two are logical names that need not be installed as fonts, so their registry
    // substitutes are searched for instead.
    if (sameFace(face, u"MS Shell Dlg"))
        face = table.shellDlg;
    else if (sameFace(face, u"MS Shell Dlg 2"))
        face = table.shellDlg2;
    for (int i = 1; i < table.count; ++i)
        if (sameFace(table.entries[i].face, face)) return i;
    return 0;
}

int FontTableCount() {
    return table.count;
}

FontTableEntry* FontEntryAt(int p) {
    // p is a font number as styles store it, one above the index: 3 gives entry 2. Numbers of 1 or
    // less and those past the end give entry 0. The pointer goes stale when the table grows or is
    // rebuilt.
    if (table.count == 0) return &emptyEntry;
    const int i = p - 1;
    return i > 0 && i < table.count ? &table.entries[i] : &table.entries[0];
}

const char16_t* FontSymbolFace() {
    return table.symbolFace;
}
int FontSymbolIndex() {
    return table.symbolIndex;
}
int FontArialIndex() {
    return table.arialIndex;
}
int FontTimesIndex() {
    return table.timesIndex;
}
int FontDefaultIndex() {
    return table.defaultIndex;
}
int FontScreenDpi() {
    return table.dpi;
}

// Call it with out null to learn the size. "Arial" takes 6 bytes with its terminator, so the
// result is 10: two flag bytes, the six name bytes and two more that are not written here. It
// returns 0 for a number past the table's end.
int FontNameToUtf8(int p, uint8_t* out) {
    const int i = p <= 0 ? 0 : p - 1;
    if (i >= table.count) return 0;
    const FontTableEntry& e = table.entries[i];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, e.face, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return 0;
    if (out) {
        StoreU16(out, e.flags);
        WideCharToMultiByte(CP_UTF8, 0, e.face, -1, reinterpret_cast<char*>(out + 2), bytes,
                            nullptr, nullptr);
    }
    return bytes + 4;
}

// Reads the layout that FontNameToUtf8 writes, skipping the two flag bytes. The result is a font
// number, index plus one, and stays 1, the default entry, on each failure.
void FontIndexFromUtf8(const uint8_t* record, int length, int* p) {
    *p = 1;
    if (!record || length <= 2) return;
    const char* name = reinterpret_cast<const char*>(record + 2);
    const int available = length - 2;
    // The name ends at a zero byte or at the end of the record, so a record without a terminator
    // is accepted.
    int bytes = 0;
    while (bytes < available && name[bytes]) ++bytes;
    if (bytes == 0) return;
    // With this flag malformed UTF-8 gives 0 units, and the default number stands.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, bytes, nullptr, 0);
    if (units <= 0) return;
    // The first 32 units are compared; a longer name cannot equal a face of at most 31.
    char16_t wide[kFaceUnits + 1] = {};
    // MultiByteToWideChar fails when its buffer is too small, so a long name is converted in full
    // before its start is copied.
    char16_t* all = static_cast<char16_t*>(KernelAlloc(sizeof(char16_t) * size_t(units), 0));
    if (!all) return;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, bytes, all, units);
    std::memcpy(wide, all, sizeof(char16_t) * size_t(std::min(units, kFaceUnits)));
    KernelFree(all);
    // Starting at 0 gives the default face number 1, although it is also in the sorted part.
    for (int i = 0; i < table.count; ++i) {
        if (WStrCompareNoCaseN(table.entries[i].face, wide, kFaceUnits) == 0) {
            *p = i + 1;
            return;
        }
    }
    // Reached when the name itself is not in the table: these two names fall back to Arial and
    // Times New Roman.
    if (sameFace(wide, u"Geneva"))
        *p = table.arialIndex + 1;
    else if (sameFace(wide, u"Times"))
        *p = table.timesIndex + 1;
}

// Names are separated by '|' in order of preference, and the first one installed wins. For
// "Arial|Tahoma" without Arial, n is 5, the pointer moves to the '|' and past it, and Tahoma is
// tried.
int FontPickInstalled(const char16_t* list) {
    if (!list) return 0;
    while (*list) {
        char16_t face[kFaceUnits];
        int n = 0;
        // n counts the full length even beyond 31 units, so that the pointer skips the whole name
        // although just its start is kept.
        for (; list[n] && list[n] != u'|'; ++n)
            if (n < kFaceUnits - 1) face[n] = list[n];
        face[std::min(n, kFaceUnits - 1)] = 0;
        if (int i = FontTableFind(face)) return i;
        list += n;
        if (*list == u'|') ++list;
    }
    return 0;
}

// out must hold 32 units. The result may be a face that is not in the table, since the last
// fallback is not looked up.
void FontPreferredUi(char16_t* out) {
    char16_t list[256];
    if (ResLoadString(1432, list, 256) == 0) list[0] = 0;
    if (int i = FontPickInstalled(list))
        WStrCopy(out, table.entries[i].face);
    else
        WStrCopy(out, u"MS Sans Serif");
}

int FontDialogFaceIndex() {
    char16_t face[kFaceUnits];
    FontPreferredUi(face);
    return FontTableFind(face);
}

// Overwrites the face and character set in the caller's record and keeps its size and style. The
// caller deletes the font.
HFONT FontCreateDefaultCharset(LOGFONTW* font) {
    FontPreferredUi(font->lfFaceName);
    font->lfCharSet = DEFAULT_CHARSET;
    return CreateFontIndirectW(font);
}

void FontDialogFaceName(char16_t* out) {
    // OpenThemeData returns null when visual styles are off; the resource string is then used.
    if (HTHEME theme = OpenThemeData(nullptr, u"WINDOW")) {
        LOGFONTW lf{};
        const bool ok = GetThemeSysFont(theme, TMT_MSGBOXFONT, &lf) == S_OK && lf.lfFaceName[0];
        CloseThemeData(theme);
        if (ok) {
            WStrCopyNTerminated(kFaceUnits, out, lf.lfFaceName);
            return;
        }
    }
    loadString(1358, out);
}

void FontDialogLogFont(LOGFONTW* font) {
    *font = LOGFONTW{};
    font->lfCharSet = DEFAULT_CHARSET;
    FontDialogFaceName(font->lfFaceName);
}

// Goes through the features from most to least important; the first one that just one of the two
// fonts matches decides. With fixed wanted, a roman current and a fixed italic candidate, the
// fixed step answers true and italic is never compared. A tie keeps the current font.
bool FontBetterMatch(uint16_t current, uint16_t candidate, uint16_t wanted) {
    static constexpr uint16_t kOrder[] = {kFontFlagSymbol, kFontFlagFixed,
                                          kFontFlagScript, kFontFlagRoman,
                                          kFontFlagItalic, kFontFlagLight | kFontFlagBold};
    for (uint16_t mask : kOrder) {
        const bool currentAgrees = ((current ^ wanted) & mask) == 0;
        const bool candidateAgrees = ((candidate ^ wanted) & mask) == 0;
        if (currentAgrees != candidateAgrees) return candidateAgrees;
    }
    return false;
}

void FontRecentAdd(int index) {
    if (index < 0 || index >= table.count) return;
    RecentListAdd(&table.entries[index], index, index);
}

// ---- fonts for styles
// ----------------------------------------------------------------------------

void FontLogFontFromStyle(LOGFONTW* font, const MfsStyle* style) {
    *font = LOGFONTW{};
    // A negative height asks GDI for the character height without internal leading, not the cell
    // height.
    font->lfHeight = -MfsFontSizeFor(style);
    // In the style's attributes 2 means on; other values count as off.
    font->lfWeight = style->bold == 2 ? FW_BOLD : FW_NORMAL;
    font->lfItalic = style->italic == 2 ? 1 : 0;
    font->lfUnderline = style->underline == 2 ? 1 : 0;
    const FontTableEntry* e = FontEntryAt(style->font);
    WStrCopyNTerminated(kFaceUnits, font->lfFaceName, e->face);
    font->lfCharSet = e->charSet;
    // Width 0 or 1 leaves lfWidth at 0, which gives the face its natural width.
    if (style->width == 0 || style->width == 1) return;
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    if (!dc) return;
    // GDI wants an absolute average width, so the font is first made at its natural width and
    // measured.
    HFONT measured = CreateFontIndirectW(font);
    HGDIOBJ previous = measured ? SelectObject(dc, measured) : nullptr;
    TEXTMETRICW tm{};
    if (measured && GetTextMetricsW(dc, &tm)) {
        const LONG w = tm.tmAveCharWidth;
        // Condensed is 80 percent and the other widths 125 percent, both rounded: an average of 7
        // becomes 6 or 9.
        font->lfWidth = style->width == 2 ? (w * 8 + 5) / 10 : (w * 5 + 2) / 4;
    }
    // A font must not be deleted while it is selected into a context.
    if (previous) SelectObject(dc, previous);
    if (measured) DeleteObject(measured);
    ReleaseDC(desktop, dc);
}

HFONT FontCreateFromRecord(const MfsStyle* style) {
    LOGFONTW lf;
    FontLogFontFromStyle(&lf, style);
    return CreateFontIndirectW(&lf);
}

HFONT FontCreateSymbolForStyle(const MfsStyle* style) {
    MfsStyle symbol = *style;
    // Style font numbers are one above the table index; FontEntryAt takes the one off again.
    symbol.font = int16_t(table.symbolIndex + 1);
    return FontCreateFromRecord(&symbol);
}

HFONT FontCreateSymbol(const LOGFONTW* font) {
    LOGFONTW lf = *font;
    WStrCopyNTerminated(kFaceUnits, lf.lfFaceName, table.symbolFace);
    lf.lfCharSet = SYMBOL_CHARSET;
    return CreateFontIndirectW(&lf);
}

// Returns the context's previous text colour so that the caller can put it back.
COLORREF FontApplyTextColor(const MfsStyle* style, HDC dc) {
    uint32_t rgb;
    ColorToRgb(style, &rgb);
    return SetTextColor(dc, rgb);
}

// ---- character maps
// ------------------------------------------------------------------------------

namespace {

// Runs the coverage test over chars (count units) in the entry's face on dc: after it, a unit is
// 0 where the face lacks it. False when nothing was missing or the test could not run.
bool coverage(HDC dc, char16_t* chars, int count) {
    return count > 0 && TextOutFontCoverage(chars, dc, count) != 0;
}

}  // namespace

void FontEntryFillCharMap(FontTableEntry* entry, HDC dc) {
    freeMaps(entry);
    // Set before anything can fail, so a font that cannot be made is not tried again on each
    // lookup; its maps then stay empty.
    entry->mapsFilled = 1;
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfCharSet = entry->charSet;
    WStrCopyNTerminated(kFaceUnits, lf.lfFaceName, entry->face);
    HFONT font = CreateFontIndirectW(&lf);
    if (!font || !dc) {
        if (font) DeleteObject(font);
        return;
    }
    HGDIOBJ previous = SelectObject(dc, font);
    const bool raster = entry->fontType == RASTER_FONTTYPE;

    char16_t chars[256];
    // A working copy, because the coverage test overwrites the units it finds missing with 0.
    for (int i = 0; i < symbolCodeCount; ++i) chars[i] = symbolCodes[i].ch;
    // If nothing is missing the entry gets no symbol map, and lookups find nothing to replace. For
    // raster fonts characters from U+0100 up count as missing whatever the test says.
    if (coverage(dc, chars, symbolCodeCount) || raster) {
        int n = 0;
        for (int i = 0; i < symbolCodeCount; ++i)
            if (chars[i] == 0 || (raster && symbolCodes[i].ch >= 0x100)) ++n;
        auto* map = static_cast<FontSymbolMapItem*>(
            KernelAlloc(sizeof(FontSymbolMapItem) * size_t(n), kAllocNoReserve));
        if (map) {
            int k = 0;
            for (int i = 0; i < symbolCodeCount; ++i)
                if (chars[i] == 0 || (raster && symbolCodes[i].ch >= 0x100))
                    map[k++] = symbolCodes[i];
            entry->symbolMap = map;
            entry->symbolCount = n;
        }
    }

    for (int i = 0; i < charNameCount; ++i) chars[i] = charNames[i].ch;
    // The result is not needed: whether or not the test finds gaps, a unit left non-zero is
    // recorded as shown by the face.
    coverage(dc, chars, charNameCount);
    auto* shown = static_cast<FontCoverageItem*>(
        KernelAlloc(sizeof(FontCoverageItem) * size_t(charNameCount), kAllocNoReserve));
    if (shown) {
        for (int i = 0; i < charNameCount; ++i) shown[i] = {charNames[i].ch, chars[i]};
        entry->coverage = shown;
        entry->coverageCount = charNameCount;
    }
    SelectObject(dc, previous);
    DeleteObject(font);
}

namespace {

void fillOnFirstUse(FontTableEntry* entry) {
    if (entry->mapsFilled) return;
    HDC screen = GetDC(nullptr);
    FontEntryFillCharMap(entry, screen);
    if (screen) ReleaseDC(nullptr, screen);
}

}  // namespace

// Gives the Symbol code to draw ch with when this face lacks it. 0 means that the face has the
// character or that Symbol has no code for it. Without a map begin equals end, so the search ends
// at once.
int FontEntryCharCode(char16_t ch, FontTableEntry* entry) {
    fillOnFirstUse(entry);
    const FontSymbolMapItem* begin = entry->symbolMap;
    const FontSymbolMapItem* end = begin + entry->symbolCount;
    const FontSymbolMapItem* at = std::lower_bound(
        begin, end, ch, [](const FontSymbolMapItem& m, char16_t c) { return m.ch < c; });
    return at != end && at->ch == ch ? at->code : 0;
}

const char16_t* FontEntryCharName(char16_t ch, FontTableEntry* entry) {
    fillOnFirstUse(entry);
    const FontCoverageItem* begin = entry->coverage;
    const FontCoverageItem* end = begin + entry->coverageCount;
    const FontCoverageItem* at = std::lower_bound(
        begin, end, ch, [](const FontCoverageItem& m, char16_t c) { return m.ch < c; });
    // A character the face can show needs no escape text, so a non-zero mark gives null.
    if (at == end || at->ch != ch || at->shown != 0) return nullptr;
    const CharName* nend = charNames + charNameCount;
    const CharName* name = std::lower_bound(static_cast<const CharName*>(charNames), nend, ch,
                                            [](const CharName& n, char16_t c) { return n.ch < c; });
    return name != nend && name->ch == ch ? name->escape : nullptr;
}

// Unlike FontEntryCharCode this looks in the full list, whether or not a particular face has the
// character.
int FontSymbolCodeOf(char16_t ch) {
    const FontSymbolMapItem* end = symbolCodes + symbolCodeCount;
    const FontSymbolMapItem* at =
        std::lower_bound(static_cast<const FontSymbolMapItem*>(symbolCodes), end, ch,
                         [](const FontSymbolMapItem& m, char16_t c) { return m.ch < c; });
    return at != end && at->ch == ch ? at->code : 0;
}

// ---- font menu
// -----------------------------------------------------------------------------------

void FontMenuBuild(HMENU menu, int position, intptr_t value) {
    (void)position;  // kept for the shell with value; the items go after the menu's own
    table.menu = menu;
    // Taken before the fonts are appended, so it is the position the first of them will get.
    table.menuFirst = GetMenuItemCount(menu);
    if (table.menuFirst < 0) table.menuFirst = 0;
    table.menuValue = value;
    table.recentShown = 0;
    for (int i = 1; i < table.count; ++i) {
        // Index 1 gets the first identifier of the range. Fonts beyond the last identifier are
        // left out of the menu.
        const int id = kFontMenuFirstId - 1 + i;
        if (id > kFontMenuLastId) break;
        AppendMenuW(menu, MF_STRING, uintptr_t(id), table.entries[i].face);
    }
}

namespace {

// The recent-fonts list holds at most this many entries.
constexpr int kRecentMax = 6;

// Index 0 is refused because the default entry has no menu item of its own; the upper bound is the
// same limit that FontMenuBuild applies to identifiers.
bool idFits(int index) {
    return index > 0 && index <= kFontMenuLastId - kFontMenuFirstId + 1;
}

}  // namespace

void FontMenuInsertRecent() {
    if (!table.menu || !RecentListGet(0)) return;
    // Recent fonts whose identifier would leave the font range are not shown.
    int wanted = 0;
    for (int rank = 0; rank < kRecentMax; ++rank)
        if (const RecentFontEntry* r = RecentListGet(rank); r && idFits(r->key)) ++wanted;
    if (wanted == 0) return;
    // The heading and the separator go in once per menu; later calls add or rewrite the items
    // between them.
    if (table.recentShown == 0) {
        char16_t title[64];
        StrGroupLoadW(kStrGroupKernelTexts, 32, title, 64);
        InsertMenuW(table.menu, uint32_t(table.menuFirst), MF_BYPOSITION | MF_STRING | MF_GRAYED, 0,
                    title);
        // Each item inserted below at or after this position pushes the separator down. With
        // menuFirst 4 and two recent fonts, the heading is at 4, the items at 5 and 6 and the
        // separator at 7.
        InsertMenuW(table.menu, uint32_t(table.menuFirst + 1), MF_BYPOSITION | MF_SEPARATOR, 0,
                    nullptr);
    }
    // A placeholder text: the toolkit takes an item without a text for a stock item. The real
    // text and identifier follow below.
    for (; table.recentShown < wanted; ++table.recentShown)
        InsertMenuW(table.menu, uint32_t(table.menuFirst + 1 + table.recentShown),
                    MF_BYPOSITION | MF_STRING, 0, u" ");
    int slot = 0;
    // Rank and slot advance separately, so a skipped entry leaves no gap among the shown items.
    for (int rank = 0; rank < kRecentMax && slot < wanted; ++rank) {
        const RecentFontEntry* r = RecentListGet(rank);
        if (!r || !idFits(r->key)) continue;
        // The identifier is the one the font has in the main list, so choosing either item sends
        // the same command.
        ModifyMenuW(table.menu, uint32_t(table.menuFirst + 1 + slot), MF_BYPOSITION | MF_STRING,
                    uintptr_t(kFontMenuFirstId - 1 + r->key), r->face);
        ++slot;
    }
}
