// What the shell does on a document's views: activation, scrolling, invalidation, frame titles
// and page tabs; the shell's document and view services installed over the application's record;
// and the views' idle hooks (the hover feed, the extent check); see docview.h.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

#include "app/calcdlg.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/linksvc.h"
#include "app/menubuild.h"
#include "app/pagetabs.h"
#include "app/palettebar.h"
#include "app/rdbdlg.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "docfile/stream.h"
#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/update.h"
#include "tools/activity.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

CDVNAppDoc* docOf(CDVNAppDoc* doc) {
    return doc;
}

}  // namespace

// ---- document operations

void AppDocSetPrimaryView(CDVNView* view, CDVNAppDoc* doc) {
    if (!doc) return;
    doc->primary = view;
    for (int i = 0; doc->core.kdoc && i < doc->core.kdoc->lists[kDocPages].count; ++i) {
        DocSketchAt(doc->core.kdoc, i)->view = reinterpret_cast<::CDVNView*>(view);
    }
}

void AppDocScrollView(CDVNAppDoc* doc, bool scroll) {
    CDVNView* primary = doc ? reinterpret_cast<CDVNView*>(AppDocFindSketchView(doc)) : nullptr;
    if (!primary) return;
    primary->ScrollToSketchOrigin(scroll);
    for (CDVNView* v : doc->Views()) {
        if (v != primary && v->Frame() == primary->Frame())
            ViewInvalidateAll(&v->core, doc->Front());
    }
}

void AppDocActivate(CDVNAppDoc* doc, bool activate) {
    CMainFrame* main = AppMainWindow();
    if (activate) {
        if (main && main->currentDocument == doc) return;
        if (main && main->currentDocument) AppDocActivate(main->currentDocument, false);
        if (main) main->currentDocument = doc;
        // The front document's menu description, when it is another one than the bar shows.
        if (doc->core.kdoc) MenuBarApplyDocument(doc->core.kdoc);
        bool overOwnView = false;
        wxWindow* under = wxFindWindowAtPoint(wxGetMousePosition());
        for (CDVNView* v : doc->Views()) overOwnView |= v->canvas && v->canvas == under;
        ClickGuardActivated(&doc->core.click, wxGetMouseState().LeftIsDown(), overOwnView);
        if (!doc->Front()) return;
        SketchSetCurrent(doc->Front(), nullptr);
        for (CDVNView* v : doc->Views()) {
            if (v->canvas) ViewCoreAttach(&v->core, v->canvas->Handle());
            DrawPortSetSketchColors(doc->Front(), &v->core.port);
            ViewEnsureBackBuffer(&v->core);
        }
        SketchActivateFront();
        SketchSetCurrent(nullptr, nullptr);
        return;
    }
    if (!main || main->currentDocument != doc) return;
    main->currentDocument = nullptr;
    if (FrontDoc == doc->core.kdoc) {
        SketchSetCurrent(nullptr, nullptr);
        SketchActivateFront();
    }
    AppDocInvalidateViews(doc, 1, 0, 1);
}

void AppDocInvalidateViews(CDVNAppDoc* doc, int useUpdateRect, int clearTraces, int refresh) {
    if (!doc || !doc->Front()) return;
    SketchRecord* front = doc->Front();
    for (CDVNView* v : doc->Views()) {
        if (useUpdateRect && !clearTraces) {
            ViewUpdateNow(&v->core, front, ToolTrack.hitTolerance, false);
        } else {
            ViewInvalidateAll(&v->core, front);
            if (clearTraces) SketchClearTraces(front);
        }
        doc->core.repaintPending = true;
    }
    if (refresh) SketchHoldRun(front, [] { ViewPaintRefresh(1); });
}

