// The field exchange; see dlgfield.h.
#include "dialogs/dlgfield.h"

#include <algorithm>
#include <cstdio>

#include "app/shellsvc.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/wstr.h"
#include "text/mfsnode.h"
#include "text/numformat.h"
#include "text/textsvc.h"

namespace {

// The count includes the terminator, so a typed text is cut to 39 units before it is parsed.
constexpr int kRealChars = 40;  // a real edit is read and written in 40 characters

// Widens unit by unit, which is right only for plain ASCII such as the digits and sign that
// snprintf writes here.
std::u16string ascii(const char* s) {
    std::u16string out;
    for (; *s; ++s) out.push_back(static_cast<char16_t>(*s));
    return out;
}

// The range message with its two bounds, in the "C" locale.
std::u16string rangeMessage(int32_t minimum, int32_t maximum) {
    std::u16string text = DialogString(kDlgMsgRange);
    const int32_t bounds[2] = {minimum, maximum};
    size_t at = 0;
    for (int32_t b : bounds) {
        // Each search starts behind the number just inserted, so the second bound lands in the
        // second %d. With bounds 1 and 50, "%d-%d" becomes "1-%d" and then "1-50". A text with
        // fewer placeholders, or an absent one, simply takes fewer bounds.
        at = text.find(u"%d", at);
        if (at == std::u16string::npos) break;
        // The longest value, -2147483648, needs 11 characters and the terminator.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", b);
        const std::u16string n = ascii(buf);
        text.replace(at, 2, n);
        at += n.size();
    }
    return text;
}

std::u16string formatReal(double v) {
    char16_t buf[kRealChars];
    NumFormatValue(buf, v, kRealChars, 1);
    return buf;
}

// The bits are printed as unsigned, so no minus sign ever reaches an edit whose reader takes
// digits only: -1 comes out as 4294967295.
std::u16string unsignedText(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(v));
    return ascii(buf);
}

// Integer edit, saving.
bool saveInteger(DlgControls* dlg, FieldDescriptor* f, int id, DlgExchange* ctx) {
    const std::u16string text = dlg->Text(id);
    // An emptied edit passes without a message and leaves the record's value alone.
    if (text.empty()) return true;
    int64_t n = 0;
    // When the text is not a number, n stays 0, so below it counts only together with the number
    // flag.
    const bool number = DialogReadUnsigned(text, &n);
    const bool inRange = number && n >= f->minimum && n <= f->maximum;
    if (!inRange && ctx && ctx->quiet) return true;
    bool ok = true;
    if (!inRange) {
        // With a range of 1 to 50, a typed 0 is corrected to 1 and a typed 70 to 50. For a text
        // that is no number the result is not handed on, and the edit is restored further down
        // instead.
        const int32_t nearest = n < f->minimum ? f->minimum : f->maximum;
        DialogRefuseRange(dlg, id, f->minimum, f->maximum, number ? &nearest : nullptr, ctx);
        ok = false;
    }
    if (number) {
        // Serves both the accepted and the refused number. The clamp works in 64 bits before the
        // narrowing, so the reader's 0x80000000 becomes the maximum and not a negative value. The
        // record then agrees with the corrected text in the control.
        f->SetInt(static_cast<int32_t>(std::clamp<int64_t>(n, f->minimum, f->maximum)));
    } else {
        // There is nothing to clamp, so the record keeps its value and the edit shows it again.
        dlg->SetText(id, unsignedText(f->Int()));
    }
    return ok;
}

// Plain real edit, saving.
bool saveReal(DlgControls* dlg, FieldDescriptor* f, int id, bool reportEmpty, DlgExchange* ctx) {
    std::u16string text = dlg->Text(id);
    if (text.size() > kRealChars - 1) text.resize(kRealChars - 1);
    double v = 0;
    if (NumParseText(text.c_str(), &v, nullptr)) {
        f->SetReal(v);
        return true;
    }
    // Reached only when the text did not parse. Quiet mode wins over reportEmpty, and in both
    // silent cases the record and the edit stay as they are.
    if ((text.empty() && !reportEmpty) || (ctx && ctx->quiet)) return true;
    // The record's value replaces the bad text and is selected, so that the next typing overwrites
    // it.
    dlg->SetText(id, formatReal(f->Real()));
    dlg->SelectAll(id);
    const std::u16string msg = DialogString(kDlgMsgBadNumber);
    const std::u16string title = DialogString(kDlgMsgMissingTitle);
    UiErrorDialog(1, msg.c_str(), title.c_str(), 0, 0);
    dlg->Focus(id);
    // Only the first failure of a run is kept; later ones must not overwrite it.
    if (ctx && !ctx->failedId) ctx->failedId = id;
    return false;
}

