// The motion bar (the moving objects' target, speed and spin, and its buttons) and the small
// floating frame that holds it over the main window. See bars.h.
#include <gtk/gtk.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <utility>

#include "app/bars.h"
#include "app/bars_internal.h"
#include "app/docview.h"
#include "app/menubutton.h"
#include "app/mfsctrls.h"
#include "app/modalbracket.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "dialogs/smartrules.h"
#include "draw/viewpaint.h"
#include "geometry/objquery.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/label.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/motion.h"

using bars::focusMain;
using bars::resText;

namespace {

constexpr uint32_t kStrMotionBar = 1199;
constexpr uint32_t kStrTargetTitle = 1200;
constexpr uint32_t kStrSpeedLabel = 1374;
constexpr int kTargetMenuFirst = 4096;

}  // namespace

// ---- CMotionBar

CMotionBar::CMotionBar(wxWindow* parent) : CImageListToolBar(parent, wxSize(48, 28)), model_(this) {
    SetName(resText(kStrMotionBar));
    target_ = new CMenuButton(this, 1196, wxEmptyString, wxDefaultPosition, wxSize(201, 28));
    label_ = new wxStaticText(this, 1199, resText(kStrSpeedLabel));
    label_->SetSize(label_->GetBestSize() + wxSize(0, 2));
    spin_ = new wxSpinButton(this, 1197, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin_->SetRange(0, 200);
    spin_->SetValue(100);
    wxFont font = GetFont();
    font.SetPixelSize(wxSize(0, 14));
    // The theme's least sizes: the toolkit's best size of the up/down control leaves out padding
    // the theme then asks for, and a field lower than its least height draws no text.
    int spinLeast = 0;
    gtk_widget_get_preferred_width(spin_->GetHandle(), &spinLeast, nullptr);
    const int spinWidth = std::max(spin_->GetBestSize().x, spinLeast);
    speed_ = new wxTextCtrl(this, 1195, wxEmptyString, wxDefaultPosition,
                            wxSize(std::max(200 - label_->GetSize().x - spinWidth, 48), -1),
                            wxTE_CENTRE | wxTE_PROCESS_ENTER);
    speed_->SetFont(font);
    int fieldLeast = 0;
    gtk_widget_get_preferred_height(speed_->GetHandle(), &fieldLeast, nullptr);
    int spinHeight = 0;
    gtk_widget_get_preferred_height_for_width(spin_->GetHandle(), spinWidth, &spinHeight, nullptr);
    const int fieldHeight = std::max({speed_->GetSize().y, fieldLeast, spinHeight});
    speed_->SetSize(speed_->GetSize().x, fieldHeight);
    edit_ = std::make_unique<SmartEdit>(nullptr, speed_);
    // The field also takes the extra characters: the range separator of mixed speeds among them.
    edit_->AddAllowedChars();
    // A refused speed beeps and shows the kernel's speed again; no message.
    edit_->SetNoValidation(true);
    spin_->SetSize(spinWidth, speed_->GetSize().y);

    AddControl(target_);
    AddSeparator();
    AddButton(1189, wxString::FromUTF8("▶"));
    AddButton(1190, wxString::FromUTF8("■"));
    AddSeparator();
    AddButton(1192, wxString::FromUTF8("⇄"));
    AddButton(1191, wxString::FromUTF8("❚❚"));
    AddSeparator();
    AddControl(label_);
    AddControl(speed_);
    AddControl(spin_);
    LayoutSlots();
    // The up/down control sits on the field's right edge.
    spin_->Move(speed_->GetRect().GetRight(), speed_->GetPosition().y);
    // The controls show their tooltips as the buttons do.
    const std::pair<wxWindow*, int> controls[] = {{target_, 1196}, {speed_, 1195}, {spin_, 1197}};
    for (const auto& [control, command] : controls) {
        std::u16string tip;
        if (CommandHelpTexts(uint32_t(command), nullptr, &tip))
            control->SetToolTip(WxFromWide(tip));
    }

    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { TargetMenu(); }, MenuButtonOwnCommand(1196));
    // The control's positions run from 200 at the bottom to 0 at the top: the up arrow lowers
    // the position.
    spin_->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
        Spin(200 - e.GetPosition());
        SpinEnded();
    });
    speed_->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        e.Skip();
        speedTyped();
    });
    speed_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        model_.BeginEdit(CurrentSketch ? CurrentSketch->structureCounter : 0);
    });
    speed_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        CallAfter([this] { speedLeft(); });
    });
    speed_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { speedLeft(); });
}