void AppDocComputeServerRect(CDVNAppDoc* doc) {
    CDVNView* v = doc ? reinterpret_cast<CDVNView*>(AppDocFindSketchView(doc)) : nullptr;
    if (!v || !doc->Front()) return;
    const Rect16& e = doc->Front()->contentExtent;
    if (Rect16IsEmpty(&e)) {
        doc->core.serverRect = ViewClientRect(&v->core);
    } else {
        doc->core.serverRect = RECT{
            int32_t(e.left * v->core.geom.zoomX) - 5, int32_t(e.top * v->core.geom.zoomY) - 5,
            int32_t(e.right * v->core.geom.zoomX) + 5, int32_t(e.bottom * v->core.geom.zoomY) + 5};
    }
    for (CDVNView* view : doc->Views()) view->RecomputeScroll();
}

void AppDocUpdateFrameTitles(CDVNAppDoc* doc) {
    if (!doc) return;
    for (CDVNView* v : doc->Views()) {
        if (v->Frame()) v->Frame()->RefreshTitle();
    }
}

void AppDocRebuildPageTabs(CDVNAppDoc* doc) {
    if (!doc || !doc->core.kdoc) return;
    DocRecord* kdoc = doc->core.kdoc;
    std::vector<wxString> labels;
    for (int i = 0; i < kdoc->lists[kDocPages].count; ++i) {
        labels.push_back(WxFromWide(PageTabLabel(DocSketchAt(kdoc, i), i)));
    }
    std::vector<CChildFrame*> done;
    for (CDVNView* v : doc->Views()) {
        CChildFrame* frame = v->Frame();
        if (!frame || std::find(done.begin(), done.end(), frame) != done.end()) continue;
        done.push_back(frame);
        frame->Tabs()->SetTabs(labels, std::max(0, DocFrontSketchIndex(kdoc)));
        frame->ShowPageTabs(kdoc->pageTabs && labels.size() >= 2);
        frame->Layout2();
    }
}

// ---- the services

namespace {

CDVNAppDoc* shellDoc(CDVNAppDoc* doc) {
    return docOf(doc);
}

CDVNView* findSketchView(CDVNAppDoc* d) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc) return nullptr;
    const std::vector<CDVNView*> views = doc->Views();
    if (doc->primary && std::find(views.begin(), views.end(), doc->primary) != views.end()) {
        return reinterpret_cast<CDVNView*>(doc->primary);
    }
    return views.empty() ? nullptr : views.front();
}

void updateViews(CDVNAppDoc* d, int clear) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc || !doc->Front()) return;
    for (CDVNView* v : doc->Views()) {
        if (!v->core.initialised) continue;
        if (ViewUpdateNow(&v->core, doc->Front(), ToolTrack.hitTolerance, true)) {
            doc->core.motionCountAtPaint = doc->Front()->motionSteps;
            if (!v->core.inPaint && v->canvas) {
                // Still inside the update: the paint's own refresh of the same rectangle only
                // copies what was just drawn.
                v->core.updating = true;
                v->canvas->Update();
                v->core.updating = false;
            }
        }
    }
    if (clear) Rect16SetEmpty(&doc->Front()->updateRect);
}

int primaryPort(CDVNAppDoc* d, DrawPort** out) {
    CDVNView* v = findSketchView(d);
    *out = v ? &v->core.port : nullptr;
    return v ? 1 : 0;
}

void clearTraces(CDVNAppDoc* d) {
    if (CDVNAppDoc* doc = shellDoc(d)) {
        for (CDVNView* v : doc->Views()) ViewPaintClearLayers(&v->core.port);
    }
}

void fadeTraces(CDVNAppDoc* d) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc) return;
    bool stepsLeft = false;
    for (CDVNView* v : doc->Views()) {
        ViewFadeStep(&v->core, doc->Front());
        stepsLeft = stepsLeft || v->core.port.fadeStepsLeft > 0;
    }
    if (!stepsLeft && CurrentSketch) SketchClearTraces(CurrentSketch);
}

