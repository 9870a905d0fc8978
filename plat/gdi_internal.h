// Records behind the GDI handles, shared by the object/DC half (gdi.cpp) and the drawing half
// (gdi_draw.cpp). Private to plat/: the only header here that names cairo and pixman types.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/call_log.h"
#include "plat/emf_internal.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"

namespace plat::gdi {

// Handles are not the records' addresses: each object gets a token from a counter that never
// goes back, so a handle kept after its object was freed stays unknown even when a new object
// occupies the freed memory. Tokens are never dereferenced.
// Heads are shared by threads (one font selected on several threads' DCs): the reference count and
// the deleted mark are atomic, and a count reaches zero only under the registry's lock, so a
// handle looked up on one thread is never freed under it by another.
struct ObjHead {
    GdiKind kind;
    bool stock = false;                // never freed, never counted
    std::atomic<bool> deleted{false};  // the caller's reference is gone: no longer selectable
    std::atomic<int> refs{1};  // the caller's reference, plus one per selection and saved state
    std::uintptr_t token = 0;  // the object's handle value, unique for the life of the process
    void* rec = nullptr;       // the record holding this head
};

// A pixman region with value semantics.
struct Region {
    pixman_region32_t r;
    Region() { pixman_region32_init(&r); }
    Region(const Region& o) {
        pixman_region32_init(&r);
        pixman_region32_copy(&r, &o.r);
    }
    Region(Region&& o) noexcept : r(o.r) { pixman_region32_init(&o.r); }
    Region& operator=(const Region& o) {
        if (this != &o) pixman_region32_copy(&r, &o.r);
        return *this;
    }
    Region& operator=(Region&& o) noexcept {
        if (this != &o) {
            pixman_region32_fini(&r);
            r = o.r;
            pixman_region32_init(&o.r);
        }
        return *this;
    }
    ~Region() { pixman_region32_fini(&r); }
};

struct DcRec;

struct PenRec {
    ObjHead head{GdiKind::Pen};
    INT width = 0;       // 0 or 1: cosmetic; above 1: geometric, device pixels
    COLORREF color = 0;  //
};
struct BrushRec {
    ObjHead head{GdiKind::Brush};
    COLORREF color = 0;   //
    bool hollow = false;  // NULL_BRUSH: paints nothing
};
struct FontRec {
    ObjHead head{GdiKind::Font};
    LOGFONTW logFont{};  // as created; zero for the stock font
};
struct BitmapRec {
    ObjHead head{GdiKind::Bitmap};
    cairo_surface_t* surface = nullptr;  // RGB24 image surface, owned
    DcRec* owner = nullptr;              // the one DC whose current or saved state holds it
    int ownerHolds = 0;                  // how many of that DC's states hold it (both under a lock)
};
struct RegionRec {
    ObjHead head{GdiKind::Region};
    Region region;  // device coordinates
};

struct WindowRec : WindowHandle {
    WindowHost* host = nullptr;  // null once unregistered: DCs of the window are inert
    bool desktop = false;
};

enum class DcKind { Window, Desktop, Memory, Printer, Metafile, Surface };

// Everything SaveDC copies.
struct DcState {
    PenRec* pen = nullptr;
    BrushRec* brush = nullptr;
    FontRec* font = nullptr;
    BitmapRec* bitmap = nullptr;  // memory DCs only
    bool hasClip = false;
    Region clip;  // device coordinates, used when hasClip
    COLORREF textColor = 0;
    INT bkMode = OPAQUE;
    INT rop2 = R2_COPYPEN;
    POINT current{0, 0};  // logical
    INT stretchMode = 1;  // the system's default, BLACKONWHITE
    INT graphicsMode = GM_COMPATIBLE;
    POINT windowOrg{0, 0};
    POINT viewportOrg{0, 0};
};

struct DcRec {
    ObjHead head{GdiKind::Dc};
    DcKind kind = DcKind::Memory;
    std::shared_ptr<WindowRec> window;   // Window and Desktop DCs
    cairo_surface_t* surface = nullptr;  // Desktop, Metafile, Surface: a held reference
    cairo_t* cr = nullptr;               // Printer: drawing context
    bool ownsCr = false;                 // PDF printer: cr and pdf are the DC's
    cairo_surface_t* pdf = nullptr;      //
    double scale = 1.0;                  // printer: user units per device pixel
    INT dpi = 96;                        // LOGPIXELSY for Memory, Printer, Metafile, Surface
    SIZE page{0, 0};                     // printer page, device pixels
    emf::RecorderPtr emf;                // Metafile: the recording, until closed
    bool imageOwned = false;  // Metafile: a GDI+ metafile image closes or deletes it, nobody else
    DcState state;
    std::vector<DcState> saved;  // saved[i] was saved at level i + 1
};

// Where a DC's drawing goes right now.
struct Target {
    cairo_surface_t* image = nullptr;   // raster target, or
    cairo_t* cr = nullptr;              // vector target (printer)
    double scale = 1.0;                 // vector: user units per device pixel
    pixman_box32_t bounds{0, 0, 0, 0};  // device pixels
    WindowHost* host = nullptr;         // told each drawn rectangle
};

// The handle of a record (null for null).
template <class H, class R>
H* HandleOf(const R* rec) {
    return rec ? reinterpret_cast<H*>(rec->head.token) : nullptr;
}
inline HPEN HandleOf(const PenRec* r) {
    return HandleOf<PenHandle>(r);
}
inline HBRUSH HandleOf(const BrushRec* r) {
    return HandleOf<BrushHandle>(r);
}
inline HFONT HandleOf(const FontRec* r) {
    return HandleOf<FontHandle>(r);
}
inline HBITMAP HandleOf(const BitmapRec* r) {
    return HandleOf<BitmapHandle>(r);
}
inline HRGN HandleOf(const RegionRec* r) {
    return HandleOf<RegionHandle>(r);
}
inline HDC HandleOf(const DcRec* r) {
    return HandleOf<DcHandle>(r);
}

// Call-log entries name records by their handles, as callers see them.
template <class R>
requires requires(const R* r) {
    r->head.token;
}
inline void LogCall(const char* name, const R* rec, std::initializer_list<double> args) {
    if (CallLog::Active()) CallLog::Append(name, HandleOf(rec), args);
}
using plat::LogCall;

// Sets a region to one rectangle (clamped to 32 bits); empty when it has no area.
void RegionSetBox(pixman_region32_t* region, std::int64_t left, std::int64_t top,
                  std::int64_t right, std::int64_t bottom);
// Live DC for a handle (not deleted); counts and gives null otherwise.
DcRec* FindDc(HDC dc);
// A DC recording a metafile at `caps` (see CreateEnhMetaFileW); null with `*error` set on failure.
HDC NewMetafileDc(const emf::DevCaps& caps, const RECT& frame, const WCHAR* description,
                  const WCHAR* fileName, bool plusDual, emf::StartError* error);
// The recording DC of a GDI+ metafile image: CloseEnhMetaFile and DeleteDC refuse it, so only
// the image's own ending (CloseMetafileDc) or disposal (DeleteMetafileDc) lets it go.
void SetImageOwned(HDC dc);
HENHMETAFILE CloseMetafileDc(HDC dc);
void DeleteMetafileDc(HDC dc);
// The capabilities a DC reports.
emf::DevCaps CapsOf(DcRec* dc);
// Live brush (not deleted), or null counted as stale.
BrushRec* FindBrush(HBRUSH brush);
// The record of a live region, or null counted as stale.
RegionRec* FindRegion(HRGN region);
// The surface or context the DC draws on; false when the DC is inert.
bool TargetOf(DcRec* dc, Target* target);
// The device pixels a drawing call may touch (the DC's clip within the target's bounds) and the
// logical-to-device offset.
void DrawLimit(const DcRec* dc, const Target& target, Region* limit, std::int64_t* dx,
               std::int64_t* dy);
void CountUnsupported();
// Limits coordinates a shape may use before it reaches cairo's 24.8 fixed point.
inline constexpr std::int64_t kCoordLimit = std::int64_t(1) << 22;

}  // namespace plat::gdi
