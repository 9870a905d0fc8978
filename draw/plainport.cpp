// Ports on plain device contexts, the off-screen bitmap and the marquee; see plainport.h.
#include "draw/plainport.h"

#include "draw/curport.h"
#include "draw/gfxshape.h"
#include "draw/render.h"
#include "kernel/rect16.h"
#include "plat/gdi.h"
#include "plat/system.h"

void DrawPortInitFromDC(DrawPort* port, HDC dc) {
    *port = DrawPort{};
    // Both colours are set before the graphics is attempted, so they hold even when GDI+ refuses
    // dc.
    port->background = GetSysColor(COLOR_WINDOW);
    const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
    // Works on one channel and shifts it back into place, so the three results can be ORed
    // together: 0 gives 127, 120 gives 187 and 255 stays 255.
    auto half = [](COLORREF c, int shift) { return ((((c >> shift) & 0xFF) + 255) >> 1) << shift; };
    port->blendedHighlight = half(h, 0) | half(h, 8) | half(h, 16);
    GpGraphics* graphics = nullptr;
    if (GdipCreateFromHDC(dc, &graphics) != Ok) return;
    DrawPortAttachGraphics(port, graphics);
    DrawPortSetMode(1, port);
}

void DrawPortFree(DrawPort* port) {
    if (!port->graphics) return;
    DrawPortFreeGraphics(port);
    CurPortForget(port);
}

void OffscreenBitmapCreate(OffscreenBitmap* bitmap, int width, int height) {
    *bitmap = OffscreenBitmap{};
    HDC desktop = GetDC(GetDesktopWindow());
    if (!desktop) return;
    HBITMAP made = CreateCompatibleBitmap(desktop, width, height);
    HDC dc = made ? CreateCompatibleDC(desktop) : nullptr;
    // Released before dc is tested, so the success and failure paths both give the desktop context
    // back.
    ReleaseDC(GetDesktopWindow(), desktop);
    if (!dc) {
        if (made) DeleteObject(made);
        return;
    }
    bitmap->dc = dc;
    // Kept because GDI cannot delete a bitmap while it is selected; OffscreenBitmapFree needs this
    // one to swap ours out.
    bitmap->displaced = static_cast<HBITMAP>(SelectObject(dc, made));
    // A new bitmap's pixels are undefined; WHITENESS reads no source, hence the null context.
    BitBlt(dc, 0, 0, width, height, nullptr, 0, 0, WHITENESS);
}

void OffscreenBitmapFree(OffscreenBitmap* bitmap) {
    if (!bitmap->dc) return;
    // SelectObject returns the bitmap it replaces, which is ours, so the struct needs no field for
    // it.
    HGDIOBJ ours = SelectObject(bitmap->dc, bitmap->displaced);
    if (ours) DeleteObject(ours);
    DeleteDC(bitmap->dc);
    *bitmap = OffscreenBitmap{};
}

void MarqueeDrawTranslucent(const Rect16* rect, DrawPort* port, int mode) {
    if (mode != 0 && mode != 1) return;
    const int previous = DrawPortSetMode(2, port);
    const COLORREF frame = mode == 0 ? port->selection : port->highlight;
    GpPen* pen = GfxPenMake(GfxColorToArgb(frame, 1.0), 1.0f, 2);
    GpSolidFill* brush = nullptr;
    if (mode == 0)
        GdipCreateSolidFill((ARGB(76) << 24) | (GfxColorToArgb(frame, 1.0) & 0xFFFFFF), &brush);
    GfxFillFrameRoundRect(port, rect->left - 1, rect->top - 1, rect->right + 1, rect->bottom, 2.5f,
                          pen, brush);
    if (brush) GdipDeleteBrush(brush);
    if (pen) GdipDeletePen(pen);
    DrawPortSetMode(previous, port);
}