void showPage(CDVNAppDoc* d, int page) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc || page < 0 || !doc->Front()) return;
    for (CDVNView* v : doc->Views()) {
        DrawPortSetSketchColors(doc->Front(), &v->core.port);
        AppDocContrastColours(v->core.port.background, &v->core.port.contrast,
                              &v->core.port.selection);
        v->core.port.blendedHighlight = DrawPortBlendHighlight(doc->Front());
    }
    AppDocSetPrimaryView(doc->primary, doc);
    AppDocScrollView(doc, false);
    AppDocComputeServerRect(doc);
    AppDocInvalidateViews(doc, 0, 1, 1);
    AppDocUpdateFrameTitles(doc);
    for (CDVNView* v : doc->Views()) {
        ViewEnsureBackBuffer(&v->core);
        if (v->Frame()) v->Frame()->Tabs()->Select(page);
    }
}

int syncSketchRect(CDVNView* view) {
    auto* v = reinterpret_cast<CDVNView*>(view);
    if (!v || !v->core.initialised || !v->Doc() || v->Doc()->primary != v || !v->Doc()->Front()) {
        return 0;
    }
    v->Doc()->Front()->window = ViewRectToSketch(v->core.geom, ViewClientRect(&v->core));
    return 1;
}

IdleTask* resizeTask(CDVNAppDoc* d) {
    CDVNAppDoc* doc = shellDoc(d);
    return doc ? &doc->core.resizeTask : nullptr;
}

int docResizeTask(IdleTask* task, int) {
    // The task is the first field of the document's record.
    CMainFrame* main = AppMainWindow();
    if (!main) return 0;
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        if (!doc || &doc->core.resizeTask != task) continue;
        if (task->deadline && !ClockReached(task->deadline)) return 1;
        AppDocComputeServerRect(doc);
        return 0;
    }
    return 0;
}

int currentViewDrawCtx(DrawPort** out) {
    CDVNAppDoc* doc = CurrentSketch && CurrentSketch->doc
                          ? static_cast<CDVNAppDoc*>(CurrentSketch->doc->owner)
                          : nullptr;
    return primaryPort(doc, out);
}

void cursorSketchPoint(uint32_t* point) {
    *point = 0;
    // While the calculator is the active window, the point is in its entry pane.
    if (CCalcDialog* calc = CCalcDialog::Current(); calc && calc->IsActive() && calc->Entry()) {
        const wxPoint p = calc->Entry()->ScreenToClient(wxGetMousePosition());
        *point = uint32_t(uint16_t(int16_t(p.x))) | uint32_t(uint16_t(int16_t(p.y))) << 16;
        return;
    }
    CMainFrame* main = AppMainWindow();
    CDVNAppDoc* doc = main ? main->currentDocument : nullptr;
    CDVNView* v = doc ? findSketchView(doc) : nullptr;
    if (!v || !v->canvas) return;
    const wxPoint p = v->canvas->ScreenToClient(wxGetMousePosition());
    const Point16 s = ViewPointToSketch(v->core.geom, p.x, p.y);
    *point = uint32_t(uint16_t(s.x)) | uint32_t(uint16_t(s.y)) << 16;
}

void scheduleCommandUpdate(int) {
    CMainFrame* main = AppMainWindow();
    if (main && main->currentDocument) AppDocInvalidateViews(main->currentDocument, 0, 0, 0);
    if (FrontSketch) MenuMarkGroupDirty(kMenuGroupTraces);
}

int fileNameFree(const char16_t* name) {
    CMainFrame* main = AppMainWindow();
    if (!main || !name) return 1;
    const wxString wanted = WxFromWide(name);
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = static_cast<wxDocument*>(node->GetData());
        if (doc->GetTitle().IsSameAs(wanted, false) || doc->GetFilename().IsSameAs(wanted, false)) {
            return 0;
        }
    }
    return 1;
}

// Visits every open document with its front page. The list is taken first: a callback may make
// another sketch current, which must not disturb the walk.
void forEachDocument(UiDocumentFn callback, void* user) {
    CMainFrame* main = AppMainWindow();
    if (!main || !callback) return;
    std::vector<DocRecord*> docs;
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        if (doc && doc->core.kdoc) docs.push_back(doc->core.kdoc);
    }
    for (DocRecord* doc : docs) callback(doc, doc->frontPage, user);
}

