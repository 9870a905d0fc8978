// The calculator dialog; see calcdlg.h.
#include "app/calcdlg.h"

#include <atk/atk.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/calckeys.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/mfsctrls.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "calc/calcedit.h"
#include "calc/calctoken.h"
#include "calc/calctype.h"
#include "draw/drawport.h"
#include "draw/fonttable.h"
#include "kernel/pagedarray.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/system.h"
#include "text/textsvc.h"
#include "tools/hover.h"
#include "tools/menu.h"

namespace {

// Runs the calculator as a modal window over the shared model CalcEd and mirrors that model in its
// controls. Keypad clicks, typed characters, mouse actions, picks and pop-up choices end in model
// calls; an edit is then followed by a redraw of the entry pane, UpdateKeys and UpdateDisplay. The
// model must be open before the dialog starts. OnInitDialog sets the mode and loads the pictures
// before it swaps the template's controls for the program's own, because the new keys read both.
// Two timers drive the caret and the brief flash of a key.
constexpr int kTemplate = 172;
constexpr int kStrEmpty = 36904;
constexpr int kStrTooComplex = 36905;
constexpr int kCaretPeriodMs = 500;
constexpr int kFlashMs = 100;
// Starting above zero keeps the items' ids apart from the -1 and 0 that RunPopup gives its heading
// rows, so a positive result means a real choice.
constexpr int kMenuIdFirst = 100;  // ids of the pop-up items
constexpr int kRowSelectAll = 47;
constexpr int kRowNewParameter = 121;

// Set by OnInitDialog, not by the constructor, and cleared by the destructor of the dialog it
// points to.
CCalcDialog* current = nullptr;

void beep() {
    MessageBeep(static_cast<UINT>(-1));
}

// A control's caption in the template (the framework keeps none for owner-drawn controls).
wxString templateCaption(int id) {
    // An absent template or an unknown id gives an empty caption.
    if (const DialogTemplate* t = ResFindDialog(kTemplate))
        for (int i = 0; i < t->controlCount; ++i)
            if (t->controls[i].id == id) return WxFromWide(t->controls[i].text);
    return wxString();
}

}  // namespace

// ---- the keys: the program's own buttons, so that a key can be shown pressed

// A keypad key: a push button with a one-bit picture in its middle, black while enabled and in
// the grey of disabled text while disabled, one pixel down and right while pressed. Its label is
// its caption in the template ("7", "+", "&x" ...), also given to the accessibility layer, so the
// key is found by its text though it shows a picture.
class CalcKeyButton : public wxWindow {
  public:
    CalcKeyButton(wxWindow* parent, int id, const wxRect& rect, const wxString& caption)
        : wxWindow(parent, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetLabel(caption);
        // The accessible name drops the mnemonic mark, so "&x" is announced as "x"; the label
        // keeps it.
        if (AtkObject* a = gtk_widget_get_accessible(GetHandle())) {
            atk_object_set_role(a, ATK_ROLE_PUSH_BUTTON);
            atk_object_set_name(a, wxStripMenuCodes(caption).utf8_str());
        }
        Bind(wxEVT_PAINT, &CalcKeyButton::onPaint, this);
        Bind(wxEVT_LEFT_DOWN, &CalcKeyButton::onDown, this);
        // The second press of a quick pair arrives as a double click instead of a press; without
        // this binding, every other fast click on a digit would be lost.
        Bind(wxEVT_LEFT_DCLICK, &CalcKeyButton::onDown, this);
        Bind(wxEVT_LEFT_UP, &CalcKeyButton::onUp, this);
        // After a lost capture no release may arrive, so the key comes up here and sends no click.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { setPressed(false); });
    }
    // A click on a key must not take the keyboard focus away from the entry pane.
    bool AcceptsFocus() const override { return false; }
    // Shows picture id (a copy of its mask; null shows none).
    void SetPicture(int id, const CalcKeyPicture* picture) {
        // A null picture also resets the id to 0, which makes onPaint stop after the bare button.
        pictureId_ = picture ? id : 0;
        picture_ = picture ? *picture : CalcKeyPicture{};
        Refresh();
    }
    void SetPressed(bool on) { setPressed(on); }
    int PictureId() const { return pictureId_; }
    bool Pressed() const { return pressed_; }
    bool Enable(bool enable = true) override {
        const bool changed = wxWindow::Enable(enable);
        // The ink and the button's look depend on the enabled state, so a change needs a repaint;
        // an unchanged state avoids flicker.
        if (changed) Refresh();
        return changed;
    }

