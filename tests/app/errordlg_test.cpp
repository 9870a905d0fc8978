// The message dialog's layout rules.
#include "app/errordlg.h"

#include <gtest/gtest.h>

#include "app/shellsvc.h"

namespace {

TEST(MessageBoxes, ErrorDialogGrowsForALongText) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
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
    EXPECT_EQ(l.cancel.x, t.cancel.x + dx / 2);
    EXPECT_EQ(l.cancel.y, t.cancel.y + dy);
    EXPECT_EQ(l.no.x, t.no.x + dx / 2);
    EXPECT_EQ(l.help.x, t.help.x);
    EXPECT_EQ(l.help.y, t.help.y + dy);
}

TEST(MessageBoxes, ErrorDialogNarrowsForAShortTextButKeepsTheText) {
    const ErrorDialogLayout t = ErrorDialogTemplate();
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
        const ErrorDialogLayout l = ErrorDialogArrange(t, t.area.w, t.area.h, c.buttons, c.help);
        EXPECT_EQ(l.showOk, c.ok);
        EXPECT_EQ(l.showCancel, c.cancel);
        EXPECT_EQ(l.showYes, c.yes);
        EXPECT_EQ(l.showNo, c.no);
        EXPECT_EQ(l.showHelp, c.showHelp);
        EXPECT_EQ(l.cancel.x == t.ok.x && l.cancel.y == t.ok.y, c.cancelAtOk);
    }
}

}  // namespace
