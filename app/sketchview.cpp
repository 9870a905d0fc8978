// The sketch view and its canvas: the view's set-up, scrolling and activation; the canvas, where
// the toolkit's paint, size, cursor, mouse, wheel and key events turn into calls of the view
// record and the kernel; and the pointer fed to a view between events; see docview.h.
#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <map>

#include "app/cursors.h"
#include "app/docview.h"
#include "app/idle.h"
#include "app/ink.h"
#include "app/inkglue.h"
#include "app/menubuild.h"
#include "app/shellapp.h"
#include "app/splashwnd.h"
#include "docfile/sketchread.h"
#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "kernel/doc.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "tools/keynav.h"
#include "tools/toolbox.h"
#include "tools/tooluse.h"
#include "tools/track.h"

wxIMPLEMENT_DYNAMIC_CLASS(CDVNView, wxView);

namespace {

void kernelDown(int m, const int16_t* p) {
    TrackMouseDown(m, Point16{p[0], p[1]});
}
void kernelMove(int m, const int16_t* p) {
    TrackMouseMove(m, Point16{p[0], p[1]});
}
void kernelUp(int m, const int16_t* p) {
    TrackMouseUp(m, Point16{p[0], p[1]});
}
void kernelDouble(int m, const int16_t* p) {
    TrackDoubleClick(m, Point16{p[0], p[1]});
}
const ViewTrackEntries kKernelEntries = {kernelDown, kernelMove, kernelUp, kernelDouble};
const ViewTrackEntries* trackEntries = &kKernelEntries;

void invalidateCanvas(ViewCore* core, const RECT& r) {
    auto* view = static_cast<CDVNView*>(core->owner);
    if (view && view->canvas) {
        view->canvas->RefreshRect(wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
    }
    if (view && view->Doc()) view->Doc()->core.repaintPending = true;
}

}  // namespace

const ViewTrackEntries* ViewTrackEntriesInstall(const ViewTrackEntries* entries) {
    const ViewTrackEntries* previous = trackEntries;
    trackEntries = entries ? entries : &kKernelEntries;
    return previous;
}

// ---- the view

CChildFrame* CDVNView::Frame() const {
    return dynamic_cast<CChildFrame*>(GetFrame());
}

bool CDVNView::OnCreate(wxDocument* doc, long) {
    CMainFrame* main = AppMainWindow();
    if (!main || !DocMakeAllowed(DocMakePart::View)) return false;
    core.owner = this;
    core.invalidate = invalidateCanvas;
    auto* frame = new CChildFrame(doc, this, main);
    SetFrame(frame);
    ViewCoreAttach(&core, canvas->Handle());
    frame->Show(true);
    // The new tab is given its size now, as the toolkit's next frame would: the view paints at
    // once (InitialUpdate), and a paint draws the whole main window, the tab strip included.
    if (GtkWidget* top = main->GetHandle(); top && gtk_widget_get_visible(top))
        gtk_container_check_resize(GTK_CONTAINER(top));
    return true;
}

void CDVNView::OnDraw(wxDC*) {}

namespace {
// Set when a view closes: the view activated next takes the keyboard if nothing has it. Only
// that road: at start-up the splash keeps the keyboard and stays above the main window.
bool keysToNextActivated = false;
}  // namespace

bool CDVNView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow)) return false;
    keysToNextActivated = true;
    ReleaseLinks();
    return true;
}

CDVNView::~CDVNView() {
    // Deleted without closing (a creation that failed late, or a caller's delete): the frame goes
    // after the view, so what names the view lets go of it here as closing would.
    ReleaseLinks();
}

void CDVNView::ReleaseLinks() {
    CDVNAppDoc* doc = Doc();
    if (doc && doc->primary == this) doc->primary = nullptr;
    for (int i = 0; doc && doc->core.kdoc && i < doc->core.kdoc->lists[kDocPages].count; ++i) {
        SketchRecord* page = DocSketchAt(doc->core.kdoc, i);
        if (page->view == reinterpret_cast<::CDVNView*>(this)) page->view = nullptr;
    }
    // The frame, and the canvas with it, is destroyed after the view: the canvas forgets it now.
    ViewCoreDetach(&core);
    if (drop) drop->Forget();
    drop = nullptr;
    if (canvas) canvas->Forget();
    canvas = nullptr;
}

