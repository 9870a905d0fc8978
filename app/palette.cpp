// The tool palette bar's rules; see palette.h.
#include "app/palette.h"

#include <cstdio>
#include <cstring>

#include "app/cursors.h"
#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "tools/activity.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

namespace {

// Turns the installed tool layout into a list of buttons, maps tools to root positions and
// commands, and applies the user's choices back to the toolbox. PaletteBuildButtons makes the
// list, PaletteRefreshButtons later rewrites one entry in it, and PaletteRunCommand selects a tool
// inside the front sketch's hold. The strip functions are pure geometry over one cell size, so
// layout, drawing and hit testing must agree on it. PaletteHold decides between a click and a
// hold, PaletteHeldButtonOpen acts on a hold, and StripExitGuard postpones an exit request until
// the strip has ended.
int shownTool(int tool) {
    return tool == kToolCustomInUse ? kToolCustomButton : tool;
}

}  // namespace

bool PaletteInstallLayout(ToolboxLayout* layout) {
    ToolboxLayout* previous = nullptr;
    const int code = ToolboxInstall(layout, &previous);
    // Only these two codes refuse the layout, and then the caller's block is freed here. With any
    // other code the new layout stays and the replaced one is freed, so the caller must not use
    // its pointer after a false return.
    if (code == kToolboxMalformed || code == kToolboxNoTool) {
        KernelFree(layout);
        return false;
    }
    KernelFree(previous);
    return true;
}

std::vector<PaletteButton> PaletteBuildButtons() {
    std::vector<PaletteButton> buttons;
    if (!ToolboxCurrentLayout()) return buttons;
    const int n = ToolboxGroupSize(0);
    for (int i = 1; i <= n; ++i) {
        int hasSub = 0;
        const int tool = shownTool(ToolboxToolAt(0, i, nullptr, &hasSub, nullptr));
        if (!tool) continue;
        // For tool 5 this gives command 34012 and plain image 8; as a group's button it gets image
        // 9, the one with the arrow.
        PaletteButton b{tool, kPaletteCommandBase + tool, 2 * tool - 2, false, hasSub != 0};
        if (hasSub) {
            b.image = 2 * tool - 1;
            b.dropDown = true;
        }
        // Comes after the group test so that the custom button keeps its own image and arrow
        // whether or not it has members.
        if (tool == kToolCustomButton) {
            b.dropDown = true;
            b.image = kPaletteCustomImage;
        }
        buttons.push_back(b);
    }
    return buttons;
}

int PaletteFindToolButton(int* position, int tool, int* index) {
    // The search descends into the root's groups: a tool found in one reports the group's root
    // position and its place among the members.
    int group = 0, at = 0;
    if (!ToolboxFindTool(tool, 0, &group, &at)) return 0;
    // Group 0 is the root itself. The position is still written but the result is 0, and index is
    // left alone; when the tool is not found neither output is touched.
    if (group == 0) {
        *position = at;
        return 0;  // a tool placed in the root, or a group showing its only tool
    }
    *position = group;
    *index = at;
    return 1;
}

void PaletteRefreshButtons(std::vector<PaletteButton>* buttons) {
    const int tool = ToolCurrentId;
    int position = 0, index = 0;
    // Only a group button changes its face, because a tool placed directly in the root already has
    // a button of its own.
    if (!tool || !PaletteFindToolButton(&position, tool, &index)) return;
    if (position < 1 || position > int(buttons->size())) return;
    PaletteButton& b = (*buttons)[size_t(position - 1)];
    b.tool = tool;
    b.command = kPaletteCommandBase + tool;
    b.image = 2 * tool - 1;
    b.dropDown = true;
}

int PalettePressedButton(const std::vector<PaletteButton>& buttons) {
    // The tool in use is mapped the same way as when the buttons were built, so a custom tool in
    // use matches the custom button.
    const int current = shownTool(ToolCurrentId);
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].tool == current) return int(i);
    return -1;
}

