/*
 * Carries the decisions behind the text format bar and the motion bar, and leaves the widgets to
 * the callers. Sizes pass between the functions as twentieths of a unit, while MfsStyle holds
 * whole units, so both directions convert by 20. A typed size goes through FormatBarReadSize, then
 * FormatBarSizeMessage, and only then FormatBarApplySize. Style reads and changes run inside
 * DocInFrontSketch, and the motion bar is driven one entry at a time through the interface its
 * model holds.
 */
#include "app/barrules.h"

#include <cstdio>
#include <iterator>

#include "app/doccmds.h"
#include "dialogs/dlgsvc.h"
#include "draw/fonttable.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "tools/command.h"
#include "tools/menudirty.h"

// One resource string carries both texts, split at the first newline: "Opens a file\nOpen" gives
// the status before it and the tip after it. Without a newline both get the whole string. Either
// pointer may be null, and on 0 neither is written.
int CommandHelpTexts(uint32_t command, std::u16string* status, std::u16string* tip) {
    char16_t text[512] = {};
    const int n = ResLoadString(command, text, int(std::size(text)));
    if (n <= 0) return 0;
    const std::u16string s(text, size_t(n));
    const size_t br = s.find(u'\n');
    if (status) *status = s.substr(0, br);
    if (tip) *tip = br == std::u16string::npos ? s : s.substr(br + 1);
    return 1;
}

int NotationBarShowCode = 0;

namespace {

bool blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

void applyStyle(const MfsStyle& style) {
    DocInFrontSketch([&] { TxtApplyStyle(&style, MenuShiftState(), 0); });
}

}  // namespace

// Returns twentieths, so "12" gives 240; -1 means blank and -2 means not a whole number.
int32_t FormatBarReadSize(const std::u16string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    if (begin == end) return -1;
    bool negative = false;
    size_t at = begin;
    if (text[at] == u'-' || text[at] == u'+') negative = text[at++] == u'-';
    if (at == end) return -2;
    int64_t number = 0;
    for (; at < end; ++at) {
        if (text[at] < u'0' || text[at] > u'9') return -2;
        // Growth stops at nine digits, so the product below cannot overflow 64 bits, yet later
        // characters are still checked.
        if (number < 100000000) number = number * 10 + (text[at] - u'0');
    }
    // A negative number becomes 0, which the range check refuses; "-5" can therefore never be
    // confused with the codes -1 and -2.
    if (negative) number = 0;
    const int64_t twentieths = number * 20;
    return twentieths > INT32_MAX ? INT32_MAX : int32_t(twentieths);
}

// Returns 0 when there is nothing to report, which includes the blank code -1. Sizes 1 to 1638
// pass (20 to 32760 twentieths).
uint32_t FormatBarSizeMessage(int32_t twentieths) {
    if (twentieths == -2) return kStrBadNumber;
    if ((twentieths >= 0 && twentieths < 20) || twentieths > 32760) return kStrSizeRange;
    return 0;
}

std::u16string FormatBarSizeText(int32_t twentieths) {
    // Counts halves of a unit, rounded to the nearest: 240 gives 24, even, shown as 12; 250 gives
    // 25, odd, shown with one decimal as twelve and a half.
    const int32_t tenths = (twentieths + 5) / 10;
    char buffer[32];
    if (tenths % 2 == 0)
        std::snprintf(buffer, sizeof buffer, "%d", int((twentieths + 5) / 20));
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", double(tenths) * 0.5);
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

// Control characters pass so that editing keys keep working. Signs and blanks are refused here
// although FormatBarReadSize accepts them.
bool FormatBarSizeCharAllowed(char16_t ch) {
    return ch < 0x20 || ch == 0x7F || (ch >= u'0' && ch <= u'9');
}

std::vector<FontFaceRow> FormatBarFontEntries() {
    return FontDlgFaceRows();
}

// A valid selected row wins over the typed text. A row with a negative index cannot be applied, so
// choosing it, or leaving the text empty, goes back to the last font.
FormatBarFontChoice FormatBarChooseFont(const std::vector<FontFaceRow>& rows, int selectedRow,
                                        const std::u16string& text,
                                        const std::u16string& lastFontName) {
    FormatBarFontChoice choice;
    auto reselect = [&] {
        choice.kind = FormatBarFontChoice::kReselectLast;
        choice.shown = lastFontName;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!lastFontName.empty() && rows[i].face == lastFontName) choice.row = int(i);
        return choice;
    };
    std::u16string wanted = text;
    if (selectedRow >= 0 && size_t(selectedRow) < rows.size()) {
        if (rows[size_t(selectedRow)].index < 0) return reselect();
        wanted = rows[size_t(selectedRow)].face;
    }
    if (wanted.empty()) return reselect();
    // The exact pass runs over all rows before the prefix pass: "Sans" finds "Sans" even when
    // "Sans Mono" is listed first. Both passes are case-sensitive and stop at the first hit.
    int row = -1;
    for (size_t i = 0; i < rows.size() && row < 0; ++i)
        if (rows[i].index >= 0 && rows[i].face == wanted) row = int(i);
    for (size_t i = 0; i < rows.size() && row < 0; ++i)
        if (rows[i].index >= 0 && rows[i].face.compare(0, wanted.size(), wanted) == 0) row = int(i);
    choice.kind = FormatBarFontChoice::kApply;
    if (row < 0) {
        // An unknown name applies font 1, which FormatBarReadStyle resolves to the default font,
        // but the typed name stays shown.
        choice.font = 1;
        choice.shown = wanted;
        return choice;
    }
    choice.row = row;
    choice.font = rows[size_t(row)].index + 1;
    choice.shown = rows[size_t(row)].face;
    return choice;
}

