// The child frame with its view, scroll bars and page tabs, and the main frame; see docview.h.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/combo.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textentry.h>

#include <algorithm>
#include <vector>

#include "app/appcmd.h"
#include "app/bars.h"
#include "app/clipboard.h"
#include "app/cmdline.h"
#include "app/doccmds.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/mfsctrls.h"
#include "app/pagetabs.h"
#include "app/palette.h"
#include "app/palettebar.h"
#include "app/previewwin.h"
#include "app/printshell.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/splash.h"
#include "app/splashwnd.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "docfile/link.h"
#include "docfile/prefmodel.h"
#include "docfile/prefs.h"
#include "docfile/recentfonts.h"
#include "draw/fonttable.h"
#include "draw/glbuffer.h"
#include "draw/viewscale.h"
#include "geometry/geom.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/mfseditor.h"
#include "text/txtedit.h"
#include "tools/activity.h"
#include "tools/keynav.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

constexpr int kRedoRow = 25;
constexpr int kQuitRow = 15;
constexpr int kCloseRow = 100;
constexpr uint32_t kKeepOnClose = 6;  // motions and paused motions
constexpr int kStringDocumentPatterns = 1439;
constexpr uint32_t kKeepOnDeactivate = 30;  // motions, paused motions, text editing, balloons
constexpr int kTabItemWidth = 20;           // the narrowest tab
constexpr int kTabTextInset = 4;

}  // namespace

// ---- page tabs

PageTabStrip::PageTabStrip(wxWindow* parent, CChildFrame* frame)
    : wxWindow(parent, wxID_ANY), frame_(frame) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetTabs({"1"}, 0);
    Bind(wxEVT_PAINT, &PageTabStrip::OnPaint, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &PageTabStrip::OnSettings, this);
    Bind(wxEVT_LEFT_DOWN, &PageTabStrip::OnDown, this);
    Bind(wxEVT_MOTION, &PageTabStrip::OnDrag, this);
    Bind(wxEVT_LEFT_UP, &PageTabStrip::OnUp, this);
}

void PageTabStrip::SetTabs(const std::vector<wxString>& labels, int selected) {
    labels_ = labels;
    rights_.clear();
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    int x = 0;
    for (const wxString& label : labels_) {
        x += std::max(kTabItemWidth, dc.GetTextExtent(label).x + 2 * kTabTextInset + 6);
        rights_.push_back(x);
    }
    selected_ = std::clamp(selected, 0, std::max(0, int(labels_.size()) - 1));
    Refresh();
}

void PageTabStrip::Select(int index) {
    if (index < 0 || index >= Count()) return;
    selected_ = index;
    Refresh();
}

int PageTabStrip::TabRight(int i) const {
    return i >= 0 && i < int(rights_.size()) ? rights_[size_t(i)] : 0;
}

void PageTabStrip::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    dc.SetBrush(wxBrush(face));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetFont(GetFont());
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    // The divider grip at the right edge.
    dc.DrawLine(size.x - 4, 2, size.x - 4, size.y - 2);
    dc.DrawLine(size.x - 2, 2, size.x - 2, size.y - 2);
    if (size.x <= kTabsCollapsed) return;
    dc.SetClippingRegion(0, 0, size.x - kTabsCollapsed, size.y);
    int left = 0;
    for (int i = 0; i < Count(); ++i) {
        const int right = rights_[size_t(i)];
        const bool selected = i == selected_;
        dc.SetBrush(wxBrush(selected ? *wxWHITE : face));
        dc.DrawRectangle(left, 0, right - left, size.y - 1);
        // Labels are drawn as they are: an ampersand shows and nothing is a mnemonic.
        const int shift = selected ? 1 : 0;
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(labels_[size_t(i)], left + kTabTextInset + shift,
                    (size.y - dc.GetCharHeight()) / 2 + shift);
        left = right;
    }
}

// The system's look changed (theme, colours, fonts): the labels take the GUI font as it is now
// and are measured again, and the frame lays the strip out anew.
void PageTabStrip::OnSettings(wxSysColourChangedEvent& event) {
    event.Skip();
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetTabs(labels_, selected_);
    frame_->SettingsChanged();
}

void PageTabStrip::OnDown(wxMouseEvent& event) {
    // The divider grip: the strip's last pixels.
    if (event.GetX() >= GetClientSize().x - kTabsCollapsed) {
        dragging_ = true;
        CaptureMouse();
        return;
    }
    for (int i = 0; i < Count(); ++i) {
        if (event.GetX() < rights_[size_t(i)]) {
            frame_->ChooseTab(i);
            return;
        }
    }
}

void PageTabStrip::OnDrag(wxMouseEvent& event) {
    if (!dragging_) return;
    const int width = PageTabsDragWidth(event.GetX(), frame_->GetClientSize().x);
    if (width == frame_->tabWidth) return;
    frame_->tabWidth = width;
    frame_->Layout2();
}

