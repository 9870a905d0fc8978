// The application object on the toolkit; see shellapp.h.
#include "app/shellapp.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/combo.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/strconv.h>
#include <wx/textdlg.h>
#include <wx/textentry.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/calcdlg.h"
#include "app/clipboard.h"
#include "app/custdlgs.h"
#include "app/delaydlg.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/errordlg.h"
#include "app/filedlg.h"
#include "app/ink.h"
#include "app/interrupt.h"
#include "app/kerneldlg.h"
#include "app/keyroute.h"
#include "app/linksvc.h"
#include "app/menubuild.h"
#include "app/mfsctrls.h"
#include "app/modalbracket.h"
#include "app/msgbox.h"
#include "app/palettebar.h"
#include "app/picicons.h"
#include "app/scriptbar.h"
#include "app/services.h"
#include "app/shellsvc.h"
#include "app/sound.h"
#include "app/splash.h"
#include "app/splashwnd.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/prefdlg.h"
#include "docfile/link.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "kernel/deferred.h"
#include "kernel/doc.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/strgroup.h"
#include "plat/fileio.h"
#include "plat/gdi.h"
#include "plat/shellpath.h"
#include "tools/command.h"
#include "tools/keynav.h"
#include "tools/menudirty.h"
#include "tools/motion.h"

