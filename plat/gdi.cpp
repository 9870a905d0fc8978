// GDI objects and device contexts. Every live record sits in a registry keyed by its handle, so a
// handle is looked up before it is dereferenced: stale and wrongly typed handles are refused and
// counted. Objects are reference counted: the caller's reference (dropped by DeleteObject) plus
// one per selection and per saved state; the last holder to let go frees the record.
//
// Several threads may draw at once, each on its own DCs, sharing objects such as a font or the
// stock objects: the registry is split into shards, each behind its own lock, the counters are
// atomic, and an object is looked up and held in one step wherever another thread may be the one
// to let it go.
#include <cairo-pdf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "plat/emf.h"
#include "plat/font_internal.h"
#include "plat/gdi_internal.h"

namespace plat {

using namespace gdi;

namespace {
// Process-wide tallies. `live` is indexed by GdiKind and moves up in registerObj and down in
// unref, so an entry counts the records of that kind that something still holds, including deleted
// objects that are still selected.
struct Counters {
    std::atomic<std::int64_t> live[int(GdiKind::Count)] = {};
    std::atomic<std::int64_t> deletedWhileSelected{0};
    std::atomic<std::int64_t> staleHandles{0};
    std::atomic<std::int64_t> unsupported{0};
};
// Relaxed ordering is enough because no other data is published through a counter; unref passes -1
// when a record goes.
void bump(std::atomic<std::int64_t>& c, std::int64_t by = 1) {
    c.fetch_add(by, std::memory_order_relaxed);
}
}  // namespace

static Counters counters;
static std::atomic<INT> screenDpiValue{96};
static INT screenDpiNow() {
    return screenDpiValue.load(std::memory_order_relaxed);
}
// Width sits in the high 32 bits and height in the low 32, so one atomic load gives a matching
// pair. With two separate atomics a reader could see a new width beside an old height.
static std::atomic<std::int64_t> screenSizeValue{(std::int64_t(1920) << 32) | 1080};

static SIZE currentScreenSize() {
    const std::int64_t v = screenSizeValue.load(std::memory_order_relaxed);
    return SIZE{LONG(v >> 32), LONG(v & 0xFFFFFFFF)};
}

// Each counter is loaded on its own, so while other threads work the result is not one consistent
// instant.
GdiCounters GetGdiCounters() {
    GdiCounters c;
    for (int k = 0; k < int(GdiKind::Count); ++k)
        c.live[k] = counters.live[k].load(std::memory_order_relaxed);
    c.deletedWhileSelected = counters.deletedWhileSelected.load(std::memory_order_relaxed);
    c.staleHandles = counters.staleHandles.load(std::memory_order_relaxed);
    c.unsupported = counters.unsupported.load(std::memory_order_relaxed);
    return c;
}

// `live` is left alone: records that exist now will still subtract one when they are freed, and a
// zeroed entry would then go negative.
void ResetGdiDiagnostics() {
    counters.deletedWhileSelected = 0;
    counters.staleHandles = 0;
    counters.unsupported = 0;
}

// A value of zero or less is ignored. Existing window and desktop DCs without a host value see the
// new one through dpiOf; a memory DC keeps the dpi copied when it was made.
void SetScreenDpi(INT dpi) {
    if (dpi > 0) screenDpiValue.store(dpi, std::memory_order_relaxed);
}
INT ScreenDpi() {
    return screenDpiNow();
}

void SetScreenSize(INT width, INT height) {
    if (width > 0 && height > 0)
        screenSizeValue.store((std::int64_t(width) << 32) | std::uint32_t(height),
                              std::memory_order_relaxed);
}

// A test's armed failure hits the thread that armed it.
static thread_local bool compatibleDcFails = false;
// The flag stays set until it is cleared with false, and CreateCompatibleDC tests it before it
// looks at its argument.
void SetCreateCompatibleDCFailure(bool fail) {
    compatibleDcFails = fail;
}

namespace gdi {

// One shard of the registry. Consecutive tokens fall in different shards, so threads drawing at
// once rarely wait on the same lock; one thread alone pays an uncontended lock per look-up.
struct alignas(64) Shard {
    // Guards the map and also the steps that must be one with a look-up: the extra reference in
    // findHeld, the deleted mark in DeleteObject and the drop to zero in unref.
    std::mutex lock;
    std::unordered_map<std::uintptr_t, ObjHead*> map;
};
constexpr std::size_t kShards = 16;

// Tokens are multiples of 16, so the low four bits say nothing and are shifted away. Token 0x10000
// gives 0x1000 and shard 0, the next one, 0x10010, gives 0x1001 and shard 1.
static Shard& shardOf(std::uintptr_t token) {
    static Shard shards[kShards];
    return shards[(token >> 4) % kShards];
}

// Tokens step by 16 from well above the null page; 64 bits never wrap in a process's life.
static std::atomic<std::uintptr_t> nextToken{0x10000};

// The window table and a bitmap's owner DC each have a lock of their own.
static std::mutex windowLock;
// Guards `owner` and `ownerHolds` of every bitmap. It is never held together with a shard's lock:
// releaseBitmap and SelectObject let it go before they call unref, so there is no lock order to
// keep.
static std::mutex ownerLock;

// Callers hold windowLock. The map shares ownership of each record with the DCs made for it, so
// erasing an entry does not free a record that a DC still points to.
static std::unordered_map<const WindowHandle*, std::shared_ptr<WindowRec>>& windows() {
    static std::unordered_map<const WindowHandle*, std::shared_ptr<WindowRec>> map;
    return map;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
static INT clampInt(std::int64_t v) {
    return INT(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

static void stale() {
    bump(counters.staleHandles);
}
void CountUnsupported() {
    bump(counters.unsupported);
}

// Token and `rec` are filled in before the map sees the head, because any thread may look it up
// from then on. The handle is a counter value and not an address, so memory reused for a new
// record cannot bring an old handle back to life.
static void registerObj(void* rec, ObjHead* head) {
    head->token = nextToken.fetch_add(16, std::memory_order_relaxed);
    head->rec = rec;
    Shard& shard = shardOf(head->token);
    {
        std::lock_guard<std::mutex> guard(shard.lock);
        shard.map[head->token] = head;
    }
    // Stock objects are never freed, so counting them would keep `live` from returning to zero.
    if (!head->stock) bump(counters.live[int(head->kind)]);
}

// Stock objects: registered once, never freed.
struct Stock {
    PenRec blackPen;
    BrushRec nullBrush;
    BrushRec whiteBrush;  // the default brush of a new DC
    FontRec defaultFont;
    BitmapRec bitmap;  // the 1x1 bitmap a memory DC starts with
    Stock() {
        blackPen.color = RGB(0, 0, 0);
        nullBrush.hollow = true;
        whiteBrush.color = RGB(255, 255, 255);
        bitmap.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        ObjHead* heads[] = {&blackPen.head, &nullBrush.head, &whiteBrush.head, &defaultFont.head,
                            &bitmap.head};
        // Must come before registerObj, which reads the flag to keep these records out of the live
        // count. Later hold and unref read it too and leave the stock references untouched.
        for (ObjHead* h : heads) h->stock = true;
        registerObj(&blackPen, &blackPen.head);
        registerObj(&nullBrush, &nullBrush.head);
        registerObj(&whiteBrush, &whiteBrush.head);
        registerObj(&defaultFont, &defaultFont.head);
        registerObj(&bitmap, &bitmap.head);
    }
};

// Built on first use, which C++ makes thread safe. Each path that registers an object reaches this
// first, so the five stock records take the first five tokens, 0x10000 to 0x10040.
static Stock& stock() {
    static Stock s;
    return s;
}

// The registry's object for a handle, looked up under its shard's lock; then, still under the
// lock, `held` may take what it needs of it (null: nothing).
template <typename Held>
static ObjHead* findLocked(const GdiHandle* handle, Held held) {
    if (!handle) return nullptr;
    // Has to run before the shard is locked: building the stock objects goes through registerObj,
    // which locks shards itself, and std::mutex cannot be locked twice by one thread.
    stock();
    const auto token = reinterpret_cast<std::uintptr_t>(handle);
    Shard& shard = shardOf(token);
    std::lock_guard<std::mutex> guard(shard.lock);
    auto it = shard.map.find(token);
    return it == shard.map.end() ? nullptr : held(it->second);
}

// The pointer comes back without a reference. It stays good only while the caller knows of a
// holder that will not let go meanwhile; where another thread may be that holder, use findHeld.
static ObjHead* find(const GdiHandle* handle) {
    return findLocked(handle, [](ObjHead* h) { return h; });
}

// A live object other than a DC, with one more reference taken before the shard's lock is let
// go, so that a deletion on another thread cannot free it meanwhile; null for stale, deleted and
// DC handles (not counted here).
static ObjHead* findHeld(const GdiHandle* handle) {
    return findLocked(handle, [](ObjHead* h) -> ObjHead* {
        if (h->deleted.load(std::memory_order_relaxed) || h->kind == GdiKind::Dc) return nullptr;
        // Relaxed is enough, since the shard's lock already orders this against the unref that
        // would erase the record.
        if (!h->stock) h->refs.fetch_add(1, std::memory_order_relaxed);
        return h;
    });
}

// A live object of `kind`; null (counted) for stale, deleted or wrongly typed handles.
static ObjHead* findLive(const GdiHandle* handle, GdiKind kind) {
    ObjHead* h = find(handle);
    if (!h || h->deleted.load(std::memory_order_relaxed) || h->kind != kind) {
        // Passing no handle at all is refused too, but it does not count as a stale one.
        if (handle) stale();
        return nullptr;
    }
    return h;
}

DcRec* FindDc(HDC dc) {
    ObjHead* h = findLive(dc, GdiKind::Dc);
    return h ? static_cast<DcRec*>(h->rec) : nullptr;
}

BrushRec* FindBrush(HBRUSH brush) {
    ObjHead* h = findLive(brush, GdiKind::Brush);
    return h ? static_cast<BrushRec*>(h->rec) : nullptr;
}

RegionRec* FindRegion(HRGN region) {
    ObjHead* h = findLive(region, GdiKind::Region);
    return h ? static_cast<RegionRec*>(h->rec) : nullptr;
}

static void freeDc(DcRec* dc);

// Drops one reference and frees the record with the last. A pen has 1 after CreatePen, 2 once
// selected, 1 after DeleteObject, and goes when another pen is selected in its place.
static void unref(ObjHead* h) {
    if (!h || h->stock) return;
    {
        // The count reaches zero only under the lock that findHeld takes.
        Shard& shard = shardOf(h->token);
        std::lock_guard<std::mutex> guard(shard.lock);
        if (h->refs.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
        shard.map.erase(h->token);
    }
    // From here on the shard's lock is released and nobody can find the record. That matters for a
    // DC: freeDc calls unref for the objects it held, and one of those may live in the same shard.
    bump(counters.live[int(h->kind)], -1);
    CallLog::Forget(reinterpret_cast<const void*>(h->token));
    switch (h->kind) {
        case GdiKind::Pen:
            delete static_cast<PenRec*>(h->rec);
            break;
        case GdiKind::Brush:
            delete static_cast<BrushRec*>(h->rec);
            break;
        case GdiKind::Font:
            delete static_cast<FontRec*>(h->rec);
            break;
        case GdiKind::Bitmap: {
            auto* b = static_cast<BitmapRec*>(h->rec);
            cairo_surface_destroy(b->surface);
            delete b;
            break;
        }
        case GdiKind::Region:
            delete static_cast<RegionRec*>(h->rec);
            break;
        case GdiKind::Dc:
            freeDc(static_cast<DcRec*>(h->rec));
            break;
        case GdiKind::Count:
            break;
    }
}

// `ownerHolds` counts how many states of the owning DC, current and saved, hold the bitmap. Null
// is normal here, as only memory DCs start with a bitmap, and the stock bitmap has no owner
// because many DCs share it.
static void holdBitmap(BitmapRec* b, DcRec* dc) {
    if (!b || b->head.stock) return;
    b->head.refs.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(ownerLock);
    b->owner = dc;
    ++b->ownerHolds;
}

static void releaseBitmap(BitmapRec* b) {
    if (!b || b->head.stock) return;
    {
        std::lock_guard<std::mutex> guard(ownerLock);
        // A bitmap selected once and then saved by SaveDC has two holds. Selecting another leaves
        // one, so it still belongs to this DC and no other DC can take it until the saved state
        // goes as well.
        if (--b->ownerHolds == 0) b->owner = nullptr;
    }
    // Comes last, because it may free the bitmap whose owner fields were just changed.
    unref(&b->head);
}

// Takes one more reference for a holder that has one already (a DC's state), so the count
// cannot reach zero meanwhile.
static void hold(ObjHead* h) {
    if (h && !h->stock) h->refs.fetch_add(1, std::memory_order_relaxed);
}

// Takes one more reference on everything a state holds (a saved copy was made).
static void holdState(DcState& s, DcRec* dc) {
    hold(&s.pen->head);
    hold(&s.brush->head);
    hold(&s.font->head);
    holdBitmap(s.bitmap, dc);
}

// Gives back what one state holds, which frees any object already deleted by its caller and held
// nowhere else. The pointers are cleared because they may now dangle.
static void releaseState(DcState& s) {
    unref(&s.pen->head);
    unref(&s.brush->head);
    unref(&s.font->head);
    releaseBitmap(s.bitmap);
    s.pen = nullptr;
    s.brush = nullptr;
    s.font = nullptr;
    s.bitmap = nullptr;
}

// Reached only from unref, once the DC is out of the registry. Each saved state has references of
// its own, so all of them are released along with the current one.
static void freeDc(DcRec* dc) {
    for (DcState& s : dc->saved) releaseState(s);
    releaseState(dc->state);
    // Only a DC from CreatePdfPrinterDC owns its context; one given to CreatePrinterDC remains the
    // caller's. The context goes first, then finishing the surface writes out the rest of the PDF,
    // and the last call drops the reference.
    if (dc->ownsCr) {
        cairo_destroy(dc->cr);
        cairo_surface_finish(dc->pdf);
        cairo_surface_destroy(dc->pdf);
    }
    if (dc->surface) cairo_surface_destroy(dc->surface);
    delete dc;
}

// Every state starts on stock objects, so pen, brush and font are never null in a live DC and no
// references need counting. Only a memory DC gets a bitmap. The state is complete before
// registerObj makes the DC visible.
static DcRec* newDc(DcKind kind) {
    Stock& s = stock();
    auto* dc = new DcRec;
    dc->kind = kind;
    dc->dpi = screenDpiNow();
    dc->state.pen = &s.blackPen;
    dc->state.brush = &s.whiteBrush;
    dc->state.font = &s.defaultFont;
    if (kind == DcKind::Memory) dc->state.bitmap = &s.bitmap;
    registerObj(dc, &dc->head);
    return dc;
}

// Drops the caller's reference of a DC, once.
static void dropDc(DcRec* dc) {
    // The exchange returns the old flag, so a second call cannot subtract the same reference
    // again. If RetainDC took more references the record lives on, although FindDc now refuses it.
    if (dc->head.deleted.exchange(true)) return;
    unref(&dc->head);
}

// All desktop DCs share this one pixel as their drawing surface. GetDC takes a cairo reference for
// each DC, which freeDc gives back, so the surface itself stays.
static cairo_surface_t*& desktopSink() {
    static cairo_surface_t* sink = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    return sink;
}

// Kept outside the window table, so UnregisterWindow cannot remove it and findWindow compares
// against it before taking the lock.
static std::shared_ptr<WindowRec>& desktopWindow() {
    static std::shared_ptr<WindowRec> w = [] {
        auto p = std::make_shared<WindowRec>();
        p->desktop = true;
        return p;
    }();
    return w;
}

// Returns a shared pointer and not a raw one, so the record survives an UnregisterWindow that runs
// after the lock is released.
static std::shared_ptr<WindowRec> findWindow(HWND window) {
    if (!window) return nullptr;
    if (window == desktopWindow().get()) return desktopWindow();
    std::lock_guard<std::mutex> guard(windowLock);
    auto it = windows().find(window);
    return it == windows().end() ? nullptr : it->second;
}

static pixman_box32_t surfaceBox(cairo_surface_t* s) {
    if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return {0, 0, 0, 0};
    return {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
}

// Works out where a DC draws right now. The result is either an image surface, with bounds in its
// pixels, or a cairo context with a scale from device pixels to its units, as for a printer or a
// reduced recording. False means there is nothing to draw on.
bool TargetOf(DcRec* dc, Target* t) {
    *t = Target{};
    switch (dc->kind) {
        case DcKind::Window: {
            // Asked afresh on each call: UnregisterWindow clears the host while DCs may still hold
            // the window record, and the DC then has no target.
            WindowHost* host = dc->window ? dc->window->host : nullptr;
            if (!host) return false;
            cairo_surface_t* image = host->Image();
            if (!image || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return false;
            t->image = image;
            t->host = host;
            break;
        }
        case DcKind::Desktop:
        case DcKind::Surface:
            t->image = dc->surface;
            break;
        case DcKind::Metafile:
            if (!dc->emf) return false;
            emf::RecorderTouched(dc->emf.get());
            if (cairo_t* cr = emf::RecorderContext(dc->emf.get())) {
                // A reduced recording: device pixels are drawn scaled, as on a printer.
                const SIZE device = emf::RecorderDeviceSize(dc->emf.get());
                t->cr = cr;
                t->scale = emf::RecorderScale(dc->emf.get());
                t->bounds = {0, 0, device.cx, device.cy};
                return true;
            }
            t->image = emf::RecorderSurface(dc->emf.get());
            break;
        case DcKind::Memory:
            t->image = dc->state.bitmap ? dc->state.bitmap->surface : nullptr;
            break;
        case DcKind::Printer:
            if (!dc->cr) return false;
            t->cr = dc->cr;
            t->scale = dc->scale;
            t->bounds = {0, 0, dc->page.cx, dc->page.cy};
            return true;
    }
    if (!t->image) return false;
    // Cairo may hold drawing back; flushing first lets the caller touch the pixels directly. The
    // context targets returned above skip this.
    cairo_surface_flush(t->image);
    t->bounds = surfaceBox(t->image);
    return true;
}

void RegionSetBox(pixman_region32_t* region, std::int64_t left, std::int64_t top,
                  std::int64_t right, std::int64_t bottom) {
    // The edges are clamped only now, after callers have added their offsets in 64 bits, so a huge
    // rectangle saturates and keeps its order. A box without width or height, such as left 10 and
    // right 10, gives an empty region.
    pixman_box32_t box{clampInt(left), clampInt(top), clampInt(right), clampInt(bottom)};
    if (box.x1 >= box.x2 || box.y1 >= box.y2) {
        pixman_region32_clear(region);
        return;
    }
    pixman_region32_reset(region, &box);
}

// Pixman splits a region into non-overlapping rectangles, so an L shape has more than one and is
// complex. The cast only suits the signature; counting does not change the region.
static INT regionKind(const pixman_region32_t* r) {
    int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(r));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace gdi

// ---- layer's own --------------------------------------------------------------------------

HWND RegisterWindow(WindowHost* host) {
    if (!host) return nullptr;
    auto w = std::make_shared<WindowRec>();
    w->host = host;
    std::lock_guard<std::mutex> guard(windowLock);
    windows()[w.get()] = w;
    return w.get();
}

void UnregisterWindow(HWND window) {
    std::lock_guard<std::mutex> guard(windowLock);
    auto it = windows().find(window);
    if (it == windows().end()) return;
    // Cleared before the entry is erased, because DCs may keep the record alive; the null host is
    // how they learn that the window is gone.
    it->second->host = nullptr;
    windows().erase(it);
}

// The context is borrowed, not referenced, so it must outlive the DC. Writing the test as
// !(unitsPerInch > 0) turns away NaN as well.
HDC CreatePrinterDC(cairo_t* cr, double unitsPerInch, INT dpi, SIZE pagePixels) {
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || !(unitsPerInch > 0) || dpi <= 0 ||
        pagePixels.cx <= 0 || pagePixels.cy <= 0)
        return nullptr;
    DcRec* dc = newDc(DcKind::Printer);
    dc->cr = cr;
    // Context units per device pixel: 72 units per inch at 600 dpi gives 0.12.
    dc->scale = unitsPerInch / dpi;
    dc->dpi = dpi;
    dc->page = pagePixels;
    return HandleOf(dc);
}

HDC CreatePdfPrinterDC(const char* path, INT dpi, SIZE pagePixels) {
    if (!path || dpi <= 0 || pagePixels.cx <= 0 || pagePixels.cy <= 0) return nullptr;
    // PDF surfaces are measured in points, 72 to the inch. At 600 dpi a page of 4960 by 7016
    // pixels becomes 595.2 by 841.92 points.
    const double scale = 72.0 / dpi;
    cairo_surface_t* pdf =
        cairo_pdf_surface_create(path, pagePixels.cx * scale, pagePixels.cy * scale);
    cairo_t* cr = cairo_create(pdf);
    // Cairo reports failure through an object in an error state and not through null, so both must
    // be asked for their status, and both still have to be destroyed.
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS ||
        cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(pdf);
        return nullptr;
    }
    HDC handle = CreatePrinterDC(cr, 72.0, dpi, pagePixels);
    // Cannot be null: the arguments already passed the same tests that CreatePrinterDC makes.
    // Setting ownsCr hands context and surface to freeDc, so the PDF is completed when the last
    // reference to the DC goes.
    DcRec* dc = FindDc(handle);
    dc->ownsCr = true;
    dc->pdf = pdf;
    return handle;
}

BOOL PrinterNextPage(HDC handle) {
    DcRec* dc = FindDc(handle);
    if (!dc || dc->kind != DcKind::Printer) return FALSE;
    // Emits the page and starts an empty one. The DC's own state, such as font, colours and clip,
    // carries over.
    cairo_show_page(dc->cr);
    LogCall("PrinterNextPage", dc, {});
    return TRUE;
}

HDC CreateSurfaceDC(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    cairo_format_t f = cairo_image_surface_get_format(surface);
    // Both formats take 32 bits per pixel, so a PixelView needs only its alpha flag to tell them
    // apart.
    if (f != CAIRO_FORMAT_RGB24 && f != CAIRO_FORMAT_ARGB32) return nullptr;
    DcRec* dc = newDc(DcKind::Surface);
    // The DC takes its own reference, so the caller may drop its one while the DC lives.
    dc->surface = cairo_surface_reference(surface);
    return HandleOf(dc);
}

HDC CreateSurfaceDCLike(cairo_surface_t* surface, HDC modelHandle) {
    DcRec* model = FindDc(modelHandle);
    if (!model) return nullptr;
    HDC handle = CreateSurfaceDC(surface);
    DcRec* dc = handle ? FindDc(handle) : nullptr;
    if (!dc) return handle;
    // Goes through GetDeviceCaps because the model's `dpi` field is not the answer for every kind:
    // a window asks its host and a metafile its recorder.
    dc->dpi = GetDeviceCaps(modelHandle, LOGPIXELSY);
    const DcState& from = model->state;
    DcState& to = dc->state;
    // Only plain values are copied. Pen, brush, font and clip stay at the new DC's defaults, so no
    // references have to be taken.
    to.textColor = from.textColor;
    to.bkMode = from.bkMode;
    to.rop2 = from.rop2;
    to.stretchMode = from.stretchMode;
    to.graphicsMode = from.graphicsMode;
    to.windowOrg = from.windowOrg;
    to.viewportOrg = from.viewportOrg;
    return handle;
}

void RetainDC(HDC handle) {
    if (DcRec* dc = FindDc(handle)) hold(&dc->head);
}

void ReleaseDCRef(HDC handle) {
    ObjHead* h = find(handle);
    // Uses `find` because the DC may be deleted already. A live DC still has its creator's
    // reference, so a count of 1 leaves nothing to release; a deleted one has lost it, so any
    // count above 0 was retained. Create, RetainDC and DeleteDC leave 1 with the flag set, and
    // this call then frees the record.
    if (!h || h->kind != GdiKind::Dc || h->refs <= (h->deleted ? 0 : 1)) {
        stale();
        return;
    }
    unref(h);
}

// The view points into the surface's own memory and takes no reference, so it is valid only while
// the surface lives. Rows are `stride` bytes apart.
static bool viewOf(cairo_surface_t* s, PixelView* v) {
    if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_surface_flush(s);
    // The view is writable: mark the surface modified, or cairo keeps treating a fresh surface
    // as clear and later blends ignore bytes written through the view.
    cairo_surface_mark_dirty(s);
    v->data = cairo_image_surface_get_data(s);
    v->width = cairo_image_surface_get_width(s);
    v->height = cairo_image_surface_get_height(s);
    v->stride = cairo_image_surface_get_stride(s);
    v->alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    return v->data != nullptr;
}

bool BitmapPixels(HBITMAP bitmap, PixelView* view) {
    // A plain `find`, so a bitmap that was deleted but is still selected can be read, and a
    // refused handle is not counted as stale.
    ObjHead* h = find(bitmap);
    if (!h || h->kind != GdiKind::Bitmap) return false;
    return viewOf(static_cast<BitmapRec*>(h->rec)->surface, view);
}

bool DcPixels(HDC handle, PixelView* view) {
    DcRec* dc = FindDc(handle);
    Target t;
    if (!dc || !TargetOf(dc, &t)) return false;
    // A printer or a reduced recording has a context but no image, so viewOf refuses it.
    return viewOf(t.image, view);
}

std::vector<std::vector<BYTE>> MetafileComments(HDC handle) {
    DcRec* dc = FindDc(handle);
    if (!dc || !dc->emf) return {};
    return emf::RecorderComments(dc->emf.get());
}

}  // namespace plat

using namespace plat;
using namespace plat::gdi;

// ---- objects --------------------------------------------------------------------------------

HPEN CreatePen(INT style, INT width, COLORREF color) {
    if (style != PS_SOLID || width < 0) {
        CountUnsupported();
        return nullptr;
    }
    stock();
    auto* p = new PenRec;
    p->width = width;
    // The top byte of a COLORREF is not part of the colour: 0x02FF0000 is kept as 0xFF0000. The
    // log gets the value as passed.
    p->color = color & 0xFFFFFF;
    registerObj(p, &p->head);
    LogCall("CreatePen", p, {double(style), double(width), double(color)});
    return HandleOf(p);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    stock();
    auto* b = new BrushRec;
    b->color = color & 0xFFFFFF;
    registerObj(b, &b->head);
    LogCall("CreateSolidBrush", b, {double(color)});
    return HandleOf(b);
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
    if (!logFont) return nullptr;
    if (!font::Acceptable(*logFont)) {
        CountUnsupported();
        return nullptr;
    }
    stock();
    auto* f = new FontRec;
    f->logFont = *logFont;
    // The caller's array may fill all its places without a terminator. Ending the copy here lets
    // later readers treat the name as a string.
    f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    registerObj(f, &f->head);
    LogCall("CreateFontIndirectW", f, {double(logFont->lfHeight), double(logFont->lfWeight)});
    return HandleOf(f);
}

HRGN CreateRectRgn(INT left, INT top, INT right, INT bottom) {
    stock();
    auto* r = new RegionRec;
    // An inverted rectangle is normalised; an empty one gives an empty region.
    RegionSetBox(&r->region.r, std::min(left, right), std::min(top, bottom), std::max(left, right),
                 std::max(top, bottom));
    registerObj(r, &r->head);
    return HandleOf(r);
}

HGDIOBJ GetStockObject(INT index) {
    Stock& s = stock();
    if (index == BLACK_PEN) return HandleOf(&s.blackPen);
    if (index == NULL_BRUSH) return HandleOf(&s.nullBrush);
    return nullptr;
}

// The reference from findHeld passes straight to the DC's state, and the one on the old object is
// dropped. Selecting the object that is already selected adds one and removes one. If the old
// object had been deleted, it may be freed here, and the returned handle is then stale.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    DcRec* dc = FindDc(handle);
    if (!dc) return nullptr;
    // Held from the look-up on: the reference the DC's state keeps, or given back on refusal.
    ObjHead* h = findHeld(object);
    if (!h) {
        stale();
        return nullptr;
    }
    LogCall("SelectObject", dc, {double(CallLog::Ordinal(object))});
    DcState& s = dc->state;
    switch (h->kind) {
        case GdiKind::Pen: {
            HGDIOBJ was = HandleOf(s.pen);  // before the old object may be freed
            PenRec* old = s.pen;
            s.pen = static_cast<PenRec*>(h->rec);
            unref(&old->head);
            return was;
        }
        case GdiKind::Brush: {
            HGDIOBJ was = HandleOf(s.brush);  // before the old object may be freed
            BrushRec* old = s.brush;
            s.brush = static_cast<BrushRec*>(h->rec);
            unref(&old->head);
            return was;
        }
        case GdiKind::Font: {
            HGDIOBJ was = HandleOf(s.font);  // before the old object may be freed
            FontRec* old = s.font;
            s.font = static_cast<FontRec*>(h->rec);
            unref(&old->head);
            return was;
        }
        case GdiKind::Bitmap: {
            auto* b = static_cast<BitmapRec*>(h->rec);
            // A bitmap goes into memory DCs only, and into one DC at a time: the owner is
            // checked and taken in one step, as two threads may select one bitmap at once.
            bool refused = dc->kind != DcKind::Memory;
            // The stock bitmap skips the ownership test, so any number of memory DCs can have it
            // selected.
            if (!refused && !h->stock) {
                std::lock_guard<std::mutex> guard(ownerLock);
                if (b->owner && b->owner != dc) {
                    refused = true;
                } else {
                    b->owner = dc;
                    ++b->ownerHolds;
                }
            }
            if (refused) {
                unref(h);
                return nullptr;
            }
            HGDIOBJ was = HandleOf(s.bitmap);
            BitmapRec* old = s.bitmap;
            s.bitmap = b;
            // Released after the new hold is taken. When a DC selects its own bitmap again the
            // holds go 1, 2, 1; the other way round they would reach 0 and the owner would be
            // lost.
            releaseBitmap(old);
            return was;
        }
        // In practice a region: findHeld has already refused DCs, and a region becomes a clip
        // through SelectClipRgn. The reference taken by the look-up is given back.
        default:
            unref(h);
            CountUnsupported();
            return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object) {
        stale();
        return FALSE;
    }
    // Before the lock below, since building the stock objects locks shards too.
    stock();
    ObjHead* h = nullptr;
    {
        // Marked under the shard's lock: of two threads deleting one object, one wins and the
        // other finds it deleted; neither reads a freed record.
        const auto token = reinterpret_cast<std::uintptr_t>(object);
        Shard& shard = shardOf(token);
        std::lock_guard<std::mutex> guard(shard.lock);
        auto it = shard.map.find(token);
        if (it != shard.map.end() && !it->second->deleted.load(std::memory_order_relaxed) &&
            it->second->kind != GdiKind::Dc) {
            h = it->second;
            // Deleting a stock object succeeds and does nothing.
            if (h->stock) return TRUE;
            h->deleted.store(true, std::memory_order_relaxed);
            // Beyond the caller's reference, something else holds the object, normally a current
            // or saved DC state. It stays usable there and is freed when the last holder lets go.
            if (h->refs.load(std::memory_order_relaxed) > 1) bump(counters.deletedWhileSelected);
        }
    }
    if (!h) {
        stale();
        return FALSE;
    }
    LogCall("DeleteObject", object, {});
    // Outside the lock, because unref locks the same shard. `h` is still valid here: this thread
    // set the mark, so the caller's reference has not been dropped yet.
    unref(h);
    return TRUE;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
    DcRec* dc = FindDc(handle);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN:
            return HandleOf(dc->state.pen);
        case OBJ_BRUSH:
            return HandleOf(dc->state.brush);
        case OBJ_FONT:
            return HandleOf(dc->state.font);
        case OBJ_BITMAP:
            return HandleOf(dc->state.bitmap);
        default:
            return nullptr;
    }
}

DWORD GetObjectType(HGDIOBJ object) {
    ObjHead* h = find(object);
    // An object that was deleted but is still selected counts as stale here, although its record
    // still exists.
    if (!h || h->deleted.load(std::memory_order_relaxed)) {
        if (object) stale();
        return 0;
    }
    switch (h->kind) {
        case GdiKind::Pen:
            return OBJ_PEN;
        case GdiKind::Brush:
            return OBJ_BRUSH;
        case GdiKind::Font:
            return OBJ_FONT;
        case GdiKind::Bitmap:
            return OBJ_BITMAP;
        case GdiKind::Region:
            return OBJ_REGION;
        case GdiKind::Dc: {
            auto kind = static_cast<DcRec*>(h->rec)->kind;
            return kind == DcKind::Memory     ? OBJ_MEMDC
                   : kind == DcKind::Metafile ? OBJ_ENHMETADC
                                              : OBJ_DC;
        }
        case GdiKind::Count:
            break;
    }
    return 0;
}

// ---- device contexts --------------------------------------------------------------------------

HWND GetDesktopWindow() {
    return desktopWindow().get();
}

HDC GetDC(HWND window) {
    // No window means the desktop. Every call makes a new DC with default state, to be given back
    // through ReleaseDC.
    std::shared_ptr<WindowRec> w = window ? findWindow(window) : desktopWindow();
    if (!w) return nullptr;
    if (w->desktop) {
        DcRec* dc = newDc(DcKind::Desktop);
        dc->window = w;
        dc->surface = cairo_surface_reference(desktopSink());
        return HandleOf(dc);
    }
    DcRec* dc = newDc(DcKind::Window);
    dc->window = w;
    return HandleOf(dc);
}

INT ReleaseDC(HWND, HDC handle) {
    // The window argument is not looked at; the kind of the DC decides. Other kinds go through
    // DeleteDC or the metafile calls.
    DcRec* dc = FindDc(handle);
    if (!dc || (dc->kind != DcKind::Window && dc->kind != DcKind::Desktop)) return 0;
    dropDc(dc);
    return 1;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    std::shared_ptr<WindowRec> w = findWindow(window);
    if (!w || !rect) return FALSE;
    if (w->desktop) {
        *rect = RECT{0, 0, 1, 1};
        return TRUE;
    }
    // The window may have been unregistered since findWindow returned its record.
    if (!w->host) return FALSE;
    *rect = w->host->ClientRect();
    return TRUE;
}

// Window and desktop DCs answer with the current value, while the other kinds keep what was stored
// when they were made.
static INT dpiOf(DcRec* dc) {
    switch (dc->kind) {
        case DcKind::Window:
            return dc->window && dc->window->host ? dc->window->host->Dpi() : screenDpiNow();
        case DcKind::Desktop:
            return screenDpiNow();
        default:
            return dc->dpi;
    }
}

HDC CreateCompatibleDC(HDC reference) {
    if (compatibleDcFails) return nullptr;
    INT dpi = screenDpiNow();
    // Without a reference the DC takes the screen's dpi, but a stale reference is a failure and
    // does not fall back to the screen.
    if (reference) {
        DcRec* ref = FindDc(reference);
        if (!ref) return nullptr;
        dpi = dpiOf(ref);
    }
    DcRec* dc = newDc(DcKind::Memory);
    dc->dpi = dpi;
    return HandleOf(dc);
}

static constexpr std::int64_t kMaxSide = 32767;
// The side limit alone would still allow over a thousand million pixels. 16384 by 16384 is exactly
// 2^28 and passes; 20000 by 20000 is 400000000 and is refused. The product is formed in 64 bits.
static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

static bool sizeOk(std::int64_t w, std::int64_t h) {
    return w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide && w * h <= kMaxPixels;
}

// Always an RGB24 bitmap, whatever the DC: the drawing code expects colour, never monochrome.
HBITMAP CreateCompatibleBitmap(HDC handle, INT width, INT height) {
    if (!FindDc(handle) || !sizeOk(width, height)) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto* b = new BitmapRec;
    b->surface = s;
    registerObj(b, &b->head);
    return HandleOf(b);
}

BOOL DeleteDC(HDC handle) {
    // Window and desktop DCs end with ReleaseDC, and one marked by SetImageOwned ends only through
    // CloseMetafileDc or DeleteMetafileDc.
    DcRec* dc = FindDc(handle);
    if (!dc || dc->kind == DcKind::Window || dc->kind == DcKind::Desktop || dc->imageOwned)
        return FALSE;
    dropDc(dc);
    return TRUE;
}

// An inch is 25.4 mm: 1920 pixels at 96 dpi are 508 mm, and 1080 pixels are 285.75, rounded to
// 286.
static INT millimetres(INT pixels, INT dpi) {
    return dpi > 0 ? INT(std::lround(pixels * 25.4 / dpi)) : 0;
}

emf::DevCaps gdi::CapsOf(DcRec* dc) {
    const SIZE screenSize = currentScreenSize();
    emf::DevCaps c;
    c.dpi = dpiOf(dc);
    switch (dc->kind) {
        case DcKind::Metafile:
            if (dc->emf) return emf::RecorderCaps(dc->emf.get());
            break;
        case DcKind::Printer:
            c.horzRes = dc->page.cx;
            c.vertRes = dc->page.cy;
            c.horzSize = millimetres(c.horzRes, c.dpi);
            c.vertSize = millimetres(c.vertRes, c.dpi);
            return c;
        case DcKind::Window:
            c.horzRes = screenSize.cx;
            c.vertRes = screenSize.cy;
            c.horzSize = millimetres(c.horzRes, c.dpi);
            c.vertSize = millimetres(c.vertRes, c.dpi);
            return c;
        default:
            break;
    }
    // Desktop, memory and surface DCs report the desktop's screen.
    c.horzRes = screenSize.cx;
    c.vertRes = screenSize.cy;
    // Uses the screen's dpi and not c.dpi, because the pixel counts are the screen's. A memory DC
    // made for a 600 dpi printer reports 600 dpi, yet still 508 mm for 1920 pixels on a 96 dpi
    // screen.
    c.horzSize = millimetres(c.horzRes, screenDpiNow());
    c.vertSize = millimetres(c.vertRes, screenDpiNow());
    return c;
}

INT GetDeviceCaps(HDC handle, INT index) {
    DcRec* dc = FindDc(handle);
    if (!dc) return 0;
    const emf::DevCaps c = CapsOf(dc);
    switch (index) {
        case HORZRES:
            return c.horzRes;
        case VERTRES:
            return c.vertRes;
        case HORZSIZE:
            return c.horzSize;
        case VERTSIZE:
            return c.vertSize;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return c.dpi;
        default:
            return 0;
    }
}

BOOL DPtoLP(HDC handle, POINT* points, INT count) {
    DcRec* dc = FindDc(handle);
    if (!dc || (!points && count > 0) || count < 0) return FALSE;
    const DcState& s = dc->state;
    for (INT i = 0; i < count; ++i) {
        // The mapping is a pure shift. With a viewport origin of 100 and a window origin of 10,
        // device x 150 becomes 60. The sum is done in 64 bits and clamped, so extreme origins
        // cannot overflow.
        points[i].x = clampInt(std::int64_t(points[i].x) - s.viewportOrg.x + s.windowOrg.x);
        points[i].y = clampInt(std::int64_t(points[i].y) - s.viewportOrg.y + s.windowOrg.y);
    }
    return TRUE;
}

BOOL SetViewportOrgEx(HDC handle, INT x, INT y, POINT* previous) {
    DcRec* dc = FindDc(handle);
    if (!dc) return FALSE;
    LogCall("SetViewportOrgEx", dc, {double(x), double(y)});
    if (previous) *previous = dc->state.viewportOrg;
    dc->state.viewportOrg = POINT{x, y};
    return TRUE;
}

INT SaveDC(HDC handle) {
    DcRec* dc = FindDc(handle);
    if (!dc) return 0;
    dc->saved.push_back(dc->state);
    // Copying the state copies raw pointers, so each object needs a second reference; otherwise
    // releasing one copy could free what the other still uses.
    holdState(dc->saved.back(), dc);
    LogCall("SaveDC", dc, {});
    return INT(dc->saved.size());
}

// Level n (1..depth) returns to the state saved by the SaveDC that returned n; -k returns k levels
// back. Any other level returns FALSE with the DC unchanged.
BOOL RestoreDC(HDC handle, INT level) {
    DcRec* dc = FindDc(handle);
    if (!dc) return FALSE;
    const std::int64_t depth = std::int64_t(dc->saved.size());
    // With three saved states, -1 means level 3, -3 means level 1, and -4 gives 0 and is refused.
    // In 64 bits even the lowest INT cannot overflow.
    std::int64_t target = level < 0 ? depth + level + 1 : level;
    if (level == 0 || target < 1 || target > depth) return FALSE;
    LogCall("RestoreDC", dc, {double(level)});
    // The references held by the saved state travel with it into the DC, so this slot is dropped
    // without releaseState. Only the levels above it are released: restoring level 1 of 3 releases
    // indices 1 and 2 and empties the list.
    DcState restored = std::move(dc->saved[size_t(target - 1)]);
    for (std::int64_t i = target; i < depth; ++i) releaseState(dc->saved[size_t(i)]);
    dc->saved.resize(size_t(target - 1));
    // The state being replaced gives back its own references before it is overwritten.
    releaseState(dc->state);
    dc->state = std::move(restored);
    return TRUE;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
    DcRec* dc = FindDc(handle);
    if (!dc) return 0xFFFFFFFF;  // CLR_INVALID
    LogCall("SetTextColor", dc, {double(color)});
    return std::exchange(dc->state.textColor, color);
}

INT SetBkMode(HDC handle, INT mode) {
    DcRec* dc = FindDc(handle);
    // Zero signals refusal and is not an accepted mode, so it cannot be mistaken for a mode set
    // earlier. The other mode setters below work the same way.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    LogCall("SetBkMode", dc, {double(mode)});
    return std::exchange(dc->state.bkMode, mode);
}

INT SetROP2(HDC handle, INT mode) {
    DcRec* dc = FindDc(handle);
    if (!dc || mode < 1 || mode > 16) return 0;
    LogCall("SetROP2", dc, {double(mode)});
    return std::exchange(dc->state.rop2, mode);
}

INT SetGraphicsMode(HDC handle, INT mode) {
    DcRec* dc = FindDc(handle);
    if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
    LogCall("SetGraphicsMode", dc, {double(mode)});
    return std::exchange(dc->state.graphicsMode, mode);
}

INT SetStretchBltMode(HDC handle, INT mode) {
    DcRec* dc = FindDc(handle);
    if (!dc || mode < 1 || mode > 4) return 0;
    LogCall("SetStretchBltMode", dc, {double(mode)});
    return std::exchange(dc->state.stretchMode, mode);
}

BOOL GdiComment(HDC handle, UINT size, const BYTE* data) {
    DcRec* dc = FindDc(handle);
    if (!dc || (size > 0 && !data)) return FALSE;
    LogCall("GdiComment", dc, {double(size)});
    // Other DCs accept the comment and drop it, so drawing code need not know what it draws on.
    if (dc->kind != DcKind::Metafile) return TRUE;
    return dc->emf && emf::RecorderComment(dc->emf.get(), size, data) ? TRUE : FALSE;
}

HDC gdi::NewMetafileDc(const emf::DevCaps& caps, const RECT& frame, const WCHAR* description,
                       const WCHAR* fileName, bool plusDual, emf::StartError* error) {
    // The recording is started before any DC exists, so a failure leaves nothing to clean up.
    emf::RecorderPtr recorder =
        emf::RecorderStart(caps, frame, description, fileName, plusDual, error);
    if (!recorder) return nullptr;
    DcRec* dc = newDc(DcKind::Metafile);
    dc->dpi = caps.dpi;
    dc->emf = std::move(recorder);
    return HandleOf(dc);
}

HDC CreateEnhMetaFileW(HDC reference, const WCHAR* fileName, const RECT* frame,
                       const WCHAR* description) {
    if (!frame) return nullptr;
    emf::DevCaps caps;
    if (reference) {
        DcRec* ref = FindDc(reference);
        if (!ref) return nullptr;
        caps = CapsOf(ref);
    } else {
        // With no reference the desktop's capabilities apply, read through a DC that lives only
        // for these three lines.
        HDC screen = GetDC(nullptr);
        caps = CapsOf(FindDc(screen));
        ReleaseDC(nullptr, screen);
    }
    emf::StartError error;
    return NewMetafileDc(caps, *frame, description, fileName, false, &error);
}

static HENHMETAFILE closeMetafile(DcRec* dc) {
    LogCall("CloseEnhMetaFile", dc, {});
    HENHMETAFILE metafile = emf::RecorderFinish(dc->emf.get());
    // The recorder goes only after RecorderFinish has produced the metafile. If the DC was
    // retained, its record lives on without a recorder, and TargetOf then finds nothing to draw
    // on.
    dc->emf.reset();
    dropDc(dc);
    return metafile;
}

HENHMETAFILE CloseEnhMetaFile(HDC handle) {
    DcRec* dc = FindDc(handle);
    // Unlike CloseMetafileDc, this refuses a DC marked by SetImageOwned.
    if (!dc || dc->kind != DcKind::Metafile || !dc->emf || dc->imageOwned) return nullptr;
    return closeMetafile(dc);
}

void gdi::SetImageOwned(HDC handle) {
    if (DcRec* dc = FindDc(handle)) dc->imageOwned = true;
}

HENHMETAFILE gdi::CloseMetafileDc(HDC handle) {
    DcRec* dc = FindDc(handle);
    if (!dc || dc->kind != DcKind::Metafile || !dc->emf) return nullptr;
    return closeMetafile(dc);
}

void gdi::DeleteMetafileDc(HDC handle) {
    // The recording is not finished first, so no metafile comes out of it.
    if (DcRec* dc = FindDc(handle)) dropDc(dc);
}

// ---- clipping -------------------------------------------------------------------------------

INT SelectClipRgn(HDC handle, HRGN region) {
    DcRec* dc = FindDc(handle);
    if (!dc) return RGN_ERROR;
    DcState& s = dc->state;
    if (!region) {
        LogCall("SelectClipRgn", dc, {0});
        // The flag separates having no clip from having an empty one, which would let nothing
        // through; an empty region alone could mean either.
        s.hasClip = false;
        pixman_region32_clear(&s.clip.r);
        return SIMPLEREGION;
    }
    RegionRec* rec = FindRegion(region);
    if (!rec) return RGN_ERROR;
    LogCall("SelectClipRgn", dc, {double(CallLog::Ordinal(region))});
    // The region is copied, so the caller may change or delete it afterwards and no reference is
    // kept. It is taken in device pixels as it stands, without the origins that IntersectClipRect
    // adds.
    s.clip = rec->region;
    s.hasClip = true;
    return regionKind(&s.clip.r);
}

INT IntersectClipRect(HDC handle, INT left, INT top, INT right, INT bottom) {
    DcRec* dc = FindDc(handle);
    if (!dc) return RGN_ERROR;
    LogCall("IntersectClipRect", dc, {double(left), double(top), double(right), double(bottom)});
    DcState& s = dc->state;
    // The opposite shift to DPtoLP: viewport origin 100 and window origin 10 give 90, so a logical
    // left of 60 becomes 150. The clip is kept in device pixels, so moving an origin later does
    // not move it.
    const std::int64_t dx = std::int64_t(s.viewportOrg.x) - s.windowOrg.x;
    const std::int64_t dy = std::int64_t(s.viewportOrg.y) - s.windowOrg.y;
    Region rect;
    RegionSetBox(&rect.r, std::min(left, right) + dx, std::min(top, bottom) + dy,
                 std::max(left, right) + dx, std::max(top, bottom) + dy);
    if (s.hasClip) {
        pixman_region32_intersect(&s.clip.r, &s.clip.r, &rect.r);
    } else {
        // With no clip so far everything was visible, so the rectangle itself becomes the clip.
        s.clip = std::move(rect);
        s.hasClip = true;
    }
    return regionKind(&s.clip.r);
}