void PageTabStrip::OnUp(wxMouseEvent&) {
    if (!dragging_) return;
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
    bool shown = false;
    frame_->tabWidth = PageTabsReleaseWidth(frame_->tabWidth, TabRight(0), Count(), &shown);
    frame_->SetPageTabsShown(shown);
    frame_->Layout2();
}

// ---- the child frame

CChildFrame::CChildFrame(wxDocument* doc, CDVNView* view, wxMDIParentFrame* parent)
    : wxDocMDIChildFrame(doc, view, parent, wxID_ANY, doc->GetTitle()), view_(view) {
    view->canvas = new DvnCanvas(this, view);
    view->hbar = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    view->vbar = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    tabs_ = new PageTabStrip(this, this);
    for (wxScrollBar* bar : {view->hbar, view->vbar}) {
        for (const wxEventTypeTag<wxScrollEvent>& type :
             {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
              wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
              wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_CHANGED}) {
            bar->Bind(type, &CChildFrame::OnScroll, this);
        }
    }
    Bind(wxEVT_SIZE, &CChildFrame::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &CChildFrame::OnClose, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        event.Skip();
        looks_.Forget();
    });
}

CChildFrame::~CChildFrame() {
    // The last document's window took the keyboard with it: the frame takes it back once the
    // window is gone.
    if (CMainFrame* main = AppMainWindow(); main && !main->IsBeingDeleted())
        main->CallAfter(&CMainFrame::KeysWithoutDocuments);
}

wxVisualAttributes CChildFrame::GetDefaultAttributes() const {
    return looks_.Get(this, [this] { return wxDocMDIChildFrame::GetDefaultAttributes(); });
}

void CChildFrame::ChooseTab(int index) {
    CDVNAppDoc* doc = view_->Doc();
    if (!doc || !doc->core.kdoc) return;
    DocSetFrontSketch(doc->core.kdoc, index);
}

bool CChildFrame::SizedForBars() const {
    const wxSize size = GetClientSize();
    return size.x >= 3 * view_->vbar->GetBestSize().x && size.y >= 3 * view_->hbar->GetBestSize().y;
}

void CChildFrame::ShowPageTabs(bool show) {
    show = show && tabs_->Count() >= 2;
    tabsWidthPending_ = show && !SizedForBars();
    tabWidth = show && !tabsWidthPending_
                   ? PageTabsShownWidth(tabs_->TabRight(tabs_->Count() - 1), GetClientSize().x)
                   : kTabsCollapsed;
}

void CChildFrame::Layout2() {
    // GTK refuses sizes too small for the bars.
    if (!SizedForBars()) return;
    if (tabsWidthPending_) ShowPageTabs(true);
    const wxSize size = GetClientSize();
    const int barH = view_->hbar->GetBestSize().y;
    const int barW = view_->vbar->GetBestSize().x;
    const int row = std::max(0, size.x - barW);
    tabWidth = PageTabsLayoutWidth(tabWidth, tabs_->Count(), row);
    view_->canvas->SetSize(0, 0, row, std::max(0, size.y - barH));
    view_->vbar->SetSize(row, 0, barW, std::max(0, size.y - barH));
    const int strip = tabWidth >= 1 ? tabWidth : 0;
    tabs_->Show(strip > 0);
    tabs_->SetSize(0, size.y - barH, strip, barH);
    view_->hbar->SetSize(strip, size.y - barH, std::max(0, row - strip), barH);
}

void CChildFrame::SetPageTabsShown(bool shown) {
    CDVNAppDoc* doc = view_->Doc();
    if (doc && doc->core.kdoc) doc->core.kdoc->pageTabs = shown ? 1 : 0;
}

void CChildFrame::RefreshTitle() {
    CDVNAppDoc* doc = view_->Doc();
    if (!doc) return;
    markedModified_ = doc->IsModified();
    std::u16string name = WxToWide(doc->GetUserReadableName());
    if (markedModified_) name += u'*';
    // One window per document: no window number.
    SetTitle(WxFromWide(ChildFrameBuildTitle(name, 0, doc->core.kdoc)));
}

void CChildFrame::SyncModifiedMark() {
    CDVNAppDoc* doc = view_->Doc();
    if (doc && doc->IsModified() != markedModified_) RefreshTitle();
}

void CChildFrame::StoreExtent() {
    CDVNAppDoc* doc = view_->Doc();
    if (!doc || !doc->core.kdoc || !view_->canvas) return;
    const wxSize size = view_->canvas->GetClientSize();
    doc->core.kdoc->windowWidth = PageTabsExtent(size.x, view_->core.geom.zoomX);
    doc->core.kdoc->windowHeight = PageTabsExtent(size.y, view_->core.geom.zoomY);
}

void CChildFrame::SettingsChanged() {
    Layout2();
    tabWidth =
        PageTabsSettingsWidth(tabWidth, tabs_->TabRight(tabs_->Count() - 1), GetClientSize().x);
    Layout2();
    Refresh();
    Update();
}

