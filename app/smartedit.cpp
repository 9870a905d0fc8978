// The expression and slider edits; see smartedit.h.
#include "app/smartedit.h"

#include <wx/app.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "app/dvndialog.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "dialogs/smartrules.h"
#include "draw/fonttable.h"

namespace {

// Counts a closing null: GetValue keeps at most 255 UTF-16 units of the edit's text before parsing
// it.
constexpr size_t kEditChars = 256;

SmartEdit* reporting = nullptr;  // the edit whose message is showing
bool messageShowing = false;

}  // namespace

// Null except while GetValue's error dialog is up, and null even then once the edit has lost the
// focus to that dialog, since onKillFocus clears the pointer.
SmartEdit* SmartEdit::Reporting() {
    return messageShowing ? reporting : nullptr;
}

// The object is pushed onto the control as an event handler, so it sees each bound event first; a
// handler that doesn't call Skip keeps the event from the control.
SmartEdit::SmartEdit(const char16_t* allowed, wxTextCtrl* edit, bool escapeToMain)
    : edit_(edit), allowed_(SmartEditAllowedSet(allowed)), escapeToMain_(escapeToMain) {
    Bind(wxEVT_CHAR, &SmartEdit::onChar, this);
    Bind(wxEVT_TEXT, &SmartEdit::onText, this);
    Bind(wxEVT_SET_FOCUS, &SmartEdit::onSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &SmartEdit::onKillFocus, this);
    Bind(wxEVT_KEY_DOWN, &SmartEdit::onKeyDown, this);
    Bind(wxEVT_LEFT_DOWN, &SmartEdit::onLeft, this);
    Bind(wxEVT_LEFT_UP, &SmartEdit::onLeft, this);
    edit_->PushEventHandler(this);
    InstallSymbolFont();
}

void SmartEdit::InstallSymbolFont() {
    char16_t face[32] = {};
    FontPreferredUi(face);
    wxFont font = edit_->GetFont();
    font.SetFaceName(WxFromWide(face));
    edit_->SetFont(font);
}

void SmartEdit::AddAllowedChars() {
    SmartEditAddAllowed(&allowed_, SmartEditExtraChars);
}

bool SmartEdit::EvaluateText() const {
    return SmartEditEvaluateText(WxToWide(edit_->GetValue()));
}

// The selection waits for the event loop because the control still has to handle this same click
// or key, and doing so would move the caret and undo it.
void SmartEdit::selectAllLater(const DlgInput& msg) {
    if (!SmartEditSelectsAllOn(selectOnClick_, msg)) return;
    // Queued on this handler: dropped with it when the edit goes first.
    CallAfter([this] {
        // Scrolled first: showing a position moves the caret, which would drop the selection.
        edit_->ShowPosition(edit_->GetLastPosition());
        edit_->SelectAll();
    });
}

void SmartEdit::onKeyDown(wxKeyEvent& event) {
    event.Skip();
    int code = 0;
    switch (event.GetKeyCode()) {
        case WXK_LEFT:
            code = kDlgKeyLeft;
            break;
        case WXK_UP:
            code = kDlgKeyUp;
            break;
        case WXK_RIGHT:
            code = kDlgKeyRight;
            break;
        case WXK_DOWN:
            code = kDlgKeyDown;
            break;
        default:
            break;
    }
    // Keys other than the four arrows go in as code 0.
    selectAllLater({DlgInputKind::kKeyDown, code, false, false, false});
}

void SmartEdit::onLeft(wxMouseEvent& event) {
    event.Skip();
    selectAllLater(
        {event.GetEventType() == wxEVT_LEFT_DOWN ? DlgInputKind::kLeftDown : DlgInputKind::kLeftUp,
         0, false, false, false});
}

// The control must still exist here, as the handler takes itself off it. Clearing the pointer
// keeps Reporting from handing out a deleted edit.
SmartEdit::~SmartEdit() {
    if (reporting == this) reporting = nullptr;
    edit_->RemoveEventHandler(this);
}

CDVNDialog* SmartEdit::dialog() const {
    return dynamic_cast<CDVNDialog*>(wxGetTopLevelParent(edit_));
}

bool SmartEdit::IsAllowed(char16_t ch) const {
    return allowed_.find(ch) != std::u16string::npos;
}

// Keeps the exact number beside its text. ChangeValue sends no text event, so changed_ stays false
// and GetValue returns this number rather than one parsed back from the formatted text.
void SmartEdit::SetValue(double value) {
    value_ = value;
    changed_ = false;
    const std::u16string text = SmartEditValueText(value, formatMode_, allowed_);
    double parsed = 0;
    int form = -1;
    parseForm_ = SmartEditParse(text.c_str(), &parsed, &form) ? form : -1;
    edit_->ChangeValue(WxFromWide(text));
}