namespace {

constexpr int kSplashLink = 66;  // the link of the start-up splash's click rectangle

CDVNApp* app() {
    return wxTheApp ? static_cast<CDVNApp*>(wxTheApp) : nullptr;
}

wxString captionOr(const char16_t* caption) {
    return caption && *caption ? WxFromWide(caption) : wxString("Dorvane");
}

// The toolkit's message dialog for a box type: the exclamation icon, as every kernel box has.
int showMessageDialog(MsgBoxType type, const char16_t* text, const char16_t* caption, void* owner) {
    long style = wxICON_EXCLAMATION;
    switch (type) {
        case MsgBoxType::Ok:
            style |= wxOK;
            break;
        case MsgBoxType::OkCancel:
            style |= wxOK | wxCANCEL;
            break;
        case MsgBoxType::YesNo:
            style |= wxYES_NO;
            break;
        case MsgBoxType::YesNoCancel:
            style |= wxYES_NO | wxCANCEL;
            break;
    }
    MessageBoxScope scope;
    auto* parent = owner ? static_cast<wxWindow*>(owner) : scope.Owner();
    wxMessageDialog dialog(parent, WxFromWide(text), captionOr(caption), style);
    switch (dialog.ShowModal()) {
        case wxID_OK:
            return kAnswerOk;
        case wxID_YES:
            return kAnswerYes;
        case wxID_NO:
            return kAnswerNo;
        default:
            return kAnswerCancel;
    }
}

int uiMessageBox(uint32_t flags, const char16_t* text, void* owner, int nested,
                 const char16_t* caption) {
    return MessageBoxRun(showMessageDialog, flags, text, owner, nested, caption);
}

DlgRect dlgRect(const wxRect& r) {
    return {r.x, r.y, r.width, r.height};
}

// The message dialog of template 171: the text wrapped in its area, the buttons asked for; ends
// with the answer bit of its button (Escape: Cancel).
class ErrorDialog : public CDVNDialog {
  public:
    ErrorDialog(wxWindow* owner, const wxString& caption, const wxString& text, uint32_t buttons,
                int helpLinkId)
        : CDVNDialog(kErrorDialogTemplate, owner) {
        SetCaption(caption);
        SetHelpTopic(helpLinkId);
        auto* area = dynamic_cast<wxStaticText*>(DlgControl(this, kErrorDialogArea));
        if (!area) return;
        // The template's rectangles as the toolkit placed them, in pixels.
        ErrorDialogLayout px = ErrorDialogTemplate();
        const wxSize client = GetClientSize();
        px.dialog = {0, 0, client.x, client.y};
        struct Slot {
            DlgRect* rect;
            int id;
        } const slots[] = {
            {&px.area, kErrorDialogArea}, {&px.ok, 1}, {&px.yes, 6}, {&px.cancel, 2}, {&px.no, 7},
            {&px.help, kErrorDialogHelp}};
        for (const Slot& slot : slots) {
            if (wxWindow* w = DlgControl(this, slot.id)) *slot.rect = dlgRect(w->GetRect());
        }
        area->SetLabel(text);
        area->Wrap(px.area.w);
        // The width of the wrapped lines; the height the toolkit's label takes to show them at
        // the width it will have, with its own font and line spacing (the toolkit's best size
        // adds up each line's extent, which falls short of its line spacing on long texts).
        wxSize need = area->GetBestSize();
        const int width = std::min(need.x, px.area.w);
        gint minimum = 0, natural = 0;
        gtk_widget_get_preferred_height_for_width(area->GetHandle(), width, &minimum, &natural);
        if (natural > 0) need.y = natural;
        const ErrorDialogLayout l = ErrorDialogArrange(px, need.x, need.y, buttons, helpLinkId);
        area->SetSize(l.area.x, l.area.y, l.area.w, l.area.h);
        struct Button {
            int id;
            const DlgRect& place;
            bool shown;
            int answer;
        } const placed[] = {
            {1, l.ok, l.showOk, kAnswerOk},
            {2, l.cancel, l.showCancel, kAnswerCancel},
            {6, l.yes, l.showYes, kAnswerYes},
            {7, l.no, l.showNo, kAnswerNo},
            {kErrorDialogHelp, l.help, l.showHelp, 0},
        };
        // The answer buttons shown; the acknowledging one (OK, else Yes, else the single
        // button) is the default, has the focus and takes Return.
        std::vector<wxButton*> answers;
        wxButton* acknowledge = nullptr;
        for (const Button& b : placed) {
            auto* button = dynamic_cast<wxButton*>(DlgControl(this, b.id));
            if (!button) continue;
            button->SetSize(b.place.x, b.place.y, b.place.w, b.place.h);
            button->Show(b.shown);
            const int answer = b.answer;
            if (b.id == kErrorDialogHelp) continue;
            button->Bind(wxEVT_BUTTON, [this, answer](wxCommandEvent&) { EndModal(answer); });
            if (!b.shown) continue;
            answers.push_back(button);
            if (b.id == 1 || (b.id == 6 && !acknowledge)) acknowledge = button;
        }
        if (answers.size() == 1) {
            acknowledge = answers[0];
            // A single button acknowledges the message, whatever answer it gives.
            if (auto* ok = dynamic_cast<wxButton*>(DlgControl(this, 1)))
                acknowledge->SetLabel(ok->GetLabel());
        }
        if (acknowledge) {
            acknowledge->SetDefault();
            if (wxWindow* help = DlgControl(this, kErrorDialogHelp))
                acknowledge->MoveBeforeInTabOrder(help);
            // The focus the window takes when shown: else the toolkit gives it to the first
            // control, the help button, whose own Return would open help.
            gtk_window_set_focus(GTK_WINDOW(GetHandle()), acknowledge->GetHandle());
            CallAfter([acknowledge] { acknowledge->SetFocus(); });
        }
        // Escape closes a box with Cancel, or with a single button, through that button.
        SetEscapeId(l.showCancel          ? wxID_CANCEL
                    : answers.size() == 1 ? answers[0]->GetId()
                                          : wxID_NONE);
        SetClientSize(l.dialog.w, l.dialog.h);
    }
    int Run() {
        const int result = DoModal();
        return result == kAnswerOk || result == kAnswerYes || result == kAnswerNo ? result
                                                                                  : kAnswerCancel;
    }
};

// A note (ok flag 1: OK) or an error (ok flag 0: Cancel alone); before start-up has finished a
// plain OK box. The answer bit: 1 OK, 2 Cancel.
int uiErrorDialog(int okFlag, const char16_t* text, const char16_t* caption, int helpLinkId,
                  int nested) {
    KernelModalScope modal(nested);
    MessageBoxScope scope;
    if (!app() || !app()->StartupFinished()) {
        wxMessageDialog box(scope.Owner(), WxFromWide(text), captionOr(caption), wxOK);
        box.ShowModal();
        return kAnswerOk;
    }
    ErrorDialog dialog(scope.Owner(), captionOr(caption), WxFromWide(text),
                       okFlag ? kMsgBoxOk : kMsgBoxCancel, helpLinkId);
    return dialog.Run();
}

// Keys held down as the shell saw them, to tell an auto-repeat from a new press.
std::set<uint32_t> keysDown;
InterruptSwallow swallow;

// The toolkit's text fields have no undo of their own: Ctrl+Z in the focused field takes its last
// change back (true: the key was taken); every other key is shown to the undo before the field
// gets it.
FieldUndo fieldUndo;
bool fieldUndoKey(const wxKeyEvent& key) {
    // The key's window: the field that has the keyboard; a combo box's own field stands for the
    // box, which sees its keys too.
    auto* focus = dynamic_cast<wxWindow*>(key.GetEventObject());
    if (auto* combo = focus ? dynamic_cast<wxComboCtrl*>(focus->GetParent()) : nullptr;
        combo && combo->GetTextCtrl() == focus)
        focus = combo;
    auto* entry = dynamic_cast<wxTextEntry*>(focus);
    if (!entry || !entry->IsEditable()) return false;
    FieldText now{WxToWide(entry->GetValue())};
    entry->GetSelection(&now.from, &now.to);
    if (key.ControlDown() && !key.AltDown() && !key.ShiftDown() && key.GetKeyCode() == 'Z') {
        FieldText back;
        if (fieldUndo.Undo(focus, now, &back)) {
            entry->SetValue(WxFromWide(back.text));
            entry->SetSelection(back.from, back.to);
        }
        return true;
    }
    const wxChar typed = key.GetUnicodeKey();
    fieldUndo.BeforeKey(focus, now,
                        !key.ControlDown() && !key.AltDown() && typed != WXK_NONE && typed >= 32);
    return false;
}

InputRecord recordOf(const GdkEvent* e, std::set<uint32_t>* held) {
    switch (e->type) {
        case GDK_KEY_PRESS: {
            const uint32_t key = e->key.keyval;
            const int repeat = held->count(key) ? 1 : 0;
            held->insert(key);
            return {InputKind::KeyDown, key, repeat, 0};
        }
        case GDK_KEY_RELEASE:
            held->erase(e->key.keyval);
            return {InputKind::KeyUp, e->key.keyval, 0, 0};
        case GDK_BUTTON_PRESS:
            return {InputKind::ButtonDown, e->button.button, 0, 0};
        case GDK_BUTTON_RELEASE:
            return {InputKind::ButtonUp, e->button.button, 0, 0};
        default:
            return {InputKind::Other, 0, 0, 0};
    }
}

// Takes the waiting input without dispatching it, applies the rules and puts back, in order, what
// they did not consume.
int uiPollInterrupt(int mask) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    std::vector<GdkEvent*> events;
    while (GdkEvent* e = gdk_display_get_event(display)) events.push_back(e);
    std::set<uint32_t> held = keysDown;
    std::vector<InputRecord> records;
    for (GdkEvent* e : events) records.push_back(recordOf(e, &held));
    const int hit = InterruptApply(mask, &records, &swallow);
    for (size_t i = 0; i < events.size(); ++i) {
        if (records[i].consumed) {
            // A consumed press is held as the toolkit would have seen it; its release may come.
            if (records[i].kind == InputKind::KeyDown) keysDown.insert(records[i].key);
            if (records[i].kind == InputKind::KeyUp) keysDown.erase(records[i].key);
        } else {
            gdk_display_put_event(display, events[i]);
        }
        gdk_event_free(events[i]);
    }
    return hit;
}