void CChildFrame::OnSize(wxSizeEvent& event) {
    Layout2();
    StoreExtent();
    event.Skip(false);
}

// A scroll bar's action moves the view to the position it leads to: the bar's line step, page and
// ends are the view's own, whatever the toolkit's bar did with its thumb.
void CChildFrame::OnScroll(wxScrollEvent& event) {
    CDVNAppDoc* doc = view_->Doc();
    if (!view_->core.initialised || !doc || !doc->Front()) return;
    const wxEventType type = event.GetEventType();
    ViewBarAction action = ViewBarAction::EndScroll;
    if (type == wxEVT_SCROLL_LINEUP) action = ViewBarAction::LineUp;
    if (type == wxEVT_SCROLL_LINEDOWN) action = ViewBarAction::LineDown;
    if (type == wxEVT_SCROLL_PAGEUP) action = ViewBarAction::PageUp;
    if (type == wxEVT_SCROLL_PAGEDOWN) action = ViewBarAction::PageDown;
    if (type == wxEVT_SCROLL_THUMBTRACK) action = ViewBarAction::Track;
    if (type == wxEVT_SCROLL_THUMBRELEASE) action = ViewBarAction::ThumbPosition;
    if (type == wxEVT_SCROLL_TOP) action = ViewBarAction::Top;
    if (type == wxEVT_SCROLL_BOTTOM) action = ViewBarAction::Bottom;
    const bool horizontal = event.GetOrientation() == wxHORIZONTAL;
    const RECT client = ViewClientRect(&view_->core);
    const RECT& server = doc->core.serverRect;
    const ViewGeom& g = view_->core.geom;
    const ViewBar bar = horizontal
                            ? ViewBarRange(server.left, server.right, g.scrollX, client.right)
                            : ViewBarRange(server.top, server.bottom, g.scrollY, client.bottom);
    const int32_t target = ViewBarTarget(bar, action, bar.min + event.GetPosition());
    if (target == bar.pos) {
        view_->RecomputeScroll();  // the toolkit's thumb goes back where the view is
        return;
    }
    view_->ScrollTo(horizontal ? target : g.scrollX, horizontal ? g.scrollY : target);
}

// The close box runs the kernel's close row on this document, made the active one first: every
// activity but motions and paused motions ends, and the row's item runs when it is enabled.
void CChildFrame::OnClose(wxCloseEvent& event) {
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    // Made the front document first: its own menu description may replace the bar's items, so the
    // close row is looked up in the menus that are shown then.
    Activate();
    view_->Activate(true);
    int item = 0;
    if (!MenuRowLookup(kCloseRow, &item)) {
        // A menu whose items hold no close row (a document's own menu may leave it out) closes
        // this document through the framework's save question.
        event.Skip();
        return;
    }
    event.Veto();
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ActivityEndExcept(kKeepOnClose);
    MenuItemRecompute(item);
    const MenuItem* it = MenuItemAt(item);
    if (it && it->enabled) MenuExecuteItem(item);
    SketchSetCurrent(previous, nullptr);
}

// ---- the main frame

namespace {

// The main frame's listener on the recent fonts; cancelled when the frame goes.
ListenerNode* fontMenuListener = nullptr;

// A new recent font refills the font menu and the format bar's face list.
void onRecentFontsChanged(void* subject, void* user, int) {
    if (!subject) {
        // Cancelled or released: the record is no longer the frame's.
        fontMenuListener = nullptr;
        return;
    }
    FontMenuInsertRecent();
    if (CFormatBar* bar = static_cast<CMainFrame*>(user)->FormatBar()) bar->FillFonts();
}

// Next and previous window (the document tabs' Ctrl+Page Up and Down) wait while a sketch view
// holds the mouse: a gesture in a sketch is in progress, and the key is spent.
gboolean pageKey(GtkNotebook* notebook, gint, gpointer) {
    if (!dynamic_cast<DvnCanvas*>(wxWindow::GetCapture())) return FALSE;
    g_signal_stop_emission_by_name(notebook, "change-current-page");
    return TRUE;
}

}  // namespace

void FrameSeedRandom() {
    ClockStamp now = 0;
    ClockNow(&now);
    GeomSetRandomSeed(AppRandomSeedOf(now));
}

wxVisualAttributes CMainFrame::GetDefaultAttributes() const {
    return looks_.Get(this, [this] { return wxDocMDIParentFrame::GetDefaultAttributes(); });
}