FormatBarMirror FormatBarReadStyle() {
    FormatBarMirror m;
    DocInFrontSketch([&] { m.styled = TxtGetCurrentTextStyle(&m.style) != 0; });
    if (!m.styled) return m;
    // Font numbers start at 1 while the default index starts at 0, hence the added 1. A number
    // beyond the table leaves the name unset.
    if (m.style.font == 1)
        m.font = FontEntryAt(FontDefaultIndex() + 1)->face;
    else if (m.style.font > 1 && m.style.font <= FontTableCount())
        m.font = FontEntryAt(m.style.font)->face;
    if (m.style.size > 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d", int(m.style.size));
        m.size.assign(buffer, buffer + std::char_traits<char>::length(buffer));
        m.lastSize = int32_t(m.style.size) * 20;
    }
    return m;
}

void FormatBarApplyFont(int font) {
    if (font > 1 && font <= FontTableCount()) FontRecentAdd(font - 1);
    MfsStyle style{};
    style.font = int16_t(font);
    applyStyle(style);
}

// The division drops any fraction, and the result must fit 16 bits, so the size has to pass
// FormatBarSizeMessage first.
void FormatBarApplySize(int32_t twentieths) {
    MfsStyle style{};
    style.size = int16_t(twentieths / 20);
    applyStyle(style);
}

void FormatBarApplyColor(uint32_t rgb) {
    MfsStyle style{};
    ColorFromRgb(&style, rgb);
    applyStyle(style);
}

void FormatBarHidden() {
    MenuGroupSetDirty(kMenuGroupTextPalette);
    NotationBarShowCode = 0;
}

// ---- motion bar

int MotionBarEntryCommand(int entry) {
    switch (entry) {
        case 0:
            return 1189;
        case 1:
            return 1190;
        case 2:
            return 1191;
        case 7:
            return 1192;
        default:
            return 0;
    }
}

// For the four button commands this is the inverse of MotionBarEntryCommand: entry 7 gives 1192,
// which gives 7 back. -1 marks any other command that has no type.
int MotionBarCommandType(int command) {
    switch (command) {
        case 1189:
        case 1193:
        case 1194:
            return 0;
        case 1190:
            return 1;
        case 1191:
            return 2;
        case 1192:
            return 7;
        case 1195:
            return 5;
        case 1196:
            return 6;
        case 1197:
            return 3;
        default:
            return -1;
    }
}

// A lower position means faster. An unchanged position also counts as faster, except at 200, where
// it counts as slower.
int MotionSpinFaster(int position, int last) {
    if (position > last || (position == 200 && last == 200)) return 0;
    return 1;
}

std::u16string MotionTargetCaption(int state, int count, int genus, const std::u16string& named,
                                   int width,
                                   const std::function<int(const std::u16string&)>& measure) {
    constexpr uint32_t kStrAll = 1201, kStrNothing = 1202, kStrTarget = 1203;
    char16_t buffer[300] = {};
    if (state == 1 || state == 2) {
        ResLoadString(state == 1 ? kStrAll : kStrNothing, buffer, 300);
        return buffer;
    }
    if (count < 1) return {};
    std::u16string text = named;
    if (text.empty()) {
        // Names lie in pairs, one for a single object and one for several: genus 3 with count 2
        // reads item 5. A genus below 1 is read as 1.
        const int item = 2 * (genus > 0 ? genus : 1) - 2 + (count > 1 ? 1 : 0);
        StrGroupLoadW(kStrGroupGenusNames, item, buffer, 300);
        text = buffer;
        const size_t bar = text.find(u'|');
        if (bar != std::u16string::npos) text.resize(bar);
    }
    ResLoadString(kStrTarget, buffer, 300);
    const std::u16string caption = std::u16string(buffer) + text;
    // When the full caption is too wide, the leading label is dropped and the name alone remains.
    return measure && measure(caption) > width ? text : caption;
}

void MotionBarModel::Refresh(int entry, const int32_t states[kMotionBarEntries],
                             const std::u16string& speed, uint32_t changeCounter) {
    if (entry < 0 || entry >= kMotionBarEntries) return;
    const int32_t state = states[entry];
    const bool enabled = state != kMotionStateDisabled;
    switch (entry) {
        case 0:
        case 1:
        case 2:
        case 7:
            c_->SetButton(MotionBarEntryCommand(entry), enabled, state == kMotionStatePressed);
            break;
        case 3:
        case 4:
            c_->SetSpinEnabled(enabled);
            break;
        case 6:
            c_->SetTargetEnabled(enabled);
            break;
        case 5:
            if (!enabled) speedDisabling = true;
            c_->SetSpeedEnabled(enabled);
            speedDisabling = false;
            // Text being typed survives refreshes while the change counter still equals the stamp;
            // once it differs, the field takes the current speed again.
            if (speedEditing && changeCounter != speedEditStamp) speedEditing = false;
            if (!speedEditing) {
                speedTextBusy = true;
                c_->SetSpeedText(enabled ? speed : std::u16string());
                speedTextBusy = false;
            }
            break;
        default:
            break;
    }
    // Checked after every valid entry, so a focused speed field counts as being edited even when
    // another entry was refreshed.
    if (c_->SpeedHasFocus()) speedEditing = true;
}