// The arrow keys down now or pressed since the last query: the queued input is taken out, its key
// events dropped (they update the held keys), the rest put back in order.
int uiArrowKeyDelta(int* dx, int* dy) {
    *dx = *dy = 0;
    GdkDisplay* display = gdk_display_get_default();
    std::vector<GdkEvent*> events;
    while (display) {
        GdkEvent* e = gdk_display_get_event(display);
        if (!e) break;
        events.push_back(e);
    }
    std::set<uint32_t> held = keysDown;
    std::vector<InputRecord> records;
    for (GdkEvent* e : events) records.push_back(recordOf(e, &held));
    held = keysDown;
    const int any = ArrowKeyDeltaApply(&held, &records, dx, dy);
    keysDown = held;
    for (size_t i = 0; i < events.size(); ++i) {
        if (!records[i].consumed) gdk_display_put_event(display, events[i]);
        gdk_event_free(events[i]);
    }
    return any;
}

void uiSetStatusText(const char16_t* text) {
    wxFrame* frame = AppMainFrame();
    if (!frame || !frame->GetStatusBar()) return;
    frame->SetStatusText(WxFromWide(text), 0);
    // The text shows at once. Painting now paints the whole window, so the sizes the toolkit
    // still owes (the tab of a document just opened) are given first, as its next frame would.
    if (GtkWidget* top = frame->m_widget; top && gtk_widget_get_visible(top))
        gtk_container_check_resize(GTK_CONTAINER(top));
    frame->Update();
}

// The kernel's dialog requests go to the shell's dialog table; the refresh callback travels as
// the request's untyped callback.
int uiRunDialog(int mode, int (*callback)(void* data), int kind, void* data, int helpLinkId) {
    return UiRunDialog(mode, reinterpret_cast<void*>(callback), kind, data, helpLinkId);
}

// The palette: its refresh, coalesced; shown or hidden by the kernel's command.
void uiToolboxPostRefresh() {
    if (CMainFrame* f = AppMainWindow(); f && f->Palette()) f->Palette()->PostRefresh();
}
void uiShowToolbox(int show) {
    if (CMainFrame* f = AppMainWindow()) f->ShowPalette(show != 0);
}
// Bar 0 is the palette, 1 the text format bar, 2 the motion bar.
int uiBarVisible(int bar) {
    CMainFrame* f = AppMainWindow();
    if (!f) return 0;
    switch (bar) {
        case 0:
            return f->Palette() && f->Palette()->IsShown() ? 1 : 0;
        case 1:
            return f->FormatBar() && f->FormatBar()->IsShown() ? 1 : 0;
        case 2:
            return f->MotionFrame() && f->MotionFrame()->IsShown() ? 1 : 0;
        default:
            return 0;
    }
}

