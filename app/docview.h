// The document windows on the toolkit: the sketch document (one kernel document each), its sketch
// view and the view's canvas, the child frame that holds them with the scroll bars and the page-tab
// strip, and the main frame. The canvas is the one place where the toolkit's mouse, key, size and
// paint events turn into calls of the view record (viewcore.h) and of the kernel.
//
// The document, its manager and template are in appdoc.cpp; the view, its canvas and the pointer
// feed in sketchview.cpp; the drop target in droptarget.cpp; the operations on a document's views,
// the shell services and the views' idle hooks in viewservices.cpp; the frames in frames.cpp.
#pragma once

#include <wx/cursor.h>
#include <wx/dnd.h>
#include <wx/docmdi.h>
#include <wx/docview.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <vector>

#include "app/docrules.h"
#include "app/viewcore.h"
#include "plat/gdi_host.h"

struct CDVNView;
struct SketchRecord;
class CChildFrame;
class ViewDropTarget;
class CMainFrame;
class CFormatBar;
class CMfsEditBar;
class CMotionFrame;
class CScriptView;
class PageTabStrip;

struct CDVNAppDoc : public wxDocument {
    AppDocCore core;              // the kernel document and the document's own fields
    CDVNView* primary = nullptr;  // the view last activated

    ~CDVNAppDoc() override;
    // Only a new document gets its window here; an opened one gets it once it has been read.
    bool OnCreate(const wxString& path, long flags) override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    // The open procedure: the file at path, or (stream nonzero) the stream, which path only names
    // and which is released; a stream's document is bound to no file. Failures are reported.
    bool OpenWith(const wxString& path, int16_t stream);
    bool OnSaveDocument(const wxString& path) override;
    // False once the document is closing: the question was answered No, or the close went ahead, so
    // the framework's further close steps (each view's close asks the document again) ask nothing.
    bool IsModified() const override;
    // The close went ahead: the views' own closes that follow ask nothing again.
    bool OnCloseDocument() override;
    bool closing = false;
    // While a modal loop holds one of the document's pages the close waits (false, closeWaits
    // set); the idle pass after the loops end closes the document then (DocViewCloseWaiting).
    bool Close() override;
    bool closeWaits = false;
    // The toolkit deletes a document whose last view goes, unless this is off (while a first
    // view is being made: a view that fails leaves the document to its maker).
    void OnChangedViewList() override;
    bool autoDelete = true;
    bool OnSaveModified() override;
    // Saving: to the bound file, else through the Save As dialog.
    bool Save() override;
    bool SaveAs() override;
    // Saves to path, or when it is empty to the file the Save As dialog gives (false when
    // cancelled). Only a successful save in the normal form that replaces the document's file binds
    // the document to the new path; the save type is back to the normal form afterwards.
    bool DoSave(const wxString& path, bool replace);
    // Command 33902: the front page saved as a web page through the Save As dialog; the save type
    // is as before afterwards.
    void ExportWebPage();
    // The save procedure of save type 3 (OnSaveDocument's): true when the page was written.
    bool saveWebPage(const wxString& filename);
    // The save procedure of save type 4: true when the picture was written.
    bool savePicture(const wxString& filename);
    // The front page of the kernel document, or null.
    SketchRecord* Front() const;
    // The document's sketch views, in the toolkit's order.
    std::vector<CDVNView*> Views();

    wxDECLARE_DYNAMIC_CLASS(CDVNAppDoc);
};

// The document manager: every open of a file (File > Open, a drop, the recent files, a command
// line or another start's hand-over) goes through the application's OpenDocumentFile, which reads
// the document before any window shows it. A file already open gives another document, a copy.
// A chosen file opens by what it holds (the reader knows the program's documents by their first
// bytes), never by its name's extension; the Open dialog offers the documents and every file.
class CDvnDocManager : public wxDocManager {
  public:
    wxDocument* CreateDocument(const wxString& path, long flags = 0) override;
    // Reads the file into a new document without a window: null (nothing left behind) after the
    // open road's alert when it fails, or after message 61700 when the document cannot be made.
    CDVNAppDoc* ReadDocument(const wxString& path);
    // Gives a read document its window and makes it the active one. When the window cannot be
    // made, message 61700 shows, the document is deleted and the result is false.
    bool ShowDocument(CDVNAppDoc* doc);
    wxDocTemplate* FindTemplateForPath(const wxString& path) override;
    wxDocTemplate* SelectDocumentPath(wxDocTemplate** templates, int noTemplates, wxString& path,
                                      long flags, bool save = false) override;
};