// Owned text, saving: a new block only when the text changed.
bool saveOwnedText(DlgControls* dlg, FieldDescriptor* f, int id) {
    const std::u16string text = dlg->Text(id);
    const auto* old = static_cast<const char16_t*>(f->Ptr());
    // A null pointer compares as an empty text, so an edit left empty over a null field allocates
    // nothing.
    if (text == (old ? std::u16string(old) : std::u16string())) return true;
    // Two bytes for each unit and two for the terminator: "abc" takes 8 bytes.
    auto* block = static_cast<char16_t*>(KernelAlloc(2 * text.size() + 2, 0));
    if (!block) return false;
    std::copy(text.begin(), text.end(), block);
    block[text.size()] = 0;
    // The old block is released only once the new one is filled, so a failed allocation leaves the
    // record pointing at its old text.
    KernelFree(f->Ptr());
    f->SetPtr(block);
    return true;
}

}  // namespace

void DialogRefuseRange(DlgControls* dlg, int id, int32_t minimum, int32_t maximum,
                       const int32_t* nearest, DlgExchange* ctx) {
    const std::u16string msg = rangeMessage(minimum, maximum);
    UiMessageBox(kMsgBoxOk, msg.c_str(), nullptr, 0, nullptr);
    // Replaced only after the message call, so the refused text is still in the control when the
    // message is raised.
    if (nearest) dlg->SetText(id, unsignedText(*nearest));
    dlg->Focus(id);
    if (ctx && !ctx->failedId) ctx->failedId = id;
}

bool ReadSizeField(DlgControls* dlg, DlgExchange* ctx, float* size) {
    constexpr int kSizeField = 1122;
    std::u16string text = dlg->Text(kSizeField);
    if (text.size() > kRealChars - 1) text.resize(kRealChars - 1);
    double v = 0;
    if (NumParseText(text.c_str(), &v, nullptr)) {
        *size = static_cast<float>(v);
        return true;
    }
    // A null ctx is how a caller asks for a mere probe: no message and no change of focus.
    if (!ctx) return false;
    const std::u16string msg = DialogString(kDlgMsgNeedNumber);
    UiMessageBox(kMsgBoxOk, msg.c_str(), nullptr, 0, nullptr);
    dlg->Focus(kSizeField);
    if (!ctx->failedId) ctx->failedId = kSizeField;
    return false;
}

bool DialogMatchMnemonic(DlgControls* dlg, int id, const DlgInput& msg) {
    if (msg.kind != DlgInputKind::kChar || msg.shift || msg.ctrl || msg.alt) return false;
    if (dlg->ClassOf(id) == DlgClass::kNone) return false;
    const std::u16string text = dlg->Text(id);
    const size_t amp = text.find(u'&');
    // Guards the index below: a text without '&', or ending in its first one, has no character to
    // compare.
    if (amp == std::u16string::npos || amp + 1 >= text.size()) return false;
    return WCharToLowerLatin(text[amp + 1]) == WCharToLowerLatin(char16_t(msg.code));
}

// An index outside 0 to count - 1 matches no button and so clears the whole run.
void DialogSelectRadio(DlgControls* dlg, int first, int count, int index) {
    for (int i = 0; i < count; ++i) dlg->SetCheckState(first + i, i == index ? 1 : 0);
}

int DialogSelectedRadio(DlgControls* dlg, int first, int count) {
    for (int i = 0; i < count; ++i) {
        if (dlg->CheckState(first + i)) return i;
    }
    return 0;
}

std::u16string DialogString(int id) {
    const ResString* s = ResFindString(static_cast<uint32_t>(id));
    // Built from the stored length, so the resource text needs no terminator.
    return s ? std::u16string(s->text, s->length) : std::u16string();
}

bool DialogReadUnsigned(const std::u16string& text, int64_t* value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    // The whole text is checked before its length is looked at, so a long text with a letter in it
    // is refused as no number instead of read as too large. On refusal *value is left untouched.
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    // Eighteen digits stay below 10^18, which fits 64 bits, so the sum below cannot overflow.
    // Leading zeros count towards the length.
    if (text.size() > 18) {
        *value = int64_t{0x80000000};
        return true;
    }
    for (char16_t c : text) v = v * 10 + static_cast<uint64_t>(c - u'0');
    *value = static_cast<int64_t>(std::min<uint64_t>(v, 0x80000000u));
    return true;
}