CMainFrame::CMainFrame(wxDocManager* manager)
    : wxDocMDIParentFrame(manager, nullptr, wxID_ANY, "Dorvane", wxDefaultPosition,
                          wxSize(800, 600)) {
    FrameSeedRandom();
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        event.Skip();
        looks_.Forget();
    });
    CreateStatusBar(1);
    auto* bar = new wxMenuBar;
    SetMenuBar(bar);
    menus_ = new WxMenuBackend(bar);
    previousMenus_ = MenuBarInstallBackend(menus_);
    MenuBarShowSkeleton();
    if (!PaletteInstallLayout(ToolboxDefaultLayout())) {
        // A palette without a usable tool ends the program as soon as its loop runs.
        CallAfter([this] {
            GetDocumentManager()->CloseDocuments(true);
            Close(true);
        });
    }
    // The accelerated back buffer of image meshes, in the stored choice (lowered when OpenGL
    // cannot draw at all).
    RenderBackendStart(KernelPrefs.renderBackend);
    palette_ = new DVNToolBar(this);
    // The text bars start hidden at the bottom, the motion bar hidden in its floating frame.
    formatBar_ = new CFormatBar(this);
    formatBar_->Hide();
    notationBar_ = new CMfsEditBar(this);
    notationBar_->Hide();
    notationBar_->placed = false;
    motionFrame_ = new CMotionFrame(this);
    // The script view floats in its own window, created hidden.
    scriptView_ = (new CScriptFrame(this))->Bar();
    formatBar_->FillFonts();
    fontMenuListener = RecentListAddListener(onRecentFontsChanged, this);
    Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
    Bind(wxEVT_MAXIMIZE, &CMainFrame::OnMaximize, this);
    Bind(wxEVT_MENU_OPEN, &CMainFrame::OnMenuOpen, this);
    Bind(wxEVT_MENU_CLOSE, &CMainFrame::OnMenuClose, this);
    menuTimer_.SetOwner(this);
    Bind(wxEVT_TIMER, &CMainFrame::OnMenuTimer, this, menuTimer_.GetId());
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    if (wxWindow* client = GetClientWindow(); client && GTK_IS_NOTEBOOK(client->m_widget))
        g_signal_connect(client->m_widget, "change-current-page", G_CALLBACK(pageKey), nullptr);
    // A click on the empty frame gives it the keyboard as a click on a document's window would.
    if (wxWindow* client = GetClientWindow()) {
        client->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            event.Skip();
            KeysWithoutDocuments();
        });
    }
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        event.Skip();
        KeysWithoutDocuments();
    });
    // A window manager may activate the frame on a click the semi-modal filter ate: the running
    // dialog gets the activation back.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        event.Skip();
        if (!event.GetActive() || !semiModal || !dialogChain) return;
        CallAfter([this] {
            if (dialogChain && dialogChain->IsShown()) dialogChain->Raise();
        });
    });
    for (int r = 0; r < kCommandIdRangeCount; ++r) {
        const CommandIdRange& range = kCommandIdRanges[r];
        Bind(wxEVT_MENU, &CMainFrame::OnMenu, this, CommandIdToToolkit(range.first),
             CommandIdToToolkit(range.last));
    }
    wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CMainFrame::OnActivateApp, this);
    SetDropTarget(new FrameDropTarget(this));
    ClipboardWatchStart();
}

CMainFrame::~CMainFrame() {
    if (fontMenuListener) NotifyRemove(fontMenuListener);
    wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CMainFrame::OnActivateApp, this);
    ClipboardWatchStop();
    // The builder lets go of the bar before the frame destroys it.
    if (MenuBarBackend() == menus_) MenuBarInstallBackend(previousMenus_);
    delete menus_;
    ToolboxLayout* layout = nullptr;
    ToolboxInstall(nullptr, &layout);
    KernelFree(layout);
    GLBufferShutdown();
    D3DBufferShutdown();
}

void CMainFrame::KeysWithoutDocuments() {
    wxWindow* client = GetClientWindow();
    if (!client || IsBeingDeleted() || GetActiveChild() || !IsEnabled() || !GetDocumentManager() ||
        !GetDocumentManager()->GetDocuments().IsEmpty())
        return;
    const wxWindow* focus = wxWindow::FindFocus();
    if (focus && wxGetTopLevelParent(const_cast<wxWindow*>(focus)) == this) return;
    client->SetFocus();
}

// The palette at the left edge, the text bars in the bottom row (the notation bar right of the
// format bar, or in a row below when it does not fit), the documents' area beside and above.
void CMainFrame::LayoutChildren() {
    if (PreviewWindow()) {
        // The print preview covers the client; what it set aside is laid out when it ends.
        PreviewFit(this);
        return;
    }
    const wxSize size = GetClientSize();
    const bool format = formatBar_ && formatBar_->IsShown();
    const bool notation = notationBar_ && notationBar_->IsShown();
    const wxSize f = format ? formatBar_->GetSize() : wxSize(0, 0);
    const wxSize n = notation ? notationBar_->GetSize() : wxSize(0, 0);
    notationBeside_ = !format || f.x + n.x <= size.x;
    const int rows = notationBeside_ ? std::max(f.y, n.y) : f.y + n.y;
    if (format) formatBar_->SetSize(0, size.y - rows, f.x, f.y);
    if (notation)
        notationBar_->SetSize(notationBeside_ ? f.x : 0,
                              notationBeside_ ? size.y - rows : size.y - n.y, n.x, n.y);
    const int height = size.y - rows;
    const int width = palette_ && palette_->IsShown() ? DVNToolBar::BarWidth() : 0;
    if (palette_) palette_->SetSize(0, 0, width, height);
    if (wxWindow* client = GetClientWindow())
        client->SetSize(width, 0, std::max(size.x - width, 0), height);
}