// The format bar: a hide clears the notation bar's show code first; while the bar is being shown
// or hidden (the lock) a nested call does nothing and answers 1.
int formatBarLock = 0;
int uiShowFormatBar(int show) {
    if (!show) NotationBarShowCode = 0;
    if (formatBarLock) return 1;
    CMainFrame* f = AppMainWindow();
    if (!f) return 0;
    formatBarLock = 1;
    const bool was = f->ShowFormatBar(show != 0);
    formatBarLock = 0;
    return was ? 1 : 0;
}
void uiShowTextPalette(int show) {
    uiShowFormatBar(show);
}
void formatBarSyncStyle(int enable) {
    if (CMainFrame* f = AppMainWindow(); f && f->FormatBar())
        f->FormatBar()->SyncStyle(enable != 0);
}
void uiShowMotionBar(int show) {
    if (CMainFrame* f = AppMainWindow(); f && f->MotionFrame())
        f->MotionFrame()->ShowBar(show != 0);
}
void motionBarRefresh(int entry) {
    if (CMainFrame* f = AppMainWindow(); f && f->MotionFrame())
        f->MotionFrame()->Bar()->Refresh(entry);
}
int menuBarSpeedRangeText(double minimum, double maximum, char16_t* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    const std::u16string text = MenuBarSpeedRangeText(minimum, maximum, kMotionSpeedRangeSeparator);
    const int n = std::min(int(text.size()), capacity - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
    return n;
}
// An edit begins: the notation bar comes back when the user wants it.
void uiShowNotationBarForEdit() {
    if (CMainFrame* f = AppMainWindow(); f && NotationBarShowCode) f->ShowNotationBar(true);
}

// The script view bar of the main window; without one, as headless.
CScriptView* scriptBar() {
    CMainFrame* f = AppMainWindow();
    return f ? f->ScriptBar() : nullptr;
}
void scriptViewUpdate(int rows, const char16_t* comment) {
    if (CScriptView* bar = scriptBar()) bar->Update(rows, comment);
}
void scriptViewUpdateToolbar() {
    if (CScriptView* bar = scriptBar()) bar->UpdateToolbar();
}
void scriptViewSetTitle(const char16_t* text) {
    if (CScriptView* bar = scriptBar()) bar->SetTitle(text);
}
char16_t* scriptViewGetText() {
    CScriptView* bar = scriptBar();
    return bar ? bar->CopyText() : nullptr;
}
int scriptViewIsVisible() {
    CScriptView* bar = scriptBar();
    return bar && bar->IsShown() ? 1 : 0;
}
void scriptViewShow(int show) {
    if (CScriptView* bar = scriptBar()) bar->ShowBar(show != 0);
}
void scriptStepListFill(int rows) {
    if (CScriptView* bar = scriptBar()) bar->Fill(rows);
}
void scriptStepListScrollTo(int row) {
    if (CScriptView* bar = scriptBar()) bar->ScrollTo(row);
}

// The sketch's context menu over the main window.
void menuBarContextMenu(Point16, int onObject) {
    WxShowContextMenu(AppMainFrame(), onObject != 0);
}

// The link dispatcher's documents before the shell's own were installed.
const LinkDocuments* previousLinkDocuments = nullptr;
// The ink tool's view lookup before the shell's own was installed.
InkViewLookup previousInkView = nullptr;

ShellServices shellRecord() {
    ShellServices s = *ShellServicesDefault();
    s.UiMessageBox = uiMessageBox;
    s.UiErrorDialog = uiErrorDialog;
    s.UiSetStatusText = uiSetStatusText;
    s.UiPollInterrupt = uiPollInterrupt;
    // The window system's pointer state, not the last event handled: the press loops poll it.
    s.UiPrimaryButtonDown = [] { return wxGetMouseState().LeftIsDown() ? 1 : 0; };
    s.UiRunDialog = uiRunDialog;
    s.UiAskName = CustAskName;
    s.UiAskTransformName = CustAskTransformName;
    s.UiAskOnlineLibraryId = CustAskOnlineLibraryId;
    s.FolderDialogRun = FolderDialogRunGtk;
    s.UiRunCalculator = UiRunCalculatorDialog;
    s.MenuBarContextMenu = menuBarContextMenu;
    s.UiToolboxPostRefresh = uiToolboxPostRefresh;
    s.UiShowFormatBar = uiShowFormatBar;
    s.FormatBarSyncStyle = formatBarSyncStyle;
    s.UiShowMotionBar = uiShowMotionBar;
    s.MotionBarRefresh = motionBarRefresh;
    s.MenuBarSpeedRangeText = menuBarSpeedRangeText;
    s.UiShowNotationBarForEdit = uiShowNotationBarForEdit;
    s.UiFormulaPopupMenu = UiFormulaPopupMenuShell;
    s.ScriptViewUpdate = scriptViewUpdate;
    s.ScriptViewUpdateToolbar = scriptViewUpdateToolbar;
    s.ScriptViewSetTitle = scriptViewSetTitle;
    s.ScriptViewGetText = scriptViewGetText;
    s.ScriptViewIsVisible = scriptViewIsVisible;
    s.ScriptViewShow = scriptViewShow;
    s.ScriptStepListFill = scriptStepListFill;
    s.ScriptStepListScrollTo = scriptStepListScrollTo;
    s.SoundStreamOpen = SoundStreamOpenBody;
    s.SoundStreamQueue = SoundStreamQueueBody;
    s.SoundStreamClose = SoundStreamCloseBody;
    s.SoundStreamBusy = SoundStreamBusyBody;
    DocViewServicesInto(&s);
    ClipboardServicesInto(&s);
    s.FrameChooseColor = [](uint32_t* colour) { return FrameChooseColor(colour, nullptr); };
    return s;
}

int shiftHeld() {
    return AppKeyHeld(WXK_SHIFT) ? 1 : 0;
}
void exitCommand() {
    if (app()) app()->ExitCommand();
}
int menuOpen() {
    return FrameMenuOpen() ? 1 : 0;
}
const AppIdleHooks kShellHooks = {shiftHeld,        exitCommand,         DocViewExtentCheckDue,
                                  DocViewHoverFeed, DocViewRefreshHover, menuOpen};

}  // namespace

bool AppAskStartAnyway() {
    // Asked before the program's services start: the toolkit's buttons in Croatian already.
    AppInterfaceMessagesBegin();
    char16_t text[256];
    ResLoadString(36909, text, 256);
    const MessageBoxScope scope;
    wxMessageDialog dialog(nullptr, WxFromWide(text), "Dorvane",
                           wxYES_NO | wxICON_QUESTION | wxCENTRE);
    return dialog.ShowModal() == wxID_YES;
}

namespace {

wxColour colourOf(uint32_t packed) {
    return wxColour(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff);
}

uint32_t packedOf(const wxColour& c) {
    return uint32_t(c.Red()) | uint32_t(c.Green()) << 8 | uint32_t(c.Blue()) << 16;
}

}  // namespace

