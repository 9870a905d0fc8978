// The dialog framework on the toolkit; see dvndialog.h.
#include "app/dvndialog.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/docview.h"
#include "app/modalbracket.h"
#include "app/smartedit.h"
#include "docfile/link.h"
#include "draw/viewpaint.h"
#include "kernel/sketchhold.h"
#include "plat/system.h"

// One flag serves all dialogs: onCombo overwrites it on each drop-down or close-up, whichever
// dialog the combo box belongs to.
bool DialogComboDropped = false;
CDVNDialog* CDVNDialog::hookDialog_ = nullptr;

// The cast gives null both without an application and when the top window is of another class, so
// callers test the result before touching the chain or the semi-modal flag.
CMainFrame* CDVNDialog::MainFrame() {
    return wxTheApp ? dynamic_cast<CMainFrame*>(wxTheApp->GetTopWindow()) : nullptr;
}

// ---- the dialog --------------------------------------------------------------------------------

CDVNDialog::CDVNDialog(int templateId, wxWindow* parent) {
    init(ResFindDialog(static_cast<uint32_t>(templateId)), nullptr, nullptr, false, parent);
}

CDVNDialog::CDVNDialog(int (*callback)(void*), int templateId, void* data, bool picks,
                       wxWindow* parent) {
    init(ResFindDialog(static_cast<uint32_t>(templateId)), callback, data, picks, parent);
}

CDVNDialog::CDVNDialog(const DialogTemplate* t, int (*callback)(void*), void* data, bool picks,
                       wxWindow* parent) {
    init(t, callback, data, picks, parent);
}

// The window is created even when the template is null, so the object stays a valid dialog. built_
// then remains false, which is what DoModal checks before running.
void CDVNDialog::init(const DialogTemplate* t, int (*callback)(void*), void* data, bool picks,
                      wxWindow* parent) {
    callback_.callback = callback;
    callback_.data = data;
    // Both start equal, but only picks_ can change during a run. hookMode_ keeps the kind of run,
    // so SetAcceptsPicks cannot turn picks on in a plain dialog.
    picks_ = hookMode_ = picks;
    controls_ = DlgControlsOf(this, &edits_);
    if (!parent && wxTheApp) parent = wxTheApp->GetTopWindow();
    Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    if (!t) return;
    built_ = true;
    templateId_ = t->id;
    DialogBuild(this, *t);
    Bind(wxEVT_CHAR_HOOK, &CDVNDialog::onKeyHook, this);
    Bind(wxEVT_BUTTON, &CDVNDialog::onButton, this);
    Bind(wxEVT_SIZE, &CDVNDialog::onSize, this);
    Bind(wxEVT_PAINT, &CDVNDialog::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CDVNDialog::onGripDown, this);
    Bind(wxEVT_HELP, &CDVNDialog::onHelp, this);
    Bind(wxEVT_CLOSE_WINDOW, &CDVNDialog::onClose, this);
    Bind(wxEVT_COMBOBOX_DROPDOWN, &CDVNDialog::onCombo, this);
    Bind(wxEVT_COMBOBOX_CLOSEUP, &CDVNDialog::onCombo, this);
    // Mouse events do not propagate from a child to its parent, so the dialog listens on each
    // direct child itself. Children created after this loop are not covered.
    for (wxWindow* child : GetChildren()) {
        child->Bind(wxEVT_LEFT_DOWN, &CDVNDialog::onChildDown, this);
    }
}

CDVNDialog::~CDVNDialog() {
    unlink();
    if (hookDialog_ == this) hookDialog_ = nullptr;
    if (loop_ && loop_->IsRunning()) loop_->ScheduleExit(wxID_CANCEL);
    edits_.clear();  // pops the handlers while the edits still exist
}

CDVNDialog* CDVNDialog::HookDialog() {
    return hookDialog_;
}

bool DialogSemiModal() {
    CMainFrame* frame = CDVNDialog::MainFrame();
    return frame && frame->semiModal;
}

CDVNDialog* DialogChainHead() {
    CMainFrame* frame = CDVNDialog::MainFrame();
    return frame ? frame->dialogChain : nullptr;
}

// Unlinking first keeps a repeated call from making the dialog its own successor. The newest
// dialog becomes the head of the chain.
void CDVNDialog::link() {
    CMainFrame* frame = CDVNDialog::MainFrame();
    if (!frame) return;
    unlink();
    next = frame->dialogChain;
    frame->dialogChain = this;
}