bool CMainFrame::ShowFormatBar(bool show) {
    const bool was = formatBar_ && formatBar_->IsShown();
    if (!formatBar_ || was == show) return was;
    formatBar_->Show(show);
    if (show) formatBar_->SyncStyle(true);
    if (!show) {
        FormatBarHidden();
        if (notationBar_ && notationBar_->IsShown()) notationBar_->Hide();
    } else {
        MenuGroupSetDirty(kMenuGroupTextPalette);
    }
    LayoutChildren();
    return was;
}

std::vector<wxTopLevelWindow*> CMainFrame::FloatingWindows() const {
    std::vector<wxTopLevelWindow*> out;
    if (scriptView_) out.push_back(dynamic_cast<wxTopLevelWindow*>(scriptView_->GetParent()));
    if (motionFrame_) out.push_back(motionFrame_);
    return out;
}

void CMainFrame::ShowNotationBar(bool show) {
    if (!notationBar_ || notationBar_->IsShown() == show) return;
    notationBar_->Show(show);
    LayoutChildren();
}

void CMainFrame::ToggleNotationBar() {
    const bool shown = notationBar_ && notationBar_->IsShown();
    NotationBarShowCode = shown ? 0 : 4;
    ShowNotationBar(!shown);
}

void CMainFrame::SymbolMenu() {
    if (!notationBar_ || !notationBar_->IsShown()) return;
    const wxRect button = notationBar_->ButtonRect(kCmdSymbolMenu);
    const int code = SymbolMenuRun(notationBar_, button.GetBottomLeft() + wxPoint(0, 1));
    if (code <= 0 || !FrontSketch || !FrontSketch->textEditor) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    MfsEditKey(FrontSketch->textEditor, kMfsKeySymbol + code, wxGetKeyState(WXK_SHIFT) ? 1 : 0);
    TxtScrollCaretIntoView();
    SketchSetCurrent(previous, nullptr);
}

void CMainFrame::OnSize(wxSizeEvent&) {
    LayoutChildren();
    if (auto* app = wxTheApp ? dynamic_cast<CDVNApp*>(wxTheApp) : nullptr)
        app->FrameStateChanged(IsMaximized(), IsIconized());
}

void CMainFrame::OnMaximize(wxMaximizeEvent& event) {
    event.Skip();
    if (auto* app = wxTheApp ? dynamic_cast<CDVNApp*>(wxTheApp) : nullptr)
        app->FrameStateChanged(true, false);
}

void CMainFrame::ShowPalette(bool show) {
    if (!palette_ || palette_->IsShown() == show) return;
    palette_->Show(show);
    LayoutChildren();
    MenuGroupSetDirty(kMenuGroupToolPalette);
}

namespace {

// A key event as the translation takes it: its keysym (GTK's key value is the X keysym) and the
// character the layout gives that keysym.
KeyPress pressOf(const wxKeyEvent& event) {
    const uint32_t keysym = uint32_t(event.GetRawKeyCode());
    return {keysym, event.ShiftDown(), event.ControlDown(), event.AltDown(),
            char32_t(gdk_keyval_to_unicode(keysym))};
}

// The edit control that has the keyboard: the key's own window (the toolkit's record of the
// focus may lag behind in a window that is not the active one), else the focused window.
wxTextEntry* focusedEdit(const wxKeyEvent& event) {
    if (auto* entry = dynamic_cast<wxTextEntry*>(event.GetEventObject())) return entry;
    return dynamic_cast<wxTextEntry*>(wxWindow::FindFocus());
}

// A dropped list has the keyboard: the key comes from a combo box's pop-up (a window of its own,
// under the box) while it is shown.
bool listDropped(const wxKeyEvent& event) {
    for (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject()); w; w = w->GetParent()) {
        if (auto* combo = dynamic_cast<wxComboCtrl*>(w)) return combo->IsPopupShown();
    }
    return false;
}

// Backspace or Delete in the focused edit control, whatever shortcuts the frame has for them.
void editFocused(wxTextEntry* entry, uint32_t vk) {
    if (!entry || !entry->IsEditable()) return;
    long from = 0, to = 0;
    entry->GetSelection(&from, &to);
    if (from == to) {
        if (vk == kVkBack) {
            if (from == 0) return;
            --from;
        } else if (to < entry->GetLastPosition()) {
            ++to;
        } else {
            return;
        }
    }
    entry->Remove(from, to);
}

int textEditorActive() {
    return CurrentSketch && CurrentSketch->textEditor ? 1 : 0;
}