  private:
    void setPressed(bool on) {
        if (pressed_ == on) return;
        pressed_ = on;
        Refresh();
        // Paints at once, so that the pressed look shows even if the next event keeps the program
        // busy.
        Update();
    }
    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        // With the paint background style nothing is erased beforehand; the parent's colour fills
        // what the native button leaves uncovered.
        dc.SetBackground(GetParent()->GetBackgroundColour());
        dc.Clear();
        int flags = 0;
        if (pressed_) flags |= wxCONTROL_PRESSED;
        if (!IsThisEnabled()) flags |= wxCONTROL_DISABLED;
        const wxRect r(GetClientSize());
        wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
        if (!pictureId_) return;
        // The picture tinted: its dark pixels opaque in the key's ink, the rest transparent.
        const wxColour ink =
            IsThisEnabled() ? *wxBLACK : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
        constexpr int side = kCalcKeyPictureSide;
        wxImage image(side, side);
        image.SetAlpha();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                image.SetRGB(x, y, ink.Red(), ink.Green(), ink.Blue());
                image.SetAlpha(x, y, CalcKeyPictureDark(picture_, x, y) ? 255 : 0);
            }
        }
        // The picture is centred, then shifted if pressed: in a key 10 pixels wider than the
        // picture it starts at x = 5, or at 6 while pressed.
        const int shift = pressed_ ? 1 : 0;
        dc.DrawBitmap(wxBitmap(image), (r.width - side) / 2 + shift, (r.height - side) / 2 + shift,
                      true);
    }
    void onDown(wxMouseEvent&) {
        if (!IsThisEnabled()) return;
        // The capture brings the release here even when the pointer has left the key.
        CaptureMouse();
        setPressed(true);
    }
    void onUp(wxMouseEvent& event) {
        if (HasCapture()) ReleaseMouse();
        const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
        // Read before setPressed clears it. A click needs a key that was down, a release inside it
        // and a key still enabled, so dragging off the key cancels the press.
        const bool was = pressed_;
        setPressed(false);
        if (!was || !inside || !IsThisEnabled()) return;
        // The click goes to the parent as an ordinary button event with this key's id, which is
        // how onKeypad receives it.
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        GetParent()->GetEventHandler()->ProcessEvent(click);
    }
    CalcKeyPicture picture_{};
    int pictureId_ = 0;  // the picture shown, 0 none
    bool pressed_ = false;
};

// ---- the entry pane