// Calling this on a dialog that is not in the chain only clears next. endRun and the destructor
// can therefore both call it.
void CDVNDialog::unlink() {
    CMainFrame* frame = CDVNDialog::MainFrame();
    if (frame) {
        // p points at the link itself, so the head needs no special case. With the chain A, B, C,
        // removing B writes C into A's next, and removing A writes B into dialogChain.
        for (CDVNDialog** p = &frame->dialogChain; *p; p = &(*p)->next) {
            if (*p == this) {
                *p = next;
                break;
            }
        }
    }
    next = nullptr;
}

// Copies the table, so the caller's array need not outlive the call. A null table leaves anchors_
// empty, which also fixes the window size in DoModal and hides the grip.
void CDVNDialog::SetAnchors(const DialogAnchor* table, bool grip) {
    anchors_.clear();
    grip_ = grip;
    if (!table) return;
    const DialogAnchor* a = table;
    for (; a->id; ++a) anchors_.push_back(*a);
    // The zero-id row is stored too, because DialogRelayout receives a bare pointer without a
    // count.
    anchors_.push_back(*a);
}

void CDVNDialog::SetSuppressIds(const int32_t* ids) {
    suppressIds_.clear();
    for (; ids && *ids; ++ids) suppressIds_.push_back(*ids);
}

SmartEdit* CDVNDialog::AttachSmartEdit(int id, const char16_t* allowed) {
    // A control that exists but is not a text control gives null here as well.
    auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(this, id));
    if (!edit) return nullptr;
    edits_.push_back(std::make_unique<SmartEdit>(allowed, edit));
    return edits_.back().get();
}

void CDVNDialog::MoveControlBy(wxWindow* control, const wxPoint& offset) {
    if (!control) return;
    control->Move(control->GetPosition() + offset);
    control->Refresh();
}

void CDVNDialog::OpenHelpTopic() {
    // A topic set for the dialog wins over the template's topic, and that wins over the template's
    // page. With none of them nothing opens.
    if (const int topic = HelpTopic()) {
        WebLinkOpenById(topic);
        return;
    }
    const DlgTemplateHelp help = DialogTemplateHelp(templateId_);
    if (help.topic) {
        WebLinkOpenById(help.topic);
    } else if (help.page) {
        WebLinkOpen(help.page);
    }
}

bool CDVNDialog::DoDataExchange(DlgExchange*) {
    return true;
}

bool CDVNDialog::UpdateData(bool save) {
    // Either flag makes the exchange quiet: suppress_ while the user is leaving or asking for
    // help, typing_ while a value is incomplete.
    DlgExchange ctx{save, 0, suppress_ || typing_};
    const bool ok = DoDataExchange(&ctx);
    if (!ok && ctx.failedId) {
        // Again once the loop has settled: closing a message box hands the focus back to
        // where it was before the box.
        controls_->Focus(ctx.failedId);
        // The id is copied because ctx is gone by the time the deferred call runs.
        const int id = ctx.failedId;
        CallAfter([this, id] { controls_->Focus(id); });
    }
    return ok;
}

bool CDVNDialog::UpdateDataWithCallback(bool save) {
    // The kernel callback runs in the sketch the dialog's loop holds, from whichever road.
    SketchHoldEnter enter;
    return DialogUpdateDataWithCallback(&callback_, save, [this](bool s) { return UpdateData(s); });
}

void CDVNDialog::RunKernelCallback(int (*callback)(void*)) {
    // Held here as well, because the scope inside UpdateDataWithCallback ends when that returns,
    // before callback runs.
    SketchHoldEnter enter;
    UpdateDataWithCallback(true);
    if (callback && callback(callback_.data)) UpdateDataWithCallback(false);
}

bool CDVNDialog::LastPosition(bool store, DlgPoint* point) {
    return DialogPositions.Exchange(positionFamily_, store, point);
}

void CDVNDialog::OnControlNotify(int, wxWindow*) {}

void CDVNDialog::OnPicked(int32_t) {
    UpdateDataWithCallback(false);
}

bool CDVNDialog::ExchangeFields(FieldDescriptor* field, int controlId, bool load, bool reportEmpty,
                                DlgExchange* ctx) {
    // The leading :: reaches the free function, which the member of the same name hides.
    return ::ExchangeFields(controls_.get(), field, controlId, load, reportEmpty, ctx);
}

void CDVNDialog::OnFieldChanged() {
    if (callback_.callback) UpdateTyped();
}

bool CDVNDialog::UpdateTyped() {
    // The old value is put back rather than false, so a nested update does not end the quiet state
    // of the outer one.
    const bool was = typing_;
    typing_ = true;
    const bool ok = UpdateDataWithCallback(true);
    typing_ = was;
    return ok;
}