int PaletteRunCommand(int command) {
    if (command < kPaletteCommandFirst || command > kPaletteCommandLast) return 0;
    const int tool = command - kPaletteCommandBase;
    // Each return inside the lambda leaves only the lambda. The function still gives 1, which
    // means the command was in range, not that a tool was selected.
    SketchHoldRun(FrontSketch, [&] {
        if (tool == kToolMarker && (ActivityWord & kActivityInkStroke))
            ActivityEnd(kActivityInkStroke);
        if (tool == kToolCustomButton && ToolCustomList) {
            if (!ToolSelect(ToolCustomList, ToolCustomIndex)) ToolboxLayoutWalk();
            return;
        }
        if (tool == kToolCustomInUse) return;
        int group = 0, index = 0;
        if (!ToolboxFindTool(tool, 0, &group, &index)) return;
        int cg = 0, ci = 0;
        ToolboxPosition(&cg, &ci);
        // Position and tool must both match before the selection is skipped, since the toolbox can
        // stand at this place while another tool is current.
        if (cg == group && ci == index && ToolCurrentId == tool) return;
        ToolboxSetCurrent(group, index, 0);
    });
    return 1;
}

// ---- the tool strip

StripRect ToolStripLayout(int anchorX, int anchorY, int count, StripOrientation o,
                          const StripRect& work) {
    const int b = kPaletteButtonSize;
    // Frame and inset count on both sides: 2 * 3 + 2 * 3 = 12. A row of three cells is therefore 3
    // * 47 + 12 = 153 wide and 47 + 12 = 59 high.
    const int frame = 2 * kToolStripFrame + 2 * kToolStripInset;
    StripRect r{};
    if (o == StripOrientation::Down) {
        r.width = b + frame;
        r.height = b * count + frame;
        r.x = anchorX - r.width / 2;
        r.y = anchorY;
        const int bottom = work.y + work.height;
        // With a bottom of 1040, an anchor at 950 and a height of 153, the column would end at
        // 1103, so it starts at 887. The top is checked afterwards, so a column taller than the
        // work area keeps its first cells visible.
        if (r.y + r.height > bottom) r.y = bottom - r.height;
        if (r.y < work.y) r.y = work.y;
    } else {
        r.width = b * count + frame;
        r.height = b + frame;
        r.x = o == StripOrientation::Right ? anchorX : anchorX - r.width;
        r.y = anchorY - r.height / 2;
    }
    return r;
}

int ToolStripHitIndex(int x, int y, int count, StripOrientation o) {
    const int b = kPaletteButtonSize;
    int i = 0;
    if (o == StripOrientation::Down) {
        // Negative coordinates are refused before dividing, because integer division rounds toward
        // zero and -5 / 47 would count as the first cell.
        if (x < 0 || x > b + 3 || y < 0) return -1;
        i = 1 + y / b;
    } else {
        if (y < 0 || y > b - 1 || x < 0) return -1;
        // A left row is numbered from its right end, next to the button: with three cells, x = 10
        // gives 3 and x = 100 gives 1. ToolStripCellOrigin must use the same order.
        i = o == StripOrientation::Right ? 1 + x / b : count - x / b;
    }
    return i >= 1 && i <= count ? i : -1;
}

void ToolStripCellOrigin(int i, int count, StripOrientation o, int* x, int* y) {
    const int b = kPaletteButtonSize;
    const int edge = kToolStripFrame + kToolStripInset;
    switch (o) {
        case StripOrientation::Right:
            *x = edge + (i - 1) * b;
            *y = edge;
            break;
        case StripOrientation::Left:
            *x = edge + (count - i) * b;
            *y = edge;
            break;
        case StripOrientation::Down:
            *x = edge;
            *y = edge + (i - 1) * b;
            break;
    }
}

// ---- press-and-hold

void PaletteHold::Press(bool immediate) {
    active_ = true;
    immediate_ = immediate;
    over_ = true;
    arm();
}

void PaletteHold::arm() {
    armed_ = true;
    ClockDeadline(&deadline_, immediate_ ? 0 : kPaletteHoldMs);
}

bool PaletteHold::Due() const {
    return active_ && armed_ && ClockReached(deadline_);
}