CalcEntryPane::CalcEntryPane(CCalcDialog* dialog, int id, const wxRect& rect)
    : ImagePane(dialog, id, rect, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS | wxBORDER_SUNKEN),
      dialog_(dialog) {
    port_.selection = DrawPortSelectionTint();
    char16_t face[32] = {};
    FontPreferredUi(face);
    // The style holds the font's table index plus one: an index of 0 is stored as 1.
    style_ = MfsStyle{int16_t(FontTableFind(face) + 1), 14, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    SetCursor(wxCursor(wxCURSOR_IBEAM));
    Bind(wxEVT_LEFT_DOWN, &CalcEntryPane::onMouse, this);
    Bind(wxEVT_LEFT_UP, &CalcEntryPane::onMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CalcEntryPane::onMouse, this);
    Bind(wxEVT_MOTION, &CalcEntryPane::onMouse, this);
    // The toolkit requires a window that captures the mouse to handle the loss of capture; the
    // pane keeps no drag state that would need undoing.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

void CalcEntryPane::onMouse(wxMouseEvent& event) {
    const wxEventType t = event.GetEventType();
    // Motion is the default because it is the one bound event that the tests below don't name.
    CalcDlgPaneEvent e = CalcDlgPaneEvent::kMotion;
    if (t == wxEVT_LEFT_DOWN) {
        e = CalcDlgPaneEvent::kPress;
        SetFocus();
        // Keeps motion and release coming while a selection is dragged beyond the pane's edge.
        if (!HasCapture()) CaptureMouse();
    } else if (t == wxEVT_LEFT_UP) {
        e = CalcDlgPaneEvent::kRelease;
        if (HasCapture()) ReleaseMouse();
    } else if (t == wxEVT_LEFT_DCLICK) {
        e = CalcDlgPaneEvent::kDoubleClick;
    }
    // The button state goes along so that a drag can be told from plain hovering, both of which
    // arrive as motion.
    dialog_->PaneMouse(e, event.GetPosition(), event.ShiftDown(), event.LeftIsDown());
}

// ---- the dialog

CCalcDialog* CCalcDialog::Current() {
    return current;
}

// Only wires up events and timers; the controls are prepared in OnInitDialog.
CCalcDialog::CCalcDialog(int helpTopic) : CDVNDialog(nullptr, kTemplate, nullptr, true) {
    SetHelpTopic(helpTopic);
    SetPositionFamily(DlgPositionFamily::kCalculator);
    caret_.SetOwner(this);
    flash_.SetOwner(this);
    // Both timers send the same event type to the dialog, so each handler is bound to its timer's
    // id.
    Bind(wxEVT_TIMER, &CCalcDialog::onCaret, this, caret_.GetId());
    Bind(wxEVT_TIMER, &CCalcDialog::onFlashEnd, this, flash_.GetId());
    // One binding covers the whole keypad, which relies on the key ids being consecutive from
    // first to variable.
    Bind(wxEVT_BUTTON, &CCalcDialog::onKeypad, this, kCalcDlgKeyFirst, kCalcDlgKeyVariable);
    // By window id: the Units and Equation buttons (6 and 7) carry the toolkit's Yes and No ids.
    for (int id : {kCalcDlgValues, kCalcDlgFunctions, kCalcDlgUnits, kCalcDlgEquation})
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { RunPopup(id); }, DlgWindowId(id));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { confirm(); }, wxID_OK);
    Bind(wxEVT_CHAR_HOOK, &CCalcDialog::onCharHook, this);
    Bind(wxEVT_LEFT_DOWN, &CCalcDialog::onMouse, this);
    Bind(wxEVT_LEFT_UP, &CCalcDialog::onMouse, this);
    Bind(wxEVT_MOTION, &CCalcDialog::onMouse, this);
    // Ends the drag when the capture is taken away; otherwise later motion would still move the
    // splitter.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { splitting_ = false; });
    Bind(wxEVT_SET_CURSOR, &CCalcDialog::onSetCursor, this);
    Bind(wxEVT_SIZE, &CCalcDialog::onSized, this);
}

CCalcDialog::~CCalcDialog() {
    caret_.Stop();
    flash_.Stop();
    if (current == this) current = nullptr;
}

// Swaps the template's placeholders for the program's own windows, keeping rectangle and
// visibility. An id without a control is skipped. Later lookups that cast to CalcKeyButton, such
// as those in FlashKey, depend on this having run.
void CCalcDialog::replaceOwnerControls() {
    auto replace = [this](int id, auto make) {
        wxWindow* old = DlgControl(this, id);
        if (!old) return;
        const wxRect r = old->GetRect();
        const bool shown = old->IsShown();
        wxWindow* w = make(r);
        DlgTakeOwnerPlace(old, w);
        if (!shown) w->Hide();
    };
    for (int id = kCalcDlgKeyFirst; id <= kCalcDlgKeyVariable; ++id) {
        replace(id, [this, id](const wxRect& r) {
            auto* key = new CalcKeyButton(this, id, r, templateCaption(id));
            const int picture = CalcDlgKeyPicture(id, mode_, DecimalSeparator);
            key->SetPicture(picture, loadedPicture(picture));
            return key;
        });
    }
    replace(kCalcDlgDisplay, [this](const wxRect& r) {
        auto* b = new CMfsButton(this, kCalcDlgDisplay, r.GetPosition(), r.GetSize());
        wxFont f = b->GetFont();
        f.SetPointSize(16);
        b->SetFont(f);
        return b;
    });
    // The band may lie over a group box's window: its presses and motions are the dialog's.
    for (int id : {kCalcDlgDisplayFrame, kCalcDlgEntryFrame}) {
        wxWindow* frame = DlgControl(this, id);
        if (!frame) continue;
        auto forward = [this, frame](wxMouseEvent& e) {
            wxMouseEvent moved(e);
            // Turns frame coordinates into dialog coordinates: a press at (5, 3) in a frame placed
            // at (10, 20) reaches onMouse as (15, 23).
            moved.SetPosition(frame->GetPosition() + e.GetPosition());
            moved.SetEventObject(this);
            onMouse(moved);
        };
        frame->Bind(wxEVT_LEFT_DOWN, forward);
        frame->Bind(wxEVT_LEFT_UP, forward);
        frame->Bind(wxEVT_MOTION, forward);
    }
    replace(kCalcDlgEntry, [this](const wxRect& r) {
        entry_ = new CalcEntryPane(this, kCalcDlgEntry, r);
        return entry_;
    });
    // A character typed into any control (the pane, a keypad key, the button of a pop-up just
    // dismissed) is typed into the calculation.
    for (wxWindow* child : GetChildren()) child->Bind(wxEVT_CHAR, &CCalcDialog::onChar, this);
}

