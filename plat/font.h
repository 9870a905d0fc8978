// GDI fonts and text of the platform stand-in layer: realised fonts, font enumeration, text
// metrics, extents and single-line text output, on fontconfig (faces), FreeType (files), HarfBuzz
// (character mapping and shaping in the selected font only) and cairo (glyph drawing).
// A font record (CreateFontIndirectW) is realised when a call first needs it; realised fonts and
// opened faces are cached and shared. A character the realised face lacks draws as its glyph 0:
// there is no fallback to other faces. Face names cross into Linux as UTF-8.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/win_types.h"

using LPARAM = std::intptr_t;

// Character sets.
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE EASTEUROPE_CHARSET = 238;
inline constexpr BYTE OEM_CHARSET = 255;

// Font types reported by the enumeration.
inline constexpr DWORD RASTER_FONTTYPE = 1;
inline constexpr DWORD DEVICE_FONTTYPE = 2;
inline constexpr DWORD TRUETYPE_FONTTYPE = 4;

// Pitch (low two bits) and family (high four bits) of lfPitchAndFamily.
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;

// tmPitchAndFamily bits (TMPF_FIXED_PITCH set means a variable-pitch font).
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;

// DrawTextW/DrawTextA formats the layer accepts (any mix of them, or 0).
inline constexpr UINT DT_WORDBREAK = 0x00000010;
inline constexpr UINT DT_SINGLELINE = 0x00000020;
inline constexpr UINT DT_CALCRECT = 0x00000400;
inline constexpr UINT DT_NOPREFIX = 0x00000800;

struct TEXTMETRICW {
    LONG tmHeight;            // ascent + descent, logical units
    LONG tmAscent;            // above the baseline
    LONG tmDescent;           // below the baseline
    LONG tmInternalLeading;   // tmHeight minus the em height
    LONG tmExternalLeading;   // always 0
    LONG tmAveCharWidth;      // from the face's average width, or lfWidth
    LONG tmMaxCharWidth;      // widest advance
    LONG tmWeight;            // 400 or 700
    LONG tmOverhang;          // always 0
    LONG tmDigitizedAspectX;  // device resolution
    LONG tmDigitizedAspectY;  //
    WCHAR tmFirstChar;        //
    WCHAR tmLastChar;         //
    WCHAR tmDefaultChar;      //
    WCHAR tmBreakChar;        //
    BYTE tmItalic;            // 1 italic
    BYTE tmUnderlined;        // 1 underlined
    BYTE tmStruckOut;         // always 0
    BYTE tmPitchAndFamily;    // TMPF_* bits and the family
    BYTE tmCharSet;           // the realised character set
};

struct NEWTEXTMETRICW {
    TEXTMETRICW tm;      // at the face's em size in font units
    DWORD ntmFlags;      //
    UINT ntmSizeEM;      // units per em
    UINT ntmCellHeight;  //
    UINT ntmAvgWidth;    //
};
struct FONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
};
struct NEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;  // zero: not reported
};
struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;    // face name, character set, pitch and family, weight 400
    WCHAR elfFullName[64];  // the face name
    WCHAR elfStyle[32];     // empty
    WCHAR elfScript[32];    // empty
};
using FONTENUMPROCW = int (*)(const ENUMLOGFONTEXW*, const NEWTEXTMETRICEXW*, DWORD, LPARAM);

// Copies the realised face name of the DC's font into `name` (at most count units, terminated).
// Returns the units copied including the terminator; with a null `name`, the units needed. 0 on
// failure (no DC, count not positive).
INT GetTextFaceW(HDC dc, INT count, WCHAR* name);

// Calls `proc` once per face supporting logFont->lfCharSet, in ascending code-unit order of the
// face names (the Windows names of installed metric-compatible faces included). DEFAULT_CHARSET
// lists every face once with its first set; OEM_CHARSET lists nothing. Only an empty face name
// and flags 0 are accepted. Returns the last callback result (stopping at the first 0), 1 when
// nothing was listed, 0 for refused arguments.
INT EnumFontFamiliesExW(HDC dc, const LOGFONTW* logFont, FONTENUMPROCW proc, LPARAM param,
                        DWORD flags);

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

// One line of text at the rectangle's top left, clipped to it and the DC's clip. `count` -1 reads
// up to the terminator. Returns the text height (tmHeight, also for an empty text), 0 on failure
// (refused format bits or count, no DC). With DT_CALCRECT nothing is drawn and the rectangle
// becomes {left, top, left + extent, top + tmHeight}. With DT_WORDBREAK the text runs over lines
// of tmHeight within the rectangle's width: LF (CR LF) ends a line, lines break after spaces (the
// spaces at a break are dropped), and a word wider than the rectangle breaks between characters;
// the result is the height of all lines, and DT_CALCRECT gives the widest line's extent and that
// height.
INT DrawTextW(HDC dc, const WCHAR* text, INT count, RECT* rect, UINT format);
// As DrawTextW over bytes: Symbol codes on a Symbol-charset font, else code page 1250.
INT DrawTextA(HDC dc, const char* text, INT count, RECT* rect, UINT format);

// Draws the text with its cell's top left at (x, y) (logical units). FALSE on failure.
BOOL TextOutW(HDC dc, INT x, INT y, const WCHAR* text, INT count);
BOOL TextOutA(HDC dc, INT x, INT y, const char* text, INT count);

BOOL GetTextExtentPoint32A(HDC dc, const char* text, INT count, SIZE* size);
// size = {extent, tmHeight}. When `fit` is given it receives the number of units whose cumulative
// extent is at most maxExtent (never ending inside a surrogate pair; 0 for a negative maximum).
// When `partial` is given it receives count cumulative extents, one per unit (a pair's first unit
// carries the extent before the pair).
BOOL GetTextExtentExPointW(HDC dc, const WCHAR* text, INT count, INT maxExtent, INT* fit,
                           INT* partial, SIZE* size);
BOOL GetTextExtentExPointA(HDC dc, const char* text, INT count, INT maxExtent, INT* fit,
                           INT* partial, SIZE* size);

namespace plat {

// The machine's fontconfig configuration (the default).
void FontSystemUseSystem();
// Exactly the given font files (UTF-8 paths). On a missing or unreadable file nothing changes,
// `failedPath` (when given) names it, and the result is false. Switching needs no live font
// record; every cache is emptied.
bool FontSystemUseFiles(const std::vector<std::string>& paths, std::string* failedPath);

struct FontCacheStats {
    std::int64_t faces = 0;       // opened face files held by the cache
    std::int64_t sizedFonts = 0;  // realised fonts held by the cache
};
FontCacheStats GetFontCacheStats();

}  // namespace plat