bool ExchangeFields(DlgControls* dlg, FieldDescriptor* f, int id, bool load, bool reportEmpty,
                    DlgExchange* ctx) {
    if (id == 0) return true;
    const DlgClass cls = dlg->ClassOf(id);
    if (cls == DlgClass::kNone) return true;
    // A radio field spans maximum + 1 consecutive ids, so a maximum of 2 covers id to id + 2. A
    // negative maximum still gives one control.
    const int count = f->kind == kFieldRadio ? std::max(f->maximum, 0) + 1 : 1;
    if (!load) {
        bool anyEnabled = false;
        for (int k = 0; k < count; ++k) anyEnabled = anyEnabled || dlg->IsEnabled(id + k);
        // Leaves before the flags are applied at the end, so a skipped field's controls also keep
        // their visibility and enabled state.
        if (!anyEnabled) return true;
    }
    bool ok = true;
    switch (f->kind) {
        case kFieldRadio:
            if (load) {
                for (int k = 0; k < count; ++k) dlg->SetCheckState(id + k, f->Int() == k ? 1 : 0);
            } else {
                // The first checked button wins; with none checked the record keeps its old
                // offset.
                for (int k = 0; k < count; ++k) {
                    if (dlg->CheckState(id + k)) {
                        f->SetInt(k);
                        break;
                    }
                }
            }
            break;
        case kFieldCheck:
            if (load) {
                dlg->SetCheckState(id, f->Int());
            } else if (cls != DlgClass::kPushButton) {
                // Any non-zero state is saved as 1, the indeterminate 2 included. A push button is
                // only loaded, never saved.
                f->SetInt(dlg->CheckState(id) ? 1 : 0);
            }
            break;
        case kFieldList:
        case kFieldList2:
            if (cls != DlgClass::kList && cls != DlgClass::kCombo) break;
            if (load) {
                dlg->SetSelection(id, f->Int());
            } else {
                f->SetInt(dlg->Selection(id));
            }
            break;
        case kFieldText:
            if (load) {
                const auto* t = static_cast<const char16_t*>(f->Ptr());
                dlg->SetText(id, t ? t : u"");
            }
            break;
        case kFieldInteger:
            if (cls == DlgClass::kSlider) {
                if (load) {
                    // The range goes first so that the position is set against the new bounds, not
                    // those of an earlier load.
                    dlg->SetSliderRange(id, f->minimum, f->maximum);
                    dlg->SetSliderPosition(id, f->Int());
                } else {
                    f->SetInt(dlg->SliderPosition(id));
                }
            } else if (load) {
                dlg->SetText(id, unsignedText(f->Int()));
            } else {
                ok = saveInteger(dlg, f, id, ctx);
            }
            break;
        case kFieldReal:
            if (cls == DlgClass::kSmartEdit) {
                if (load) {
                    dlg->SmartSetValue(id, f->Real());
                } else {
                    // Starts from the record's value, and the result is stored only on success, so
                    // a refused text cannot alter the record.
                    double v = f->Real();
                    ok = dlg->SmartGetValue(id, &v, ctx);
                    if (ok) f->SetReal(v);
                }
            } else if (load) {
                dlg->SetText(id, formatReal(f->Real()));
            } else {
                ok = saveReal(dlg, f, id, reportEmpty, ctx);
            }
            break;
        case kFieldFormula:
            // The button takes ownership of what it is given, so it gets a copy and the record's
            // tree stays the record's own.
            if (load) dlg->SetFormula(id, MfsCopyTree(static_cast<const MfsNode*>(f->Ptr())));
            break;
        case kFieldBuffer:
            if (load) {
                const auto* t = static_cast<const char16_t*>(f->Ptr());
                dlg->SetText(id, t ? t : u"");
            } else if (cls != DlgClass::kStatic && f->Ptr() && f->maximum > 0) {
                // The capacity counts the terminator.
                const std::u16string text = dlg->Text(id);
                // A maximum of 10 takes at most 9 units and the terminator. A longer text is cut
                // without failing the field, and the test for a positive maximum keeps the
                // subtraction from wrapping.
                const size_t n = std::min<size_t>(text.size(), size_t(f->maximum) - 1);
                auto* buf = static_cast<char16_t*>(f->Ptr());
                std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), buf);
                buf[n] = 0;
            }
            break;
        case kFieldOwnedText:
            if (load) {
                const auto* t = static_cast<const char16_t*>(f->Ptr());
                dlg->SetText(id, t ? t : u"");
            } else {
                ok = saveOwnedText(dlg, f, id);
                if (!ok) {
                    dlg->Focus(id);
                    if (ctx && !ctx->failedId) ctx->failedId = id;
                }
            }
            break;
        default:
            break;
    }
    // Runs after a failed save too, and for kinds that exchange nothing, so the flags govern those
    // controls as well.
    for (int k = 0; k < count; ++k) {
        dlg->Show(id + k, (f->flags & kFieldShown) != 0);
        dlg->Enable(id + k, (f->flags & kFieldEnabled) != 0);
    }
    return ok;
}

bool DialogUpdateDataWithCallback(DlgCallbackState* s, bool save,
                                  const std::function<bool(bool save)>& updateData) {
    if (s->updating) return true;
    s->updating = true;
    const bool result = updateData(save);
    int reload = 0;
    // The callback runs even when updateData failed, and with the guard still set, so an update it
    // starts itself returns at once.
    if (save && s->callback) reload = s->callback(s->data);
    // The guard has to be cleared before the reload, which would otherwise be turned away as
    // re-entrant. The reload passes save as false and so never calls the callback, which ends the
    // recursion after one level.
    s->updating = false;
    if (reload) DialogUpdateDataWithCallback(s, false, updateData);
    return result;
}
