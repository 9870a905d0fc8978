// Dialog geometry without the toolkit: where a dialog opens (one remembered position, pulled
// inside the desktop) and how a resizable window moves its controls by a table of anchors when
// its client size changes. Rectangles are pixels; the relayout reads and writes them through a
// callback so that it runs the same on a window and on a table in a test.
#pragma once

#include <cstddef>
#include <cstdint>

// A rectangle in pixels, right and bottom exclusive.
struct DlgBox {
    int32_t left, top, right, bottom;
};

struct DlgPoint {
    int32_t x, y;
};

// Anchor flags: horizontal (first set bit of 0x01, 0x02, 0x04 applies), vertical (0x10, 0x20,
// 0x40, then 0x80 alone), pane membership.
inline constexpr uint16_t kAnchorStretchX = 0x01;
inline constexpr uint16_t kAnchorMoveX = 0x02;
inline constexpr uint16_t kAnchorCentreX = 0x04;
inline constexpr uint16_t kAnchorStretchY = 0x10;
inline constexpr uint16_t kAnchorMoveY = 0x20;
inline constexpr uint16_t kAnchorCentreY = 0x40;
inline constexpr uint16_t kAnchorUpperPane = 0x80;
inline constexpr uint16_t kAnchorLowerPane = 0x100;

// One row of an anchor table; a row with id 0 ends the table.
struct DialogAnchor {
    uint16_t id;         // control id
    uint16_t flags;      // kAnchor* bits
    uint16_t minHeight;  // pixels, 0 none
};

// A window's controls' rectangles in client coordinates. Get returns false for a control the
// window does not have.
struct DlgRectAccess {
    void* user;
    bool (*Get)(void* user, int id, DlgBox* box);
    void (*Set)(void* user, int id, const DlgBox& box);
};

// Moves and resizes the controls of table (null: nothing) from the stored client size {width,
// height} to the new one, which it then stores. Two panes of vertically stretching rows share the
// height change, each keeping its rows' minimum heights; centred controls move by half the change
// with a correction by the size's parity so that they never drift. Missing controls are skipped.
void DialogRelayout(const DialogAnchor* table, DlgPoint* storedSize, int32_t width, int32_t height,
                    const DlgRectAccess& access);

// The first position of a dialog: centred horizontally on the main window, a third of the way
// down (y = (top + bottom - height) / 3), both divisions truncating toward zero.
DlgPoint DialogDefaultPosition(const DlgBox& main, const DlgBox& dialog);
// The position of a window of size window moved to (x, y) and pulled inside desktop: shifted
// right when its left edge lies left of the desktop, else left when its right edge lies beyond;
// the same vertically. A rectangle that cannot be read (null) leaves (x, y).
DlgPoint DialogPlaceOnDesktop(const DlgBox* window, const DlgBox* desktop, int32_t x, int32_t y);
// The help of a template's dialog when its caller gives none: a topic of the help addresses
// (string group 21), or else the address of the page of a window that has no topic of its own.
// Both empty for a template without a Help button.
struct DlgTemplateHelp {
    int topic;             // 0: none
    const char16_t* page;  // null: none
};
DlgTemplateHelp DialogTemplateHelp(int templateId);

// The families of windows that remember where they last closed, one slot each. Every dialog
// without a family of its own shares kDialogs; the three transformation dialogs share kTransform.
enum class DlgPositionFamily : uint8_t {
    kDialogs,
    kSheets,  // the property sheets
    kCalculator,
    kTransform,
    kIterate,
    kPlotPoints,
    kPlotValue,
    kPlotCurve,
    kPlotData,
    kFont,
    kTextStyle,
    kTableAdd,
    kTableRemove,
    kParameter,
    kLabelMultiple,
    kCount
};

// The remembered screen positions, one slot per family; a slot is empty until a window of its
// family stores its place. The process keeps one (DialogPositions) for its whole life.
class DlgPositions {
  public:
    // With store set keeps point in the family's slot and returns true; else copies the kept
    // point out and returns whether one was kept (point untouched when not).
    bool Exchange(DlgPositionFamily family, bool store, DlgPoint* point);
    // Where a window of the family opens: its kept point, else DialogDefaultPosition over main,
    // which is then kept.
    DlgPoint Open(DlgPositionFamily family, const DlgBox& main, const DlgBox& window);
    // Empties the family's slot.
    void Forget(DlgPositionFamily family);

  private:
    DlgPoint point_[size_t(DlgPositionFamily::kCount)] = {};
    bool stored_[size_t(DlgPositionFamily::kCount)] = {};
};
extern DlgPositions DialogPositions;

// The common slot (kDialogs) of DialogPositions: with store set, keeps point and returns true;
// else copies the kept point out and returns whether one was kept.
bool DialogLastPosition(bool store, DlgPoint* point);
// Forgets the common slot (tests start from a fresh process's state).
void DialogLastPositionForget();