int FrameChooseColorWith(uint32_t* colour, wxWindow* owner, std::array<uint32_t, 16>* palette) {
    wxWindow* focus = wxWindow::FindFocus();
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(colourOf(*colour));
    for (int i = 0; i < 16; ++i) data.SetCustomColour(i, colourOf((*palette)[size_t(i)]));
    // At the end, once the chooser is gone: the floating windows above the main window.
    const ModalEnd end;
    wxColourDialog dialog(owner ? owner : AppMainFrame(), &data);
    int ok;
    {
        ModalSketchHold hold;
        ok = dialog.ShowModal() == wxID_OK ? 1 : 0;
    }
    const wxColourData& out = dialog.GetColourData();
    for (int i = 0; i < 16; ++i) {
        if (out.GetCustomColour(i).IsOk()) (*palette)[size_t(i)] = packedOf(out.GetCustomColour(i));
    }
    if (ok) *colour = packedOf(out.GetColour());
    if (focus) focus->SetFocus();
    return ok;
}

int FrameChooseColor(uint32_t* colour, wxWindow* owner) {
    // The installed list shows its own colours and takes back no more than it holds.
    uint32_t* list = ColorCurrentCustomList();
    if (list) ColorCustom = ColorListPalette(list);
    const int ok = FrameChooseColorWith(colour, owner, &ColorCustom);
    ColorListTakeBack(list, ColorCustom);
    return ok;
}

int FramePickColor(const MfsStyle* record, wxWindow* owner, uint32_t* out) {
    uint32_t colour = 0;
    if (!record || !ColorToRgb(record, &colour)) {
        DrawPort* port = nullptr;
        colour = UiCurrentViewDrawCtx(&port) && port ? uint32_t(port->contrast) & 0xFFFFFF : 0;
    }
    if (!FrameChooseColor(&colour, owner)) return 0;
    *out = colour;
    return 1;
}

namespace {

const KeyNavServices* keyNavRecord() {
    static const KeyNavServices record = [] {
        KeyNavServices k = *KeyNavServicesDefault();
        k.UiArrowKeyDelta = uiArrowKeyDelta;
        return k;
    }();
    return &record;
}

const CommandServices* commandRecord() {
    static const CommandServices record = [] {
        CommandServices c = *CommandServicesDefault();
        c.UiBarVisible = uiBarVisible;
        c.UiShowToolbox = uiShowToolbox;
        c.UiShowTextPalette = uiShowTextPalette;
        return c;
    }();
    return &record;
}

}  // namespace

wxFrame* AppMainFrame() {
    auto* app = wxTheApp ? dynamic_cast<CDVNApp*>(wxTheApp) : nullptr;
    return app ? app->MainFrame() : nullptr;
}

CMainFrame* AppMainWindow() {
    return dynamic_cast<CMainFrame*>(AppMainFrame());
}

const ShellServices* ShellServicesOfApp() {
    static const ShellServices record = shellRecord();
    return &record;
}

// Counts the modal dialogs open, the toolkit's own and the native ones alike.
class ModalDialogCount : public wxModalDialogHook {
  public:
    ModalDialogCount() { Register(); }
    ~ModalDialogCount() override { Unregister(); }
    int open = 0;

  protected:
    int Enter(wxDialog*) override {
        ++open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {
        if (open > 0) --open;
    }
};

CDVNApp::CDVNApp() {
    driver_.SetOwner(this);
    Bind(wxEVT_IDLE, &CDVNApp::OnIdleEvent, this);
    Bind(wxEVT_TIMER, &CDVNApp::OnDriverTimer, this);
}

CDVNApp::~CDVNApp() = default;

std::string CDVNApp::SettingsPath() {
    char16_t folder[4096];
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder, 4096) !=
        0) {
        return {};
    }
    std::string path;
    if (!plat::WidePathToUtf8(folder, &path)) return {};
    return path + "/settings.ini";
}

namespace {

std::vector<std::string> rawArgs;
std::vector<std::wstring> rawConverted;
std::vector<std::string> standIns;  // for the arguments the locale cannot convert
std::vector<char*> handedArgs;

}  // namespace

char** AppPrepareArgs(int count, char** values) {
    rawArgs.clear();
    rawConverted.clear();
    standIns.clear();
    handedArgs.clear();
    standIns.reserve(size_t(std::max(count, 0)));  // the handed pointers stay valid
    for (int i = 0; i < count && values[i]; ++i) {
        rawArgs.emplace_back(values[i]);
        const wxWCharBuffer converted(wxConvLocal.cMB2WC(values[i]));
        if (converted.data()) {
            rawConverted.emplace_back(converted.data());
            handedArgs.push_back(values[i]);
        } else {
            standIns.push_back("dorvane-unreadable-argument-" + std::to_string(i));
            rawConverted.emplace_back(standIns.back().begin(), standIns.back().end());
            handedArgs.push_back(standIns.back().data());
        }
    }
    handedArgs.push_back(nullptr);
    return handedArgs.data();
}

