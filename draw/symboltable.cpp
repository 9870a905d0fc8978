// The symbol-code table; see symboltable.h. Built once from the constant rows, then the
// characters of string 1440 are removed.
#include "draw/symboltable.h"

#include "kernel/restable.h"

namespace {

// Turns symbol-font codes into Unicode through a flat array indexed by the code. SymbolTableBuild
// spreads the sparse rows over that array and then blanks the excluded characters; SymbolToUnicode
// keeps one built array and answers from it.
struct SymbolRow {
    uint16_t code;
    char16_t unicode;
};

// Each code must stay below kSymbolCodeCount, since the build writes table[r.code] unchecked; the
// highest row, 259, takes the last entry.
constexpr SymbolRow kRows[] = {
    {32, u'\u00A0'},  {34, u'\u2200'},  {36, u'\u2203'},  {40, u'('},       {41, u')'},
    {63, u'?'},       {64, u'\u2245'},  {68, u'\u0394'},  {87, u'\u03A9'},  {91, u'['},
    {92, u'\u2234'},  {93, u']'},       {94, u'\u22A5'},  {97, u'\u03B1'},  {98, u'\u03B2'},
    {99, u'\u03C7'},  {100, u'\u03B4'}, {101, u'\u03B5'}, {103, u'\u03B3'}, {106, u'\u03C6'},
    {108, u'\u03BB'}, {109, u'\u03BC'}, {110, u'\u03BD'}, {112, u'\u03C0'}, {113, u'\u03B8'},
    {115, u'\u03C3'}, {119, u'\u03C9'}, {123, u'{'},      {125, u'}'},      {126, u'\u223C'},
    {163, u'\u2264'}, {165, u'\u221E'}, {174, u'\u2192'}, {176, u'\u00B0'}, {177, u'\u00B1'},
    {179, u'\u2265'}, {180, u'\u2202'}, {183, u'\u2022'}, {184, u'\u00F7'}, {185, u'\u2260'},
    {186, u'\u2261'}, {187, u'\u2248'}, {194, u'\u221D'}, {198, u'\u2205'}, {199, u'\u2229'},
    {200, u'\u222A'}, {206, u'\u2208'}, {208, u'\u2220'}, {213, u'\u220F'}, {215, u'\u2219'},
    {222, u'\u21D2'}, {229, u'\u2211'}, {242, u'\u222B'}, {258, u'\u25B3'}, {259, u'\u2013'},
};

struct Table {
    char16_t map[kSymbolCodeCount];
    Table() {
        char16_t removed[64];
        ResLoadString(1440, removed, 64);
        SymbolTableBuild(removed, map);
    }
};

}  // namespace

void SymbolTableBuild(const char16_t* exclusion, char16_t* table) {
    for (int i = 0; i < kSymbolCodeCount; ++i) table[i] = 0xFFFF;
    for (const SymbolRow& r : kRows) table[r.code] = r.unicode;
    if (!exclusion) return;
    // Runs after the rows are in place and compares characters, not codes: an exclusion string
    // holding U+2200 turns entry 34 back to 0xFFFF.
    for (int i = 0; i < kSymbolCodeCount; ++i) {
        for (const char16_t* e = exclusion; *e; ++e) {
            if (table[i] == *e) table[i] = 0xFFFF;
        }
    }
}

char16_t SymbolToUnicode(int code) {
    // Built on the first call rather than at program start, so the string resource is not asked
    // for during static initialisation.
    static const Table table;
    return code >= 0 && code < kSymbolCodeCount ? table.map[code] : char16_t(0xFFFF);
}
