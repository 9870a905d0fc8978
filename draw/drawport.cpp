// The drawing port; see drawport.h.
//
// Borrowed ports: every DrawPortAcquire pushes a record of exactly what it took (the holder it
// made, the desktop context it took) and DrawPortRelease pops the innermost record and undoes
// that, so acquires nest and a release never frees an outer acquire's holder.
#include "draw/drawport.h"

#include "app/shellsvc.h"
#include "kernel/check.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "plat/system.h"

// ---- GDI+ start-up
// -------------------------------------------------------------------------------

namespace {

struct GfxState {
    bool started;                   // GdiplusStartup returned Ok
    ULONG_PTR token;                // start-up token for GdiplusShutdown
    ULONG_PTR hookToken;            // filled by the notification hook
    NotificationUnhookProc unhook;  // null when the hook was not installed
};
GfxState gfx{};

}  // namespace

bool GfxStartup() {
    if (gfx.started) return true;
    GdiplusStartupInput input{};
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = TRUE;
    input.SuppressExternalCodecs = FALSE;
    GdiplusStartupOutput output{};
    if (GdiplusStartup(&gfx.token, &input, &output) != Ok) return false;
    gfx.started = true;
    // Without the background thread the caller runs the notification hook itself.
    if (output.NotificationHook && output.NotificationHook(&gfx.hookToken) == Ok)
        gfx.unhook = output.NotificationUnhook;
    return true;
}

void GfxShutdown() {
    if (!gfx.started) return;
    if (gfx.unhook) gfx.unhook(gfx.hookToken);
    GdiplusShutdown(gfx.token);
    gfx = GfxState{};
}

// ---- graphics holders
// ------------------------------------------------------------------------------

GpStatus GfxKeepStatus(GfxGraphics* holder, GpStatus status) {
    if (status != Ok && holder) holder->lastStatus = status;
    return status;
}

// A holder over native with the port settings every holder gets; native is deleted on failure.
static PortGraphics* holderFor(GpGraphics* native, HDC source) {
    auto* gfxHolder = static_cast<GfxGraphics*>(GdipAlloc(sizeof(GfxGraphics)));
    auto* holder = static_cast<PortGraphics*>(KernelAlloc(sizeof(PortGraphics), kAllocZero));
    if (!gfxHolder || !holder) {
        GdipDeleteGraphics(native);
        GdipFree(gfxHolder);
        KernelFree(holder);
        return nullptr;
    }
    *gfxHolder = GfxGraphics{native, Ok};
    *holder = PortGraphics{source, gfxHolder, nullptr};
    GfxKeepStatus(gfxHolder, GdipSetPageUnit(native, UnitPixel));
    GfxKeepStatus(gfxHolder, GdipSetSmoothingMode(native, SmoothingModeHighQuality));
    return holder;
}

PortGraphics* PortGraphicsCreate(HDC hdc) {
    GpGraphics* native = nullptr;
    if (!hdc || GdipCreateFromHDC(hdc, &native) != Ok) return nullptr;
    return holderFor(native, hdc);
}

PortGraphics* PortGraphicsWrap(GpGraphics* graphics) {
    if (!graphics) return nullptr;
    return holderFor(graphics, nullptr);
}

PortGraphics* PortGraphicsEmpty() {
    return static_cast<PortGraphics*>(KernelAlloc(sizeof(PortGraphics), kAllocZero));
}

void PortGraphicsFree(PortGraphics* holder) {
    if (!holder) return;
    if (holder->takenDC && holder->graphics)
        GfxKeepStatus(holder->graphics, GdipReleaseDC(holder->graphics->native, holder->takenDC));
    holder->takenDC = nullptr;
    GfxGraphicsDelete(holder->graphics);
    KernelFree(holder);
}

void GfxGraphicsDelete(GfxGraphics* graphics) {
    if (!graphics) return;
    if (graphics->native) GdipDeleteGraphics(graphics->native);
    GdipFree(graphics);
}

void DrawPortAttachGraphics(DrawPort* port, GpGraphics* graphics) {
    PortGraphics* holder = PortGraphicsWrap(graphics);
    if (!holder) return;
    DrawPortSetGraphicsFrom(port, holder);
    port->layerIndex = 0;
}