CMotionBar::~CMotionBar() {
    light(nullptr);
}

void CMotionBar::backToMain() {
    focusMain();
    model_.speedEditing = false;
}

void CMotionBar::Refresh(int entry) {
    int32_t states[kMotionBarEntries];
    for (int i = 0; i < kMotionBarEntries; ++i) states[i] = MotionBarState[i].state;
    model_.Refresh(entry, states, MotionSpeedText,
                   CurrentSketch ? CurrentSketch->structureCounter : 0);
    if (entry == 6) updateTarget();
}

void CMotionBar::Shown() {
    if (refreshedOnce_) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    for (int i = 0; i < kMotionBarEntries; ++i) Refresh(i);
    SketchSetCurrent(previous, nullptr);
    refreshedOnce_ = true;
}

void CMotionBar::SetButton(int command, bool enabled, bool pressed) {
    SetButtonState(command, enabled, pressed);
}
void CMotionBar::SetSpinEnabled(bool enabled) {
    spin_->Enable(enabled);
}
void CMotionBar::SetTargetEnabled(bool enabled) {
    target_->Enable(enabled);
}
void CMotionBar::SetSpeedEnabled(bool enabled) {
    speed_->Enable(enabled);
}
void CMotionBar::SetSpeedText(const std::u16string& text) {
    speed_->ChangeValue(WxFromWide(text));
    // A range of mixed speeds is replaced as a whole: a click selects all of it, so that the next
    // keystroke begins a new speed.
    edit_->SetSelectOnClick(text.find(kMotionSpeedRangeSeparator) != std::u16string::npos);
}
bool CMotionBar::SpeedHasFocus() const {
    return FindFocus() == speed_;
}

std::u16string CMotionBar::TargetCaption() const {
    const int state = MotionBarState[6].state;
    std::u16string named;
    SketchRecord* s = CurrentSketch;
    if (state == 0 && MotionTargetCount == 1 && s) {
        for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) {
            if (!GenusIsAnimatable(o)) continue;
            char16_t buffer[257] = {};
            LabelGetNameAndText(buffer, o, 4, kLabelDerived, 257, 1);
            named = buffer;
            break;
        }
    }
    wxClientDC dc(target_);
    dc.SetFont(target_->GetFont());
    return MotionTargetCaption(
        state, MotionTargetCount, MotionTargetGenus, named, target_->GetSize().x - 28,
        [&](const std::u16string& text) { return dc.GetTextExtent(WxFromWide(text)).x; });
}

void CMotionBar::updateTarget() {
    const wxString caption = WxFromWide(TargetCaption());
    if (target_->GetLabel() != caption) target_->SetLabel(caption);
    bool listed = false;
    if (MotionBarState[6].state != 2) {
        ArenaList list = MotionSelectedList();
        listed = GObjListAt(list, 0) != nullptr;
        ArenaFree(&list);
    }
    target_->SetArrowEnabled(listed);
    target_->Refresh();
}

void CMotionBar::OnCommand(int command) {
    Command(command);
}

void CMotionBar::Command(int command) {
    MenuFlushUpdates();
    const int type = MotionBarCommandType(command);
    if (type >= 0 && command != 1196 && ButtonEnabled(command)) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        MotionBarCommand(type);
        SketchSetCurrent(previous, nullptr);
    }
    backToMain();
}

void CMotionBar::Spin(int position) {
    const int faster = MotionSpinFaster(position, spinPosition_);
    spinPosition_ = position;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    CmdMotionSpeed(MotionSpinArgument(faster, FrontSketch && FrontSketch->selection));
    SketchSetCurrent(previous, nullptr);
}