void CDVNView::OnChangeFilename() {
    if (CChildFrame* frame = Frame()) frame->RefreshTitle();
}

void CDVNView::OnActivateView(bool activate, wxView*, wxView*) {
    CDVNAppDoc* doc = Doc();
    if (!activate || !doc || !doc->Front()) return;
    const bool afterClose = keysToNextActivated;
    keysToNextActivated = false;
    if (canvas && afterClose && !wxWindow::FindFocus() && !SplashWindow()) {
        // Brought to the front with the keyboard nowhere (the document that had it closed): the
        // keys come here, once the closing window is gone.
        wxWeakRef<wxWindow> target(canvas);
        wxTheApp->CallAfter([target] {
            if (target && !wxWindow::FindFocus() && !SplashWindow()) target->SetFocus();
        });
    }
    SketchHoldRun(doc->Front(), [&] {
        if (FrontSketch != doc->Front()) SketchActivateFront();
        CMainFrame* main = AppMainWindow();
        if (!main || main->currentDocument != doc) AppDocActivate(doc, true);
    });
    if (AppKernelReady) UiIdleStep(0);
}

void CDVNView::InitialUpdate() {
    CDVNAppDoc* doc = Doc();
    if (!doc || !doc->Front()) return;
    if (!doc->primary || doc->primary == this) AppDocSetPrimaryView(this, doc);
    SketchHoldRun(doc->Front(), [&] {
        DrawPortSetSketchColors(doc->Front(), &core.port);
        // The position the page was left at (its window's origin), nothing scrolled yet.
        const Rect16& w = doc->Front()->window;
        core.geom.scrollX = NumScreenRound(w.left * core.geom.zoomX);
        core.geom.scrollY = NumScreenRound(w.top * core.geom.zoomY);
        RecomputeScroll();
        ViewEnsureBackBuffer(&core);
        SketchRecomputeAll(0);
    });
    // Pages read before this view existed are measured with its port now.
    for (int i = 0; doc->core.kdoc && i < doc->core.kdoc->lists[kDocPages].count; ++i)
        SketchLayOutTexts(DocSketchAt(doc->core.kdoc, i));
    core.initialised = true;
    // The first document window brings the menu bar's description; the kernel is ready then.
    MenuBarApplyDocument(doc->core.kdoc);
    AppKernelReady = 1;
    if (CChildFrame* frame = Frame()) {
        frame->RefreshTitle();
        frame->StoreExtent();
    }
    AppDocRebuildPageTabs(doc);
    AppDocActivate(doc, true);
    ViewInvalidateAll(&core, doc->Front());
    SketchHoldRun(doc->Front(), [] { ViewPaintRefresh(1); });
}

void CDVNView::RecomputeScroll() {
    CDVNAppDoc* doc = Doc();
    if (!doc || !canvas) return;
    const RECT client = ViewClientRect(&core);
    const RECT& s = doc->core.serverRect;
    const ViewBar h = ViewBarRange(s.left, s.right, core.geom.scrollX, client.right);
    const ViewBar v = ViewBarRange(s.top, s.bottom, core.geom.scrollY, client.bottom);
    // A bar already showing these values is left alone: setting it lays the window out again,
    // and the toolkit then repaints the whole view.
    auto set = [](wxScrollBar* bar, const ViewBar& b) {
        const int pos = b.pos - b.min, range = b.max - b.min;
        if (!bar || (bar->GetThumbPosition() == pos && bar->GetThumbSize() == b.page &&
                     bar->GetRange() == range && bar->GetPageSize() == b.page))
            return;
        bar->SetScrollbar(pos, b.page, range, b.page);
    };
    set(hbar, h);
    set(vbar, v);
    ViewApplyScrollOrigin(&core);
    if (doc->primary == this && doc->Front()) {
        doc->Front()->window = ViewRectToSketch(core.geom, client);
    }
}

void CDVNView::Resized() {
    CDVNAppDoc* doc = Doc();
    if (!core.initialised || !doc || !doc->Front()) return;
    SketchHoldRun(doc->Front(), [&] {
        RecomputeScroll();
        ViewEnsureBackBuffer(&core);
        ViewInvalidateAll(&core, doc->Front());
        ViewPaintRefresh(1);
    });
}

