// The tool palette bar's rules without the toolkit: its buttons from the installed palette layout
// (tools/toolbox.h), the button that shows a tool, the palette commands, the tool strip's layout
// and hit index, and press-and-hold on a drop-down button as a function of its events.
#pragma once

#include <cstdint>
#include <vector>

#include "app/idle.h"
#include "kernel/clock.h"

struct EmbeddedFile;
struct ToolboxLayout;

inline constexpr int kPaletteCommandBase = 34007;  // the command of tool t is 34007 + t
inline constexpr int kPaletteCommandFirst = 34008;
inline constexpr int kPaletteCommandLast = 34024;
inline constexpr int kPaletteButtonSize = 47;
inline constexpr int kPaletteImageSize = 40;
inline constexpr int kPaletteCustomImage = 27;
inline constexpr int kPaletteHoldMs = 400;  // press-and-hold before a group's strip opens
inline constexpr int kToolStripFrame = 3;   // the strip's frame width, each side
inline constexpr int kToolStripInset = 3;   // the first cell's offset inside the frame

// One button of the bar: the tool it shows, its command and image (0-based, 2t - 2 plain, 2t - 1
// with the drop-down arrow), whether it opens a strip when held.
struct PaletteButton {
    int tool;
    int command;
    int image;
    bool dropDown;
    bool group;  // a group of more than one tool
};

// Installs layout as the tool palette, freeing the layout it replaces, or layout itself when it
// is refused. False when the program cannot run with it: the layout is malformed or has no usable
// tool.
bool PaletteInstallLayout(ToolboxLayout* layout);
// The buttons of the installed layout's root entries, in order; empty without a layout.
std::vector<PaletteButton> PaletteBuildButtons();
// 1 with *position (1-based root position) and *index (1-based among its group's members) when
// the tool is shown on a group button; 0 for a tool placed directly in the root, a group of one
// tool, or a tool not found.
int PaletteFindToolButton(int* position, int tool, int* index);
// The refresh: the button of the current tool's group shows it (command, image 2t - 1, arrow).
void PaletteRefreshButtons(std::vector<PaletteButton>* buttons);
// The button shown pressed: the one whose tool is current (16 counts as 14); -1 for none.
int PalettePressedButton(const std::vector<PaletteButton>& buttons);
// Runs a palette command 34008 ... 34024 in the front sketch's context: selects its tool unless
// it is current; 14 with a remembered custom tool selects that tool (re-walking the layout when
// that fails); 17 ends an ink stroke first. 0 for another command.
int PaletteRunCommand(int command);

// ---- the tool strip
enum class StripOrientation { Right = 0, Left = 1, Down = 2 };

struct StripRect {
    int x, y, width, height;
};
// The strip shows each member of the group once (the button beside it already shows the current
// one): cells 1 ... count. Its window at the anchor, in screen coordinates: a row to the right
// starts at the anchor, a row to the left ends there; a column is moved up to stay inside the
// work area's bottom.
StripRect ToolStripLayout(int anchorX, int anchorY, int count, StripOrientation orientation,
                          const StripRect& workArea);
// The member (1 ... count) of a cell-relative strip point, or -1 outside the strip.
int ToolStripHitIndex(int x, int y, int count, StripOrientation orientation);
// The top-left of member i's cell inside the strip's window.
void ToolStripCellOrigin(int i, int count, StripOrientation orientation, int* x, int* y);

// ---- press-and-hold
enum class HoldEvent { Enter, Leave, Release, Deadline };
enum class HoldAction { None, Arm, Disarm, Select, OpenStrip };

// One press on a drop-down button: armed while the pointer is over the button; at the deadline the
// strip opens; a release over the button before it selects the button's tool.
class PaletteHold {
  public:
    // immediate: the button belongs to the current tool's group, or is the custom-tool button
    // without a remembered tool; the deadline is then the press itself.
    void Press(bool immediate);
    HoldAction Handle(HoldEvent event);
    bool Active() const { return active_; }
    bool Armed() const { return armed_; }
    // The deadline while armed.
    ClockStamp Deadline() const { return deadline_; }
    // 1 when the armed deadline has passed.
    bool Due() const;

  private:
    void arm();
    bool active_ = false, armed_ = false, immediate_ = false, over_ = false;
    ClockStamp deadline_ = 0;
};

// What a strip's result does to the button's group g: n > 0 makes member n current and gives its
// command; 0 makes the group's own position current (command 0); -1 nothing. *position and
// *command get what to apply; 0 when nothing is to be done.
int PaletteStripChoice(int group, int result, int* index, int* command);

// The custom-tools pop-up's shape: (flags, window, screen x, y) -> result.
using PaletteDocMenuFn = int (*)(uint32_t flags, void* window, int x, int y);
// A group's strip beside the bar: (root position) -> the strip's result.
using PaletteStripFn = int (*)(int position, void* user);
// The deadline of a held drop-down button, in the front sketch's context: the custom-tool button
// pops up the documents' custom-tools menu (docMenu at x, y with flags: DocMenuPopup in the
// shell) and gives -1; another button runs its group's strip and applies the choice
// (PaletteStripChoice, its command through PaletteRunCommand) and gives the strip's result; a
// button whose tool is in no group gives -1.
int PaletteHeldButtonOpen(const PaletteButton& button, uint32_t flags, void* window, int x, int y,
                          PaletteDocMenuFn docMenu, PaletteStripFn strip, void* user);

// A key ends the strip: Escape gives -1 (nothing chosen), any other key the cell under the pointer.
int ToolStripKeyResult(bool escape, int hoverIndex);

// For one strip's run: an exit request the idle pass would carry out (the quit command, the close
// box) ends the strip instead (endStrip (user)); when the guard ends it is put back as the pending
// exit with its words, so the loop outside the strip carries it out.
class StripExitGuard {
  public:
    StripExitGuard(void (*endStrip)(void* user), void* user);
    ~StripExitGuard();
    StripExitGuard(const StripExitGuard&) = delete;
    StripExitGuard& operator=(const StripExitGuard&) = delete;
    // 1 when an exit request ended the strip.
    bool Caught() const { return caught_; }

  private:
    static void onExit();
    AppIdleHooks hooks_;
    const AppIdleHooks* previous_;
    StripExitGuard* outer_;
    void (*endStrip_)(void*);
    void* user_;
    bool caught_ = false;
    uintptr_t firstWord_ = 0;
    int secondWord_ = 0;
};

// The picture of a tool (PNG, 40 x 40; tool 16 shows tool 14's), or null.
const EmbeddedFile* PaletteToolPicture(int tool);