HoldAction PaletteHold::Handle(HoldEvent e) {
    if (!active_) return HoldAction::None;
    switch (e) {
        case HoldEvent::Enter:
            if (over_) return HoldAction::None;
            over_ = true;
            // Coming back over the button starts a full new wait; time spent over it earlier does
            // not count.
            arm();
            return HoldAction::Arm;
        case HoldEvent::Leave:
            if (!over_) return HoldAction::None;
            over_ = false;
            armed_ = false;
            return HoldAction::Disarm;
        case HoldEvent::Release: {
            // Worked out before the flags are cleared on the next line. A release after the
            // deadline selects nothing, even if the Deadline event has not been handled yet.
            const bool select = over_ && armed_ && !ClockReached(deadline_);
            active_ = armed_ = over_ = false;
            return select ? HoldAction::Select : HoldAction::None;
        }
        case HoldEvent::Deadline:
            // An early timer changes nothing here, so the press stays armed and the caller can try
            // again.
            if (!Due()) return HoldAction::None;
            active_ = armed_ = over_ = false;
            return HoldAction::OpenStrip;
    }
    return HoldAction::None;
}

int PaletteStripChoice(int group, int result, int* index, int* command) {
    if (result < 0) return 0;
    if (result == 0) {
        *index = 0;
        *command = 0;
        return 1;
    }
    const int tool = ToolboxToolAt(group, result, nullptr, nullptr, nullptr);
    // A member number without a tool leaves both outputs untouched.
    if (!tool) return 0;
    *index = result;
    *command = kPaletteCommandBase + tool;
    return 1;
}

int PaletteHeldButtonOpen(const PaletteButton& button, uint32_t flags, void* window, int x, int y,
                          PaletteDocMenuFn docMenu, PaletteStripFn strip, void* user) {
    if (button.tool == kToolCustomButton) {
        docMenu(flags, window, x, y);
        return -1;
    }
    int position = 0, index = 0;
    if (!PaletteFindToolButton(&position, button.tool, &index)) return -1;
    const int result = strip(position, user);
    int member = 0, command = 0;
    if (PaletteStripChoice(position, result, &member, &command)) {
        SketchHoldRun(FrontSketch, [&] {
            if (member > 0)
                ToolboxSetCurrent(position, member, 0);
            else
                ToolboxSetCurrent(0, position, 0);
        });
        // A zero result has already made the group's own position current and has no command to
        // run.
        if (command) PaletteRunCommand(command);
    }
    return result;
}

int ToolStripKeyResult(bool escape, int hoverIndex) {
    return escape ? -1 : hoverIndex;
}

namespace {
StripExitGuard* activeExitGuard = nullptr;
}  // namespace

StripExitGuard::StripExitGuard(void (*endStrip)(void*), void* user)
    : previous_(AppIdleHooksInstall(nullptr)),
      outer_(activeExitGuard),
      endStrip_(endStrip),
      user_(user) {
    // Copying the installed hooks keeps the others working while only the exit hook is replaced.
    // Guards form a stack through outer_ and must end in reverse order.
    hooks_ = *previous_;
    hooks_.exitCommand = &StripExitGuard::onExit;
    AppIdleHooksInstall(&hooks_);
    activeExitGuard = this;
}

StripExitGuard::~StripExitGuard() {
    // The earlier hooks go back first, so the exit made pending again below is met by them and not
    // by this guard.
    AppIdleHooksInstall(previous_);
    activeExitGuard = outer_;
    if (caught_) EngineSetPending(firstWord_, secondWord_);
}

// The idle pass has cleared the pending exit before this: its words are kept for the guard's end.
void StripExitGuard::onExit() {
    StripExitGuard* g = activeExitGuard;
    if (!g) return;
    // Only the first request's words are kept; a repeated one still asks the strip to end.
    if (!g->caught_) AppExitRunning(&g->firstWord_, &g->secondWord_);
    g->caught_ = true;
    g->endStrip_(g->user_);
}

const EmbeddedFile* PaletteToolPicture(int tool) {
    if (tool == kToolCustomInUse) tool = kToolCustomButton;
    // The longest int takes 11 characters, so the name needs at most 21 bytes with its terminator.
    char name[32];
    std::snprintf(name, sizeof name, "tool_%d.png", tool);
    for (int i = 0; i < kPaletteFilesCount; ++i)
        if (std::strcmp(kPaletteFiles[i].name, name) == 0) return &kPaletteFiles[i];
    return nullptr;
}