void CDVNView::ScrollToSketchOrigin(bool scroll) {
    CDVNAppDoc* doc = Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (!core.initialised || !front) return;
    const int32_t x = NumScreenRound(front->window.left * core.geom.zoomX);
    const int32_t y = NumScreenRound(front->window.top * core.geom.zoomY);
    SketchHoldRun(front, [&] {
        if (scroll) {
            ViewScrollBy(&core, front, core.geom.scrollX - x, core.geom.scrollY - y,
                         doc->primary == this);
        } else if (x != core.geom.scrollX || y != core.geom.scrollY) {
            core.geom.scrollX = x;
            core.geom.scrollY = y;
            ViewApplyScrollOrigin(&core);
            ViewInvalidateAll(&core, front);
        }
        RecomputeScroll();
        ViewEnsureBackBuffer(&core);
        ViewPaintRefresh(scroll ? 1 : 0);
        InkViewScrolled(&core);
    });
}

void CDVNView::ScrollTo(int32_t x, int32_t y) {
    CDVNAppDoc* doc = Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (!core.initialised || !front) return;
    SketchHoldRun(front, [&] {
        ViewScrollBy(&core, front, core.geom.scrollX - x, core.geom.scrollY - y,
                     doc->primary == this);
        RecomputeScroll();
    });
}

// ---- the canvas

DvnCanvas::DvnCanvas(wxWindow* parent, CDVNView* view)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      view_(view) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    remakeImage();
    window_ = plat::RegisterWindow(this);
    view_->drop = new ViewDropTarget(view);
    SetDropTarget(view_->drop);
    Bind(wxEVT_PAINT, &DvnCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &DvnCanvas::OnSize, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &DvnCanvas::OnSysColours, this);
    Bind(wxEVT_LEFT_DOWN, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_RIGHT_DOWN, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_RIGHT_UP, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_MOTION, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &DvnCanvas::OnCaptureLost, this);
    Bind(wxEVT_SET_CURSOR, &DvnCanvas::OnSetCursor, this);
    Bind(wxEVT_CHAR, &DvnCanvas::OnChar, this);
    Bind(wxEVT_MOUSEWHEEL, &DvnCanvas::OnWheel, this);
    ink_ = InkCollectorCreate(this, &view_->core);
}

void DvnCanvas::Forget() {
    InkCollectorDestroy(ink_);
    ink_ = nullptr;
    view_ = nullptr;
}

DvnCanvas::~DvnCanvas() {
    InkCollectorDestroy(ink_);
    ink_ = nullptr;
    if (view_) {
        ViewCoreDetach(&view_->core);
        view_->canvas = nullptr;
        view_->drop = nullptr;  // the window deletes its drop target
    }
    plat::UnregisterWindow(window_);
    cairo_surface_destroy(image_);
}

RECT DvnCanvas::ClientRect() {
    const wxSize s = GetClientSize();
    return RECT{0, 0, std::max(0, s.x), std::max(0, s.y)};
}

INT DvnCanvas::Dpi() {
    return plat::ScreenDpi();
}

void DvnCanvas::Invalidate(const RECT& rect) {
    // What the paint handler copies itself needs no further paint.
    if (view_ && view_->core.inPaint) return;
    RefreshRect(wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), false);
}

void DvnCanvas::remakeImage() {
    const RECT r = ClientRect();
    if (image_ && cairo_image_surface_get_width(image_) == r.right &&
        cairo_image_surface_get_height(image_) == r.bottom) {
        return;
    }
    if (image_) cairo_surface_destroy(image_);
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, int(r.right)),
                                        std::max(1, int(r.bottom)));
}

wxVisualAttributes DvnCanvas::GetDefaultAttributes() const {
    return looks_.Get(this, [this] { return wxWindow::GetDefaultAttributes(); });
}

// The system's colours or theme changed: the theme is read again, and the whole view is drawn
// again.
void DvnCanvas::OnSysColours(wxSysColourChangedEvent& event) {
    event.Skip();
    looks_.Forget();
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    if (doc && doc->Front()) ViewInvalidateAll(&view_->core, doc->Front());
}

