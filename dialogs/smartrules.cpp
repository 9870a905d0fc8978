// The expression-edit, slider-edit and label-edit rules; see smartrules.h.
#include "dialogs/smartrules.h"

#include <algorithm>
#include <cmath>

#include "app/shellsvc.h"
#include "dialogs/dlgfield.h"
#include "draw/fonttable.h"
#include "kernel/sketch.h"
#include "plat/system.h"
#include "text/label.h"
#include "text/numformat.h"
#include "text/textsvc.h"
#include "tools/motion.h"

namespace {

// Counts the terminator where a buffer is used, so such text holds at most 255 characters.
constexpr int kEditChars = 256;  // what an edit's text is read and written in
// One flag for the whole module: while any label edit is expanding, changes reported by every
// label edit are ignored.
bool expanding = false;          // LabelEditLiveExpand is setting its text

}  // namespace

bool TypedDecimalMark(char16_t ch, char16_t separator) {
    return ch == u'.' || ch == u',' || ch == separator;
}

char16_t SmartEditMapChar(char16_t ch) {
    // Decimal marks are settled first and never reach the label substitution. Where the separator
    // is a point, a typed comma becomes a point.
    if (TypedDecimalMark(ch, DecimalSeparator)) return DecimalSeparator;
    LabelMapTypedChar(&ch);
    return ch;
}

std::u16string SmartEditAllowedSet(const char16_t* given) {
    std::u16string set = given ? given : u" 01234567890.+-*/^()p";
    // The leading space of the default is only a slot for the separator. A given set is not
    // patched, so one without the separator stays that way, and SmartEditValueText then shows
    // whole numbers.
    if (!given) set[0] = DecimalSeparator;
    for (char16_t& c : set) LabelMapTypedChar(&c);
    return set;
}

bool SmartEditFilter(const std::u16string& allowed, std::u16string* text) {
    const size_t before = text->size();
    // Cutting alone counts as a change but does not beep: 300 allowed characters become 256 and
    // the result is true.
    if (text->size() > kEditChars) text->resize(kEditChars);
    const auto end = std::remove_if(text->begin(), text->end(), [&](char16_t c) {
        return allowed.find(c) == std::u16string::npos;
    });
    // Has to be read before the erase, which invalidates the iterator.
    const bool removed = end != text->end();
    text->erase(end, text->end());
    if (removed) MessageBeep(static_cast<UINT>(-1));
    return removed || text->size() != before;
}

std::u16string SmartEditValueText(double value, int formatMode, const std::u16string& allowed) {
    char16_t buf[kEditChars];
    NumFormatValue(buf, value, kEditChars, formatMode);
    std::u16string text = buf;
    // The fraction is cut, not rounded: 3.75 shows as 3, and a text that starts with the separator
    // would end up empty, hence the zero.
    if (allowed.find(DecimalSeparator) == std::u16string::npos) {
        const size_t at = text.rfind(DecimalSeparator);
        if (at != std::u16string::npos) text.resize(at);
        if (text.empty()) text.push_back(u'0');  // GCC 12 -O2 misreads = u"0" (-Wrestrict)
    }
    return text;
}

bool SmartEditParse(const char16_t* text, double* value, int* form) {
    SketchRecord* previous = nullptr;
    // The front sketch is borrowed only when none is current, and the previous state is put back
    // before returning, whether or not the text parsed.
    const bool borrowed = !CurrentSketch && FrontSketch;
    if (borrowed) SketchSetCurrent(FrontSketch, &previous);
    int decimals = -1;
    const bool ok = NumParseText(text, value, &decimals);
    if (borrowed) SketchSetCurrent(previous, nullptr);
    if (ok && form) *form = decimals;
    return ok;
}

// The kernel's range separator, which the motion bar's speed field shows between the lowest and
// the highest speed of motions that run at several.
std::u16string SmartEditExtraChars = {kMotionSpeedRangeSeparator};

void SmartEditAddAllowed(std::u16string* allowed, const std::u16string& extra) {
    for (char16_t c : extra) {
        LabelMapTypedChar(&c);
        // The search sees characters added earlier in this loop, so repeats within extra are added
        // once.
        if (allowed->find(c) == std::u16string::npos) allowed->push_back(c);
    }
}

bool SmartEditEvaluateText(const std::u16string& text) {
    const std::u16string cut = text.substr(0, kEditChars - 1);
    double value = 0;
    return SmartEditParse(cut.c_str(), &value, nullptr);
}