void CCalcDialog::OnInitDialog() {
    SketchHoldEnter scope;
    char16_t title[128] = {};
    StrGroupLoadW(kStrGroupButtonTexts, titleItem_, title, 128);
    SetTitle(WxFromWide(title));
    current = this;
    // The mode selects the variable key's picture and the meaning of keypad clicks, so it is taken
    // from the model before the keys are created.
    mode_ = CalcEd.form;
    for (size_t i = 0; i < std::size(kCalcKeyPictureIds); ++i)
        pictureLoaded_[i] = CalcKeyPictureLoad(kCalcKeyPictureIds[i], &pictures_[i]) != 0;
    replaceOwnerControls();
    // A plain calculation has no equation button and no variable key; the room of the hidden
    // variable key is passed on for the zero and point keys to be laid out anew.
    if (mode_ == kCalcFormCalculation) {
        if (wxWindow* eq = DlgControl(this, kCalcDlgEquation)) {
            eq->Hide();
            eq->Disable();
        }
        wxWindow* zero = DlgControl(this, kCalcDlgKeyFirst);
        wxWindow* point = DlgControl(this, kCalcDlgKeyPoint);
        wxWindow* variable = DlgControl(this, kCalcDlgKeyVariable);
        if (zero && point && variable) {
            auto box = [](const wxRect& r) {
                // GetRight and GetBottom name the last pixel inside, while DlgBox edges lie one
                // beyond: x = 10 with width 20 gives 29, stored as 30, so right minus left is 20
                // again.
                return DlgBox{r.x, r.y, r.GetRight() + 1, r.GetBottom() + 1};
            };
            DlgBox z = box(zero->GetRect()), p = box(point->GetRect());
            CalcDlgCalculationKeypad(&z, &p, box(variable->GetRect()));
            variable->Hide();
            zero->SetSize(z.left, z.top, z.right - z.left, z.bottom - z.top);
            point->SetSize(p.left, p.top, p.right - p.left, p.bottom - p.top);
        }
    }
    showVariablePicture();
    static const DialogAnchor kAnchors[] = {
        {1080, 0x24, 0}, {1081, 0x24, 0}, {1082, 0x24, 0},   {1083, 0x24, 0},  {1084, 0x24, 0},
        {1085, 0x24, 0}, {1086, 0x24, 0}, {1087, 0x24, 0},   {1088, 0x24, 0},  {1089, 0x24, 0},
        {1090, 0x24, 0}, {1091, 0x24, 0}, {1092, 0x24, 0},   {1093, 0x24, 0},  {1094, 0x24, 0},
        {1095, 0x24, 0}, {1096, 0x24, 0}, {1097, 0x24, 0},   {1098, 0x24, 0},  {1099, 0x24, 0},
        {4, 0x24, 0},    {5, 0x24, 0},    {6, 0x24, 0},      {7, 0x24, 0},     {57670, 0x24, 0},
        {2, 0x24, 0},    {1, 0x24, 0},    {1155, 0x121, 36}, {1360, 0x121, 0}, {1352, 0x91, 36},
        {1358, 0x91, 0}, {1363, 0x94, 0}, {0, 0, 0},
    };
    SetAnchors(kAnchors, true);
    // Forced, since the newly made controls need their states even if the model reports no change.
    UpdateKeys(true);
    UpdateDisplay();
    if (entry_) entry_->Redraw();
    caret_.Start(kCaretPeriodMs);
}

// An unknown id and a picture that failed to load both give null, which SetPicture shows as a bare
// key.
const CalcKeyPicture* CCalcDialog::loadedPicture(int id) const {
    for (size_t i = 0; i < std::size(kCalcKeyPictureIds); ++i)
        if (kCalcKeyPictureIds[i] == id) return pictureLoaded_[i] ? &pictures_[i] : nullptr;
    return nullptr;
}

