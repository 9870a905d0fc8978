// The menu button's rules: its mnemonic, its menu's numbering, the command of a button without
// texts, the arrow's points and the colours of a disabled face.
#include "app/menubutton.h"

#include <gtest/gtest.h>

namespace {

// A text's id is the first id plus its position in the list, and "-" uses up a position: "Drugi"
// is at index 2, so it gets 3200 + 2 = 3202. No row carries 3201, since the separator's own id is
// 0. The title and the separator below it come first, so text i lands in row i + 2.
TEST(MenuButtonRules, TextsAreNumberedFromTheFirstIdWithSeparatorsCounted) {
    const auto rows = MenuButtonMenuRows(u"&Cilj", {u"Prvi", u"-", u"Drugi", u"Treći"}, 3200);
    // Asserted rather than expected, because the checks below index up to rows[5] and must not run
    // on a shorter list.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].kind, MenuButtonRow::kTitle);
    EXPECT_EQ(rows[0].text, u"Cilj");
    EXPECT_EQ(rows[1].kind, MenuButtonRow::kSeparator);
    const struct {
        size_t row;
        MenuButtonRow::Kind kind;
        int id;
        const char16_t* text;
    } cases[] = {{2, MenuButtonRow::kText, 3200, u"Prvi"},
                 {3, MenuButtonRow::kSeparator, 0, u""},
                 {4, MenuButtonRow::kText, 3202, u"Drugi"},
                 {5, MenuButtonRow::kText, 3203, u"Treći"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(rows[c.row].kind, c.kind);
        EXPECT_EQ(rows[c.row].id, c.id);
        EXPECT_EQ(rows[c.row].text, c.text);
    }
}

TEST(MenuButtonRules, TheTitleIsCutToEightyCharacters) {
    const std::u16string caption(100, u'x');
    const auto rows = MenuButtonMenuRows(caption, {u"A"}, 1);
    EXPECT_EQ(rows[0].text.size(), 80u);
}

TEST(MenuButtonRules, WithoutTextsAPressSendsItsOwnIdPlus2000) {
    // The argument is the number of texts: none means no menu, and one is already enough for it.
    EXPECT_EQ(MenuButtonOpensMenu(0), 0);
    EXPECT_EQ(MenuButtonOwnCommand(1248), 3248);
    EXPECT_EQ(MenuButtonOpensMenu(1), 1);
}

TEST(MenuButtonRules, TheMnemonicIsTheUpperCaseLetterAfterTheAmpersand) {
    // A mnemonic of 0 means there is none. A doubled ampersand is skipped as a pair and the search
    // goes on behind it, so "A && &b" still yields B. An ampersand at the very end has no letter
    // to mark, and upper-casing has to work beyond ASCII, as for č.
    const struct {
        const char16_t* text;
        char16_t mnemonic;
    } cases[] = {{u"&Cilj", u'C'},   {u"C&ilj", u'I'}, {u"Cilj", 0},  {u"A && B", 0},
                 {u"A && &b", u'B'}, {u"&čvor", u'Č'}, {u"kraj&", 0}, {u"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(MenuButtonMnemonic(c.text), c.mnemonic);
    }
}

TEST(MenuButtonRules, TheArrowSitsAtTheRightEndOrCentredOnANarrowItem) {
    // With an arrow share of 22, width 40 starts the share at 40 - 22 = 18, and the points lie 7,
    // 15 and 11 further right. At width 16 the right edge becomes 16 + 3 = 19, the share starts at
    // -3, and the same offsets give 4, 12 and 8. The heights don't depend on the width.
    const struct {
        int width;
        POINT p[3];
    } cases[] = {{40, {{25, 18}, {33, 18}, {29, 22}}},
                 // 6 pixels narrower than the arrow's share: the right edge moves 3 to the right.
                 {16, {{4, 18}, {12, 18}, {8, 22}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const MenuButtonFace f = MenuButtonLayout(RECT{0, 10, c.width, 38}, false, 22);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.arrow[i].x, c.p[i].x) << i;
            EXPECT_EQ(f.arrow[i].y, c.p[i].y) << i;
        }
    }
}

TEST(MenuButtonRules, TheTextAreaStartsRightOfTheFramesAndLeavesTheArrow) {
    const MenuButtonFace f = MenuButtonLayout(RECT{0, 0, 201, 28}, false, 22);
    EXPECT_EQ(f.inner.left, 1);
    EXPECT_EQ(f.text.left, 1 + 18);
    EXPECT_EQ(f.text.right, 201 - 22);
    // Focused, the outer frame is one pixel smaller at right and bottom.
    const MenuButtonFace focused = MenuButtonLayout(RECT{0, 0, 201, 28}, true, 22);
    EXPECT_EQ(focused.outer.right, 200);
    EXPECT_EQ(focused.outer.bottom, 27);
}

TEST(MenuButtonRules, ADisabledFaceIsEngravedWithAGreyAndWhiteArrow) {
    // The arrow flag greys only the arrow of an enabled button, while its text keeps the normal
    // colour without a shadow. Disabling wins over the flag: the arrow is grey and white even when
    // the flag is true.
    const struct {
        bool enabled, arrow;
        MenuButtonPaint paint;
    } cases[] = {
        {true,
         true,
         {MenuButtonColor::kText, MenuButtonColor::kNone, MenuButtonColor::kBlack,
          MenuButtonColor::kNone}},
        {true,
         false,
         {MenuButtonColor::kText, MenuButtonColor::kNone, MenuButtonColor::kShadow,
          MenuButtonColor::kWhite}},
        {false,
         true,
         {MenuButtonColor::kGrayText, MenuButtonColor::kWhite, MenuButtonColor::kShadow,
          MenuButtonColor::kWhite}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.arrow);
        const MenuButtonPaint p = MenuButtonColors(c.enabled, c.arrow);
        EXPECT_EQ(p.text, c.paint.text);
        EXPECT_EQ(p.textShadow, c.paint.textShadow);
        EXPECT_EQ(p.arrow, c.paint.arrow);
        EXPECT_EQ(p.arrowShadow, c.paint.arrowShadow);
    }
}

}  // namespace
