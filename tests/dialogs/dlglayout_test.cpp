// Dialog placement and the relayout by anchors, on rectangles in a table.
#include "dialogs/dlglayout.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A window's controls as a table of rectangles.
struct Window {
    // Keyed by control id. The write callback goes through operator[], so writing to an absent
    // control would add an entry, which a test can detect with count().
    std::map<int, DlgBox> boxes;
    DlgPoint size;
    // The callbacks capture nothing and get their state back through the void* set to this, so the
    // Window must outlive the access it hands out.
    DlgRectAccess access() {
        return {this,
                [](void* u, int id, DlgBox* b) {
                    auto& m = static_cast<Window*>(u)->boxes;
                    auto it = m.find(id);
                    // A false return means there is no such control; *b is left as it was.
                    if (it == m.end()) return false;
                    *b = it->second;
                    return true;
                },
                [](void* u, int id, const DlgBox& b) { static_cast<Window*>(u)->boxes[id] = b; }};
    }
    // The stored size is passed by address and updated by the relayout, so a second resize
    // measures its change from the first one's result.
    void resize(const DialogAnchor* table, int w, int h) {
        DialogRelayout(table, &size, w, h, access());
    }
};

// The window grows by 40 across and 30 down. Stretching moves only the right edge (110 to 150),
// moving shifts both edges (150 to 190), and centring shifts by half the growth (80 to 100 and 40
// to 55).
TEST(DialogRelayoutAnchors, HorizontalStretchMoveAndCentre) {
    // No row count is passed, so the row with id 0 has to end the table.
    const DialogAnchor table[] = {{1, kAnchorStretchX, 0},
                                  {2, kAnchorMoveX | kAnchorMoveY, 0},
                                  {3, kAnchorCentreX | kAnchorCentreY, 0},
                                  {4, kAnchorStretchX | kAnchorMoveX, 0},  // the first bit wins
                                  {0, 0, 0}};
    Window w;
    w.size = {200, 100};
    w.boxes = {{1, {10, 10, 110, 20}},
               {2, {150, 80, 190, 94}},
               {3, {80, 40, 120, 60}},
               {4, {5, 5, 15, 15}}};
    w.resize(table, 240, 130);
    EXPECT_EQ(w.size.x, 240);
    EXPECT_EQ(w.size.y, 130);
    const struct {
        int id;
        DlgBox box;
    } want[] = {{1, {10, 10, 150, 20}},
                {2, {190, 110, 230, 124}},
                {3, {100, 55, 140, 75}},
                {4, {5, 5, 55, 15}}};
    for (const auto& c : want) {
        SCOPED_TRACE(c.id);
        const DlgBox& b = w.boxes[c.id];
        EXPECT_EQ(b.left, c.box.left);
        EXPECT_EQ(b.top, c.box.top);
        EXPECT_EQ(b.right, c.box.right);
        EXPECT_EQ(b.bottom, c.box.bottom);
    }
}

TEST(DialogRelayoutAnchors, OddGrowthKeepsACentredControlCentred) {
    const DialogAnchor table[] = {{1, kAnchorCentreX | kAnchorCentreY, 0}, {0, 0, 0}};
    for (int start : {100, 101}) {
        // Odd steps leave a remainder when halved; repeating them in both directions, from an even
        // and an odd start, would expose a rounding error that adds up.
        for (int step : {3, -3, 5}) {
            SCOPED_TRACE(start * 100 + step);
            Window w;
            w.size = {start, start};
            const int half = 10;
            w.boxes[1] = {start / 2 - half, start / 2 - half, start / 2 + half, start / 2 + half};
            int size = start;
            for (int i = 0; i < 5; ++i) {
                size += step;
                w.resize(table, size, size);
                // left + right is twice the control's centre and size is twice the window's
                // middle, so a limit of 2 here is one pixel.
                const DlgBox& b = w.boxes[1];
                // The control's centre stays within a pixel of the window's middle.
                EXPECT_LE(std::abs((b.left + b.right) - size), 2) << i;
                EXPECT_LE(std::abs((b.top + b.bottom) - size), 2) << i;
                EXPECT_EQ(b.right - b.left, 2 * half);
            }
        }
    }
    // Growing by 3 twice moves it by 1, then by 2.
    Window w;
    w.size = {100, 100};
    w.boxes[1] = {40, 40, 60, 60};
    w.resize(table, 103, 100);
    EXPECT_EQ(w.boxes[1].left, 41);
    // Halving each step of 3 by itself would give 1 + 1 and stop at 42; the total growth of 6
    // needs a shift of 3, hence 43.
    w.resize(table, 106, 100);
    EXPECT_EQ(w.boxes[1].left, 43);
}