void CCalcDialog::showVariablePicture() {
    const int picture = CalcDlgKeyPicture(kCalcDlgKeyVariable, mode_, DecimalSeparator);
    if (auto* key = dynamic_cast<CalcKeyButton*>(DlgControl(this, kCalcDlgKeyVariable)))
        key->SetPicture(picture, loadedPicture(picture));
}

// Copies the model's key states to the controls. A nonzero result from CalcDlgApplyKeyStates names
// the new default button; zero leaves the default and okEnabled_ as they were.
void CCalcDialog::UpdateKeys(bool force) {
    SketchHoldEnter scope;
    int keys[kCalcKeyCount] = {};
    int menuFlag = 0;
    const int changed = CalcEdGetState(keys, &menuFlag);
    const int def = CalcDlgApplyKeyStates(Controls(), keys, changed || force);
    if (def) {
        // OK counts as enabled exactly when it is the button just made default; confirm relies on
        // this flag.
        okEnabled_ = def == kCalcDlgOk;
        if (auto* b = dynamic_cast<wxButton*>(DlgControl(this, def))) b->SetDefault();
    }
    const bool picks = menuFlag != 0;
    // Tracking ends only on the change from accepting picks to refusing them, and before the flag
    // is switched.
    if (AcceptsPicks() && !picks) HoverEndTracking();
    SetAcceptsPicks(picks);
}

void CCalcDialog::UpdateDisplay() {
    SketchHoldEnter scope;
    // The result is rebuilt only after the model has marked it stale, so calls after every action
    // stay cheap.
    if (CalcEd.previewStale) {
        CalcEd.previewStale = 0;
        const int state = CalcEdDisplayState();
        char16_t empty[512] = {}, complex[512] = {};
        ResLoadString(kStrEmpty, empty, 512);
        ResLoadString(kStrTooComplex, complex, 512);
        MfsNode* tree = state == kCalcDisplayNothing ? nullptr : CalcEdBuildResult();
        // A true return means the display has taken over the tree; on false it still belongs to
        // this method and is freed here.
        if (!CalcDlgApplyDisplay(Controls(), state, tree, empty, complex)) MfsFreeTree(tree);
        if (wxWindow* d = DlgControl(this, kCalcDlgDisplay)) d->Refresh();
    }
    // Done even when the result was current, so that typing continues in the pane after a keypad
    // click or a pop-up. A closing dialog leaves the focus alone.
    if (entry_ && !Ending()) entry_->SetFocus();
}

// Does nothing once the model's run is closed. The pane is redrawn after the token is in, then the
// keys and the result follow the new expression.
void CCalcDialog::InsertToken(CalcToken token) {
    SketchHoldEnter scope;
    if (!CalcEd.open) return;
    CalcEdPutToken(token);
    if (entry_) entry_->Redraw();
    UpdateKeys();
    UpdateDisplay();
}

void CCalcDialog::KeyCommand(int code) {
    SketchHoldEnter scope;
    if (!CalcEd.open) return;
    // Shift is read from the keyboard itself, because commands come from keypad clicks as well as
    // key events and carry no modifier state.
    CalcEdKeyCommand(code, wxGetKeyState(WXK_SHIFT) ? 1 : 0, entry_ ? entry_->Context() : nullptr);
    if (entry_) entry_->Redraw();
    UpdateKeys();
    UpdateDisplay();
}

// Maps the character according to the decimal separator before the model sees it. Returns true if
// the model handled it or inserted a token; onCharHook and onChar use that to decide whether the
// event goes on.
bool CCalcDialog::TypeChar(char16_t ch) {
    SketchHoldEnter scope;
    if (!CalcEd.open) return false;
    ch = CalcDlgTypedChar(ch, DecimalSeparator);
    int handled = 0, inserted = 0;
    CalcToken token = 0;
    CalcEdTypeKey(ch, entry_ ? entry_->Context() : nullptr, 1, &handled, &inserted, &token);
    if (entry_) entry_->Redraw();
    if (inserted) {
        // Only an inserted token flashes a key, and a zero from CalcDlgFlashedKey means there is
        // none to flash.
        if (const int key = CalcDlgFlashedKey(token)) FlashKey(key);
    }
    UpdateKeys();
    UpdateDisplay();
    return handled || inserted;
}

int CCalcDialog::KeyPicture(int id) const {
    auto* key = dynamic_cast<CalcKeyButton*>(DlgControl(const_cast<CCalcDialog*>(this), id));
    return key ? key->PictureId() : 0;
}