bool CDVNApp::OnInit() {
    std::vector<std::string> args;
    std::vector<const char*> argvUtf8;
    {
        std::vector<std::wstring> kept;
        for (int i = 0; i < argc; ++i) kept.push_back(argv[i].ToStdWstring());
        args = AppArgsFromRaw(rawArgs, rawConverted, kept);
        rawArgs.clear();  // one start's arguments
        rawConverted.clear();
    }
    if (args.empty()) {
        for (int i = 0; i < argc; ++i) args.push_back(std::string(argv[i].utf8_str()));
    }
    for (const std::string& a : args) argvUtf8.push_back(a.c_str());
    AppParseCommandLine(int(argvUtf8.size()), argvUtf8.data(), &cmdline_);
    PicIconRegisterResources();

    GdkDisplay* display = gdk_display_get_default();
    switch (instance_.Decide(InstanceFolder(InstanceFolderEnvOfProcess()),
                             InstanceScope(display ? gdk_display_get_name(display) : nullptr),
                             cmdline_.documents, this, AppAskStartAnyway)) {
        case InstanceDecision::Defer:
            deferred_ = true;
            return true;
        case InstanceDecision::Quit:
            deferred_ = true;
            return true;
        case InstanceDecision::First:
        case InstanceDecision::StartAnyway:
            break;
    }

    const std::string* pref = AppCmdLineValue(cmdline_, "pref");
    const std::u16string prefWide =
        pref ? WxToWide(wxString::FromUTF8(pref->c_str())) : std::u16string();
    PrefPathInit(pref ? prefWide.c_str() : nullptr);

    std::string storedDocuments, storedApplication;
    bool haveDocuments = false, haveApplication = false;
    const std::string settings = SettingsPath();
    if (!settings.empty() && wxFileName::FileExists(wxString::FromUTF8(settings.c_str()))) {
        wxFileConfig config(wxEmptyString, wxEmptyString, wxString::FromUTF8(settings.c_str()),
                            wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        wxString value;
        if (config.Read("Settings/MaximizeDocuments", &value)) {
            storedDocuments = value.utf8_str();
            haveDocuments = true;
        }
        if (config.Read("Settings/MaximizeApplication", &value)) {
            storedApplication = value.utf8_str();
            haveApplication = true;
        }
    }
    values_ = AppDecideStartValues(cmdline_, haveDocuments ? &storedDocuments : nullptr,
                                   haveApplication ? &storedApplication : nullptr);
    AppApplyFolderSwitches(cmdline_);

    const wxSize screen = wxGetDisplaySize();
    plat::SetScreenSize(screen.x, screen.y);
    const wxSize ppi = wxScreenDC().GetPPI();
    if (ppi.x > 0) {
        ScreenDpi = ppi.x;
        plat::SetScreenDpi(ppi.x);
    }

#if DV_CHECKED
    if (const char* failing = std::getenv("DV_TEST_FAIL_SERVICE"))
        AppServiceStepsInstall(AppServiceStepsFailingAt(std::atoi(failing)));
#endif
    previousShell_ = ShellServicesInstall(ShellServicesOfApp());
    previousLinkDocuments = LinkDocumentsInstall(DocViewLinkDocuments());
    previousInkView = InkViewLookupInstall(DocViewInkView);
    previousCommands_ = CommandServicesInstall(commandRecord());
    previousKeyNav_ = KeyNavServicesInstall(keyNavRecord());
    previousBusy_ = BusyUiInstall(BusyUiOfApp());
    previousIdle_ = AppIdleHooksInstall(&kShellHooks);
    previousWake_ = DeferredCallWakeInstall([] {
        if (auto* app = dynamic_cast<CDVNApp*>(wxTheApp)) app->KickIdle();
    });
    servicesStarted_ = true;
    if (!AppStartServices()) {
        ShutDown();
        return false;
    }
    // The "t" switch names the tools folder; the scan started with the engine reads it on its
    // first run, after this.
    static_assert(kToolsFolderBytes == kPrefToolsFolderBytes);
    if (ToolsFolderPath[0])
        std::memcpy(KernelPrefs.toolsFolder, ToolsFolderPath, kToolsFolderBytes);
    // The toolkit's own texts in Croatian too, from its catalogue where the system has one.
    wxTranslations::Set(new wxTranslations);
    wxTranslations::Get()->SetLanguage("hr");
    wxTranslations::Get()->AddStdCatalog();

    docManager_ = new CDvnDocManager;
    DocTemplateCreate(docManager_);
    frame_ = new CMainFrame(docManager_);
    // Kernel work that outlives the window (a status refresh, say) must not reach a closed frame.
    frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == frame_) frame_ = nullptr;
    });
    SetTopWindow(frame_);
    if (values_.maximizeApplication) frame_->Maximize();
    frame_->Show();
    SplashShow(frame_, kSplashModeStart);
    // The documents open after the first idle pass (OpenStartDocuments).
    modalDialogs_ = std::make_unique<ModalDialogCount>();
    startupFinished_ = true;
    KickIdle();
    return true;
}

int CDVNApp::OnRun() {
    // A start that another copy took over ends here, successfully.
    if (deferred_) return 0;
    return wxApp::OnRun();
}