void DvnCanvas::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    ++paints_;
    if (!view_) return;
    CDVNView& v = *view_;
    CDVNAppDoc* doc = v.Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    v.core.inPaint = true;
    if (front && !Rect16IsEmpty(&front->updateRect))
        SketchHoldRun(front, [] { ViewPaintRefresh(1); });
    const wxRect box = GetUpdateRegion().GetBox().Inflate(1);
    DrawPort& port = v.core.port;
    // The back buffer's pixels are in device units over the client: they go to the screen in one
    // copy. A buffer that does not cover the client yet (a resize on its way) goes through the
    // window's image.
    cairo_surface_t* back = nullptr;
    plat::PixelView pixels;
    const wxSize client = GetClientSize();
    if (port.backDC && port.windowDC && plat::DcPixels(port.backDC, &pixels) && pixels.data &&
        pixels.width >= client.x && pixels.height >= client.y) {
        back = cairo_image_surface_create_for_data(pixels.data, CAIRO_FORMAT_RGB24, pixels.width,
                                                   pixels.height, pixels.stride);
        if (cairo_surface_status(back) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(back);
            back = nullptr;
        }
    }
    if (port.backDC && port.windowDC) {
        if (!back) {
            // Both contexts carry the scroll origin: the device box in logical units.
            const int x = box.x + v.core.geom.scrollX, y = box.y + v.core.geom.scrollY;
            BitBlt(port.windowDC, x, y, box.width, box.height, port.backDC, x, y, SRCCOPY);
        }
    } else if (front && port.windowDC) {
        const Rect16 r = ViewRectToSketch(
            v.core.geom, RECT{box.x, box.y, box.GetRight() + 1, box.GetBottom() + 1});
        Rect16Union(&v.core.dirty, &r);
        ViewRedraw(&v.core, front);
    }
    if (doc) {
        doc->core.repaintPending = false;
        if (front) doc->core.motionCountAtPaint = front->motionSteps;
    }
    v.core.inPaint = false;
    auto* cr = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext());
    cairo_surface_t* source = back ? back : image_;
    if (!cr || !source) {
        if (back) cairo_surface_destroy(back);
        return;
    }
    cairo_surface_flush(source);
    cairo_save(cr);
    for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
        const wxRect r = it.GetRect();
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (back) cairo_surface_destroy(back);
    if (view_) {
        const wxRect u = GetUpdateRegion().GetBox();
        ViewCountCopy(&view_->core, RECT{u.x, u.y, u.GetRight() + 1, u.GetBottom() + 1});
    }
}

void DvnCanvas::OnSize(wxSizeEvent& event) {
    event.Skip();
    remakeImage();
    if (view_) view_->Resized();
    if (view_ && view_->Frame()) view_->Frame()->StoreExtent();
}

void DvnCanvas::OnSetCursor(wxSetCursorEvent& event) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (wxIsBusy()) {
        event.SetCursor(wxCursor(wxCURSOR_WAIT));
    } else if (front && front == FrontSketch &&
               (!doc->core.click.guard || !wxGetMouseState().LeftIsDown())) {
        event.SetCursor(ViewSetToolCursor(KernelCursorCode));
    } else {
        event.SetCursor(*wxSTANDARD_CURSOR);
    }
}

const wxCursor& ViewSetToolCursor(int code) {
    static std::map<int, wxCursor> made;
    const CursorChoice c = ViewCursorFor(code);
    const int key = c.kind == CursorKind::Resource ? c.resource : -int(c.kind);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    wxCursor cursor;
    switch (c.kind) {
        case CursorKind::Resource:
            if (const EmbeddedFile* f = CursorFile(c.resource)) {
                if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
                wxMemoryInputStream in(f->data, f->size);
                wxImage image(in, wxBITMAP_TYPE_PNG);
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, c.hotX);
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, c.hotY);
                if (image.IsOk()) cursor = wxCursor(image);
            }
            break;
        case CursorKind::IBeam:
            cursor = wxCursor(wxCURSOR_IBEAM);
            break;
        case CursorKind::SizeWE:
            cursor = wxCursor(wxCURSOR_SIZEWE);
            break;
        case CursorKind::SizeNS:
            cursor = wxCursor(wxCURSOR_SIZENS);
            break;
        case CursorKind::Arrow:
            break;
    }
    if (!cursor.IsOk()) cursor = *wxSTANDARD_CURSOR;
    return made.emplace(key, cursor).first->second;
}