void CCalcDialog::FlashKey(int id) {
    auto* key = dynamic_cast<CalcKeyButton*>(DlgControl(this, id));
    if (!key) return;
    // At most one key is held by a flash: typing 7 and then 8 within 100 ms raises the 7 at once
    // instead of leaving it down.
    if (flashed_ && flashed_ != id) {
        if (auto* old = dynamic_cast<CalcKeyButton*>(DlgControl(this, flashed_)))
            old->SetPressed(false);
    }
    flashed_ = id;
    key->SetPressed(true);
    flash_.StartOnce(kFlashMs);  // a second flash restarts the timer
}

void CCalcDialog::onFlashEnd(wxTimerEvent&) {
    if (auto* key = dynamic_cast<CalcKeyButton*>(DlgControl(this, flashed_)))
        key->SetPressed(false);
    flashed_ = 0;
}

void CCalcDialog::onCaret(wxTimerEvent&) {
    SketchHoldEnter scope;
    if (!CalcEd.open || !entry_) return;
    const int stale = CalcEdBlinkCaret(entry_->Context());
    // Only copies the pane's image to the screen; a full Redraw at each blink is not needed.
    entry_->Refresh(false);
    if (stale) UpdateDisplay();
}

void CCalcDialog::PaneMouse(CalcDlgPaneEvent event, wxPoint at, bool shift, bool held) {
    SketchHoldEnter scope;
    if (!CalcEd.open || !entry_) return;
    // Clamped before narrowing to 16 bits: during a captured drag, x = 40000 would wrap to -25536
    // and jump to the other side, whereas it becomes 30000 here.
    const Point16 p{int16_t(std::clamp(at.x, -30000, 30000)),
                    int16_t(std::clamp(at.y, -30000, 30000))};
    switch (CalcDlgPaneCallFor(event, held)) {
        case CalcDlgPaneCall::kSelect:
            CalcEdMouseSelect(p, shift ? 1 : 0, entry_->Context());
            break;
        case CalcDlgPaneCall::kDrag:
            CalcEdMouseDrag(p, entry_->Context());
            break;
        case CalcDlgPaneCall::kRelease:
            CalcEdMouseRelease(p, entry_->Context());
            break;
        case CalcDlgPaneCall::kNone:
            // Events without a model call, such as idle motion, skip the refresh and the updates
            // below.
            return;
    }
    entry_->Refresh(false);
    UpdateKeys();
    UpdateDisplay();
}

void CCalcDialog::onKeypad(wxCommandEvent& event) {
    // The action depends on the mode as well as on the key; kinds other than token and key command
    // do nothing.
    const CalcDlgKeyAction a = CalcDlgKeypadAction(event.GetId(), mode_);
    if (a.kind == kCalcDlgActToken) InsertToken(CalcToken(a.value));
    if (a.kind == kCalcDlgActKeyCommand) KeyCommand(a.value);
}

void CCalcDialog::OnPicked(int32_t out) {
    const int category = out & 0xF000;
    // The range is tested along with the category because the mask ignores higher bits: 0x12345
    // masks to 0x2000 like a token, yet does not fit in one. The base class gets the pick in
    // either case.
    if (out > 0 && out <= 0xFFFF && (category == kTokCatValue || category == kTokCatCall))
        InsertToken(CalcToken(out));
    CDVNDialog::OnPicked(out);
}

void CCalcDialog::confirm() {
    // The Enter key also comes here without passing through the OK button, so the enabled state
    // has to be checked again.
    if (!okEnabled_) {
        beep();
        return;
    }
    SetSuppressValidation(true);
    EndModal(wxID_OK);
}