void CMotionBar::SpinEnded() {
    spin_->SetValue(100);
    spinPosition_ = 100;
    backToMain();
}

void CMotionBar::speedTyped() {
    if (model_.speedTextBusy) return;
    double value = 0;
    if (!SmartEditParse(WxToWide(speed_->GetValue()).c_str(), &value, nullptr) || value <= 0)
        return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    model_.BeginEdit(CurrentSketch ? CurrentSketch->structureCounter : 0);
    MotionSetSpeed(FrontSketch && FrontSketch->selection ? 1 : 0, value, 0);
    SketchSetCurrent(previous, nullptr);
}

void CMotionBar::speedLeft() {
    // Only the user's own text is applied: the field's text shown by the bar is the kernel's.
    if (model_.speedTextBusy || !model_.speedEditing) return;
    double value = 0;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    if (SmartEditParse(WxToWide(speed_->GetValue()).c_str(), &value, nullptr) && value > 0) {
        MotionSetSpeed(FrontSketch && FrontSketch->selection ? 1 : 0, value, 0);
        if (!model_.speedDisabling) MenuGroupSetDirty(kMenuGroupMotion);
    } else {
        wxBell();
        model_.speedEditing = false;
        Refresh(5);
    }
    SketchSetCurrent(previous, nullptr);
    if (!wxGetMouseState().LeftIsDown()) backToMain();
}

void CMotionBar::light(GObj* obj) {
    if (!obj && !highlighted_) return;
    if (highlighted_) {
        highlighted_->flags = uint8_t((highlighted_->flags & ~kGObjFlagHighlighted) |
                                      (highlightSaved_ & kGObjFlagHighlighted));
        SketchInvalidateObject(highlighted_);
    }
    highlighted_ = obj;
    if (obj) {
        highlightSaved_ = obj->flags;
        obj->flags |= kGObjFlagHighlighted;
        SketchInvalidateObject(obj);
    }
    if (CurrentSketch) ViewPaintRefresh(0);
}

void CMotionBar::TargetMenu() {
    MenuFlushUpdates();
    if (!target_->IsEnabled()) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ArenaList list = MotionSelectedList();
    std::vector<GObj*> objects;
    for (int i = 0; GObj* o = GObjListAt(list, i); ++i) objects.push_back(o);
    ArenaFree(&list);
    if (objects.empty()) {
        SketchSetCurrent(previous, nullptr);
        return;
    }
    std::vector<MfsMenuItem> items;
    MfsMenuItem title{1, WxToWide(resText(kStrTargetTitle))};
    title.greyed = true;
    items.push_back(title);
    items.push_back(MfsMenuItem{0, u""});
    for (size_t i = 0; i < objects.size(); ++i) {
        char16_t buffer[41] = {};
        LabelGetNameAndText(buffer, objects[i], 4, kLabelDerived, 41, 1);
        items.push_back(MfsMenuItem{kTargetMenuFirst + int(i), buffer});
    }
    CMfsMenu menu(std::move(items));
    menu.onHot = [&](int id) {
        const int i = id - kTargetMenuFirst;
        light(i >= 0 && size_t(i) < objects.size() ? objects[size_t(i)] : nullptr);
    };
    wxPoint at = target_->GetPosition();
    const int cursor = ScreenToClient(wxGetMousePosition()).x;
    if (cursor > at.x + 90) at.x = cursor - 90;
    const int chosen = menu.Track(this, at);
    light(nullptr);
    const int i = chosen - kTargetMenuFirst;
    if (i >= 0 && size_t(i) < objects.size()) {
        SelClearSelection();
        SelAddObject(objects[size_t(i)]);
    }
    SketchSetCurrent(previous, nullptr);
}

// ---- CMotionFrame

CMotionFrame::CMotionFrame(wxWindow* owner)
    : wxMiniFrame(owner, wxID_ANY, resText(kStrMotionBar), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW) {
    bar_ = new CMotionBar(this);
    fitToBar();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) e.Veto();
        ShowBar(false);
    });
    // A raise that waits for the owner's pop-up to close is tried again on each idle pass.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        if (raisePending_) raiseOverOwner();
    });
    wxEvtHandler::AddFilter(this);
}