void DvnCanvas::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // A lost capture ends the gesture as a release at the pointer.
    wxMouseEvent up(wxEVT_LEFT_UP);
    const wxPoint p = ScreenToClient(wxGetMousePosition());
    up.SetPosition(p);
    Dispatch(up);
}

void DvnCanvas::OnMouse(wxMouseEvent& event) {
    // A press in the sketch gives it the keyboard: typed characters ("+", "-", names) go to the
    // window with the focus, and the press is handled here instead of by the toolkit.
    const wxEventType type = event.GetEventType();
    if ((type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DOWN) &&
        FindFocus() != this)
        SetFocus();
    Dispatch(event);
    event.Skip(event.GetEventType() == wxEVT_RIGHT_DOWN || event.GetEventType() == wxEVT_RIGHT_UP);
}

void DvnCanvas::Dispatch(wxMouseEvent& event) {
    if (!view_) return;
    CDVNView& v = *view_;
    CDVNAppDoc* doc = v.Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (!front) return;
    AppDocCore& dc = doc->core;
    const wxEventType type = event.GetEventType();
    const Point16 sp = ViewPointToSketch(v.core.geom, event.GetX(), event.GetY());
    const int16_t point[2] = {sp.x, sp.y};
    if (type == wxEVT_LEFT_DOWN) {
        if (!ClickGuardPress(&dc.click)) return;
        v.handledPointer = event.GetPosition();
        if (!HasCapture()) CaptureMouse();
        v.altDrag = event.AltDown();
        // The pointer's press is the pen point, at the mouse's pressure.
        v.core.penX = float(event.GetX());
        v.core.penY = float(event.GetY());
        v.core.penPressure = 0.5f;
        int mods = ViewModsPress(event.AltDown());
        if (event.ShiftDown()) mods |= kModShift;
        SketchHoldRun(front, [&] {
            trackEntries->move(mods, point);
            trackEntries->down(mods, point);
        });
        UiIdleStep(0);
        if (doc->primary != &v) AppDocSetPrimaryView(&v, doc);
        return;
    }
    if (type == wxEVT_LEFT_UP) {
        if (!ClickGuardRelease(&dc.click)) return;
        const int mods = ViewModsRelease(event.ShiftDown());
        SketchHoldRun(front, [&] {
            if (HasCapture()) ReleaseMouse();
            v.altDrag = false;
            trackEntries->up(mods, point);
        });
        UiIdleStep(0);
        ++v.releases;
        AppDocSetPrimaryView(&v, doc);
        return;
    }
    if (type == wxEVT_LEFT_DCLICK) {
        const int mods = ViewModsRelease(event.ShiftDown());
        SketchHoldRun(front, [&] { trackEntries->doubleClick(mods, point); });
        UiIdleStep(0);
        return;
    }
    if (type == wxEVT_RIGHT_DOWN) {
        const int mods = ViewModsRight(event.ShiftDown());
        SketchHoldRun(front, [&] { trackEntries->down(mods, point); });
        return;
    }
    if (type == wxEVT_RIGHT_UP) {
        ++v.releases;
        return;
    }
    if (type == wxEVT_MOTION) {
        v.handledPointer = event.GetPosition();
        if (!ClickGuardMove(&dc.click, event.LeftIsDown())) return;
        if (front != FrontSketch) return;
        // The pointer passing over a window of a program in the background changes nothing.
        auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
        if (!top || !top->IsActive()) return;
        const int mods = ViewModsMove(event.ShiftDown(), event.AltDown());
        SketchHoldRun(front, [&] {
            trackEntries->move(mods, point);
            InkViewMoveStep(&v.core, sp, event.GetX(), event.GetY());
        });
        UiIdleStep(0);
        SketchHoldRun(front, [] { ViewPaintRefresh(1); });
    }
}

// A wheel moves the active sketch's window by the step (up for a vertical wheel, right for a
// horizontal one) and the view scrolls there.
void DvnCanvas::OnWheel(wxMouseEvent& event) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    if (!doc || !FrontSketch || FrontSketch->doc != doc->core.kdoc) return;
    const int lines = event.GetLinesPerAction() > 0 ? event.GetLinesPerAction() : kViewWheelLines;
    const int32_t step = ViewWheelStep(event.GetWheelRotation(), lines);
    SketchHoldRun(FrontSketch, [&] {
        ViewWheelApply(&FrontSketch->window, step,
                       event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL);
    });
    AppDocScrollView(doc, true);
}