int accelFind(uint32_t vk) {
    int command = 0;
    const bool shift = KeyModifierDown(WXK_SHIFT);
    if (MenuBarAccelFind(char16_t(vk), shift, &command)) return command;
    // Ctrl with 1 to 9: the custom transformations' rows show these keys.
    return shift ? 0 : MenuBarCustomXformFind(vk);
}
int altKeyFind(char32_t character) {
    int command = 0;
    return character <= 0xFFFF && MenuBarAltKeyFind(char16_t(character), &command) ? command : 0;
}

// The active editor's selection grows one place to the right (key code 3 with Shift).
void extendCaretRight() {
    const KeyNavServices* services = KeyNavServicesInstall(nullptr);
    KeyNavServicesInstall(services);
    if (CurrentSketch && CurrentSketch->textEditor) {
        services->MfsEditorKeyCommand(CurrentSketch->textEditor, 3, 1);
    }
}

void cycleTool(int withinGroup, int forward) {
    KeyNavCycleTool(withinGroup, forward);
}

const KeyLookups kFrameLookups = {
    accelFind,      altKeyFind, UiKeyToKernel,         textEditorActive, extendCaretRight,
    KeyNavCanNudge, cycleTool,  MenuBarAccelTableFind, AppCommandToRow};

constexpr int kMenuHelpLink = 51;  // the help's page about the menus

// F1 over an open menu opens the help's page about the menus; the menu stays open. Escape in a
// menu of the bar closes it and gives the keys back to the window: the toolkit's own Escape does
// not close such a menu here.
gboolean menuKey(GtkWidget* widget, GdkEventKey* key, gpointer) {
    if (key->keyval == GDK_KEY_F1) {
        WebLinkOpenById(kMenuHelpLink);
        return TRUE;
    }
    if (key->keyval != GDK_KEY_Escape || !GTK_IS_MENU(widget)) return FALSE;
    GtkWidget* item = gtk_menu_get_attach_widget(GTK_MENU(widget));
    GtkWidget* bar = item ? gtk_widget_get_parent(item) : nullptr;
    if (!bar || !GTK_IS_MENU_BAR(bar)) return FALSE;
    gtk_menu_shell_cancel(GTK_MENU_SHELL(bar));
    return TRUE;
}

void watchMenuKeys(wxMenu* menu) {
    GtkWidget* widget = menu ? menu->m_menu : nullptr;
    if (!widget || g_object_get_data(G_OBJECT(widget), "dv-menu-keys")) return;
    g_object_set_data(G_OBJECT(widget), "dv-menu-keys", GINT_TO_POINTER(1));
    g_signal_connect(widget, "key-press-event", G_CALLBACK(menuKey), nullptr);
}

void openLinkOfGroup(int group, int item) {
    char16_t link[512];
    if (StrGroupLoadW(group, item, link, 512) > 0) WebLinkOpen(link);
}

}  // namespace

FrameDropTarget::FrameDropTarget(CMainFrame* frame) : frame_(frame) {}

// Opens every dropped document whose name matches the document patterns; the drop succeeds even
// when none does.
bool FrameDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    if (!frame_->IsEnabled()) return false;
    frame_->Raise();
    char16_t specs[64];
    const int n = ResLoadString(kStringDocumentPatterns, specs, 64);
    const std::u16string patterns(specs, size_t(n > 0 ? n : 0));
    for (const wxString& name : names) {
        if (WinPathMatchesSpecList(WxToWide(name), patterns)) {
            frame_->GetDocumentManager()->CreateDocument(name, wxDOC_SILENT);
        }
    }
    return true;
}

bool FrameMiddleButtonDown() {
    CMainFrame* main = AppMainWindow();
    if (!main || !main->Palette() || !main->Palette()->IsShown()) return false;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    FrameRouteKey(KeyRecord{KeyKind::MiddleDown, 0, 0, false, false, false, false}, kFrameLookups);
    SketchSetCurrent(previous, nullptr);
    return true;
}