// Sees keys before the focused control does, so arrows, Home, End and Delete edit the expression
// instead of moving the focus.
void CCalcDialog::onCharHook(wxKeyEvent& event) {
    SketchHoldEnter scope;
    const int key = event.GetKeyCode();
    switch (key) {
        case WXK_TAB:
            // A Tab that the model doesn't use goes on as ordinary keyboard navigation.
            if (TypeChar(u'\t')) return;
            break;
        case WXK_SPACE:
            // Swallowed whatever the model answers; passed on, a space could press a focused
            // button.
            TypeChar(u' ');
            return;
        case WXK_END:
            KeyCommand(12);
            return;
        case WXK_HOME:
            KeyCommand(11);
            return;
        case WXK_LEFT:
            KeyCommand(2);
            return;
        case WXK_UP:
            KeyCommand(4);
            return;
        case WXK_RIGHT:
            KeyCommand(3);
            return;
        case WXK_DOWN:
            KeyCommand(5);
            return;
        case WXK_DELETE:
            KeyCommand(7);
            return;
        default:
            break;
    }
    if (event.ControlDown() && !event.AltDown() && key >= 'A' && key <= 'Z') {
        int command = 0;
        // The shortcut is looked up in the menu bar, so these commands follow the letters assigned
        // there. Other menu items are not run and the key goes on.
        const MenuItem* item = MenuBarAccelFind(char16_t(key), event.ShiftDown(), &command)
                                   ? MenuItemAt(command - kCmdKernelFirst)
                                   : nullptr;
        if (item) {
            if (item->row == kRowSelectAll) {
                KeyCommand(10);
                return;
            }
            if (item->row == kRowNewParameter) {
                const int made = CalcEdNewParameter();
                if (entry_) entry_->Redraw();
                UpdateKeys();
                UpdateDisplay();
                // When no parameter was made, the key continues like an unhandled one.
                if (made) return;
            }
        }
    }
    // Everything else goes on: Escape and Help to the framework, characters to the entry pane.
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        confirm();
        return;
    }
    // Together with Skip this lets the toolkit go on to produce the character event that onChar
    // waits for.
    event.DoAllowNextEvent();
    event.Skip();
}

void CCalcDialog::onChar(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Backspace is handled here rather than in the hook, and lights its keypad key as a typed
    // digit does.
    if (key == WXK_BACK) {
        KeyCommand(6);
        FlashKey(kCalcDlgKeyBack);
        return;
    }
    if (key == WXK_ESCAPE) {
        SetSuppressValidation(true);
        EndModal(wxID_CANCEL);
        return;
    }
    const wxChar ch = event.GetUnicodeKey();
    // Control codes stay out, and so does anything beyond one 16-bit unit: 0x1F600 would be cut to
    // 0xF600.
    if (ch != WXK_NONE && ch >= 32 && ch <= 0xFFFF && TypeChar(char16_t(ch))) return;
    event.Skip();
}

CalcDlgPanes CCalcDialog::panes() const {
    auto box = [this](int id) {
        wxWindow* w = DlgControl(const_cast<CCalcDialog*>(this), id);
        // A missing control yields an empty box at the origin. Right and bottom are exclusive, so
        // setPanes gets the sizes back by subtraction.
        const wxRect r = w ? w->GetRect() : wxRect();
        return DlgBox{r.x, r.y, r.x + r.width, r.y + r.height};
    };
    return {box(kCalcDlgDisplayFrame), box(kCalcDlgDisplay), box(kCalcDlgDisplayText),
            box(kCalcDlgEntry), box(kCalcDlgEntryFrame)};
}

void CCalcDialog::setPanes(const CalcDlgPanes& p) {
    auto put = [this](int id, const DlgBox& b) {
        if (wxWindow* w = DlgControl(this, id))
            w->SetSize(b.left, b.top, b.right - b.left, b.bottom - b.top);
    };
    put(kCalcDlgDisplayFrame, p.displayFrame);
    put(kCalcDlgDisplay, p.display);
    put(kCalcDlgDisplayText, p.displayText);
    put(kCalcDlgEntry, p.entry);
    put(kCalcDlgEntryFrame, p.entryFrame);
}

// Returns the distance really moved, which can differ from the one asked for; at zero no control
// is touched.
int CCalcDialog::moveSplitter(int dy) {
    CalcDlgPanes p = panes();
    const int moved = CalcDlgMoveSplitter(&p, dy);
    if (moved) {
        setPanes(p);
        Refresh();
    }
    return moved;
}

void CCalcDialog::onMouse(wxMouseEvent& event) {
    const wxEventType t = event.GetEventType();
    const int y = event.GetY();
    if (t == wxEVT_LEFT_DOWN) {
        // A press outside the splitter band beeps and is passed on without starting a drag.
        if (!CalcDlgInSplitter(panes(), y)) {
            beep();
            event.Skip();
            return;
        }
        anchorY_ = y;
        splitting_ = true;
        CaptureMouse();
        return;
    }
    if (t == wxEVT_MOTION && splitting_) {
        // The anchor advances by the distance moved, not by the pointer's. From 100 with the
        // pointer at 130 and room for 20, it becomes 120; the splitter then stays put until the
        // pointer comes back past 120.
        anchorY_ += moveSplitter(y - anchorY_);
        return;
    }
    if (t == wxEVT_LEFT_UP && splitting_) {
        splitting_ = false;
        if (HasCapture()) ReleaseMouse();
        return;
    }
    event.Skip();
}