// The program's document template, made from the document string of resource 129 (its
// document name, filter name and extension) with CDVNAppDoc and CDVNView; the manager takes it.
wxDocTemplate* DocTemplateCreate(wxDocManager* manager);
// The manager's first template (the program's), or null.
wxDocTemplate* DocTemplateOf(wxDocManager* manager);
// Reads a stream (released in every case) into a new document of the template titled name and
// shows it: null after message 61700 when the document or its window cannot be made (nothing is
// left of it), or after the open road's alert.
CDVNAppDoc* DocTemplateOpenStream(wxDocTemplate* temp, int16_t stream, const wxString& name);
// Whether any open document of the template reports itself modified.
bool AppAnyDocumentModified(wxDocTemplate* temp);

// The window a view paints in: a registered platform window whose image the paint handler copies
// to the screen.
// The theme's font and colours of a window, kept. Each paint event makes drawing contexts that
// read the window's font and colours, and those of the windows around it that GTK draws with it;
// a window with none of its own looks them up in the theme every time. A window keeps them from
// its first read on screen (off screen its style may not be the theme's yet) until the system's
// colours or theme change.
class KeptLooks {
  public:
    template <class Read>
    wxVisualAttributes Get(const wxWindow* window, Read read) const {
        if (read_) return looks_;
        ++reads_;
        const wxVisualAttributes looks = read();
        if (window->IsShownOnScreen()) {
            looks_ = looks;
            read_ = true;
        }
        return looks;
    }
    void Forget() { read_ = false; }
    // Times the theme was read (tests check that paints do not read it).
    int Reads() const { return reads_; }

  private:
    mutable wxVisualAttributes looks_;
    mutable bool read_ = false;
    mutable int reads_ = 0;
};

class DvnCanvas : public wxWindow, public plat::WindowHost {
  public:
    DvnCanvas(wxWindow* parent, CDVNView* view);
    ~DvnCanvas() override;

    RECT ClientRect() override;
    INT Dpi() override;
    cairo_surface_t* Image() override { return image_; }
    void Invalidate(const RECT& rect) override;

    HWND Handle() const { return window_; }
    // The view is going: its pen glue goes, and events and the destructor leave it alone from now
    // on.
    void Forget();
    // Mouse events are handed to the view's dispatcher; tests feed it events directly too.
    void Dispatch(wxMouseEvent& event);
    // Paint events handled so far (tests wait for the paint that follows a change).
    int PaintCount() const { return paints_; }
    // The theme's font and colours, kept (see KeptLooks).
    wxVisualAttributes GetDefaultAttributes() const override;
    int ThemeReads() const { return looks_.Reads(); }

  private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSysColours(wxSysColourChangedEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnWheel(wxMouseEvent& event);
    void remakeImage();

    CDVNView* view_;
    cairo_surface_t* image_ = nullptr;
    HWND window_ = nullptr;
    struct InkGlue* ink_ = nullptr;  // the pen's handlers and the view's ink record
    int paints_ = 0;                 // paint events handled
    KeptLooks looks_;
};

struct CDVNView : public wxView {
    ViewCore core;  // port, back buffer, layers, dirty rectangle, scroll position
    DvnCanvas* canvas = nullptr;
    wxScrollBar* hbar = nullptr;
    wxScrollBar* vbar = nullptr;
    ViewDropTarget* drop = nullptr;  // owned by the canvas
    int32_t releases = 0;            // left and right releases counted
    bool altDrag = false;            // the last press came with Alt
    // The last pointer place the view took in (client coordinates): a press, a motion, or the
    // hover feed's while the canvas holds the pointer. While it holds it and events wait, the
    // feed gives this place, never one whose motions are still queued.
    wxPoint handledPointer = wxDefaultPosition;

    ~CDVNView() override;
    bool OnCreate(wxDocument* doc, long flags) override;
    void OnDraw(wxDC* dc) override;
    bool OnClose(bool deleteWindow) override;
    // Lets go of everything that names the view: the document's primary view, its pages' views,
    // the port (its window's drawing context), the drop target and the canvas. Closing and the
    // destructor run it; a second run finds nothing left.
    void ReleaseLinks();
    void OnActivateView(bool activate, wxView* activeView, wxView* deactiveView) override;
    // The frame's title is the frame's own (RefreshTitle), with the document's name and mark.
    void OnChangeFilename() override;
    CDVNAppDoc* Doc() const { return static_cast<CDVNAppDoc*>(GetDocument()); }
    CChildFrame* Frame() const;
    // The view's first update: primary view, back buffer, everything recomputed and painted.
    void InitialUpdate();
    // Re-reads the scroll range and page from the document and the client size.
    void RecomputeScroll();
    // After the client size changed: back buffer, visible extent, whole repaint.
    void Resized();
    // Moves the scroll position to the front sketch's window origin (times the zoom): with
    // scroll the pixels move and only the strips are redrawn, else the view is repainted.
    void ScrollToSketchOrigin(bool scroll);
    // Scrolls the pixels to the device position (x, y) and resets the bars.
    void ScrollTo(int32_t x, int32_t y);