void CMainFrame::OnCharHook(wxKeyEvent& event) {
    const KeyEventScope held(event);
    if (PreviewWindow()) {
        // The print preview's keys: Escape ends it, the rest go to its controls.
        if (!PreviewKey(event.GetKeyCode())) event.Skip();
        return;
    }
    wxTextEntry* edit = focusedEdit(event);
    const KeyOutcome out =
        FrameRoutePress(pressOf(event), edit || listDropped(event), kFrameLookups);
    switch (out.route) {
        case KeyRoute::AppRow:
            if (!AppCommandAllowedNow(1) || !AppRunCommandRow(out.command)) wxBell();
            return;
        case KeyRoute::Command: {
            wxCommandEvent command(wxEVT_MENU, CommandIdToToolkit(out.command));
            command.SetEventObject(this);
            ProcessWindowEvent(command);
            return;
        }
        case KeyRoute::Consumed:
            return;
        case KeyRoute::EditControl:
            // A dropped list has its own Backspace and Delete.
            if (!edit) break;
            editFocused(edit, out.vk);
            return;
        case KeyRoute::Framework:
            break;
    }
    event.Skip();
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
    const int id = CommandIdFromToolkit(event.GetId());
    if (id >= kCmdKernelFirst && id <= kCmdKernelLast) {
        UiRunKernelCommand(id - kCmdKernelFirst);
    } else if (id >= kCmdHelpLinkFirst && id <= kCmdHelpLinkLast) {
        openLinkOfGroup(22, 2 * (id - kCmdHelpLinkFirst) + 1);
    } else if (id == kCmdHelpIndex || id == kCmdHelpUsing || id == kCmdHelpContext) {
        openLinkOfGroup(21, 1);
    } else if (id == kCmdAbout) {
        SplashShow(this, kSplashModeAbout);
    } else if (id == kCmdArcInteriorPlain || id == kCmdArcInteriorVariant) {
        const int item = MenuBarArcInteriorCommand(id);
        if (item >= 0) UiRunKernelCommand(item);
    } else if (id >= kCmdColourFirst && id <= kCmdColourLast) {
        MenuBarColourCommand(id);
    } else if (id >= kCmdCustomXformFirst && id <= kCmdCustomXformLast) {
        UiRunCustomXform(id - kCmdCustomXformFirst);
    } else if (id == kCmdRedo) {
        if (!AppRunCommandRow(kRedoRow)) wxBell();
    } else if (id == int(kShellCmdExportWebPage)) {
        if (currentDocument) currentDocument->ExportWebPage();
    } else if (id == kCmdNotationBar) {
        ToggleNotationBar();
    } else if (id == kCmdSymbolMenu) {
        SymbolMenu();
    } else if (id >= kCmdNotationFirst && id <= kCmdNotationLast) {
        // Over-marks, structures and symbols go into the running edit; nothing without one.
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        if (!TxtNotationCommand(id, KeyModifierDown(WXK_SHIFT) ? 1 : 0)) wxBell();
        SketchSetCurrent(previous, nullptr);
    } else if (id == kCmdPreferences) {
        PrefApplyAll(KeyModifierDown(WXK_SHIFT) ? 1 : 0);
    } else if (id == int(kCommandPrint)) {
        if (ShellPrintFront(nullptr) == PrintRunResult::Preview) PreviewStart(this);
    } else if (id == int(kCommandPrintSetup)) {
        ShellPageSetupDialog();
    } else if (id == int(kCommandPrintPreview)) {
        PreviewStart(this);
    } else if (id == kCmdStopAllMotions) {
        DocStopAllMotions();
    } else if (id >= kCmdTextPlain && id <= kCmdTextStyleLast) {
        DocTextStyleCommand(id);
    } else if (id == kCmdTextStyleDialog) {
        DocTextStyleDialog();
    } else if (id >= kCmdFontFirst && id <= kCmdFontLast) {
        DocFontCommand(id);
    } else {
        event.Skip();
    }
}

bool FrameMenuOpen() {
    wxFrame* main = AppMainFrame();
    wxMenuBar* bar = main ? main->GetMenuBar() : nullptr;
    if (!bar || !bar->m_widget || !GTK_IS_MENU_SHELL(bar->m_widget)) return false;
    GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar->m_widget));
    GtkWidget* menu =
        item && GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    return menu && gtk_widget_get_mapped(menu);
}

// A menu opens: a tool gesture in progress ends (motions, text editing and balloons go on) and
// the current document's views are repainted without its traces of the gesture; with a sketch,
// the menus take the Shift form of the moment, which they keep while open (the idle step does not
// follow Shift meanwhile), and the pending item states are computed now; without one the
// preferences item follows Shift, now and every 20 ms while the menu is open. Then the shortcut
// columns for the Shift state.
void CMainFrame::OnMenuOpen(wxMenuEvent& event) {
    event.Skip();
    watchMenuKeys(event.GetMenu());
    const bool gesture = (ActivityWord & kActivityToolGesture) != 0;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ActivityEndExcept(kKeepOnDeactivate);
    SketchSetCurrent(previous, nullptr);
    const bool shift = wxGetKeyState(WXK_SHIFT);
    if (FrontSketch) {
        if (gesture && currentDocument) AppDocInvalidateViews(currentDocument, 0, 0, 1);
        SketchSetCurrent(FrontSketch, &previous);
        if (MenuShiftHeld != (shift ? 1 : 0)) MenuSetShiftState(shift ? 1 : 0);
        MenuFlushUpdates();
        MfsStyle style{};
        const bool haveStyle = TxtGetCurrentTextStyle(&style) != 0;
        MenuBarTextPopupSync(haveStyle, style, DocTextStyleChecked);
        SketchSetCurrent(previous, nullptr);
    } else {
        FrameUpdatePrefsItem(shift);
    }
    MenuBarRefreshShownKeys();
    if (!menuTimer_.IsRunning()) menuTimer_.Start(20);
}

