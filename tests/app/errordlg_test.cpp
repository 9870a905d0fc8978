// The message dialog's layout rules.
#include "app/errordlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "app/shellsvc.h"

namespace {

// Checks the geometry that ErrorDialogArrange computes from a template layout, a measured text
// size, a set of button flags and a help number. The tests start from ErrorDialogTemplate and
// mostly state their expectations as offsets from it, so they pin how boxes move rather than where
// the template puts them. The later tests turn to rules that must hold at any text size: the
// margin, the gap between shown buttons, and the least width that the buttons impose. They repeat
// the checks on a template enlarged by scaled(). No state passes from one test to another.
TEST(MessageBoxes, ErrorDialogGrowsForALongText) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
    // The two differences are unequal, so an axis mix-up shows. The width difference is even, so
    // the half shift expected of the middle buttons is exactly 20.
    const int dx = 40, dy = 30;
    const ErrorDialogLayout l =
        ErrorDialogArrange(t, t.area.w + dx, t.area.h + dy, kMsgBoxOk | kMsgBoxCancel, 5);
    EXPECT_EQ(l.dialog.w, t.dialog.w + dx);
    EXPECT_EQ(l.dialog.h, t.dialog.h + dy);
    EXPECT_EQ(l.area.w, t.area.w + dx);
    EXPECT_EQ(l.area.h, t.area.h + dy);
    EXPECT_EQ(l.ok.x, t.ok.x + dx);
    EXPECT_EQ(l.ok.y, t.ok.y + dy);
    EXPECT_EQ(l.yes.x, t.yes.x + dx);
    // Cancel and No take half of the added width: with 40 more units they move 20, while OK and
    // Yes follow the right edge by the full 40 and help stays at the left.
    EXPECT_EQ(l.cancel.x, t.cancel.x + dx / 2);
    EXPECT_EQ(l.cancel.y, t.cancel.y + dy);
    EXPECT_EQ(l.no.x, t.no.x + dx / 2);
    EXPECT_EQ(l.help.x, t.help.x);
    EXPECT_EQ(l.help.y, t.help.y + dy);
}

TEST(MessageBoxes, ErrorDialogNarrowsForAShortTextButKeepsTheText) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
    // The width is taken relative to the template so that the expected shrink is exactly 60. This
    // works as long as the narrowed dialog still has room for OK and help, because otherwise the
    // buttons' width would decide instead.
    const int textW = t.area.w - 60, textH = 10;
    const ErrorDialogLayout l = ErrorDialogArrange(t, textW, textH, kMsgBoxOk, 1);
    EXPECT_EQ(l.area.w, textW);
    EXPECT_EQ(l.area.h, textH);
    EXPECT_EQ(l.dialog.w, t.dialog.w - 60);
    EXPECT_EQ(l.ok.x, t.ok.x - 60);
    // A text as tall as the area and as wide leaves everything in place.
    const ErrorDialogLayout same = ErrorDialogArrange(t, t.area.w, t.area.h, kMsgBoxOk, 1);
    EXPECT_EQ(same.dialog.w, t.dialog.w);
    EXPECT_EQ(same.ok.x, t.ok.x);
}

// The box is as tall as its text: a text of the area's width but fewer lines takes the empty
// rows away, the buttons moving up with the bottom edge.
TEST(MessageBoxes, ErrorDialogIsAsTallAsItsText) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
    // The steps of one unit catch a threshold or rounding in the height rule, which must follow
    // the text exactly in both directions. The -30 row needs a template whose text area is taller
    // than 30 units.
    for (int dy : {-30, -1, 1, 25}) {
        SCOPED_TRACE(dy);
        const ErrorDialogLayout l =
            ErrorDialogArrange(t, t.area.w, t.area.h + dy, kMsgBoxOk | kMsgBoxCancel, 5);
        EXPECT_EQ(l.area.h, t.area.h + dy);
        EXPECT_EQ(l.dialog.h, t.dialog.h + dy);
        EXPECT_EQ(l.area.w, t.area.w);
        EXPECT_EQ(l.dialog.w, t.dialog.w);
        EXPECT_EQ(l.ok.y, t.ok.y + dy);
        EXPECT_EQ(l.cancel.y, t.cancel.y + dy);
        EXPECT_EQ(l.help.y, t.help.y + dy);
        EXPECT_EQ(l.ok.x, t.ok.x);
    }
}