// The open document whose kernel record is doc, or null.
CDVNAppDoc* openDocumentOf(DocRecord* doc) {
    CMainFrame* main = AppMainWindow();
    if (!main || !doc) return nullptr;
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* d = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        if (d && d->core.kdoc == doc) return d;
    }
    return nullptr;
}

// Copies text into out (capacity units, cut); 0 when there is no room or no text.
int copyOut(const wxString& text, char16_t* out, int capacity) {
    if (!out || capacity < 1) return 0;
    const std::u16string wide = WxToWide(text);
    const size_t n = std::min(wide.size(), size_t(capacity - 1));
    std::copy(wide.begin(), wide.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
    return 1;
}

// The name of the open document whose kernel record is doc.
int documentTitle(DocRecord* doc, char16_t* out, int capacity) {
    CDVNAppDoc* d = openDocumentOf(doc);
    return d ? copyOut(d->GetUserReadableName(), out, capacity) : 0;
}

// The path of the document's file; 0 for a document bound to none.
int documentPath(DocRecord* doc, char16_t* out, int capacity) {
    if (out && capacity > 0) out[0] = 0;
    CDVNAppDoc* d = openDocumentOf(doc);
    if (!d || d->GetFilename().empty()) return 0;
    const std::u16string path = WxToWide(d->GetFilename());
    if (int(path.size()) >= capacity) return 0;
    return copyOut(d->GetFilename(), out, capacity);
}

// A linked local document through the application's open road, which reports its failures.
int openDocumentFile(const char* path) {
    auto* app = wxTheApp ? dynamic_cast<CDVNApp*>(wxTheApp) : nullptr;
    if (!app || !path) return 403;
    return app->OpenDocumentFile(path) ? 0 : 403;
}

// A downloaded document; its failures are reported on the way.
int docTemplateOpenStream(int16_t stream, const char16_t* title) {
    CMainFrame* main = AppMainWindow();
    auto* manager = main ? dynamic_cast<CDvnDocManager*>(main->GetDocumentManager()) : nullptr;
    if (!manager) {
        StreamRelease(stream);
        return 403;
    }
    return DocTemplateOpenStream(DocTemplateOf(manager), stream, WxFromWide(title ? title : u""))
               ? 0
               : 105;
}

void setSketchTopLeft(Point16 point) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    Rect16Offset(&sketch->window, point.x - sketch->window.left, point.y - sketch->window.top);
    if (sketch->doc && sketch->doc->owner && sketch == sketch->doc->frontPage) {
        AppDocScrollView(static_cast<CDVNAppDoc*>(sketch->doc->owner), true);
    }
}

void sendMainCommand(uint32_t command) {
    if (CMainFrame* main = AppMainWindow()) {
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(int(command)));
        main->GetEventHandler()->AddPendingEvent(event);
    }
}

}  // namespace

namespace {

// A pop-up of the menu backend tracked at a sketch point of the current sketch's view: the point
// minus the sketch's window origin, at the view's zoom, in the view's client area.
int trackPopupAt(HMENU handle, Point16 point, int* command) {
    if (command) *command = 0;
    auto* menus = dynamic_cast<WxMenuBackend*>(MenuBarBackend());
    wxMenu* menu = menus ? menus->MenuOf(handle) : nullptr;
    SketchRecord* sketch = CurrentSketch ? CurrentSketch : FrontSketch;
    auto* view = sketch ? reinterpret_cast<CDVNView*>(sketch->view) : nullptr;
    if (!menu || !view || !view->canvas) return 0;
    const POINT at = ViewSketchToPoint(view->core.geom, point);
    ModalSketchHold hold;
    const int chosen = view->canvas->GetPopupMenuSelectionFromUser(*menu, wxPoint(at.x, at.y));
    if (chosen == wxID_NONE) return 0;
    if (command) *command = WxMenuCommandOf(chosen);
    return 1;
}

// The program's own shown top-level windows, other than the view's frame, that overlap the current
// sketch's view, in the toolkit's order (other programs' windows are not known): the covered part
// in sketch coordinates. *iterator is the position in that order to go on from.
int nextCoveringWindowRect(int* iterator, Rect16* out) {
    SketchRecord* sketch = CurrentSketch ? CurrentSketch : FrontSketch;
    auto* view = sketch ? reinterpret_cast<CDVNView*>(sketch->view) : nullptr;
    if (!iterator || !out || !view || !view->canvas) return 0;
    wxWindow* frame = wxGetTopLevelParent(view->canvas);
    const wxRect viewRect(view->canvas->GetScreenPosition(), view->canvas->GetClientSize());
    int index = 0;
    for (wxWindow* w : wxTopLevelWindows) {
        if (index++ < *iterator) continue;
        *iterator = index;
        if (w == frame || !w->IsShown()) continue;
        const wxRect covered = w->GetScreenRect().Intersect(viewRect);
        if (covered.IsEmpty()) continue;
        const wxPoint a = view->canvas->ScreenToClient(covered.GetTopLeft());
        const wxPoint b = view->canvas->ScreenToClient(covered.GetBottomRight());
        const Point16 from = ViewPointToSketch(view->core.geom, a.x, a.y);
        const Point16 to = ViewPointToSketch(view->core.geom, b.x, b.y);
        *out = Rect16{from.x, from.y, to.x, to.y};
        return 1;
    }
    return 0;
}

}  // namespace