// While a menu of the bar is open with no sketch, the preferences item follows Shift.
void CMainFrame::OnMenuTimer(wxTimerEvent&) {
    if (!FrameMenuOpen()) {
        menuTimer_.Stop();
        return;
    }
    if (!FrontSketch) FrameUpdatePrefsItem(wxGetKeyState(WXK_SHIFT));
}

// The menu loop ended: the press that closed it is no click in the sketch. The current document's
// views guard the click, and while the primary button is down the frame's waiting presses go.
void CMainFrame::OnMenuClose(wxMenuEvent& event) {
    event.Skip();
    if (currentDocument) ClickGuardMenuClosed(&currentDocument->core.click);
    if (!wxGetMouseState().LeftIsDown()) return;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* own = GetHandle() ? gtk_widget_get_window(GetHandle()) : nullptr;
    if (!display || !own) return;
    std::vector<GdkEvent*> events;
    while (GdkEvent* e = gdk_display_get_event(display)) events.push_back(e);
    for (GdkEvent* e : events) {
        const bool press = e->type == GDK_BUTTON_PRESS && e->button.button == 1 &&
                           e->button.window && gdk_window_get_toplevel(e->button.window) == own;
        if (!press) gdk_display_put_event(display, e);
        gdk_event_free(e);
    }
}

int UiKeyToKernel(uint32_t vk) {
    const int code = KeyToKernelCode(vk, KeyModifierDown(WXK_ALT), KeyModifierDown(WXK_CONTROL));
    if (!code || !FrontSketch) return 0;
    return KeyNavDispatch(KeyModifierDown(WXK_SHIFT) ? kKeyShift : 0, code) ? 1 : 0;
}

namespace {
const KeyEventScope* keyInHand = nullptr;
}  // namespace

KeyEventScope::KeyEventScope(const wxKeyEvent& event)
    : shift_(event.ShiftDown()),
      control_(event.ControlDown()),
      alt_(event.AltDown()),
      outer_(keyInHand) {
    keyInHand = this;
}

KeyEventScope::~KeyEventScope() {
    keyInHand = outer_;
}

bool KeyModifierDown(int key) {
    if (!keyInHand) return wxGetKeyState(wxKeyCode(key));
    switch (key) {
        case WXK_SHIFT:
            return keyInHand->shift_;
        case WXK_CONTROL:
            return keyInHand->control_;
        case WXK_ALT:
            return keyInHand->alt_;
        default:
            return wxGetKeyState(wxKeyCode(key));
    }
}

void CMainFrame::OnActivateApp(wxActivateEvent& event) {
    event.Skip();
    if (event.GetActive()) {
        // Another program may have changed the clipboard meanwhile.
        CallAfter([] { ClipProbeFormats(); });
        if (currentDocument && FrontSketch) AppDocRefreshHover(currentDocument);
        return;
    }
    // Leaving the program ends gestures: an armed tracking callback hears code 0 and is let go;
    // any other gesture ends with a release at the pointer, through the document's view while the
    // button is still down.
    if (!FrontSketch) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ActivityEndExcept(kKeepOnDeactivate);
    CDVNView* view = nullptr;
    if (currentDocument) {
        const std::vector<CDVNView*> views = currentDocument->Views();
        view = std::find(views.begin(), views.end(), currentDocument->primary) != views.end()
                   ? currentDocument->primary
                   : (views.empty() ? nullptr : views.front());
    }
    if (ToolTrack.state == kTrackStateArmed) {
        TrackCancelCallback(nullptr);
        ToolTrack.state = kTrackStateIdle;
    } else if (ToolTrack.state != kTrackStateIdle && view && view->canvas) {
        const wxPoint at = view->canvas->ScreenToClient(wxGetMousePosition());
        if (wxGetMouseState().LeftIsDown()) {
            wxMouseEvent up(wxEVT_LEFT_UP);
            up.SetPosition(at);
            view->canvas->Dispatch(up);
        } else {
            TrackMouseUp(0, ViewPointToSketch(view->core.geom, at.x, at.y));
        }
    }
    SketchSetCurrent(previous, nullptr);
}

// The close box runs the kernel's quit row, whose request the next idle pass turns into the
// pending exit; before the menus exist (or when the row may not run) the close box sets that
// pending exit itself. A close that cannot be refused (the exit command itself) goes to the
// framework.
void CMainFrame::OnClose(wxCloseEvent& event) {
    auto* app = static_cast<CDVNApp*>(wxTheApp);
    if (event.CanVeto() && PreviewWindow()) {
        // While the print preview shows, the close box ends the preview.
        event.Veto();
        PreviewEnd();
        return;
    }
    if (event.CanVeto() && app) {
        event.Veto();
        if (!AppRunCommandRow(kQuitRow)) EngineSetPending(1, 1);
        app->KickIdle();
        return;
    }
    event.Skip();
}