    wxDECLARE_DYNAMIC_CLASS(CDVNView);
};

// Shows a document's save question and returns wxYES, wxNO or wxCANCEL: the toolkit's message
// box, or a test's. Installing null puts the message box back; the previous one is returned.
using SaveQuestionShow = int (*)(const SaveQuestion& question, wxWindow* parent);
SaveQuestionShow SaveQuestionInstall(SaveQuestionShow show);

// Asks for the file a document is saved to, given the dialog's title and the proposed name (a
// path or a bare name); returns the chosen path, empty when cancelled. The toolkit's save dialog,
// or a test's. Installing null puts the dialog back; the previous one is returned.
using SaveFileAsk = wxString (*)(const wxString& title, const wxString& proposed, wxWindow* parent);
SaveFileAsk SaveFileAskInstall(SaveFileAsk ask);

// Whether the toolkit's object of a document, or of its view (with its frame), may be made: a
// refusal takes the road of a creation that fails. Every one may, unless another gate is
// installed; installing null puts that back, and the previous gate is returned.
enum class DocMakePart { Document, View };
using DocMakeGate = bool (*)(DocMakePart part);
DocMakeGate DocMakeGateInstall(DocMakeGate gate);
// Whether the installed gate lets the part be made.
bool DocMakeAllowed(DocMakePart part);

// The cursor of a kernel cursor code (made once per cursor).
const wxCursor& ViewSetToolCursor(int code);

// The tracking entries the view's dispatcher calls (the kernel's, or a test's recorder).
struct ViewTrackEntries {
    void (*down)(int modifiers, const int16_t* point);
    void (*move)(int modifiers, const int16_t* point);
    void (*up)(int modifiers, const int16_t* point);
    void (*doubleClick)(int modifiers, const int16_t* point);
};
const ViewTrackEntries* ViewTrackEntriesInstall(const ViewTrackEntries* entries);

// The strip of page tabs at the left of the horizontal scroll bar: one tab per page, the selected
// one white; a click selects the page.
class PageTabStrip : public wxWindow {
  public:
    PageTabStrip(wxWindow* parent, CChildFrame* frame);
    void SetTabs(const std::vector<wxString>& labels, int selected);
    void Select(int index);
    int Selected() const { return selected_; }
    int Count() const { return int(labels_.size()); }
    const std::vector<wxString>& Labels() const { return labels_; }
    // Right edge of tab i in strip pixels.
    int TabRight(int i) const;

  private:
    void OnPaint(wxPaintEvent& event);
    void OnSettings(wxSysColourChangedEvent& event);
    void OnDown(wxMouseEvent& event);
    void OnDrag(wxMouseEvent& event);
    void OnUp(wxMouseEvent& event);
    bool dragging_ = false;  // the divider at the strip's right edge is being dragged
    std::vector<wxString> labels_;
    std::vector<int> rights_;
    int selected_ = 0;
    CChildFrame* frame_;
};

class CChildFrame : public wxDocMDIChildFrame {
  public:
    CChildFrame(wxDocument* doc, CDVNView* view, wxMDIParentFrame* parent);
    ~CChildFrame() override;
    PageTabStrip* Tabs() const { return tabs_; }
    CDVNView* View() const { return view_; }
    // Makes page index the document's front page.
    void ChooseTab(int index);
    // Lays out the view, the bars and the strip (width by the tab rules).
    void Layout2();
    // Shows the strip as wide as its tabs, within the column less 50 pixels, or collapses it. A
    // frame not yet laid out takes the width at its first layout: its column is not known yet.
    void ShowPageTabs(bool show);
    // Stores whether the page tabs are shown in the kernel document.
    void SetPageTabsShown(bool shown);
    // Sets the window title from the document's title and page, the document's name marked "*"
    // while it has changes not saved.
    void RefreshTitle();
    // Sets the title again when the document's modified state is not the one its mark shows.
    void SyncModifiedMark();
    // Stores the visible extent in sketch units in the kernel document.
    void StoreExtent();
    // After the system's settings changed: the strip's width from its tabs as measured now.
    void SettingsChanged();
    int tabWidth = 7;  // pixels of the tab strip; 7 collapsed, 0 without tabs
    // The theme's font and colours, kept (see KeptLooks).
    wxVisualAttributes GetDefaultAttributes() const override;
    int ThemeReads() const { return looks_.Reads(); }