void CDVNDialog::place() {
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    const DlgPoint p = DialogPositions.Open(
        positionFamily_, DlgBoxOf(main ? main->GetScreenRect() : wxRect()), DlgBoxOf(GetRect()));
    Move(p.x, p.y);
    keepOnDesktop();
}

void CDVNDialog::keepOnDesktop() {
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    const int index = wxDisplay::GetFromWindow(main ? main : this);
    // A window on no display falls back to the first one.
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    if (area.IsEmpty()) return;
    const wxRect r = GetRect();
    const DlgBox desktop = DlgBoxOf(area);
    const DlgBox window = DlgBoxOf(r);
    const DlgPoint p = DialogPlaceOnDesktop(&window, &desktop, r.x, r.y);
    if (p.x != r.x || p.y != r.y) Move(p.x, p.y);
}

int CDVNDialog::DoModal() {
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!main || !main->IsShown()) return wxID_CANCEL;
    if (!built_) return -1;
    // State left by an earlier run is reset, so the same object can be run again.
    ending_ = false;
    suppress_ = false;
    callback_.updating = false;
    if (!caption_.empty()) SetTitle(caption_);
    CMainFrame* frame = CDVNDialog::MainFrame();
    if (frame) frame->semiModal = false;
    if (hookMode_) {
        link();
        if (frame) frame->semiModal = true;
    }
    const wxSize client = GetClientSize();
    // These sizes are the baseline for onSize and must be taken before initialisation or loading
    // can resize the window.
    clientSize_ = {client.x, client.y};
    openClient_ = client;
    minimum_ = GetSize();
    // Without anchors the maximum equals the minimum, so the window cannot be resized. With them
    // only the lower limit is set.
    SetSizeHints(minimum_, anchors_.empty() ? minimum_ : wxDefaultSize);
    place();
    // Initialisation comes before the load, so that controls and edits it sets up receive their
    // values.
    OnInitDialog();
    UpdateData(false);
    // What the initialisation and the loaded fields made of the size stays on the screen.
    keepOnDesktop();
    ViewPaintRefresh(1);
    // Semi-modal dialogs can nest: if B runs from A, A is kept here and becomes the hook dialog
    // again when B's loop ends.
    CDVNDialog* previousHook = hookDialog_;
    ModalSketchHold hold;
    // At the end of the run: the floating windows above the main window, the keyboard back.
    const ModalEnd end;
    if (hookMode_) {
        hookDialog_ = this;
        Show();
        Raise();
        wxGUIEventLoop loop;
        loop_ = &loop;
        loop.Run();
        // The loop is a local object, so the pointer is dropped as soon as it stops running. From
        // then on EndModal and IsModal no longer see a semi-modal run.
        loop_ = nullptr;
        if (hookDialog_ == this) hookDialog_ = previousHook;
    } else {
        ShowModal();
    }
    endRun();
    return GetReturnCode();
}

void CDVNDialog::endRun() {
    const wxPoint at = GetPosition();
    DlgPoint p{at.x, at.y};
    LastPosition(true, &p);
    unlink();
    // Computed after unlink, or this dialog would count itself. When a plain dialog closes over a
    // semi-modal one, the outer dialog is still chained and the flag that DoModal cleared comes
    // back on.
    if (CMainFrame* frame = CDVNDialog::MainFrame())
        frame->semiModal = DialogChainHead() != nullptr;
    Hide();
}

void CDVNDialog::EndModal(int code) {
    ending_ = true;
    if (loop_) {
        SetReturnCode(code);
        // Exit is meant for the innermost active loop. If another loop runs on top, ScheduleExit
        // marks this one to end once control returns to it.
        if (wxEventLoopBase::GetActive() == loop_) {
            loop_->Exit(code);
        } else {
            loop_->ScheduleExit(code);
        }
        return;
    }
    if (wxDialog::IsModal()) wxDialog::EndModal(code);
}

bool CDVNDialog::IsModal() const {
    // A semi-modal dialog is opened with Show, so the toolkit alone would not report it as modal.
    return loop_ != nullptr || wxDialog::IsModal();
}

void CDVNDialog::onKeyHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // The hook runs before the focused control sees the key, so the flag is set before Esc can
    // move the focus. Any other key switches validation back on.
    suppress_ = key == WXK_ESCAPE || key == WXK_F1;
    if (key == WXK_F1) {
        OpenHelpTopic();
        return;
    }
    event.Skip();
}

