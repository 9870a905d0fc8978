// The dialog framework on the toolkit; see dvndialog.h.
#include "app/dvndialog.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "app/docview.h"
#include "app/mfsctrls.h"
#include "app/modalbracket.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "docfile/link.h"
#include "draw/viewpaint.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "plat/system.h"
#include "tools/hover.h"

bool DialogComboDropped = false;

namespace {

constexpr char kNoIdName[] = "65535";  // the window name of template controls without an id
CDVNDialog* hookDialog = nullptr;      // the semi-modal dialog whose mouse filter is armed

CMainFrame* mainFrame() {
    return wxTheApp ? dynamic_cast<CMainFrame*>(wxTheApp->GetTopWindow()) : nullptr;
}

void beep() {
    MessageBeep(static_cast<UINT>(-1));
}

bool isButtonDown(wxEventType t) {
    return t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_MIDDLE_DOWN ||
           t == wxEVT_LEFT_DCLICK || t == wxEVT_RIGHT_DCLICK || t == wxEVT_MIDDLE_DCLICK;
}

bool isMouse(wxEventType t) {
    return isButtonDown(t) || t == wxEVT_LEFT_UP || t == wxEVT_RIGHT_UP || t == wxEVT_MIDDLE_UP ||
           t == wxEVT_MOTION || t == wxEVT_MOUSEWHEEL;
}

DlgBox box(const wxRect& r) {
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// The control classes the exchange distinguishes.
DlgClass classOf(wxWindow* w, const std::vector<std::unique_ptr<SmartEdit>>& edits) {
    if (!w) return DlgClass::kNone;
    if (dynamic_cast<wxRadioButton*>(w)) return DlgClass::kRadio;
    if (dynamic_cast<wxCheckBox*>(w)) return DlgClass::kCheck;
    if (dynamic_cast<CMfsButton*>(w)) return DlgClass::kFormulaButton;
    if (dynamic_cast<wxButton*>(w)) return DlgClass::kPushButton;
    if (dynamic_cast<wxListBox*>(w)) return DlgClass::kList;
    if (dynamic_cast<wxComboBox*>(w)) return DlgClass::kCombo;
    if (dynamic_cast<wxStaticText*>(w)) return DlgClass::kStatic;
    if (dynamic_cast<wxSlider*>(w)) return DlgClass::kSlider;
    if (dynamic_cast<wxTextCtrl*>(w)) {
        for (const auto& e : edits) {
            if (e->Edit() == w) return DlgClass::kSmartEdit;
        }
        return DlgClass::kEdit;
    }
    return DlgClass::kOther;
}

// The controls of a dialog by template id.
class WxDlgControls : public DlgControls {
  public:
    WxDlgControls(wxWindow* window, const std::vector<std::unique_ptr<SmartEdit>>* edits)
        : window_(window), edits_(edits) {}
    DlgClass ClassOf(int id) override { return classOf(at(id), *edits_); }
    int CheckState(int id) override {
        if (auto* r = dynamic_cast<wxRadioButton*>(at(id))) return r->GetValue() ? 1 : 0;
        if (auto* c = dynamic_cast<wxCheckBox*>(at(id))) {
            return c->Is3State() ? static_cast<int>(c->Get3StateValue()) : c->GetValue() ? 1 : 0;
        }
        return 0;
    }
    void SetCheckState(int id, int state) override {
        if (auto* r = dynamic_cast<wxRadioButton*>(at(id))) r->SetValue(state != 0);
        if (auto* c = dynamic_cast<wxCheckBox*>(at(id))) {
            if (c->Is3State()) {
                c->Set3StateValue(state == 2 ? wxCHK_UNDETERMINED
                                  : state    ? wxCHK_CHECKED
                                             : wxCHK_UNCHECKED);
            } else {
                c->SetValue(state != 0);
            }
        }
    }
    int Selection(int id) override {
        if (auto* l = dynamic_cast<wxListBox*>(at(id))) return l->GetSelection();
        if (auto* c = dynamic_cast<wxComboBox*>(at(id))) return c->GetSelection();
        // Other item lists (an owner-drawn combo box).
        if (auto* c = dynamic_cast<wxItemContainerImmutable*>(at(id))) return c->GetSelection();
        return -1;
    }
    void SetSelection(int id, int index) override {
        if (auto* l = dynamic_cast<wxListBox*>(at(id))) {
            if (index < 0 || index >= int(l->GetCount())) {
                l->SetSelection(wxNOT_FOUND);
            } else {
                l->SetSelection(index);
            }
        }
        if (auto* c = dynamic_cast<wxComboBox*>(at(id))) {
            c->SetSelection(index >= 0 && index < int(c->GetCount()) ? index : wxNOT_FOUND);
        } else if (auto* other = dynamic_cast<wxItemContainerImmutable*>(at(id));
                   other && !dynamic_cast<wxListBox*>(at(id))) {
            other->SetSelection(index >= 0 && index < int(other->GetCount()) ? index : wxNOT_FOUND);
        }
    }
    std::u16string Text(int id) override {
        wxWindow* w = at(id);
        if (auto* t = dynamic_cast<wxTextEntry*>(w)) return WxToWide(t->GetValue());
        return w ? WxToWide(w->GetLabel()) : std::u16string();
    }
    void SetText(int id, const std::u16string& text) override {
        wxWindow* w = at(id);
        if (auto* t = dynamic_cast<wxTextEntry*>(w)) {
            t->ChangeValue(WxFromWide(text));
        } else if (w) {
            w->SetLabel(WxFromWide(text));
        }
    }
    void SelectAll(int id) override {
        // Scrolled first: showing a position moves a one-line edit's caret, which drops the
        // selection.
        if (auto* t = dynamic_cast<wxTextCtrl*>(at(id))) {
            t->ShowPosition(t->GetLastPosition());
            t->SelectAll();
        }
    }
    void TextSelection(int id, int* start, int* end) override {
        long from = 0, to = 0;
        if (auto* t = dynamic_cast<wxTextCtrl*>(at(id))) t->GetSelection(&from, &to);
        *start = static_cast<int>(from);
        *end = static_cast<int>(to);
    }
    void SetTextSelection(int id, int start, int end) override {
        if (auto* t = dynamic_cast<wxTextCtrl*>(at(id))) {
            t->ShowPosition(end);
            t->SetSelection(start, end);
        }
    }
    void SetSliderRange(int id, int minimum, int maximum) override {
        if (auto* s = dynamic_cast<wxSlider*>(at(id))) s->SetRange(minimum, maximum);
    }
    int SliderPosition(int id) override {
        auto* s = dynamic_cast<wxSlider*>(at(id));
        return s ? s->GetValue() : 0;
    }
    void SetSliderPosition(int id, int position) override {
        if (auto* s = dynamic_cast<wxSlider*>(at(id))) s->SetValue(position);
    }
    bool IsEnabled(int id) override {
        wxWindow* w = at(id);
        return w && w->IsThisEnabled();
    }
    void Enable(int id, bool enable) override {
        if (wxWindow* w = at(id)) w->Enable(enable);
    }
    void Show(int id, bool show) override {
        if (wxWindow* w = at(id)) w->Show(show);
    }
    void Focus(int id) override {
        if (wxWindow* w = at(id)) w->SetFocus();
    }
    void SmartSetValue(int id, double value) override {
        if (SmartEdit* e = smart(id)) e->SetValue(value);
    }
    bool SmartGetValue(int id, double* value, DlgExchange* ctx) override {
        SmartEdit* e = smart(id);
        return e && e->GetValue(value, ctx);
    }
    void SetFormula(int id, MfsNode* tree) override {
        if (auto* b = dynamic_cast<CMfsButton*>(at(id))) {
            b->SetContent(tree);
        } else {
            MfsFreeTree(tree);
        }
    }
    std::u16string FontFace(int id) override {
        wxWindow* w = at(id);
        return w ? WxToWide(w->GetFont().GetFaceName()) : std::u16string();
    }

  private:
    wxWindow* at(int id) { return DlgControl(window_, id); }
    SmartEdit* smart(int id) {
        wxWindow* w = at(id);
        for (const auto& e : *edits_) {
            if (e->Edit() == w) return e.get();
        }
        return nullptr;
    }
    wxWindow* window_;
    const std::vector<std::unique_ptr<SmartEdit>>* edits_;
};

}  // namespace

std::unique_ptr<DlgControls> DlgControlsOf(wxWindow* window,
                                           const std::vector<std::unique_ptr<SmartEdit>>* edits) {
    return std::make_unique<WxDlgControls>(window, edits);
}

namespace {
constexpr int kHighFirst = 58112;  // the print preview bar's commands
constexpr int kHighLast = 58119;
constexpr int kHighToolkitFirst = 5990;
}  // namespace

wxWindowID DlgWindowId(int templateId) {
    switch (templateId) {
        case 1:
            return wxID_OK;
        case 2:
            return wxID_CANCEL;
        case 6:
            return wxID_YES;
        case 7:
            return wxID_NO;
        case 9:
        case 57670:
            return wxID_HELP;
        case static_cast<int>(kDlgNoId):
            return wxID_ANY;
        default:
            // The print preview bar's command ids lie above the toolkit's 16-bit window ids: they
            // take a part of its own range that no template uses.
            if (templateId >= kHighFirst && templateId <= kHighLast)
                return templateId - kHighFirst + kHighToolkitFirst;
            return templateId;
    }
}

int DlgTemplateId(const wxWindow* control) {
    if (!control) return 0;
    if (control->GetName() == kNoIdName) return static_cast<int>(kDlgNoId);
    switch (control->GetId()) {
        case wxID_OK:
            return 1;
        case wxID_CANCEL:
            return 2;
        case wxID_YES:
            return 6;
        case wxID_NO:
            return 7;
        case wxID_HELP:
            return 57670;
        default:
            if (control->GetId() >= kHighToolkitFirst &&
                control->GetId() <= kHighToolkitFirst + (kHighLast - kHighFirst))
                return control->GetId() - kHighToolkitFirst + kHighFirst;
            return control->GetId();
    }
}

wxWindow* DlgControl(wxWindow* window, int templateId) {
    if (!window || templateId == 0) return nullptr;
    if (templateId == static_cast<int>(kDlgNoId)) {
        for (wxWindow* child : window->GetChildren()) {
            if (child->GetName() == kNoIdName) return child;
        }
        return nullptr;
    }
    const wxWindowID id = DlgWindowId(templateId);
    for (wxWindow* child : window->GetChildren()) {
        if (child->GetId() == id && child->GetName() != kNoIdName) return child;
    }
    return nullptr;
}

void DialogBuild(wxWindow* window, const DialogTemplate& t) {
    if (auto* dialog = dynamic_cast<wxDialog*>(window)) {
        dialog->SetTitle(WxFromWide(t.caption));
        dialog->SetClientSize(window->ConvertDialogToPixels(wxSize(t.w, t.h)));
    }
    DlgKind previous = DlgKind::kCount;
    for (int i = 0; i < t.controlCount; ++i) {
        const DialogControl& c = t.controls[i];
        const wxPoint pos = window->ConvertDialogToPixels(wxPoint(c.x, c.y));
        const wxSize size = window->ConvertDialogToPixels(wxSize(c.w, c.h));
        const wxWindowID id = DlgWindowId(c.id);
        const wxString text = WxFromWide(c.text);
        const wxString name = c.id == kDlgNoId ? wxString(kNoIdName) : wxString("dlg");
        wxWindow* w = nullptr;
        switch (c.kind) {
            case DlgKind::kLText:
            case DlgKind::kCText:
            case DlgKind::kRText: {
                const long align = c.kind == DlgKind::kLText   ? wxALIGN_LEFT
                                   : c.kind == DlgKind::kCText ? wxALIGN_CENTRE_HORIZONTAL
                                                               : wxALIGN_RIGHT;
                w = new wxStaticText(window, id, text, pos, size, align | wxST_NO_AUTORESIZE, name);
                break;
            }
            case DlgKind::kPush:
            case DlgKind::kDefPush: {
                auto* b = new wxButton(window, id, text, pos, size, 0, wxDefaultValidator, name);
                if (c.kind == DlgKind::kDefPush) b->SetDefault();
                w = b;
                break;
            }
            case DlgKind::kEdit: {
                long style = 0;
                if (c.flags & kDlgMultiline) style |= wxTE_MULTILINE;
                if (c.flags & kDlgReadOnly) style |= wxTE_READONLY;
                if (c.flags & kDlgVScroll) style |= wxVSCROLL;
                w = new wxTextCtrl(window, id, text, pos, size, style, wxDefaultValidator, name);
                break;
            }
            case DlgKind::kCombo:
            case DlgKind::kComboList: {
                long style = c.kind == DlgKind::kComboList ? wxCB_READONLY : wxCB_DROPDOWN;
                if (c.flags & kDlgSort) style |= wxCB_SORT;
                // The template's height is that of the dropped list; the box keeps its own.
                w = new wxComboBox(window, id, wxEmptyString, pos, wxSize(size.x, wxDefaultCoord),
                                   0, nullptr, style, wxDefaultValidator, name);
                break;
            }
            case DlgKind::kList:
                w = new wxListBox(window, id, pos, size, 0, nullptr,
                                  (c.flags & kDlgSort) ? wxLB_SORT : 0, wxDefaultValidator, name);
                break;
            case DlgKind::kGroup:
                w = new wxStaticBox(window, id, text, pos, size, 0, name);
                break;
            case DlgKind::kCheck:
            case DlgKind::kCheck3:
                w = new wxCheckBox(
                    window, id, text, pos, size,
                    c.kind == DlgKind::kCheck3 ? wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER : 0,
                    wxDefaultValidator, name);
                break;
            case DlgKind::kRadio:
                w = new wxRadioButton(window, id, text, pos, size,
                                      previous == DlgKind::kRadio ? 0 : wxRB_GROUP,
                                      wxDefaultValidator, name);
                break;
            case DlgKind::kSlider:
                w = new wxSlider(window, id, 0, 0, 100, pos, size, wxSL_HORIZONTAL,
                                 wxDefaultValidator, name);
                break;
            case DlgKind::kProgress:
                w = new wxGauge(window, id, 100, pos, size, wxGA_HORIZONTAL, wxDefaultValidator,
                                name);
                break;
            case DlgKind::kOwner:
            case DlgKind::kCount:
                w = new wxWindow(window, id, pos, size, 0, name);
                break;
        }
        previous = c.kind;
        if (c.flags & kDlgHidden) w->Hide();
        if (c.flags & kDlgDisabled) w->Disable();
    }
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

void CDVNDialog::init(const DialogTemplate* t, int (*callback)(void*), void* data, bool picks,
                      wxWindow* parent) {
    callback_.callback = callback;
    callback_.data = data;
    picks_ = hookMode_ = picks;
    controls_ = std::make_unique<WxDlgControls>(this, &edits_);
    if (!parent && wxTheApp) parent = wxTheApp->GetTopWindow();
    Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    if (!t) return;
    built_ = true;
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
    for (wxWindow* child : GetChildren()) {
        child->Bind(wxEVT_LEFT_DOWN, &CDVNDialog::onChildDown, this);
    }
}

CDVNDialog::~CDVNDialog() {
    unlink();
    if (hookDialog == this) hookDialog = nullptr;
    if (loop_ && loop_->IsRunning()) loop_->ScheduleExit(wxID_CANCEL);
    edits_.clear();  // pops the handlers while the edits still exist
}

CDVNDialog* CDVNDialog::HookDialog() {
    return hookDialog;
}

bool DialogSemiModal() {
    CMainFrame* frame = mainFrame();
    return frame && frame->semiModal;
}

CDVNDialog* DialogChainHead() {
    CMainFrame* frame = mainFrame();
    return frame ? frame->dialogChain : nullptr;
}

void CDVNDialog::link() {
    CMainFrame* frame = mainFrame();
    if (!frame) return;
    unlink();
    next = frame->dialogChain;
    frame->dialogChain = this;
}

void CDVNDialog::unlink() {
    CMainFrame* frame = mainFrame();
    if (frame) {
        for (CDVNDialog** p = &frame->dialogChain; *p; p = &(*p)->next) {
            if (*p == this) {
                *p = next;
                break;
            }
        }
    }
    next = nullptr;
}

void CDVNDialog::SetAnchors(const DialogAnchor* table, bool grip) {
    anchors_.clear();
    grip_ = grip;
    if (!table) return;
    const DialogAnchor* a = table;
    for (; a->id; ++a) anchors_.push_back(*a);
    anchors_.push_back(*a);
}

void CDVNDialog::SetSuppressIds(const int32_t* ids) {
    suppressIds_.clear();
    for (; ids && *ids; ++ids) suppressIds_.push_back(*ids);
}

SmartEdit* CDVNDialog::AttachSmartEdit(int id, const char16_t* allowed) {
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
    if (const int topic = HelpTopic()) WebLinkOpenById(topic);
}

bool CDVNDialog::DoDataExchange(DlgExchange*) {
    return true;
}

bool CDVNDialog::UpdateData(bool save) {
    DlgExchange ctx{save, 0, suppress_};
    const bool ok = DoDataExchange(&ctx);
    if (!ok && ctx.failedId) {
        // Again once the loop has settled: closing a message box hands the focus back to
        // where it was before the box.
        controls_->Focus(ctx.failedId);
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
    return ::ExchangeFields(controls_.get(), field, controlId, load, reportEmpty, ctx);
}

void CDVNDialog::OnFieldChanged() {
    if (callback_.callback) UpdateDataWithCallback(true);
}

void CDVNDialog::place() {
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    DlgPoint p = DialogPositions.Open(positionFamily_, box(main ? main->GetScreenRect() : wxRect()),
                                      box(GetRect()));
    const int index = wxDisplay::GetFromWindow(main ? main : this);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    const DlgBox desktop = box(area);
    const DlgBox window = box(GetRect());
    p = DialogPlaceOnDesktop(&window, area.IsEmpty() ? nullptr : &desktop, p.x, p.y);
    Move(p.x, p.y);
}

int CDVNDialog::DoModal() {
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!main || !main->IsShown()) return wxID_CANCEL;
    if (!built_) return -1;
    ending_ = false;
    suppress_ = false;
    callback_.updating = false;
    if (!caption_.empty()) SetTitle(caption_);
    CMainFrame* frame = mainFrame();
    if (frame) frame->semiModal = false;
    if (hookMode_) {
        link();
        if (frame) frame->semiModal = true;
    }
    const wxSize client = GetClientSize();
    clientSize_ = {client.x, client.y};
    openClient_ = client;
    minimum_ = GetSize();
    SetSizeHints(minimum_, anchors_.empty() ? minimum_ : wxDefaultSize);
    place();
    OnInitDialog();
    UpdateData(false);
    ViewPaintRefresh(1);
    CDVNDialog* previousHook = hookDialog;
    ModalSketchHold hold;
    // At the end of the run: the floating windows above the main window, the keyboard back.
    const ModalEnd end;
    if (hookMode_) {
        hookDialog = this;
        Show();
        Raise();
        wxGUIEventLoop loop;
        loop_ = &loop;
        loop.Run();
        loop_ = nullptr;
        if (hookDialog == this) hookDialog = previousHook;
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
    if (CMainFrame* frame = mainFrame()) frame->semiModal = DialogChainHead() != nullptr;
    Hide();
}

void CDVNDialog::EndModal(int code) {
    ending_ = true;
    if (loop_) {
        SetReturnCode(code);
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
    return loop_ != nullptr || wxDialog::IsModal();
}

void CDVNDialog::onKeyHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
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
    suppress_ = id == 2 || id == 57670 ||
                std::find(suppressIds_.begin(), suppressIds_.end(), id) != suppressIds_.end();
}

void CDVNDialog::onButton(wxCommandEvent& event) {
    switch (event.GetId()) {
        case wxID_OK:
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
    const int side = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 2;
    const wxSize c = GetClientSize();
    return wxRect(c.x - side, c.y - side, side, side);
}

DlgRectAccess DlgRectAccessOf(wxWindow* window) {
    return DlgRectAccess{window,
                         [](void* u, int id, DlgBox* b) {
                             wxWindow* w = DlgControl(static_cast<wxWindow*>(u), id);
                             if (!w) return false;
                             *b = box(w->GetRect());
                             return true;
                         },
                         [](void* u, int id, const DlgBox& b) {
                             wxWindow* w = DlgControl(static_cast<wxWindow*>(u), id);
                             w->SetSize(b.left, b.top, b.right - b.left, b.bottom - b.top);
                             w->Refresh();
                         }};
}

void CDVNDialog::onSize(wxSizeEvent& event) {
    event.Skip();
    if (anchors_.empty()) return;
    // Never below the size the dialog opened with, even when the window is made smaller.
    const wxSize c = GetClientSize();
    const int width = std::max(c.x, openClient_.x);
    const int height = std::max(c.y, openClient_.y);
    DialogRelayout(anchors_.data(), &clientSize_, width, height, DlgRectAccessOf(this));
    Refresh();
}

void CDVNDialog::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxRect grip = GripRect();
    if (grip.IsEmpty()) return;
    // The grip's diagonal ridges in the theme's shadow and highlight colours.
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const int r = grip.GetRight(), b = grip.GetBottom();
    for (int k = 3; k < grip.width; k += 4) {
        dc.SetPen(wxPen(shadow));
        dc.DrawLine(r - k, b, r, b - k);
        dc.SetPen(wxPen(light));
        dc.DrawLine(r - k + 1, b, r, b - k + 1);
    }
}

void CDVNDialog::onGripDown(wxMouseEvent& event) {
    const wxRect grip = GripRect();
    if (grip.IsEmpty() || event.GetX() <= grip.x || event.GetY() <= grip.y) {
        event.Skip();
        beep();  // a click on the dialog's own background
        return;
    }
    GtkWidget* widget = GetHandle();
    const wxPoint screen = ClientToScreen(event.GetPosition());
    gtk_window_begin_resize_drag(GTK_WINDOW(widget), GDK_WINDOW_EDGE_SOUTH_EAST, 1, screen.x,
                                 screen.y, GDK_CURRENT_TIME);
}

// ---- the semi-modal mouse filter ---------------------------------------------------------------

bool CDVNDialog::DispatchEnters(wxEvtHandler* handler) {
    auto* window = dynamic_cast<wxWindow*>(handler);
    if (auto* menu = window ? nullptr : dynamic_cast<wxMenu*>(handler)) window = menu->GetWindow();
    return window && dynamic_cast<CDVNDialog*>(wxGetTopLevelParent(window)) != nullptr;
}

int CDVNDialog::MouseFilter(wxEvent& event) {
    if (!hookDialog || !isMouse(event.GetEventType())) return -1;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window || DialogComboDropped) return -1;
    wxWindow* top = wxGetTopLevelParent(window);
    CMainFrame* frame = mainFrame();
    // The dialog itself, and every dialog, box or pop-up opened meanwhile, take their clicks.
    if (!frame || top != frame) return -1;
    auto& mouse = static_cast<wxMouseEvent&>(event);
    hookDialog->pickMouse(mouse, window);
    return wxApp::Event_Processed;
}

void CDVNDialog::pickMouse(wxMouseEvent& event, wxWindow* window) {
    const wxEventType type = event.GetEventType();
    CMainFrame* frame = mainFrame();
    CDVNAppDoc* doc = frame ? frame->currentDocument : nullptr;
    CDVNView* view = doc ? doc->primary : nullptr;
    // Picks run in the sketch the dialog's loop holds (the front one when it holds none), and
    // only in that sketch's view.
    SketchRecord* held = SketchHoldInnermost(nullptr);
    if (!held) held = FrontSketch;
    SketchHoldScope in(held);
    if (picks_ && view && window == view->canvas && held && held == FrontSketch) {
        const Point16 point = ViewPointToSketch(view->core.geom, event.GetX(), event.GetY());
        if (type == wxEVT_MOTION) {
            const int found = HoverFindObject(point);
            ViewPaintRefresh(1);
            window->SetCursor(ViewSetToolCursor(found ? 1 : 0));
        } else if (type == wxEVT_LEFT_DOWN) {
            suppress_ = true;
            UpdateDataWithCallback(true);
            int32_t out = 0;
            if (HoverAccept(&out, point)) {
                OnPicked(out);
            } else {
                beep();
            }
            suppress_ = false;
            ViewPaintRefresh(1);
        }
        return;
    }
    if (held) {
        HoverEndTracking();
        ViewPaintRefresh(1);
    }
    if (frame && window == frame->GetClientWindow()) window->SetCursor(*wxSTANDARD_CURSOR);
    if (isButtonDown(type)) beep();
}