  private:
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnScroll(wxScrollEvent& event);
    // Whether the client area has room for the bars: a frame not yet laid out by its parent has
    // not.
    bool SizedForBars() const;
    CDVNView* view_;
    PageTabStrip* tabs_ = nullptr;
    bool tabsWidthPending_ = false;  // ShowPageTabs(true) came before the first layout
    KeptLooks looks_;
    bool markedModified_ = false;  // the title shows the modified mark
};

// Pictures dragged over a sketch view: files, the "image/png" format and the program's own PNG
// format. Hover highlights the picture object under the pointer; a drop with pictures places them.
class ViewDropTarget : public wxDropTarget {
  public:
    explicit ViewDropTarget(CDVNView* view);
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;
    // The drop of the offered data at (x, y), once it has been received: places its pictures when
    // the drop is taken (see ViewDropPictures). True when a picture was placed. Hover stays.
    bool Place(wxCoord x, wxCoord y, const DropOffer& offer);
    bool Hovering() const { return hover_; }
    // The view is going: the target does nothing from now on.
    void Forget() { view_ = nullptr; }

  private:
    // The front sketch point at a client point, and whether hover finds a target there.
    bool targetAt(wxCoord x, wxCoord y);
    CDVNView* view_;
    wxFileDataObject* files_;     // owned by the composite
    wxCustomDataObject* png_;     // "image/png"
    wxCustomDataObject* ownPng_;  // the program's PNG format
    int kind_ = 0;                // pictures the drag may carry
    bool hover_ = false;          // drop hover began on the front sketch
};

// Files dropped on the main frame: the documents among them are opened.
class FrameDropTarget : public wxFileDropTarget {
  public:
    explicit FrameDropTarget(CMainFrame* frame);
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

  private:
    CMainFrame* frame_;
};

class WxMenuBackend;
class MenuBackend;
class DVNToolBar;

class CMainFrame : public wxDocMDIParentFrame {
  public:
    CMainFrame(wxDocManager* manager);
    ~CMainFrame() override;
    // The theme's font and colours, kept (see KeptLooks).
    wxVisualAttributes GetDefaultAttributes() const override;
    int ThemeReads() const { return looks_.Reads(); }
    CDVNAppDoc* currentDocument = nullptr;    // the document whose sketch is current
    class CDVNDialog* dialogChain = nullptr;  // the running dialogs, the latest first
    bool semiModal = false;                   // a semi-modal dialog is the active one
    // The tool palette at the left edge.
    DVNToolBar* Palette() const { return palette_; }
    // Shows or hides the palette and lays the window out again.
    void ShowPalette(bool show);
    void LayoutChildren();
    // The bars: the text format bar and the notation bar in the bottom row, the motion bar in its
    // floating frame.
    CFormatBar* FormatBar() const { return formatBar_; }
    CScriptView* ScriptBar() const { return scriptView_; }
    CMfsEditBar* NotationBar() const { return notationBar_; }
    CMotionFrame* MotionFrame() const { return motionFrame_; }
    // The floating windows the frame owns: the script view's and the motion bar's.
    std::vector<wxTopLevelWindow*> FloatingWindows() const;
    // Shows or hides the format bar; hiding marks the text palette's menu group and resets the
    // notation bar's show code. The visibility before.
    bool ShowFormatBar(bool show);
    // Shows or hides the notation bar; a first showing places it beside the format bar.
    void ShowNotationBar(bool show);
    // The notation bar's toggle (command 33910): hidden when shown, else shown (show code 4).
    void ToggleNotationBar();
    // The symbol menu below the notation bar's button (command 32819).
    void SymbolMenu();
    // With no document open and the keyboard nowhere in the frame (the closed document's window
    // had it), the documents' area takes it, so that the frame's keys (new, open, quit,
    // preferences) still reach it.
    void KeysWithoutDocuments();