void DrawPortSetGraphicsFrom(DrawPort* port, PortGraphics* holder) {
    port->graphics = holder;
    port->dc = holder ? holder->takenDC : nullptr;
    port->mode = port->dc ? 1 : 2;
}

void DrawPortFreeGraphics(DrawPort* port) {
    PortGraphicsFree(port->graphics);
    port->graphics = nullptr;
    port->dc = nullptr;
    port->mode = 0;
}

// ---- modes
// ---------------------------------------------------------------------------------------

int DrawPortSetMode(int mode, DrawPort* port) {
    const int previous = port->mode;
    PortGraphics* holder = port->graphics;
    if (previous == mode || !holder || !holder->graphics) return previous;
    GfxGraphics* g = holder->graphics;
    if (mode == 1) {
        if (!holder->takenDC) {
            HDC taken = nullptr;
            if (GfxKeepStatus(g, GdipGetDC(g->native, &taken)) == Ok) holder->takenDC = taken;
        }
        port->dc = holder->takenDC;
    } else {
        if (holder->takenDC) GfxKeepStatus(g, GdipReleaseDC(g->native, holder->takenDC));
        holder->takenDC = nullptr;
        port->dc = nullptr;
    }
    port->mode = mode;
    return previous;
}

void DrawPortTakeDC(DrawPort* port, DrawPortModeGuard* guard) {
    guard->port = port;
    guard->previous = port->mode;
    if (port->mode != 1) DrawPortSetMode(1, port);
}

void DrawPortRestoreMode(DrawPortModeGuard* guard) {
    guard->previous = DrawPortSetMode(guard->previous, guard->port);
}

void GfxModeGuardEnd(DrawPortModeGuard* guard) {
    DrawPortRestoreMode(guard);
}

void DrawPortGuardFree(DrawPortModeGuard* guard) {
    if (!guard) return;
    DrawPortRestoreMode(guard);
    KernelFree(guard);
}

void DrawPortGuardReplace(DrawPortModeGuard** slot, DrawPortModeGuard* guard) {
    if (*slot == guard) return;
    DrawPortGuardFree(*slot);
    *slot = guard;
}

bool DrawPortInLayer(const DrawPort* port) {
    return port->graphics && port->mainGraphics && port->graphics != port->mainGraphics;
}

// ---- borrowing a port
// --------------------------------------------------------------------------------

namespace {

// What one DrawPortAcquire took.
struct AcquireRecord {
    DrawPort* argument;    // the port the caller passed, null for none
    DrawPort* port;        // the port handed out
    PortGraphics* holder;  // the holder made and attached to port, or null
    HDC desktopDC;         // the desktop context taken for holder, or null
};

// Acquires nest as deep as drawing code calls measuring code that borrows a port again: a few
// levels. Deeper nesting is a bug; release builds then hand out the fallback port as it is.
constexpr int kAcquireMax = 16;
// Per thread, as the fallback port: each drawing thread borrows and gives back its own.
constinit thread_local AcquireRecord acquires[kAcquireMax]{};
constinit thread_local int acquireDepth = 0;
constinit thread_local int acquireOverflow = 0;  // acquires past kAcquireMax not yet released

// The port handed out when no view port can be used.
constinit thread_local DrawPort fallbackPort{};

bool fallbackHeld() {
    for (int i = 0; i < acquireDepth; ++i) {
        if (acquires[i].port == &fallbackPort && acquires[i].holder) return true;
    }
    return false;
}

}  // namespace

DrawPort* DrawPortAcquire(DrawPort* port) {
    if (acquireDepth == kAcquireMax) {
        if (kKernelChecked) KernelBugStop("DrawPortAcquire nested deeper than %d", kAcquireMax);
        ++acquireOverflow;
        return port ? port : &fallbackPort;
    }
    AcquireRecord rec{port, port, nullptr, nullptr};
    if (!port) {
        DrawPort* view = nullptr;
        if (UiCurrentViewDrawCtx(&view) && view && view->windowDC && !view->graphics) {
            rec.port = view;
            rec.holder = PortGraphicsCreate(view->windowDC);
            if (rec.holder) DrawPortSetGraphicsFrom(view, rec.holder);
        } else {
            rec.port = &fallbackPort;
            if (!fallbackHeld()) {
                HDC desktop = GetDC(GetDesktopWindow());
                rec.holder = PortGraphicsCreate(desktop);
                if (rec.holder) {
                    rec.desktopDC = desktop;
                    DrawPortSetGraphicsFrom(&fallbackPort, rec.holder);
                } else if (desktop) {
                    ReleaseDC(GetDesktopWindow(), desktop);
                }
            }
        }
    }
    acquires[acquireDepth++] = rec;
    return rec.port;
}