CMotionFrame::~CMotionFrame() {
    wxEvtHandler::RemoveFilter(this);
}

int CMotionFrame::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if ((type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) &&
        IsShown() && !raisePending_) {
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (window && GetParent() && wxGetTopLevelParent(window) == GetParent()) {
            // After the press is handled: the handler may raise the owner (focusing a view does).
            raisePending_ = true;
            CallAfter(&CMotionFrame::raiseOverOwner);
        }
    }
    return Event_Skip;
}

namespace {

// The window a pop-up window belongs to: the one it is transient for, else the window of the
// widget it is attached to (a menu's toplevel: the window of the menu's attach widget); null for
// none.
GtkWindow* popupOwner(GtkWindow* popup) {
    if (GtkWindow* owner = gtk_window_get_transient_for(popup)) return owner;
    GtkWidget* attached = gtk_window_get_attached_to(popup);
    if (!attached && GTK_IS_BIN(popup)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(popup));
        if (child && GTK_IS_MENU(child)) attached = gtk_menu_get_attach_widget(GTK_MENU(child));
    }
    GtkWidget* top = attached ? gtk_widget_get_toplevel(attached) : nullptr;
    return top && GTK_IS_WINDOW(top) && top != GTK_WIDGET(popup) ? GTK_WINDOW(top) : nullptr;
}

// Whether a pop-up of the window shows: a mapped window of the toolkit's pop-up kind (a menu, a
// dropped list, the palette's strip of tools) that belongs to it, or to a pop-up of it (a submenu).
bool popupShownOver(GtkWindow* window) {
    bool shown = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l && !shown; l = l->next) {
        auto* popup = GTK_WINDOW(l->data);
        if (gtk_window_get_window_type(popup) != GTK_WINDOW_POPUP ||
            !gtk_widget_get_mapped(GTK_WIDGET(popup)))
            continue;
        // A few steps up at most: a chain of submenus is short.
        GtkWindow* owner = popupOwner(popup);
        for (int step = 0; owner && step < 8 && !shown; ++step) {
            shown = owner == window;
            owner = popupOwner(owner);
        }
    }
    g_list_free(windows);
    return shown;
}

}  // namespace

// Never over a pop-up of the owner: the raise waits (raisePending_) until none shows.
void CMotionFrame::raiseOverOwner() {
    if (!IsShown()) {
        raisePending_ = false;
        return;
    }
    wxWindow* owner = GetParent();
    if (owner && owner->GetHandle() && GTK_IS_WINDOW(owner->GetHandle()) &&
        popupShownOver(GTK_WINDOW(owner->GetHandle())))
        return;
    raisePending_ = false;
    if (GdkWindow* window = gtk_widget_get_window(m_widget)) gdk_window_raise(window);
}

// The bar's own size is its least size: as the frame's only child it is stretched to the frame's
// client area, so its current size would keep a default frame size. GTK opens a window at its
// default size (the toolkit's 400 x 250) wherever that is larger than what the window's content
// asks for, and a size set before the first showing only takes effect as that default: the
// default is made the bar's size too, or the frame would open far taller than the bar.
void CMotionFrame::fitToBar() {
    SetClientSize(bar_->GetMinSize());
    gtk_window_set_default_size(GTK_WINDOW(m_widget), GetSize().x, GetSize().y);
}

void CMotionFrame::ShowBar(bool show) {
    if (IsShown() == show) return;
    if (show && !placed_) fitToBar();
    Show(show);
    if (show && !placed_) {
        const wxRect owner = GetParent()->GetScreenRect();
        Move(owner.x + 43, owner.GetBottom() - GetSize().y - 45);
        placed_ = true;
    }
    if (show) bar_->Shown();
    // Shown during a modal loop: below the loop's window.
    if (show && AppPumpDepth > 1) FloatingWindowsRestack();
    MenuGroupSetDirty(kMenuGroupMotion);
}