// A typed character: below 32 a key code for the kernel's key translation, any other one the
// front sketch's typed text (characters beyond 16 bits as their two UTF-16 units). Input
// methods commit composed text as characters, so it arrives here too.
void DvnCanvas::OnChar(wxKeyEvent& event) {
    const wxChar c = event.GetUnicodeKey();
    if (c == WXK_NONE || !view_) {
        event.Skip();
        return;
    }
    if (c < 32) {
        const KeyEventScope held(event);
        if (!UiKeyToKernel(uint32_t(c))) event.Skip();
    } else if (uint32_t(c) > 0xFFFF) {
        const uint32_t v = uint32_t(c) - 0x10000;
        KeyNavTypeText(char16_t(0xD800 + (v >> 10)));
        KeyNavTypeText(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
        KeyNavTypeText(char16_t(c));
    }
    UiIdleStep(0);
}

// ---- hover

uint32_t AppKeyReads = 0;

namespace {

// The pointer and modifier keys read in the current idle pass.
struct KeptPointer {
    int passes = 0;  // AppKeyPass objects alive
    bool kept = false;
    AppPointerState state;
    // Keys other than the modifiers, read one by one: up to four, each with its state.
    int count = 0;
    wxKeyCode keys[4] = {};
    bool held[4] = {};
};
KeptPointer kept;

void forgetKept() {
    kept.kept = false;
    kept.count = 0;
}

// One question to the display server: where the pointer is and which modifiers are down.
AppPointerState readPointer() {
    ++AppKeyReads;
    AppPointerState out;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* root =
        display ? gdk_screen_get_root_window(gdk_display_get_default_screen(display)) : nullptr;
    if (!pointer || !root) {  // no pointer device: the toolkit's own reads
        out.screen = wxGetMousePosition();
        out.shift = wxGetKeyState(WXK_SHIFT);
        out.alt = wxGetKeyState(WXK_ALT);
        out.control = wxGetKeyState(WXK_CONTROL);
        return out;
    }
    int x = 0, y = 0;
    GdkModifierType mask = GdkModifierType(0);
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    out.screen = wxPoint(x, y);
    out.shift = (mask & GDK_SHIFT_MASK) != 0;
    out.alt = (mask & GDK_MOD1_MASK) != 0;
    out.control = (mask & GDK_CONTROL_MASK) != 0;
    return out;
}

}  // namespace

AppKeyPass::AppKeyPass() {
    ++kept.passes;
    forgetKept();
}

AppKeyPass::~AppKeyPass() {
    --kept.passes;
    forgetKept();
}

AppPointerState AppPointerRead() {
    if (kept.passes <= 0) return readPointer();
    if (!kept.kept) {
        kept.state = readPointer();
        kept.kept = true;
    }
    return kept.state;
}

bool AppKeyHeld(wxKeyCode key) {
    switch (key) {
        case WXK_SHIFT:
            return AppPointerRead().shift;
        case WXK_ALT:
            return AppPointerRead().alt;
        case WXK_CONTROL:
            return AppPointerRead().control;
        default:
            break;
    }
    KeptPointer& k = kept;
    if (k.passes > 0)
        for (int i = 0; i < k.count; ++i)
            if (k.keys[i] == key) return k.held[i];
    ++AppKeyReads;
    const bool held = wxGetKeyState(key);
    if (k.passes > 0 && k.count < 4) {
        k.keys[k.count] = key;
        k.held[k.count++] = held;
    }
    return held;
}

void AppHoverFeed(int construct, wxPoint p, CDVNView* view) {
    if (!view || !view->canvas || !FrontSketch) return;
    const AppPointerState keys = AppPointerRead();
    int mods = keys.shift ? kModShift : 0;
    if (keys.alt) mods |= kModAlt;
    const Point16 sp = ViewPointToSketch(view->core.geom, p.x, p.y);
    const int16_t point[2] = {sp.x, sp.y};
    SketchHoldRun(FrontSketch, [&] {
        if (construct) {
            ToolUseConstruct(sp, mods & kModExtend);
        } else {
            trackEntries->move(mods, point);
        }
    });
}