ViewCore* DocViewInkView(SketchRecord* sketch) {
    CDVNAppDoc* doc =
        sketch && sketch->doc ? static_cast<CDVNAppDoc*>(sketch->doc->owner) : nullptr;
    CDVNView* view = findSketchView(doc);
    return view && view->canvas ? &view->core : nullptr;
}

const LinkDocuments* DocViewLinkDocuments() {
    static const LinkDocuments record = {documentPath, openDocumentFile, docTemplateOpenStream,
                                         RdbBrowserOpenShell};
    return &record;
}

void DocViewServicesInto(ShellServices* s) {
    s->MenuBarTrackPopupAt = trackPopupAt;
    s->UiNextCoveringWindowRect = nextCoveringWindowRect;
    s->AppDocClearTraces = clearTraces;
    s->AppDocFadeTraces = fadeTraces;
    s->AppDocFindSketchView = findSketchView;
    s->AppDocShowPage = showPage;
    s->AppDocUpdateViews = updateViews;
    s->ScheduleCommandUpdate = scheduleCommandUpdate;
    s->UiIsFileNameFree = fileNameFree;
    s->ViewSyncSketchRect = syncSketchRect;
    s->UiDocResizeTask = docResizeTask;
    s->UiCurrentViewDrawCtx = currentViewDrawCtx;
    s->UiCursorSketchPoint = cursorSketchPoint;
    s->AppDocPrimaryPort = primaryPort;
    s->AppDocResizeTask = resizeTask;
    s->UiSendMainCommand = sendMainCommand;
    s->UiSetSketchTopLeft = setSketchTopLeft;
    s->UiForEachDocument = forEachDocument;
    s->UiDocumentTitle = documentTitle;
    s->DocRebuildPageTabs = [](DocRecord* kdoc) {
        if (kdoc && kdoc->owner) AppDocRebuildPageTabs(kdoc->owner);
    };
    s->DocUpdateFrameTitles = [](DocRecord* kdoc) {
        if (kdoc && kdoc->owner) AppDocUpdateFrameTitles(kdoc->owner);
    };
}

// ---- hover

namespace {

// The canvas's screen origin: a feed's one question to the display server beside the pointer's.
wxPoint canvasOrigin(CDVNView* view) {
    return view->canvas->ClientToScreen(wxPoint(0, 0));
}

// Whether the window is one of the program's own windows: a frame, a dialog or a bar.
bool ownWindow(GdkWindow* window) {
    GdkWindow* top = gdk_window_get_toplevel(window);
    for (wxWindow* w : wxTopLevelWindows) {
        GtkWidget* widget = w->GetHandle();
        if (widget && gtk_widget_get_window(widget) == top) return true;
    }
    return false;
}

// Whether the pointer is over the canvas itself, not a window over it or beside it. In one of the
// program's windows, the window the toolkit last saw the pointer in tells, known from the events
// received without a question. Elsewhere (outside them, or over a menu or a list the toolkit
// pops up) the toolkit's search by place, which asks each window it passes for its place and
// takes the canvas under a pop-up for the pointer's.
bool pointerOver(wxWindow* canvas, wxPoint pointer) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* last = device ? gdk_device_get_last_event_window(device) : nullptr;
    if (last && ownWindow(last)) return last == canvas->GTKGetDrawingWindow();
    return wxFindWindowAtPoint(pointer) == canvas;
}