  private:
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void OnMenuClose(wxMenuEvent& event);
    void OnMenuTimer(wxTimerEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMaximize(wxMaximizeEvent& event);
    WxMenuBackend* menus_ = nullptr;  // the menu bar's backend, installed while the frame lives
    MenuBackend* previousMenus_ = nullptr;
    DVNToolBar* palette_ = nullptr;
    CFormatBar* formatBar_ = nullptr;
    CScriptView* scriptView_ = nullptr;  // the script view, in its floating window
    CMfsEditBar* notationBar_ = nullptr;
    CMotionFrame* motionFrame_ = nullptr;
    bool notationBeside_ = true;  // the notation bar sits right of the format bar, else below
    wxTimer menuTimer_;           // every 20 ms while a menu of the bar is open
    KeptLooks looks_;
    void OnActivateApp(wxActivateEvent& event);
};

// Seeds the kernel's random generator from the kernel clock, as the main frame's construction
// does, so random interior colours differ from one run of the program to the next.
void FrameSeedRandom();

// True while a menu of the main window's menu bar is open.
bool FrameMenuOpen();

// The middle button pressed anywhere while the palette shows: with the front sketch current, the
// active text editor's selection grows one place right, else the next tool of the current palette
// group is chosen when the sketch takes keyboard commands; the tracking point becomes none. True
// when the press is consumed.
bool FrameMiddleButtonDown();

// The kernel's key translation: the key with Alt, Ctrl and Shift as KeyModifierDown reports them,
// run on the front sketch; 1 when the kernel took it.
int UiKeyToKernel(uint32_t vk);

// While it lives, KeyModifierDown answers with the modifiers of this key event: the state when the
// key was pressed, so a modifier released while the program was busy (typing ahead) still counts
// for the keys pressed with it. Scopes nest; the innermost holds.
class KeyEventScope {
  public:
    explicit KeyEventScope(const wxKeyEvent& event);
    ~KeyEventScope();
    KeyEventScope(const KeyEventScope&) = delete;
    KeyEventScope& operator=(const KeyEventScope&) = delete;

  private:
    bool shift_, control_, alt_;
    const KeyEventScope* outer_;
    friend bool KeyModifierDown(int key);
};
// WXK_SHIFT, WXK_CONTROL or WXK_ALT held: as the key event in hand says, outside one the keyboard's
// state now.
bool KeyModifierDown(int key);

// The page operations the shell and the kernel call on a document.
void AppDocRebuildPageTabs(CDVNAppDoc* doc);
void AppDocUpdateFrameTitles(CDVNAppDoc* doc);
void AppDocComputeServerRect(CDVNAppDoc* doc);
void AppDocInvalidateViews(CDVNAppDoc* doc, int useUpdateRect, int clearTraces, int refresh);
void AppDocActivate(CDVNAppDoc* doc, bool activate);
void AppDocSetPrimaryView(CDVNView* view, CDVNAppDoc* doc);
// The primary view moves to the front sketch's window origin (scroll: moving the pixels, else
// repainting); the document's other views are invalidated.
void AppDocScrollView(CDVNAppDoc* doc, bool scroll);
// Feeds the pointer (a point of the view's canvas) to a view as a move, with Shift and Alt as the
// keyboard holds them, the front sketch current; construct hands it to the construction gesture
// instead.
void AppHoverFeed(int construct, wxPoint canvasPoint, CDVNView* view);
// The pointer's screen position and the modifier keys held, as the display server has them now.
struct AppPointerState {
    wxPoint screen;
    bool shift = false, alt = false, control = false;
};
// Asks the display server for the pointer and the modifiers in one question. Within an idle pass
// (an AppKeyPass alive) the answer is asked once and kept for the rest of the pass; a pass that
// starts within the pass (a modal loop) and its end forget what was kept.
AppPointerState AppPointerRead();
// Whether the keyboard holds a key: Shift, Alt and Control from AppPointerRead, other keys asked
// one by one (wxGetKeyState) and kept alike within a pass.
bool AppKeyHeld(wxKeyCode key);
struct AppKeyPass {
    AppKeyPass();
    ~AppKeyPass();
    AppKeyPass(const AppKeyPass&) = delete;
    AppKeyPass& operator=(const AppKeyPass&) = delete;
};
// Questions AppPointerRead and AppKeyHeld have asked the display server since the start (tests).
extern uint32_t AppKeyReads;
// Sends the document's primary view a move at the pointer.
void AppDocRefreshHover(CDVNAppDoc* doc);
// The idle hooks of the views: the extent-check test, the hover feed of an idle pass, the hover
// refresh after a kernel command.
int DocViewExtentCheckDue(SketchRecord* front);
void DocViewHoverFeed();
void DocViewRefreshHover();
// Closes the documents whose close waited for a modal loop that held one of their pages, once no
// loop holds one (the application's idle pass).
void DocViewCloseWaiting(wxDocManager* manager);
// The shell's document and view services, installed over the application's record.
void DocViewServicesInto(struct ShellServices* record);
// The primary view of a sketch's document whose ink the ink tool draws, or null.
ViewCore* DocViewInkView(SketchRecord* sketch);
// The documents the link dispatcher opens: the shell's document manager.
const struct LinkDocuments* DocViewLinkDocuments();
