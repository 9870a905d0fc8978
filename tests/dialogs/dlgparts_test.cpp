// The dialog framework's small parts without a window: the remembered positions by family, the
// mnemonic match, the expression edits' select-on-click, extra characters and text evaluation.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "dialogs/dlgfield.h"
#include "dialogs/dlglayout.h"
#include "dialogs/smartrules.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/calc_fixture.h"

namespace {

using Family = DlgPositionFamily;

const DlgBox kMain = {100, 50, 900, 650};  // 800 x 600
const DlgBox kWindow = {0, 0, 200, 120};   // 200 x 120

TEST(DialogFrameworkParts, PositionsByFamily) {
    DlgPositions positions;
    // None kept: the window opens centred across the main window, a third of the way down, and
    // that place is kept.
    const DlgPoint first = positions.Open(Family::kDialogs, kMain, kWindow);
    EXPECT_EQ(first.x, (100 + 900 - 200) / 2);
    EXPECT_EQ(first.y, (50 + 650 - 120) / 3);
    DlgPoint p{-1, -1};
    ASSERT_TRUE(positions.Exchange(Family::kDialogs, false, &p));
    EXPECT_EQ(p.x, first.x);
    EXPECT_EQ(p.y, first.y);

    // A stored place comes back, whatever the main window does meanwhile.
    DlgPoint moved{31, 17};
    EXPECT_TRUE(positions.Exchange(Family::kDialogs, true, &moved));
    const DlgPoint back = positions.Open(Family::kDialogs, DlgBox{0, 0, 10, 10}, kWindow);
    EXPECT_EQ(back.x, 31);
    EXPECT_EQ(back.y, 17);

    // Families are independent: the sheets and the calculator have nothing kept yet.
    DlgPoint untouched{5, 6};
    EXPECT_FALSE(positions.Exchange(Family::kSheets, false, &untouched));
    EXPECT_EQ(untouched.x, 5);
    EXPECT_EQ(untouched.y, 6);
    DlgPoint sheet{400, 300};
    positions.Exchange(Family::kSheets, true, &sheet);
    const DlgPoint calc = positions.Open(Family::kCalculator, kMain, kWindow);
    EXPECT_EQ(calc.x, first.x);
    ASSERT_TRUE(positions.Exchange(Family::kDialogs, false, &p));
    EXPECT_EQ(p.x, 31);

    // Forgetting one family leaves the others.
    positions.Forget(Family::kSheets);
    EXPECT_FALSE(positions.Exchange(Family::kSheets, false, &p));
    EXPECT_TRUE(positions.Exchange(Family::kDialogs, false, &p));
    EXPECT_TRUE(positions.Exchange(Family::kCalculator, false, &p));
}

TEST(DialogFrameworkParts, SharedSlotsAndTheProcessPositions) {
    // The three transformation dialogs keep one slot: whichever closed last, every one of them
    // opens there.
    DlgPositions positions;
    DlgPoint closedAt{250, 90};
    positions.Exchange(Family::kTransform, true, &closedAt);
    for (int dialog = 0; dialog < 3; ++dialog) {
        const DlgPoint p = positions.Open(Family::kTransform, kMain, kWindow);
        EXPECT_EQ(p.x, 250) << dialog;
        EXPECT_EQ(p.y, 90) << dialog;
    }
    // The common slot of the process is DialogLastPosition's.
    DialogLastPositionForget();
    DlgPoint p{0, 0};
    EXPECT_FALSE(DialogPositions.Exchange(Family::kDialogs, false, &p));
    DlgPoint stored{12, 34};
    DialogLastPosition(true, &stored);
    ASSERT_TRUE(DialogPositions.Exchange(Family::kDialogs, false, &p));
    EXPECT_EQ(p.y, 34);
    DialogLastPositionForget();
    EXPECT_FALSE(DialogLastPosition(false, &p));
}

DlgInput typed(char16_t c, bool shift = false, bool ctrl = false, bool alt = false) {
    return {DlgInputKind::kChar, c, shift, ctrl, alt};
}

TEST(DialogFrameworkParts, MatchMnemonic) {
    FakeControls dlg;
    dlg.Add(57670, DlgClass::kPushButton).text = u"&Pomoć";
    dlg.Add(1177, DlgClass::kPushButton).text = u"Ukloni&";
    dlg.Add(1178, DlgClass::kPushButton).text = u"Dodaj";
    dlg.Add(1159, DlgClass::kCheck).text = u"Č&ćž";
    const struct {
        int id;
        DlgInput msg;
        bool match;
        const char* what;
    } cases[] = {
        {57670, typed(u'p'), true, "the letter after '&'"},
        {57670, typed(u'P'), true, "upper case typed"},
        {57670, typed(u'p', false, false, true), false, "with Alt"},
        {57670, typed(u'p', false, true), false, "with Ctrl"},
        {57670, typed(u'P', true), false, "with Shift"},
        {57670, typed(u'o'), false, "another letter"},
        {57670, {DlgInputKind::kKeyDown, u'p', false, false, false}, false, "a key press"},
        {1177, typed(u'i'), false, "'&' last"},
        {1177, typed(u'&'), false, "'&' last, typed '&'"},
        {1178, typed(u'd'), false, "no '&'"},
        {1159, typed(u'Ć'), true, "a letter past ASCII, lower-cased"},
        {4242, typed(u'p'), false, "no control"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogMatchMnemonic(&dlg, c.id, c.msg), c.match) << c.what;
}

TEST(DialogFrameworkParts, SelectOnClickAndArrowKeys) {
    const DlgInput click{DlgInputKind::kLeftDown, 0, false, false, false};
    const DlgInput release{DlgInputKind::kLeftUp, 0, false, false, false};
    const DlgInput left{DlgInputKind::kKeyDown, kDlgKeyLeft, false, false, false};
    const DlgInput down{DlgInputKind::kKeyDown, kDlgKeyDown, false, false, false};
    const DlgInput home{DlgInputKind::kKeyDown, 0, false, false, false};
    const DlgInput character = typed(u'2');
    EXPECT_TRUE(SmartEditSelectsAllOn(true, click));
    EXPECT_TRUE(SmartEditSelectsAllOn(true, release));
    EXPECT_TRUE(SmartEditSelectsAllOn(true, left));
    EXPECT_TRUE(SmartEditSelectsAllOn(true, down));
    EXPECT_FALSE(SmartEditSelectsAllOn(true, home));
    EXPECT_FALSE(SmartEditSelectsAllOn(true, character));
    // Without the flag nothing selects.
    for (const DlgInput& m : {click, release, left, down})
        EXPECT_FALSE(SmartEditSelectsAllOn(false, m));
}

TEST(DialogFrameworkParts, AddAllowedCharsSubstitutes) {
    std::u16string allowed = SmartEditAllowedSet(u"0123456789");
    // 'p' and 't' are what typing them gives; a character present already is not added twice.
    SmartEditAddAllowed(&allowed, u"pt5x");
    EXPECT_EQ(allowed, u"0123456789πθx");
    SmartEditAddAllowed(&allowed, u"Px");
    EXPECT_EQ(allowed, u"0123456789πθx");
    SmartEditAddAllowed(&allowed, u"");
    EXPECT_EQ(allowed, u"0123456789πθx");
}

TEST(DialogFrameworkParts, EvaluateText) {
    calctest::CalcSketch sketch;
    // "2p" as the user types it: the edit holds 2 followed by pi.
    const std::u16string twoPi = std::u16string(u"2") + SmartEditMapChar(u'p');
    const struct {
        std::u16string text;
        bool evaluates;
    } cases[] = {{u"2+", false}, {twoPi, true}, {u"", false}, {u"2+3", true}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SmartEditEvaluateText(cases[i].text), cases[i].evaluates) << "case " << i;
}

}  // namespace