// A button is shown when its flag is set, and help when its number is not zero. Cancel normally
// has its own place, but takes OK's when it is the single answer button.
TEST(MessageBoxes, ErrorDialogButtonsFollowTheFlags) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
    const struct {
        uint32_t buttons;
        int help;
        bool ok, cancel, yes, no, showHelp, cancelAtOk;
    } cases[] = {
        {kMsgBoxOk, 0, true, false, false, false, false, false},
        {kMsgBoxCancel, 3, false, true, false, false, true, true},  // the error form: Cancel alone
        {kMsgBoxOk | kMsgBoxCancel, 3, true, true, false, false, true, false},
        {kMsgBoxYes | kMsgBoxNo, 0, false, false, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        // The text has the template's own size, so nothing is shifted by growth or shrinking, and
        // a changed Cancel position can come from the flags alone.
        const ErrorDialogLayout l = ErrorDialogArrange(t, t.area.w, t.area.h, c.buttons, c.help);
        EXPECT_EQ(l.showOk, c.ok);
        EXPECT_EQ(l.showCancel, c.cancel);
        EXPECT_EQ(l.showYes, c.yes);
        EXPECT_EQ(l.showNo, c.no);
        EXPECT_EQ(l.showHelp, c.showHelp);
        // Both coordinates are compared with the template's OK place, since OK itself is hidden in
        // the row where Cancel moves there. The Yes and No row also checks that a hidden Cancel is
        // not moved.
        EXPECT_EQ(l.cancel.x == t.ok.x && l.cancel.y == t.ok.y, c.cancelAtOk);
    }
}

// The template in pixels at a scale of px per dialog unit.
ErrorDialogLayout scaled(double px) {
    ErrorDialogLayout l = ErrorDialogTemplate();
    // The loop goes through pointers because the rectangles must be changed in place. Each value
    // is cut to a whole number separately, so at 1.5 a 15 becomes 22, and a scaled right edge can
    // differ by a pixel from the sum of its scaled parts.
    for (DlgRect* r : {&l.dialog, &l.area, &l.ok, &l.cancel, &l.yes, &l.no, &l.help}) {
        *r = {int(r->x * px), int(r->y * px), int(r->w * px), int(r->h * px)};
    }
    return l;
}