void CCalcDialog::onSetCursor(wxSetCursorEvent& event) {
    const CalcDlgPanes p = panes();
    // Cursor events of child windows can reach the dialog with the child's coordinates, so only
    // the dialog's own are compared with the band.
    if (event.GetEventObject() == this && CalcDlgInSplitter(p, event.GetY()) &&
        event.GetX() >= p.displayFrame.left && event.GetX() < p.displayFrame.right) {
        event.SetCursor(wxCursor(wxCURSOR_SIZENS));
        return;
    }
    event.Skip();
}

void CCalcDialog::onSized(wxSizeEvent& event) {
    // Skipped first so that the framework lays out the controls; the deferred call then corrects
    // the finished layout, unless the dialog has begun to close in the meantime.
    event.Skip();
    // After the framework's relayout: the entry pane gets its 36 pixels back.
    CallAfter([this] {
        if (!Ending()) moveSplitter(0);
    });
}

// Builds a pop-up from the model's menu, tracks it and carries out the choice. Nothing happens if
// the button is missing, the run is closed or the menu bar has another backend.
void CCalcDialog::RunPopup(int buttonId) {
    SketchHoldEnter scope;
    wxWindow* button = DlgControl(this, buttonId);
    if (!button || !CalcEd.open) return;
    auto* menus = dynamic_cast<WxMenuBackend*>(MenuBarBackend());
    if (!menus) return;
    const int kind = buttonId == kCalcDlgValues      ? kCalcMenuValues
                     : buttonId == kCalcDlgFunctions ? kCalcMenuFunctions
                     : buttonId == kCalcDlgUnits     ? kCalcMenuUnits
                                                     : kCalcMenuForm;
    HMENU handle = menus->NewPopup();
    std::vector<MfsMenuItem> items;
    std::u16string title = WxToWide(button->GetLabel().Left(80));
    // The button's label, cut to 80 characters, heads the list with id -1, followed by a row with
    // id 0; an empty label becomes a blank so that the row still has text.
    items.push_back({-1, title.empty() ? std::u16string(u" ") : title, true, false});
    items.push_back({0, u"", false, false});
    int idSource = kMenuIdFirst;
    // Owner-drawn items show their formula.
    if (CalcEdRunMenu(kind, handle, &idSource))
        MfsMenuItemsFromPopup(
            handle, [](int id) -> const MfsNode* { return CalcEdMenuFindCommand(id); }, &items);
    // The platform menu served only to fill the item list, so it can go before tracking starts.
    menus->DestroyPopup(handle);
    CMfsMenu menu(items);
    // While the menu is open, the sketch highlights what the item under the pointer stands for;
    // ids of zero or less clear the highlight.
    menu.onHot = [](int id) { HoverSetHighlight(id > 0 ? CalcEdMenuSelect(id) : nullptr); };
    const int chosen = menu.Track(this, button->GetPosition());
    // The highlight goes on every road out of the menu.
    HoverSetHighlight(nullptr);
    Refresh();
    if (chosen > 0 && CalcEdMenuCommand(chosen)) {
        if (buttonId == kCalcDlgEquation) {
            // A choice from the equation menu may change the model's form, so the mode and the
            // variable key's picture are brought up to date before the redraw.
            mode_ = CalcEd.form;
            showVariablePicture();
        }
        if (entry_) entry_->Redraw();
        UpdateKeys();
        UpdateDisplay();
    }
    // Comes last, also after a cancelled menu, because the hot-item callback and CalcEdMenuCommand
    // work with ids from the model's menu.
    CalcEdFreeMenu();
}

// ---- the shell's entry

int UiRunCalculatorDialog(int helpTopic, int titleItem) {
    if (!CalcEd.open) return 0;
    CCalcDialog dialog(helpTopic);
    // Must precede DoModal, since OnInitDialog loads the title from this item.
    dialog.SetTitleItem(titleItem);
    return dialog.DoModal() == wxID_OK ? 1 : 0;
}
