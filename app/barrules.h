// The rules of the text format bar, the symbolic-notation bar's show code and the motion bar,
// without the toolkit: reading and showing sizes, the font list's entries and what choosing a
// font does, the style the bar mirrors, and the motion bar's refresh, speed-field flags, target
// caption, spin direction and command mapping. The windows (app/bars.h) only paint and forward.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/fontdlg.h"
#include "text/textsvc.h"

// ---- help texts

// The help texts of a bar button, from the string of its command id: the status help before the
// line break and the tooltip after it (the status help again without a break). 0 when the
// command has no string.
int CommandHelpTexts(uint32_t command, std::u16string* status, std::u16string* tip);

// ---- text format bar

inline constexpr int kFormatBarSizes[] = {9, 10, 12, 14, 16, 18, 24, 36, 48, 64, 72};
inline constexpr uint32_t kStrBadNumber = 214;  // "Ovo je neispravan broj."
inline constexpr uint32_t kStrSizeRange = 215;  // "Broj treba biti između 1 i 1638.\n"
inline constexpr int kFormatBarSizeLimit = 4;   // characters of the size box
inline constexpr int kFormatBarFontLimit = 32;  // characters of the font box

// The size box's text in twentieths of a point: blanks and tabs around it skipped, an empty text
// -1, trailing characters -2, otherwise max(0, number) * 20.
int32_t FormatBarReadSize(const std::u16string& text);
// The message a read size earns before it is applied: 214 for -2, 215 for 0 ... 19 or above
// 32760, else 0 (-1 applies nothing and shows nothing).
uint32_t FormatBarSizeMessage(int32_t twentieths);
// A size in twentieths as the box shows it: whole points without a decimal point, else one
// decimal ("11.5").
std::u16string FormatBarSizeText(int32_t twentieths);
// Whether a typed character reaches the size box: digits and control keys; others are swallowed.
bool FormatBarSizeCharAllowed(char16_t ch);

// The font list's entries (the font dialog's rows: the recent fonts, a separator with index -1
// when there are any, then the table from its second entry).
std::vector<FontFaceRow> FormatBarFontEntries();

// What leaving or closing the font list does.
struct FormatBarFontChoice {
    enum Kind { kReselectLast, kApply } kind = kReselectLast;
    int font = 0;          // the style's font number to apply (table index + 1)
    int row = -1;          // the entry to select, -1 none
    std::u16string shown;  // the text the box shows afterwards
};
// The choice from the selected row (-1 none) or else the box's text: an exact entry, else the
// first entry beginning with the text; an empty text or the separator reselect the last font; a
// text that matches nothing applies font 1.
FormatBarFontChoice FormatBarChooseFont(const std::vector<FontFaceRow>& rows, int selectedRow,
                                        const std::u16string& text,
                                        const std::u16string& lastFontName);

// The bar's mirror of the current text style.
struct FormatBarMirror {
    bool styled = false;   // the style could be read
    std::u16string font;   // the face to select; empty: no selection
    std::u16string size;   // the size box's text; empty for a style without size
    int32_t lastSize = 0;  // twentieths; unchanged (0) without a size
    MfsStyle style{};      // the style read
};
FormatBarMirror FormatBarReadStyle();

// Applies a style change in the front sketch's context with the Shift state: only the font
// (recorded as a recent font when listed), the size in points, or the colour (0x00BBGGRR).
void FormatBarApplyFont(int font);
void FormatBarApplySize(int32_t twentieths);
void FormatBarApplyColor(uint32_t rgb);

// Whether the user wants the symbolic-notation bar with text editing: 0 hidden, 4 shown without
// activation, or the bar's visibility (0 or 1) as the toggle's update handler last saw it.
extern int NotationBarShowCode;
// The format bar was hidden: the text palette's menu group is marked dirty, and the notation bar
// no longer comes back with the next edit.
void FormatBarHidden();

// ---- motion bar

// The kernel's state of one motion-bar control.
inline constexpr int kMotionStateEnabled = 0;
inline constexpr int kMotionStatePressed = 1;
inline constexpr int kMotionStateDisabled = 2;
inline constexpr int kMotionBarEntries = 8;

// The command of entries 0, 1, 2 and 7 (animate, stop, pause, reverse); 0 for the others.
int MotionBarEntryCommand(int entry);
// The type MotionBarCommand takes for a bar command (1189 ... 1197); -1 for another.
int MotionBarCommandType(int command);
// A spin position after the last one: 1 faster, 0 slower (a larger position, or both at 200).
int MotionSpinFaster(int position, int last);
// CmdMotionSpeed's argument: bit 0 only the selected motions, bit 1 faster.
inline int MotionSpinArgument(int faster, int selection) {
    return (faster ? 2 : 0) | (selection ? 1 : 0);
}

// The target button's caption: state 1 "Cilj: svih kretanja", 2 "Cilj: ništa"; state 0 "Cilj: "
// and the genus name (plural for several) or, with one target and a movable selected object, its
// name; the text alone when the caption is wider than width (measure gives a text's width).
std::u16string MotionTargetCaption(int state, int count, int genus, const std::u16string& named,
                                   int width,
                                   const std::function<int(const std::u16string&)>& measure);

// What the motion bar's controls show and do, over its windows.
class MotionBarControls {
  public:
    virtual ~MotionBarControls() = default;
    virtual void SetButton(int command, bool enabled, bool pressed) = 0;
    virtual void SetSpinEnabled(bool enabled) = 0;
    virtual void SetTargetEnabled(bool enabled) = 0;
    virtual void SetSpeedEnabled(bool enabled) = 0;
    virtual void SetSpeedText(const std::u16string& text) = 0;
    virtual bool SpeedHasFocus() const = 0;
};

// The motion bar's flags and refresh over the kernel's table.
class MotionBarModel {
  public:
    explicit MotionBarModel(MotionBarControls* controls) : c_(controls) {}
    // Brings the control of one entry (0 ... 7) in line with the state table; entry 5 with the
    // speed text, keeping a user edit while the sketch's change counter equals the edit's stamp.
    void Refresh(int entry, const int32_t states[kMotionBarEntries], const std::u16string& speed,
                 uint32_t changeCounter);
    // The user began editing the speed field (focus or typing).
    void BeginEdit(uint32_t changeCounter) {
        speedEditing = true;
        speedEditStamp = changeCounter;
    }
    bool speedTextBusy = false;
    bool speedDisabling = false;
    bool speedEditing = false;
    uint32_t speedEditStamp = 0;

  private:
    MotionBarControls* c_;
};
