// GDI subset of the platform stand-in layer: reference-counted objects, device contexts with a
// state stack, clip regions, aliased primitives with GDI's edge rules, blits and StretchDIBits.
// Handles are checked against a registry on every call: a stale or wrongly typed handle gives the
// failure result and is counted, never undefined behaviour. User-interface thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plat/win_types.h"

// Objects.
HPEN CreatePen(INT style, INT width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// A font record keeping the logical font it was made from. Null for a null argument.
HFONT CreateFontIndirectW(const LOGFONTW* logFont);
HRGN CreateRectRgn(INT left, INT top, INT right, INT bottom);
HGDIOBJ GetStockObject(INT index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
DWORD GetObjectType(HGDIOBJ object);

// Device contexts.
HWND GetDesktopWindow();
HDC GetDC(HWND window);
INT ReleaseDC(HWND window, HDC dc);
BOOL GetClientRect(HWND window, RECT* rect);
HDC CreateCompatibleDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, INT width, INT height);
BOOL DeleteDC(HDC dc);
INT GetDeviceCaps(HDC dc, INT index);
BOOL DPtoLP(HDC dc, POINT* points, INT count);
// Device = logical + viewport origin - window origin. The previous origin goes to `previous`.
BOOL SetViewportOrgEx(HDC dc, INT x, INT y, POINT* previous);
INT SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, INT level);
COLORREF SetTextColor(HDC dc, COLORREF color);
INT SetBkMode(HDC dc, INT mode);
INT SetROP2(HDC dc, INT mode);
INT SetGraphicsMode(HDC dc, INT mode);
INT SetStretchBltMode(HDC dc, INT mode);
// On a recording metafile DC: writes the pending drawing, then one comment record of `size` bytes
// (at most 2^20). On other DCs it does nothing and succeeds.
BOOL GdiComment(HDC dc, UINT size, const BYTE* data);
// A DC recording a plain EMF over `frame` (0.01 mm) at the resolution of `reference` (null: the
// screen); with a file name the file is created or truncated now and written by CloseEnhMetaFile.
// Null for a missing or empty frame, a file that cannot be created, or a stale reference.
HDC CreateEnhMetaFileW(HDC reference, const WCHAR* fileName, const RECT* frame,
                       const WCHAR* description);

// Clipping (device coordinates for regions, logical for IntersectClipRect).
INT SelectClipRgn(HDC dc, HRGN region);
INT IntersectClipRect(HDC dc, INT left, INT top, INT right, INT bottom);

// Drawing.
BOOL MoveToEx(HDC dc, INT x, INT y, POINT* previous);
BOOL LineTo(HDC dc, INT x, INT y);
BOOL Rectangle(HDC dc, INT left, INT top, INT right, INT bottom);
BOOL Ellipse(HDC dc, INT left, INT top, INT right, INT bottom);
BOOL Arc(HDC dc, INT left, INT top, INT right, INT bottom, INT xStart, INT yStart, INT xEnd,
         INT yEnd);
BOOL Polygon(HDC dc, const POINT* points, INT count);
INT FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL PatBlt(HDC dc, INT x, INT y, INT width, INT height, DWORD rop);
BOOL BitBlt(HDC dc, INT x, INT y, INT width, INT height, HDC source, INT xSource, INT ySource,
            DWORD rop);
// Takes the bitmap's header and colour table (`info`) and its rows (`bits`) as spans, so both are
// validated before use. Returns the number of rows drawn, 0 on any error (target untouched).
INT StretchDIBits(HDC dc, INT xDest, INT yDest, INT destWidth, INT destHeight, INT xSource,
                  INT ySource, INT sourceWidth, INT sourceHeight, std::span<const BYTE> bits,
                  std::span<const BYTE> info, UINT usage, DWORD rop);

namespace plat {

enum class GdiKind { Pen, Brush, Font, Bitmap, Region, Dc, Count };

struct GdiCounters {
    std::int64_t live[int(GdiKind::Count)] = {};  // objects alive per kind (stock ones excluded)
    std::int64_t deletedWhileSelected = 0;        // DeleteObject on an object still held by a DC
    std::int64_t staleHandles = 0;  // calls refused for a stale or wrongly typed handle
    std::int64_t unsupported = 0;   // raster operations and modes the layer cannot do
};

// A snapshot: the counters are kept by every thread that draws.
GdiCounters GetGdiCounters();
// Zeroes the diagnostics counters; the live counts stay, as they count objects that exist.
void ResetGdiDiagnostics();

// Screen resolution reported by desktop and memory DCs (96 until the shell sets it).
void SetScreenDpi(INT dpi);
INT ScreenDpi();
// Screen size in pixels reported by window, desktop and memory DCs (HORZRES, VERTRES; 1920 x 1080
// until the shell sets it along with the dpi).
void SetScreenSize(INT width, INT height);
// Makes CreateCompatibleDC fail while `fail` is set; for tests of the failure paths.
void SetCreateCompatibleDCFailure(bool fail);

// GdiComment payloads a recording metafile DC has written, in order; empty for other DCs.
std::vector<std::vector<BYTE>> MetafileComments(HDC dc);

}  // namespace plat
