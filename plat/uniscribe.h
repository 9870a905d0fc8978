// The Uniscribe subset of the platform stand-in layer: glyph coverage of the DC's font and
// single-run string analyses that measure and draw like TextOutW. Shaping uses the selected font
// only: SSA_FALLBACK and SSA_LINK are accepted and change nothing, so a character the font lacks
// stays its glyph 0. An analysis holds its own reference to the realised font; it draws on the DC
// it was made on. User-interface thread only.
#pragma once

#include <cstdint>

#include "plat/global_mem.h"  // HRESULT and its codes
#include "plat/win_types.h"

// Per-font cache slot of the caller. The layer keeps no state in it: it stays null.
using SCRIPT_CACHE = void*;

struct ScriptStringRec;
using SCRIPT_STRING_ANALYSIS = ScriptStringRec*;

// Arguments the layer does not take: callers pass null.
struct SCRIPT_CONTROL;
struct SCRIPT_STATE;
struct SCRIPT_TABDEF;

struct SCRIPT_FONTPROPERTIES {
    INT cBytes;         // sizeof(SCRIPT_FONTPROPERTIES), set by the caller
    WORD wgBlank;       // glyph of U+0020
    WORD wgDefault;     // glyph drawn for a missing character (0)
    WORD wgInvalid;     // 0
    WORD wgKashida;     // 0
    INT iKashidaWidth;  // 0
};

inline constexpr DWORD SSA_GLYPHS = 0x00000080;
inline constexpr DWORD SSA_FALLBACK = 0x00000020;
inline constexpr DWORD SSA_LINK = 0x00001000;

// One glyph per unit of `chars` in the DC's font (a surrogate pair as one code point, its glyph in
// both slots), 0 where missing. S_OK when every unit maps, S_FALSE otherwise; E_INVALIDARG for
// flags other than 0, a bad count or DC.
HRESULT ScriptGetCMap(HDC dc, SCRIPT_CACHE* cache, const WCHAR* chars, INT count, DWORD flags,
                      WORD* glyphs);
HRESULT ScriptGetFontProperties(HDC dc, SCRIPT_CACHE* cache, SCRIPT_FONTPROPERTIES* properties);

// Shapes `count` units of `text` (charset -1: UTF-16) in the DC's font. Accepts flags among
// SSA_GLYPHS | SSA_FALLBACK | SSA_LINK and no control, state, widths, tab stops, classes or
// required width. E_INVALIDARG for anything else, E_OUTOFMEMORY when the run needs more glyphs
// than `glyphBudget`; *analysis is null on failure.
HRESULT ScriptStringAnalyse(HDC dc, const void* text, INT count, INT glyphBudget, INT charset,
                            DWORD flags, INT requiredWidth, SCRIPT_CONTROL* control,
                            SCRIPT_STATE* state, const INT* widths, SCRIPT_TABDEF* tabs,
                            const BYTE* classes, SCRIPT_STRING_ANALYSIS* analysis);
// Draws the analysed run like TextOutW at (x, y) on its DC. Options 0 or 0x820 only, no
// rectangle, an empty selection, not disabled; E_INVALIDARG otherwise.
HRESULT ScriptStringOut(SCRIPT_STRING_ANALYSIS analysis, INT x, INT y, UINT options,
                        const RECT* rect, INT minSel, INT maxSel, BOOL disabled);
// {extent, tmHeight} of the run; null for a null analysis.
const SIZE* ScriptString_pSize(SCRIPT_STRING_ANALYSIS analysis);
// Frees the analysis and nulls the caller's handle.
HRESULT ScriptStringFree(SCRIPT_STRING_ANALYSIS* analysis);

namespace plat {

std::int64_t LiveScriptStringAnalyses();

}  // namespace plat
