// Base types of the platform stand-in layer: the fixed-width integer names, colours, geometry
// records, handles and bitmap headers that the drawing code is written against, plus the constant
// values the layer's calls accept. Handles are typed pointers to the layer's own records; the
// records themselves are private to plat/.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using WCHAR = char16_t;
using COLORREF = DWORD;  // 0x00BBGGRR

// Macros, as the toolkits' own (GLib, wxWidgets) are: whichever header comes first defines them,
// the others keep them, and every definition has the same values.
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return BYTE(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return BYTE((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return BYTE((c >> 16) & 0xFF);
}

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;   // exclusive
    LONG bottom;  // exclusive
};
using RECTL = RECT;
using SIZEL = SIZE;

// Handles. Every GDI object handle converts to HGDIOBJ; nothing converts back implicitly.
struct GdiHandle {};
struct PenHandle : GdiHandle {};
struct BrushHandle : GdiHandle {};
struct FontHandle : GdiHandle {};
struct BitmapHandle : GdiHandle {};
struct RegionHandle : GdiHandle {};
struct DcHandle : GdiHandle {};
struct WindowHandle {};
struct EnhMetaFileHandle {};

using HGDIOBJ = GdiHandle*;
using HPEN = PenHandle*;
using HBRUSH = BrushHandle*;
using HFONT = FontHandle*;
using HBITMAP = BitmapHandle*;
using HRGN = RegionHandle*;
using HDC = DcHandle*;
using HWND = WindowHandle*;
using HENHMETAFILE = EnhMetaFileHandle*;

// Bitmap headers, laid out as in a packed DIB (little-endian in memory).
struct BITMAPINFOHEADER {
    DWORD biSize;          // 40
    LONG biWidth;          // pixels
    LONG biHeight;         // pixels; negative for top-down rows
    WORD biPlanes;         // 1
    WORD biBitCount;       // bits per pixel
    DWORD biCompression;   // BI_RGB or BI_BITFIELDS
    DWORD biSizeImage;     // bytes of pixel rows, may be 0
    LONG biXPelsPerMeter;  //
    LONG biYPelsPerMeter;  //
    DWORD biClrUsed;       // colour-table entries, 0 for the default
    DWORD biClrImportant;  //
};
struct BITMAPCOREHEADER {
    DWORD bcSize;  // 12
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct RGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// A logical font as CreateFontIndirectW takes it.
inline constexpr INT LF_FACESIZE = 32;
struct LOGFONTW {
    LONG lfHeight;          // negative: character height in logical units; positive: cell height
    LONG lfWidth;           // average character width, 0 for the face's own
    LONG lfEscapement;      // tenths of a degree
    LONG lfOrientation;     // tenths of a degree
    LONG lfWeight;          // 400 normal, 700 bold
    BYTE lfItalic;          // 1 italic
    BYTE lfUnderline;       // 1 underlined
    BYTE lfStrikeOut;       // 1 struck out
    BYTE lfCharSet;         //
    BYTE lfOutPrecision;    //
    BYTE lfClipPrecision;   //
    BYTE lfQuality;         //
    BYTE lfPitchAndFamily;  //
    WCHAR lfFaceName[LF_FACESIZE];  // zero-terminated
};
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;

// Object types (GetObjectType, GetCurrentObject).
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_MEMDC = 10;
inline constexpr DWORD OBJ_ENHMETADC = 12;

// Pens and stock objects.
inline constexpr INT PS_SOLID = 0;
inline constexpr INT NULL_BRUSH = 5;
inline constexpr INT BLACK_PEN = 7;

// Region kinds returned by the clipping calls.
inline constexpr INT RGN_ERROR = 0;
inline constexpr INT NULLREGION = 1;
inline constexpr INT SIMPLEREGION = 2;
inline constexpr INT COMPLEXREGION = 3;

// Device capabilities.
inline constexpr INT HORZSIZE = 4;
inline constexpr INT VERTSIZE = 6;
inline constexpr INT HORZRES = 8;
inline constexpr INT VERTRES = 10;
inline constexpr INT LOGPIXELSX = 88;
inline constexpr INT LOGPIXELSY = 90;

// Background modes.
inline constexpr INT TRANSPARENT = 1;
inline constexpr INT OPAQUE = 2;

// Binary raster operations (SetROP2).
inline constexpr INT R2_NOT = 6;
inline constexpr INT R2_COPYPEN = 13;

// Graphics modes.
inline constexpr INT GM_COMPATIBLE = 1;
inline constexpr INT GM_ADVANCED = 2;

// Stretch modes.
inline constexpr INT COLORONCOLOR = 3;
inline constexpr INT HALFTONE = 4;

// Ternary raster operations.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// DIB colour usage and compression.
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

// System colour indices.
inline constexpr INT COLOR_WINDOW = 5;
inline constexpr INT COLOR_HIGHLIGHT = 13;
inline constexpr INT COLOR_BTNFACE = 15;
inline constexpr INT COLOR_BTNSHADOW = 16;
inline constexpr INT COLOR_BTNTEXT = 18;
inline constexpr INT COLOR_BTNHIGHLIGHT = 20;
inline constexpr INT COLOR_3DLIGHT = 22;