bool SmartEditSelectsAllOn(bool selectOnClick, const DlgInput& msg) {
    if (!selectOnClick) return false;
    switch (msg.kind) {
        case DlgInputKind::kLeftDown:
        case DlgInputKind::kLeftUp:
            return true;
        case DlgInputKind::kKeyDown:
            // The range test relies on the four arrow key codes being consecutive, with left
            // lowest and down highest.
            return msg.code >= kDlgKeyLeft && msg.code <= kDlgKeyDown;
        default:
            return false;
    }
}

double SmartEditRoundTenth(double value) {
    // For example 2.25 becomes 22.5, rounds to 23 and gives 2.3; -2.25 gives -2.3.
    return std::round(value * 10) / 10;
}

bool SliderEditClamp(double* value, double minimum, double maximum) {
    // A NaN fails both comparisons, so it is left as it is and reported as inside.
    if (*value < minimum) {
        *value = minimum;
        return true;
    }
    if (*value > maximum) {
        *value = maximum;
        return true;
    }
    return false;
}

int SliderEditPosition(double value, double maximum, int rangeMaximum) {
    // Value 1 of maximum 3 over a range of 100 gives 33.83, so position 33. Nothing is clamped
    // here: the maximum must not be zero, and a value above it lands past the range.
    return static_cast<int>(std::floor(value / maximum * rangeMaximum + 0.5));
}

void FontMapText(char16_t* text, int capacity, const char16_t* face) {
    if (!text || capacity <= 0) return;
    const size_t limit = size_t(std::min(capacity, kEditChars) - 1);
    const int p = FontTableFind(face);
    FontTableEntry* entry = p > 0 ? FontEntryAt(p + 1) : nullptr;  // entry 0: the default's copy
    // Built apart from text because an escape can be longer than the character it replaces and
    // would overwrite characters not yet read.
    std::u16string out;
    for (size_t i = 0; i < size_t(capacity) && text[i] && out.size() < limit; ++i) {
        const char16_t* name = entry ? FontEntryCharName(text[i], entry) : nullptr;
        if (name) {
            out += name;
        } else {
            out.push_back(text[i]);
        }
    }
    // The loop checks the length only before each addition, so the last escape may run past the
    // limit.
    if (out.size() > limit) out.resize(limit);
    std::copy(out.begin(), out.end(), text);
    text[out.size()] = 0;
}

std::u16string ControlTextFontMap(DlgControls* dlg, int id, const std::u16string& text) {
    char16_t buffer[kEditChars] = {};
    const size_t n = std::min(text.size(), size_t(kEditChars - 1));
    std::copy(text.begin(), text.begin() + long(n), buffer);
    FontMapText(buffer, kEditChars, dlg->FontFace(id).c_str());
    return buffer;
}

void LabelEditLiveExpand(DlgControls* dlg, int id) {
    if (expanding) return;
    expanding = true;
    std::u16string before = dlg->Text(id);
    if (before.size() > kEditChars - 1) before.resize(kEditChars - 1);
    int start = 0, end = 0;
    dlg->TextSelection(id, &start, &end);
    // The typed character is inferred as the one just before a collapsed caret. With a selection
    // or the caret at the start it is 0, and the caret goes to the end after an expansion.
    const char16_t typed = start == end && start > 0 && start <= int(before.size())
                               ? before[size_t(start) - 1]
                               : char16_t{0};
    char16_t buf[kEditChars];
    std::copy(before.begin(), before.end(), buf);
    buf[before.size()] = 0;
    if (LabelExpandEscapes(buf, kEditChars)) {
        const std::u16string after = ControlTextFontMap(dlg, id, buf);
        dlg->SetText(id, after);
        if (after != before) {
            const int n = static_cast<int>(after.size());
            if (typed == u'}') {
                // If seven characters ending at the caret shrink to one, the change is -6 and the
                // caret moves from 7 to 1. The clamp keeps it from going below zero.
                const int change = n - static_cast<int>(before.size());
                start = std::clamp(start + change, 0, n);
                end = std::max(end + change, start);
            } else if (typed == u'{') {
                // Cannot go negative, because a typed character is only inferred when start is
                // above 0.
                start = end = start - 1;
            } else {
                start = end = n;
            }
            dlg->SetTextSelection(id, start, end);
        }
    }
    // Every way out after the flag is set has to pass here; an earlier return would switch live
    // expansion off for all label edits.
    expanding = false;
}