void DrawPortRelease(DrawPort* port) {
    if (acquireOverflow > 0) {
        --acquireOverflow;
        return;
    }
    if (acquireDepth == 0) {
        if (kKernelChecked) KernelBugStop("DrawPortRelease without DrawPortAcquire");
        return;
    }
    const AcquireRecord rec = acquires[--acquireDepth];
    if (kKernelChecked && rec.argument != port)
        KernelBugStop("DrawPortRelease of %p pairs with DrawPortAcquire of %p", (void*)port,
                      (void*)rec.argument);
    if (rec.holder) {
        if (rec.port->graphics == rec.holder) {
            rec.port->graphics = nullptr;
            rec.port->dc = nullptr;
            rec.port->mode = 0;
        }
        PortGraphicsFree(rec.holder);
    }
    if (rec.desktopDC) ReleaseDC(GetDesktopWindow(), rec.desktopDC);
}

int DrawPortAcquireDepth() {
    return acquireDepth + acquireOverflow;
}

// ---- colours
// ---------------------------------------------------------------------------------------

// Backgrounds whose R + G + B is below this are dark: white contrast, cyan selection.
static constexpr int kDarkBackgroundSum = 288;

void DrawPortSetSketchColors(const SketchRecord* sketch, DrawPort* port) {
    const COLORREF background = sketch->settings.colours[kColourBackground];
    port->background = background;
    const int sum = GetRValue(background) + GetGValue(background) + GetBValue(background);
    const bool dark = sum < kDarkBackgroundSum;
    port->contrast = dark ? RGB(255, 255, 255) : RGB(0, 0, 0);
    port->selection = dark ? RGB(5, 250, 250) : RGB(250, 5, 5);
    port->highlight = sketch->settings.colours[kColourHighlight];
    port->blendedHighlight = DrawPortBlendHighlight(sketch);
}

COLORREF DrawPortBlendHighlight(const SketchRecord* sketch) {
    const uint32_t a = sketch->settings.colours[kColourHighlight];
    const uint32_t b = sketch->settings.colours[kColourBackground];
    uint32_t blended = 0;
    for (int shift = 0; shift < 32; shift += 8)
        blended |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return blended;
}

COLORREF DrawPortSelectionTint() {
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    auto darken = [](BYTE c) { return BYTE(c > 25 ? c - 25 : 1); };
    return RGB(darken(GetRValue(window)), darken(GetGValue(window)), darken(GetBValue(window)));
}

// ---- other
// ------------------------------------------------------------------------------------------

bool DrawPortClientRectLogical(const DrawPort* port, RECT* rect) {
    RECT client;
    if (!port->window || !GetClientRect(port->window, &client)) return false;
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    if (port->windowDC) {
        // The view's own context carries its scroll origin.
        DPtoLP(port->windowDC, corners, 2);
    } else if (HDC dc = GetDC(port->window)) {
        DPtoLP(dc, corners, 2);
        ReleaseDC(port->window, dc);
    }
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return true;
}

void DrawPortSaveDC(DrawPort* port, bool save) {
    const int previous = DrawPortSetMode(1, port);
    if (port->mode == 1 && port->dc) {
        if (save) {
            SaveDC(port->dc);
        } else {
            RestoreDC(port->dc, -1);
        }
    }
    DrawPortSetMode(previous, port);
}

bool DrawPortFreeBackBuffer(DrawPort* port) {
    if (!port->backDC) return false;
    bool freed = false;
    if (port->backBitmap) {
        HGDIOBJ buffer = SelectObject(port->backDC, port->backBitmap);
        if (buffer) freed = DeleteObject(buffer) != FALSE;
    }
    DeleteDC(port->backDC);
    port->backDC = nullptr;
    port->backBitmap = nullptr;
    return freed;
}
