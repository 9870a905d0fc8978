/*
 * Turns menu command ids into changes of text style or font and applies them to the front sketch.
 * A style command first reads the current style, derives from it a change record and a size step,
 * and passes both to TxtApplyStyle; a font command fills in only the font. The work on text runs
 * inside DocInFrontSketch, because the text and view calls take no sketch argument and rely on the
 * current one. The check marks are worked out from the same ids and the same attribute values, so
 * the two switches have to be kept in step.
 */
#include "app/doccmds.h"

#include <iterator>

#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "draw/fonttable.h"
#include "draw/viewpaint.h"
#include "kernel/sketch.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// Indexed by command - 32886, so the order matters: 32889 gives index 3, size 14.
constexpr int kSizes[] = {9, 10, 12, 14, 18, 24};  // 32886 ... 32891
constexpr int kCmdTextBold = 32882;
constexpr int kCmdTextUnderline = 32883;
constexpr int kCmdTextItalic = 32884;
constexpr int kCmdTextSizeFirst = 32886;
constexpr int kCmdTextLarger = 32892;
constexpr int kCmdTextSmaller = 32893;

// Turns 1 into 2 and 2 into 1. Values of 0 or less are caught first, as 3 minus the value would
// give 3 or more, which is no attribute value.
int16_t toggled(int16_t value) {
    return value <= 0 ? 2 : int16_t(3 - value);
}

int stopInDocument(DocRecord*, SketchRecord* front, void*) {
    if (!front) return 1;
    // MotionStopAll is not told which sketch to act on, so the document's front sketch is made
    // current around it and the earlier one put back.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(front, &previous);
    MotionStopAll(0);
    SketchSetCurrent(previous, nullptr);
    return 1;
}

}  // namespace

bool DocTextStyleChange(int command, const MfsStyle& current, MfsStyle* change, int* step) {
    if (command < kCmdTextPlain || command > kCmdTextStyleLast) return false;
    *change = MfsStyle{};
    *step = 0;
    switch (command) {
        case kCmdTextPlain:
            // Size and font stay 0, so plain text keeps them.
            change->bold = change->italic = change->underline = 1;
            break;
        case kCmdTextBold:
            change->bold = toggled(current.bold);
            break;
        case kCmdTextUnderline:
            change->underline = toggled(current.underline);
            break;
        case kCmdTextItalic:
            change->italic = toggled(current.italic);
            break;
        case kCmdTextLarger:
            *step = 1;
            break;
        case kCmdTextSmaller:
            *step = -1;
            break;
        default:
            // 32885 lies in the range but below the first size, so it ends here with an empty
            // change and still returns true.
            if (command >= kCmdTextSizeFirst &&
                command < kCmdTextSizeFirst + int(std::size(kSizes)))
                change->size = int16_t(kSizes[command - kCmdTextSizeFirst]);
            break;
    }
    return true;
}

bool DocTextStyleChecked(int command, const MfsStyle& current) {
    switch (command) {
        case kCmdTextPlain:
            // An attribute that is neither 1 nor 2 ticks neither its own item nor this one.
            return current.bold == 1 && current.italic == 1 && current.underline == 1;
        case kCmdTextBold:
            return current.bold == 2;
        case kCmdTextUnderline:
            return current.underline == 2;
        case kCmdTextItalic:
            return current.italic == 2;
        default:
            if (command >= kCmdTextSizeFirst &&
                command < kCmdTextSizeFirst + int(std::size(kSizes)))
                return current.size == kSizes[command - kCmdTextSizeFirst];
            return false;
    }
}

bool DocTextCommandsEnabled() {
    MfsStyle current{};
    bool enabled = false;
    DocInFrontSketch([&] { enabled = TxtGetCurrentTextStyle(&current) != 0; });
    return enabled;
}

void DocTextStyleCommand(int command) {
    MenuFlushUpdates();
    MfsStyle current{};
    MfsStyle change{};
    int step = 0;
    DocInFrontSketch([&] {
        // Leaves only the lambda; DocInFrontSketch still restores the previous sketch.
        if (!TxtGetCurrentTextStyle(&current)) return;
        if (!DocTextStyleChange(command, current, &change, &step)) return;
        TxtApplyStyle(&change, 0, step);
        ToolTrack.point[0] = kTrackPointNone;
        ToolTrack.point[1] = kTrackPointNone;
        ViewPaintRefresh(1);
    });
}

bool DocFontCommand(int command) {
    if (command < kCmdFontFirst || command > kCmdFontLast) return false;
    // Command 32900 gives index 1 and so font 2. The test against the count keeps index + 1 within
    // the table: with five fonts, index 4 is the last accepted and selects font 5.
    const int index = command - (kCmdFontFirst - 1);
    if (index >= FontTableCount()) return false;
    MfsStyle change{};
    change.font = int16_t(index + 1);
    DocInFrontSketch([&] {
        TxtApplyStyle(&change, 0, 0);
        ViewPaintRefresh(1);
    });
    RecentListAdd(FontEntryAt(index + 1), index, index);
    return true;
}

void DocTextStyleDialog() {
    DocInFrontSketch([] { CmdTextStyle(0); });
}

void DocStopAllMotions() {
    UiForEachDocument(stopInDocument, nullptr);
}