TEST(DialogRelayoutAnchors, PanesShareTheHeightChangeAboveTheirMinimum) {
    // The lower pane first, the upper pane's row (50 high, minimum 36) last.
    const DialogAnchor table[] = {{2, kAnchorStretchY | kAnchorLowerPane, 0},
                                  {1, kAnchorStretchY | kAnchorUpperPane, 36},
                                  {3, kAnchorMoveY, 0},
                                  {0, 0, 0}};
    Window w;
    w.size = {200, 200};
    w.boxes = {{1, {0, 10, 100, 60}}, {2, {0, 70, 100, 150}}, {3, {0, 170, 50, 184}}};
    // The upper pane gives up 14 (50 to 36, its minimum) and the lower pane the other 6 (80 to
    // 74). The lower pane's top rises by the upper's 14, from 70 to 56, while the control below
    // moves the full 20.
    w.resize(table, 200, 180);  // shrink by 20
    EXPECT_EQ(w.boxes[1].bottom - w.boxes[1].top, 36);
    EXPECT_EQ(w.boxes[2].top, 56);
    EXPECT_EQ(w.boxes[2].bottom - w.boxes[2].top, 74);  // the lower pane takes 6
    EXPECT_EQ(w.boxes[3].top, 150);
    // The 6 taken from the lower pane is not given back: it stays at 74 and only moves down by 40.
    w.resize(table, 200, 220);  // grow by 40: all to the upper pane
    EXPECT_EQ(w.boxes[1].bottom - w.boxes[1].top, 76);
    EXPECT_EQ(w.boxes[2].bottom - w.boxes[2].top, 74);
    EXPECT_EQ(w.boxes[2].top, 96);
}

TEST(DialogRelayoutAnchors, RowsWithoutPanesMissingControlsAndNoTable) {
    const DialogAnchor table[] = {{1, kAnchorStretchY, 0},
                                  {9, kAnchorStretchY | kAnchorUpperPane, 40},  // missing
                                  {2, kAnchorStretchY | kAnchorStretchX, 0},
                                  {0, 0, 0}};
    Window w;
    w.size = {100, 100};
    w.boxes = {{1, {0, 0, 10, 50}}, {2, {0, 60, 50, 90}}};
    w.resize(table, 110, 80);
    EXPECT_EQ(w.boxes[1].bottom, 30);  // the full dy
    EXPECT_EQ(w.boxes[2].bottom, 70);
    EXPECT_EQ(w.boxes[2].right, 60);
    // The failed read must not be followed by a write, which would have created box 9.
    EXPECT_EQ(w.boxes.count(9), 0u);

    Window none;
    none.size = {100, 100};
    none.boxes[1] = {0, 0, 10, 10};
    // Without a table even the stored size stays at 100, not just the controls.
    none.resize(nullptr, 300, 300);
    EXPECT_EQ(none.size.x, 100);
    EXPECT_EQ(none.boxes[1].right, 10);
}

// x is (left + right - dialog width) / 2 and y is (top + bottom - dialog height) / 3. The first
// case gives (800 - 300) / 2 = 250 and (600 - 200) / 3 = 133. Rounding down instead would turn
// -550 into -551.
TEST(DialogPlacement, DefaultPositionTruncatesTowardZero) {
    const struct {
        DlgBox main, dialog;
        DlgPoint want;
    } cases[] = {
        {{0, 0, 800, 600}, {0, 0, 300, 200}, {250, 133}},
        {{-801, -600, 0, 0}, {0, 0, 300, 201}, {-550, -267}},  // -1101 / 2, -801 / 3
        {{-5, 0, 0, 5}, {0, 0, 0, 0}, {-2, 1}},
    };
    for (const auto& c : cases) {
        const DlgPoint p = DialogDefaultPosition(c.main, c.dialog);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
    }
}

TEST(DialogPlacement, PulledInsideTheDesktopFromEachSide) {
    // With a 200 x 100 window the corner may lie from 0 to 800 across and 0 to 600 down. Each axis
    // is limited separately, so -9, 690 becomes 0, 600.
    const DlgBox desktop = {0, 0, 1000, 700};
    const DlgBox window = {0, 0, 200, 100};
    const struct {
        int x, y;
        DlgPoint want;
    } cases[] = {
        {-30, 50, {0, 50}},   {900, 50, {800, 50}}, {50, -5, {50, 0}},
        {50, 650, {50, 600}}, {-9, 690, {0, 600}},  {300, 200, {300, 200}},
    };
    for (const auto& c : cases) {
        const DlgPoint p = DialogPlaceOnDesktop(&window, &desktop, c.x, c.y);
        EXPECT_EQ(p.x, c.want.x) << c.x;
        EXPECT_EQ(p.y, c.want.y) << c.y;
    }
    // A rectangle that cannot be read leaves the point.
    const DlgPoint p = DialogPlaceOnDesktop(nullptr, &desktop, -30, 900);
    EXPECT_EQ(p.x, -30);
    EXPECT_EQ(p.y, 900);
    const DlgPoint q = DialogPlaceOnDesktop(&window, nullptr, 5000, 6);
    EXPECT_EQ(q.x, 5000);
}

TEST(DialogPlacement, LastPositionStoreAndFetch) {
    // The position outlives a single test, so it is cleared here to start from nothing stored and
    // again at the end for the tests that follow.
    DialogLastPositionForget();
    DlgPoint p = {7, 7};
    EXPECT_FALSE(DialogLastPosition(false, &p));
    // A failed fetch leaves the caller's point alone.
    EXPECT_EQ(p.x, 7);
    // The negative y comes back unchanged: storing does not pull the point onto the desktop.
    DlgPoint stored = {120, -40};
    EXPECT_TRUE(DialogLastPosition(true, &stored));
    EXPECT_TRUE(DialogLastPosition(false, &p));
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, -40);
    DialogLastPositionForget();
}

}  // namespace