// The canvas point a hover feed gives a view, from the pointer's screen place read just before:
// while its canvas holds the pointer (a press or a drag) and events still wait, where its last
// handled pointer event was, so the feed never runs ahead of queued motions (the drag would step
// to the pointer, back to each queued place, then there again). With nothing waiting the pointer
// itself: the display sent every motion up to it before answering, and the toolkit may drop a
// trailing motion that the feed then stands in for.
wxPoint hoverPoint(CDVNView* view, wxPoint pointer) {
    const wxPoint at = pointer - canvasOrigin(view);
    if (!view->canvas->HasCapture()) return at;
    if (view->handledPointer != wxDefaultPosition && gdk_events_pending())
        return view->handledPointer;
    // The view has taken the pointer's place in: a queued motion from before must not come back.
    view->handledPointer = at;
    return at;
}

}  // namespace

void AppDocRefreshHover(CDVNAppDoc* doc) {
    CDVNView* v = doc ? findSketchView(doc) : nullptr;
    if (v && v->canvas) AppHoverFeed(0, hoverPoint(v, AppPointerRead().screen), v);
}

int DocViewExtentCheckDue(SketchRecord* front) {
    auto* doc = front->doc ? static_cast<CDVNAppDoc*>(front->doc->owner) : nullptr;
    return doc && !doc->core.repaintPending && doc->core.motionCountAtPaint < front->motionSteps;
}

void DocViewHoverFeed() {
    static uint32_t lastMotion = 0;
    auto* doc = FrontSketch && FrontSketch->doc ? static_cast<CDVNAppDoc*>(FrontSketch->doc->owner)
                                                : nullptr;
    if (!doc) return;
    const wxPoint pointer = AppPointerRead().screen;
    CDVNView* candidate = nullptr;
    CDVNView* captured = nullptr;
    for (CDVNView* v : doc->Views()) {
        if (!v->canvas) continue;
        if (v->canvas->HasCapture()) captured = v;
        if (!candidate && pointerOver(v->canvas, pointer)) candidate = v;
    }
    if (candidate) {
        if (captured) candidate = captured;
        AppHoverFeed(0, hoverPoint(candidate, pointer), candidate);
        return;
    }
    // Outside the views: a waiting construction gesture follows the pointer, and ends when the
    // primary button goes down anywhere but on a tool bar; after motions the captured view sees
    // the sketch move under the pointer.
    bool refeed = false, construct = false;
    SketchHoldRun(FrontSketch, [&] {
        if (ToolTrack.state == kTrackStateGesture && !captured) {
            refeed = construct = true;
            if (wxGetMouseState().LeftIsDown()) {
                bool overBar = false;
                for (wxWindow* w = wxFindWindowAtPoint(pointer); w && !overBar;
                     w = w->GetParent()) {
                    overBar = dynamic_cast<DVNToolBar*>(w) != nullptr;
                }
                if (!overBar) {
                    ActivityEnd(kActivityToolGesture);
                    construct = false;
                }
            }
        } else if (FrontSketch->motionSteps != lastMotion) {
            lastMotion = FrontSketch->motionSteps;
            refeed = captured != nullptr;
        }
    });
    CDVNView* view = refeed ? findSketchView(doc) : nullptr;
    if (view && view->canvas) AppHoverFeed(construct ? 1 : 0, hoverPoint(view, pointer), view);
}

void DocViewRefreshHover() {
    CMainFrame* main = AppMainWindow();
    if (main && main->currentDocument) AppDocRefreshHover(main->currentDocument);
}