// Untouched text gives the stored number; typed text is parsed on every call, as success leaves
// changed_ set. On failure *value is not written, so callers set it beforehand.
bool SmartEdit::GetValue(double* value, DlgExchange* ctx) {
    if (!changed_) {
        *value = value_;
        return true;
    }
    std::u16string text = WxToWide(edit_->GetValue());
    if (text.size() > kEditChars - 1) text.resize(kEditChars - 1);
    double v = 0;
    int form = -1;
    if (SmartEditParse(text.c_str(), &v, &form)) {
        parseForm_ = form;
        value_ = v;
        *value = v;
        return true;
    }
    CDVNDialog* d = dialog();
    // These cases fail without a message: a null ctx, as Clamp passes, or a call made while onText
    // is notifying the dialog, which would otherwise interrupt typing.
    if (!ctx || ctx->quiet || notifying_ || noValidation_ || (d && d->SuppressValidation()))
        return false;
    // The first failing field keeps its place when several fail in one exchange.
    if (!ctx->failedId) ctx->failedId = edit_->GetId();
    reporting = this;
    reportedText_ = text;
    reported_ = true;
    // Set before the dialog opens: its window takes the focus, and onKillFocus must see the flag
    // to avoid queuing another validation.
    messageShowing = true;
    const std::u16string msg = DialogString(kDlgMsgBadExpression);
    const std::u16string title = DialogString(kDlgMsgMissingTitle);
    UiErrorDialog(1, msg.c_str(), title.c_str(), 0, 0);
    messageShowing = false;
    // An empty field goes back to the last good value; other bad text stays for the user to
    // correct.
    if (text.empty()) {
        SetValue(value_);
        edit_->SelectAll();
        edit_->ShowPosition(edit_->GetLastPosition());
    }
    edit_->SetFocus();
    return false;
}

void SmartEdit::onChar(wxKeyEvent& event) {
    const int key = event.GetUnicodeKey();
    if (escapeToMain_ && event.GetKeyCode() == WXK_ESCAPE) {
        if (wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) main->SetFocus();
        return;
    }
    if (key == WXK_NONE || key < 0x20 || key > 0xFFFF) {
        event.Skip();
        return;
    }
    const char16_t typed = static_cast<char16_t>(key);
    const char16_t mapped = SmartEditMapChar(typed);
    if (mapped == typed) {
        event.Skip();
        return;
    }
    // The mapped character replaces the typed one: the event isn't skipped, so the control never
    // inserts the original. The write still reaches onText and its filter.
    edit_->WriteText(WxFromWide(&mapped, 1));
}

void SmartEdit::onText(wxCommandEvent& event) {
    event.Skip();
    changed_ = true;
    reported_ = false;
    std::u16string text = WxToWide(edit_->GetValue());
    // Pasted text passes here too, which onChar never sees. ChangeValue raises no second text
    // event, so the filter doesn't re-enter; the caret goes to the end because the text was
    // replaced.
    if (SmartEditFilter(allowed_, &text)) {
        edit_->ChangeValue(WxFromWide(text));
        edit_->SetInsertionPointEnd();
    }
    if (notifying_) return;
    // Guards against recursion: if OnFieldChanged alters this text, the nested onText filters it
    // but doesn't notify again.
    notifying_ = true;
    if (CDVNDialog* d = dialog()) d->OnFieldChanged();
    notifying_ = false;
}

void SmartEdit::onSetFocus(wxFocusEvent& event) {
    event.Skip();
    if (reporting == this) reporting = nullptr;
}

void SmartEdit::onKillFocus(wxFocusEvent& event) {
    event.Skip();
    if (messageShowing) {
        // The message's own window took the focus: no second report.
        reporting = nullptr;
        OnFocusLeft();
        return;
    }
    // Queued on this handler: dropped with it when the edit goes first.
    CallAfter(&SmartEdit::validateAfterLeave);
}

void SmartEdit::validateAfterLeave() {
    CDVNDialog* d = dialog();
    if (d && (d->SuppressValidation() || d->Ending())) return;
    // A text already reported unchanged (a click on OK reports it before the leave's turn comes)
    // is not reported twice.
    if (reported_ && WxToWide(edit_->GetValue()) == reportedText_) return;
    DlgExchange ctx{true, 0};
    double v = 0;
    // Called for its error message, hence the non-null ctx; the number itself is dropped.
    GetValue(&v, &ctx);
    OnFocusLeft();
}

CSliderEdit::CSliderEdit(wxTextCtrl* edit, wxSlider* slider, double minimum, double maximum)
    : SmartEdit(nullptr, edit), slider_(slider), minimum_(minimum), maximum_(maximum) {}

// Text that doesn't parse yields 0 without a message and stays in the field, and that 0 is not
// held to the range.
double CSliderEdit::Clamp() {
    double v = 0;
    if (!GetValue(&v, nullptr)) return v;
    if (SliderEditClamp(&v, minimum_, maximum_)) SetValue(v);
    return v;
}

// Clamping comes first, so the slider and then the dialog's UpdateData work from a field already
// brought into range.
void CSliderEdit::SyncSlider() {
    const double v = Clamp();
    if (slider_) slider_->SetValue(SliderEditPosition(v, maximum_, slider_->GetMax()));
    if (CDVNDialog* d = dialog()) d->UpdateData(true);
}

void TrackbarTickAt50(wxSlider* slider) {
    slider->SetTick(50);
}

void TrackbarTickEvery1(wxSlider* slider) {
    slider->SetTickFreq(1);
}