// Runs several button sets through short and long texts, at two scales, and checks rules instead
// of exact positions. Short texts are the hard case, as the dialog may not shrink below what its
// buttons need.
TEST(ErrorDialogWidth, ShownButtonsNeverOverlapAndKeepTheirMargins) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
    const struct {
        const char* what;
        int textW, textH;
        uint32_t buttons;
        int help;
    } cases[] = {
        {"short text, OK and help", 40, 15, kMsgBoxOk, 5},
        {"short text, OK and Cancel", 40, 15, kMsgBoxOk | kMsgBoxCancel, 0},
        {"short text, Yes, No, Cancel and help", 40, 15, kMsgBoxYes | kMsgBoxNo | kMsgBoxCancel, 5},
        {"long text, Yes, No, Cancel and help", t.area.w + 120, t.area.h + 40,
         kMsgBoxYes | kMsgBoxNo | kMsgBoxCancel, 5},
        {"long text, OK and help", t.area.w + 120, t.area.h + 40, kMsgBoxOk, 5},
        {"short text, Cancel alone", 40, 15, kMsgBoxCancel, 0},
    };
    for (const double px : {1.0, 1.5}) {
        const ErrorDialogLayout p = scaled(px);
        // The margin is truncated like the rectangles in scaled(): 7 at scale 1.0 and 10 at 1.5.
        // Rounding it up to 11 would demand more room than these checks intend.
        const int margin = int(7 * px);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(px));
            const int textW = int(c.textW * px), textH = int(c.textH * px);
            const ErrorDialogLayout l = ErrorDialogArrange(p, textW, textH, c.buttons, c.help);
            EXPECT_EQ(l.area.w, textW);  // the text keeps its own width
            // The rectangle is held by reference into l, so these entries must not outlive the
            // layout of the current case.
            struct Button {
                const DlgRect& r;
                bool shown;
            } all[] = {{l.ok, l.showOk},
                       {l.yes, l.showYes},
                       {l.no, l.showNo},
                       {l.cancel, l.showCancel},
                       {l.help, l.showHelp}};
            // Both start beyond any expected position, so the first shown button replaces them.
            // They track left edges, which is enough to rank buttons that do not overlap.
            int rightmost = -1, leftmost = 1 << 30;
            for (size_t i = 0; i < std::size(all); ++i) {
                if (!all[i].shown) continue;
                const DlgRect& a = all[i].r;
                EXPECT_GE(a.x, margin);
                EXPECT_LE(a.x + a.w, l.dialog.w - margin);
                rightmost = std::max(rightmost, a.x);
                leftmost = std::min(leftmost, a.x);
                // Starting at i + 1 visits each pair once and keeps a button from being compared
                // with itself.
                for (size_t j = i + 1; j < std::size(all); ++j) {
                    if (!all[j].shown) continue;
                    const DlgRect& b = all[j].r;
                    // Either button may be the left one, so both orders are accepted. With a
                    // margin of 7, a button 50 wide at x 7 ends at 57, and its neighbour must
                    // start at 64 or later.
                    EXPECT_TRUE(a.x + a.w + margin <= b.x || b.x + b.w + margin <= a.x)
                        << "buttons " << i << " and " << j << " at " << a.x << " and " << b.x;
                }
            }
            // The main answer holds the right end: OK or Yes if shown, otherwise Cancel. No row
            // shows OK and Yes together, since both could not be rightmost.
            if (l.showOk) {
                EXPECT_EQ(l.ok.x, rightmost);
            }
            if (l.showYes) {
                EXPECT_EQ(l.yes.x, rightmost);
            }
            if (!l.showOk && !l.showYes && l.showCancel) {
                EXPECT_EQ(l.cancel.x, rightmost);
            }
            if (l.showHelp) {
                EXPECT_EQ(l.help.x, leftmost);
            }
        }
    }
}

TEST(ErrorDialogWidth, AShortTextHoldsTheDialogAtTheButtonsWidth) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
    // OK and help: 7 + 50 + 7 + 50 + 7 units.
    const ErrorDialogLayout l = ErrorDialogArrange(t, 40, 15, kMsgBoxOk, 5);
    // With buttons 50 wide this is 121, far more than the 40 of the text. Help then starts at 7
    // and OK at 121 - 7 - 50 = 64, exactly one margin after help ends at 57.
    EXPECT_EQ(l.dialog.w, 7 + t.help.w + 7 + t.ok.w + 7);
    EXPECT_EQ(l.help.x, 7);
    EXPECT_EQ(l.ok.x, l.dialog.w - 7 - t.ok.w);
    EXPECT_EQ(l.area.w, 40);
    // OK alone fits a narrower dialog than the template's: the shrink rule stands.
    const ErrorDialogLayout alone = ErrorDialogArrange(t, 100, 15, kMsgBoxOk, 0);
    // Without help the buttons need less room, so the dialog loses the same width as the text
    // area, and OK moves left by that amount to keep its distance from the right edge.
    EXPECT_EQ(alone.dialog.w, t.dialog.w - (t.area.w - 100));
    EXPECT_EQ(alone.ok.x, t.ok.x - (t.area.w - 100));
}

}  // namespace