namespace {

// The name of a copy of the file at path: the path without its extension, and with " 2", " 3" ...
// added when that names something that exists or another open document's file. A copy is bound
// to no file: its name must never be taken for one, its original's least of all (a file without
// an extension is its own path less the extension).
wxString copyName(wxDocManager* manager, const wxDocument* copy, const wxString& path) {
    std::u16string stripped = WxToWide(
        wxString::FromUTF8(std::filesystem::path(path.utf8_string()).replace_extension().c_str()));
    stripped.push_back(0);
    DocNameStripExtension(stripped.data());
    const wxString base = WxFromWide(stripped.c_str());
    auto taken = [&](const wxString& name) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(name.utf8_string(), error)))
            return true;
        for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
             node = node->GetNext()) {
            const auto* other = static_cast<wxDocument*>(node->GetData());
            if (other != copy && !other->GetFilename().empty() &&
                AppDocSameFile(other->GetFilename().utf8_string(), name.utf8_string()))
                return true;
        }
        return false;
    };
    wxString name = base;
    for (int n = 2; taken(name); ++n) name = base + wxString::Format(" %d", n);
    return name;
}

}  // namespace

CDVNAppDoc* CDVNApp::OpenDocumentFile(const std::string& path) {
    auto* manager = dynamic_cast<CDvnDocManager*>(docManager_);
    if (!manager || path.empty()) return nullptr;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    const wxString name = wxString::FromUTF8(error ? path.c_str() : full.c_str());
    CDVNAppDoc* doc = manager->ReadDocument(name);
    if (!doc) return nullptr;
    if (doc->core.openedAsCopy) {
        // The copy's name is the file's without its extension, never a path; saving it asks for
        // a file.
        doc->SetFilename(copyName(manager, doc, name), true);
        doc->SetDocumentSaved(false);
        doc->core.boundToFile = false;
        if (doc->core.kdoc) DocSetModified(doc->core.kdoc, 1);
        doc->Modify(true);
    }
    return manager->ShowDocument(doc) ? doc : nullptr;
}

void CDVNApp::OpenStartDocuments() {
    startDocumentsOpened_ = true;
    int opened = 0;
    for (const std::string& path : cmdline_.documents) {
        if (!docManager_) return;  // the program ended under an alert
        if (OpenDocumentFile(path)) ++opened;
    }
    if (opened == 0 && docManager_ && frame_) docManager_->CreateNewDocument();
    if (!handOver_.empty()) wxWakeUpIdle();
}

void CDVNApp::OpenDocument(const std::string& path) {
    handOver_.push_back(path);
    wxWakeUpIdle();
}

void CDVNApp::TakeHandOver() {
    handOverPosted_ = false;
    while (!handOver_.empty() && docManager_ && frame_) {
        if (InModalState()) {
            wxWakeUpIdle();
            return;
        }
        const std::string path = handOver_.front();
        handOver_.pop_front();
        OpenDocumentFile(path);
    }
}

bool CDVNApp::InModalState() const {
    return AppPumpDepth > 1 || (modalDialogs_ && modalDialogs_->open > 0) ||
           (frame_ && !frame_->IsEnabled());
}

void CDVNApp::FrameStateChanged(bool maximized, bool iconized) {
    const bool documentOpen = docManager_ && !docManager_->GetDocuments().IsEmpty();
    values_.maximizeApplication =
        AppMaximizeAfterFrameChange(values_.maximizeApplication, maximized, iconized, documentOpen);
}

void CDVNApp::Raise() {
    if (!frame_) return;
    if (frame_->IsIconized()) frame_->Iconize(false);
    frame_->Raise();
}

int CDVNApp::IsModal() {
    return InModalState() ? 1 : 0;
}

void CDVNApp::ShutDown() {
    driver_.Stop();
    modalDialogs_.reset();
    PicIconReleaseResources();
    if (shutDown_ || deferred_) return;
    shutDown_ = true;
    const std::string settings = SettingsPath();
    if (!settings.empty()) {
        wxFileConfig config(wxEmptyString, wxEmptyString, wxString::FromUTF8(settings.c_str()),
                            wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        config.Write("Settings/MaximizeDocuments",
                     wxString(AppMaximizeSettingText(values_.maximizeDocuments)));
        config.Write("Settings/MaximizeApplication",
                     wxString(AppMaximizeSettingText(values_.maximizeApplication)));
        config.Flush();
    }
    if (servicesStarted_) {
        AppStopServices();
        AppIdleHooksInstall(previousIdle_);
        DeferredCallWakeInstall(previousWake_);
        ShellServicesInstall(previousShell_);
        LinkDocumentsInstall(previousLinkDocuments);
        InkViewLookupInstall(previousInkView);
        CommandServicesInstall(previousCommands_);
        KeyNavServicesInstall(previousKeyNav_);
        BusyUiInstall(previousBusy_);
        servicesStarted_ = false;
    }
    instance_.Release();
}

int CDVNApp::OnExit() {
    ClipboardFlush();
    // Documents still open (an exit held by the print preview, say) close while the services
    // their views draw with still run: a view's layers are pictures of the graphics layer.
    if (docManager_) docManager_->CloseDocuments(true);
    ShutDown();
    frame_ = nullptr;
    delete docManager_;
    docManager_ = nullptr;
    return wxApp::OnExit();
}

void CDVNApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                               wxEvent& event) const {
    if (!CDVNDialog::DispatchEnters(handler)) {
        wxApp::CallEventHandler(handler, functor, event);
        return;
    }
    SketchHoldEnter enter;
    wxApp::CallEventHandler(handler, functor, event);
}