void CDVNDialog::onChildDown(wxMouseEvent& event) {
    event.Skip();
    auto* child = dynamic_cast<wxWindow*>(event.GetEventObject());
    const int id = DlgTemplateId(child);
    // Set before the click moves the focus, so the edit being left is not validated. The ids
    // compared are template ids, and a click on any other child clears the flag.
    suppress_ = id == 2 || id == 57670 ||
                std::find(suppressIds_.begin(), suppressIds_.end(), id) != suppressIds_.end();
}

void CDVNDialog::onButton(wxCommandEvent& event) {
    switch (event.GetId()) {
        case wxID_OK:
            // A failed field keeps the dialog open, with the focus on that field if the exchange
            // named it.
            if (UpdateData(true)) EndModal(wxID_OK);
            return;
        case wxID_CANCEL:
            suppress_ = true;
            EndModal(wxID_CANCEL);
            return;
        case wxID_HELP:
            OpenHelpTopic();
            return;
        default:
            event.Skip();
    }
}

void CDVNDialog::onHelp(wxHelpEvent&) {
    OpenHelpTopic();
}

// The event is not skipped, so closing the window only ends the run with the cancel code, as the
// Cancel button does.
void CDVNDialog::onClose(wxCloseEvent&) {
    suppress_ = true;
    EndModal(wxID_CANCEL);
}

void CDVNDialog::onCombo(wxCommandEvent& event) {
    event.Skip();
    DialogComboDropped = event.GetEventType() == wxEVT_COMBOBOX_DROPDOWN;
    OnControlNotify(event.GetEventType() == wxEVT_COMBOBOX_DROPDOWN ? 7 : 8,
                    dynamic_cast<wxWindow*>(event.GetEventObject()));
}

wxRect CDVNDialog::GripRect() const {
    if (!grip_ || anchors_.empty()) return wxRect();
    // With a 17 pixel scroll bar the side is 19, so a 300 by 200 client area has its grip at 281,
    // 181.
    const int side = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 2;
    const wxSize c = GetClientSize();
    return wxRect(c.x - side, c.y - side, side, side);
}

void CDVNDialog::onSize(wxSizeEvent& event) {
    event.Skip();
    // A dialog that grows while it is shown (pages, fields that show) stays on the screen.
    if (IsShown()) CallAfter([this] { keepOnDesktop(); });
    if (anchors_.empty()) return;
    // Never below the size the dialog opened with, even when the window is made smaller.
    const wxSize c = GetClientSize();
    // Opened at 400 by 300 and now 350 by 320, the controls are laid out for 400 by 320.
    const int width = std::max(c.x, openClient_.x);
    const int height = std::max(c.y, openClient_.y);
    DialogRelayout(anchors_.data(), &clientSize_, width, height, DlgRectAccessOf(this));
    Refresh();
}

void CDVNDialog::onPaint(wxPaintEvent&) {
    // The paint context is created before the early return because a paint handler needs one even
    // when it draws nothing.
    wxPaintDC dc(this);
    const wxRect grip = GripRect();
    if (grip.IsEmpty()) return;
    // The grip's diagonal ridges in the theme's shadow and highlight colours.
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const int r = grip.GetRight(), b = grip.GetBottom();
    // For a width of 19, k takes 3, 7, 11 and 15, giving four ridges. Each light line lies one
    // pixel nearer the corner than its shadow.
    for (int k = 3; k < grip.width; k += 4) {
        dc.SetPen(wxPen(shadow));
        dc.DrawLine(r - k, b, r, b - k);
        dc.SetPen(wxPen(light));
        dc.DrawLine(r - k + 1, b, r, b - k + 1);
    }
}

void CDVNDialog::onGripDown(wxMouseEvent& event) {
    const wxRect grip = GripRect();
    // Only the left and top edges need testing, since the grip reaches the client area's bottom
    // right corner.
    if (grip.IsEmpty() || event.GetX() <= grip.x || event.GetY() <= grip.y) {
        event.Skip();
        MessageBeep(static_cast<UINT>(-1));  // a click on the dialog's own background
        return;
    }
    GtkWidget* widget = GetHandle();
    const wxPoint screen = ClientToScreen(event.GetPosition());
    // The window manager takes over the drag from here, with button 1 and screen coordinates. The
    // resulting sizes come back through onSize.
    gtk_window_begin_resize_drag(GTK_WINDOW(widget), GDK_WINDOW_EDGE_SOUTH_EAST, 1, screen.x,
                                 screen.y, GDK_CURRENT_TIME);
}