int CDVNApp::FilterEvent(wxEvent& event) {
    // Foreign code (printer drivers, input methods) may leave the floating-point environment
    // changed.
    std::fesetenv(FE_DFL_ENV);
    // A press anywhere closes the splash; one on the splash goes no further.
    if (SplashFilterMessage(event)) return Event_Processed;
    // While a semi-modal dialog runs, the main frame's mouse input goes to the dialog's filter.
    if (const int eaten = CDVNDialog::MouseFilter(event); eaten != -1) return eaten;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP) {
        const uint32_t key = static_cast<wxKeyEvent&>(event).GetRawKeyCode();
        if (type == wxEVT_KEY_DOWN) {
            keysDown.insert(key);
            if (fieldUndoKey(static_cast<wxKeyEvent&>(event))) return Event_Processed;
        } else {
            keysDown.erase(key);
            if (InterruptSwallowTake(&swallow, {InputKind::KeyUp, key, 0, 0})) return Event_Ignore;
        }
    }
    if (type == wxEVT_MIDDLE_DOWN && FrameMiddleButtonDown()) return Event_Processed;
    if (type == wxEVT_LEFT_UP &&
        InterruptSwallowTake(&swallow, {InputKind::ButtonUp, kInterruptPrimaryButton, 0, 0})) {
        return Event_Ignore;
    }
    if ((type == wxEVT_KEY_DOWN || type == wxEVT_MENU) && FrontSketch) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        MenuFlushUpdates();
        SketchSetCurrent(previous, nullptr);
    }
    return Event_Skip;
}

// The toolkit reports a loop as entered when it starts and again whenever it becomes the active
// loop once more (after a nested loop ended); none active at all ends every loop. The depth is the
// number of loops running.
void CDVNApp::OnEventLoopEnter(wxEventLoopBase* loop) {
    if (!loop) {
        loops_.clear();
    } else if (std::find(loops_.begin(), loops_.end(), loop) == loops_.end()) {
        loops_.push_back(loop);
    }
    AppPumpDepth = int(loops_.size());
    wxApp::OnEventLoopEnter(loop);
}

void CDVNApp::OnEventLoopExit(wxEventLoopBase* loop) {
    wxApp::OnEventLoopExit(loop);
    loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
    AppPumpDepth = int(loops_.size());
}

void CDVNApp::KickIdle() {
    if (!driver_.IsRunning()) driver_.StartOnce(1);
    wxWakeUpIdle();
}

namespace {

std::vector<CDVNAppDoc*> openDocuments(wxDocManager* manager) {
    std::vector<CDVNAppDoc*> out;
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        if (auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData())))
            out.push_back(doc);
    }
    return out;
}

}  // namespace

void CDVNApp::ExitCommand() {
    // Each modified document is asked about once, in order, before anything closes: Cancel (or a
    // failed save after Yes) ends the exit with every document still open, No closes that
    // document unsaved at once. Then the rest close, none of them modified, and the main window.
    if (docManager_ && AppAnyDocumentModified(DocTemplateOf(docManager_))) {
        for (CDVNAppDoc* doc : openDocuments(docManager_)) {
            const std::vector<CDVNAppDoc*> now = openDocuments(docManager_);
            if (std::find(now.begin(), now.end(), doc) == now.end() || !doc->IsModified()) continue;
            if (!doc->OnSaveModified()) return;
            if (doc->closing) docManager_->CloseDocument(doc, true);
        }
    }
    if (docManager_ && !docManager_->CloseDocuments(false)) return;
    if (frame_) frame_->Close(true);
}

void CDVNApp::Arm(const IdlePlan& plan, bool fromTimer) {
    if (plan.timerMs >= 0) {
        driver_.StartOnce(int(plan.timerMs > 0 ? plan.timerMs : 1));
    } else if (plan.more && fromTimer) {
        // Due work inside a nested loop whose idle events may not reach us.
        driver_.StartOnce(1);
    } else if (!plan.more) {
        driver_.Stop();
    }
}

void CDVNApp::OnIdleEvent(wxIdleEvent& event) {
    event.Skip();
    if (!startupFinished_) return;
    ++idlePasses;
    // A click in the start-up splash's click rectangle opens its link.
    if (SplashTakeClick()) WebLinkOpenById(kSplashLink);
    IdlePlan plan{};
    {
        // The hover feed and the menus' Shift state read the keyboard once between them.
        const AppKeyPass keys;
        plan = AppIdlePass();
    }
    DocViewCloseWaiting(docManager_);
    // Whatever road changed a document (or took its changes back), its title's mark follows.
    if (docManager_) {
        for (CDVNAppDoc* doc : openDocuments(docManager_)) {
            for (CDVNView* view : doc->Views())
                if (CChildFrame* frame = view->Frame()) frame->SyncModifiedMark();
        }
    }
    if (plan.more) event.RequestMore();
    Arm(plan, false);
    // Documents open outside the idle pass, the start's first, then the handed-over ones.
    if (!startDocumentsPosted_) {
        startDocumentsPosted_ = true;
        CallAfter(&CDVNApp::OpenStartDocuments);
    } else if (startDocumentsOpened_ && !handOver_.empty() && !handOverPosted_ && !InModalState()) {
        handOverPosted_ = true;
        CallAfter(&CDVNApp::TakeHandOver);
    }
}

void CDVNApp::OnDriverTimer(wxTimerEvent&) {
    if (!startupFinished_) return;
    ++timerSteps;
    Arm(AppTimerStep(), true);
}
