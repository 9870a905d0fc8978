// The calculator dialog's rules on a recording control fake: keypad, flashes, key states, display,
// splitter, the calculation keypad, Enter and the entry pane's mouse events.
#include "dialogs/calcdlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "calc/calcedit.h"
#include "tests/dialogs/dlg_fake.h"
#include "text/mfsnode.h"

namespace {

// Tests the calculator dialog's rules as plain functions: key ids, tokens, states and boxes go in,
// and the returned values or the recorded state of a fake control set are compared with tables.
// The fake is filled with the control ids that the rules address, and the cases that change
// controls build a fresh one, so no state passes from one case to the next. Keypad ids run from
// 1080 to 1099, and several tests probe the ids just outside that range. The splitter and keypad
// layout rules work on boxes alone and need no controls.
std::vector<int> keypadIds() {
    std::vector<int> ids;
    for (int id = 1080; id <= 1099; ++id) ids.push_back(id);
    return ids;
}

// Besides the keypad it adds the other buttons and the two controls that take turns as the
// display, 1352 for a formula and 1363 for text. The set is returned by value, so each caller gets
// its own log.
FakeControls calculatorControls() {
    FakeControls c;
    for (int id : keypadIds()) c.Add(id, DlgClass::kPushButton);
    for (int id : {1, 2, 4, 5, 6, 7}) c.Add(id, DlgClass::kPushButton);
    c.Add(1352, DlgClass::kFormulaButton);
    c.Add(1363, DlgClass::kStatic);
    return c;
}

}  // namespace

TEST(CalcDialogKeys, KeypadCommandsPutTheirTokens) {
    struct Case {
        int id, mode;
        CalcDlgKeyAction want;
    };
    // The value runs in step with the id inside each block: 1085 gives 1085 - 1080 = 5, and 1096
    // gives 0x1000 + 3. 1098 is an action of another kind and carries no token. 1099 depends on
    // the mode and does nothing in mode 4. Ids outside the keypad give {0, 0}.
    const Case cases[] = {
        {1080, 0, {1, 0}},      {1085, 4, {1, 5}},      {1089, 0, {1, 9}},
        {1090, 0, {1, 10}},     {1091, 0, {1, 11}},     {1092, 4, {1, 12}},
        {1093, 0, {1, 0x1000}}, {1094, 0, {1, 0x1001}}, {1095, 0, {1, 0x1002}},
        {1096, 0, {1, 0x1003}}, {1097, 4, {1, 0x1004}}, {1098, 0, {2, 6}},
        {1098, 4, {2, 6}},      {1099, 0, {1, 15}},     {1099, 3, {1, 15}},
        {1099, 4, {0, 0}},      {1079, 0, {0, 0}},      {1100, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CalcDlgKeyAction got = CalcDlgKeypadAction(c.id, c.mode);
        EXPECT_EQ(got.kind, c.want.kind);
        EXPECT_EQ(got.value, c.want.value);
    }
}

TEST(CalcDialogKeys, ATypedTokenFlashesItsKey) {
    struct Case {
        CalcToken token;
        int key;
    };
    // The reverse of the keypad table, with 0 for a token that has no key. 256 guards the width of
    // the comparison: cut down to a byte it would be 0 and flash 1080.
    const Case cases[] = {
        {15, 1099}, {0, 1080},      {7, 1087},      {10, 1090},     {11, 1091},
        {12, 1092}, {0x1000, 1093}, {0x1001, 1094}, {0x1004, 1097}, {0x1005, 0},
        {13, 0},    {14, 0},        {0x2000, 0},    {0x6000, 0},    {256, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CalcDlgFlashedKey(c.token), c.key) << c.token;
    // Every key that puts a token flashes for it.
    for (int id : keypadIds()) {
        // Mode 0 is used because 1099 puts a token there; 1098 drops out through its kind.
        const CalcDlgKeyAction a = CalcDlgKeypadAction(id, 0);
        if (a.kind == kCalcDlgActToken) {
            EXPECT_EQ(CalcDlgFlashedKey(CalcToken(a.value)), id);
        }
    }
}

TEST(CalcDialogKeys, EachStateEnablesItsControls) {
    // One state on at a time: the controls it enables, all others off.
    struct Case {
        int state;
        std::vector<int> on;
    };
    const Case cases[] = {
        {0, {1080, 1081, 1082, 1083, 1084, 1085, 1086, 1087, 1088, 1089}},
        {1, {1090}},
        {2, {1093, 1095, 1096, 1097}},
        {3, {1094}},  // the minus alone
        {4, {1092}},
        {5, {1091, 4, 5, 1099}},
        {6, {6}},
        {7, {1098}},
        {8, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FakeControls controls = calculatorControls();
        int keys[kCalcKeyCount] = {};
        keys[c.state] = 1;
        const int def = CalcDlgApplyKeyStates(&controls, keys, 1);
        EXPECT_EQ(def, c.state == 8 ? 1 : 2);  // OK is the default only while enabled
        // Goes through the whole fake and not just the expected ids, so a control enabled by
        // mistake is found too.
        for (auto& [id, control] : controls.controls) {
            if (id == 2 || id == 7 || id >= 1352) continue;  // never switched
            const bool want = std::find(c.on.begin(), c.on.end(), id) != c.on.end();
            EXPECT_EQ(control.enabled, want) << id;
        }
        EXPECT_TRUE(controls.At(2).enabled);
    }
    // The operators and minus: minus follows its own state, not the operators'.
    FakeControls controls = calculatorControls();
    int keys[kCalcKeyCount] = {};
    // With the operators on and the minus state off, 1094 has to stay off although it sits among
    // the operator ids.
    keys[kCalcKeyOperators] = 1;
    CalcDlgApplyKeyStates(&controls, keys, 1);
    EXPECT_FALSE(controls.At(1094).enabled);
}

TEST(CalcDialogKeys, NoChangeTouchesNoControl) {
    FakeControls controls = calculatorControls();
    int keys[kCalcKeyCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // With the last argument 0 the key states are not looked at, even though all nine are on. The
    // result 0 is neither of the default buttons 1 and 2, so a caller can tell that there is
    // nothing to update.
    EXPECT_EQ(CalcDlgApplyKeyStates(&controls, keys, 0), 0);
    EXPECT_TRUE(controls.log.empty());
}

TEST(CalcDialogKeys, DisplayStatesChooseTheFormulaOrTheText) {
    struct Case {
        int state;
        bool formula;
        std::u16string text;
    };
    const Case cases[] = {{6, false, u"empty"},
                          {7, false, u"complex"},
                          {0, true, u""},
                          {8, true, u""},
                          {3, true, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FakeControls controls = calculatorControls();
        MfsNode* tree = MfsNewTextNodeW(nullptr, u"2+3", 3);
        ASSERT_NE(tree, nullptr);
        const int taken = CalcDlgApplyDisplay(&controls, c.state, tree, u"empty", u"complex");
        // A result of 1 means that the formula control has taken the tree over, so the test frees
        // it only on 0. Freeing a taken tree would leave the control with a dangling pointer.
        if (!taken) MfsFreeTree(tree);
        EXPECT_EQ(taken, c.formula ? 1 : 0);
        EXPECT_EQ(controls.At(1352).shown, c.formula);
        EXPECT_EQ(controls.At(1363).shown, !c.formula);
        EXPECT_EQ(controls.At(1352).formula != nullptr, c.formula);
        if (!c.formula) {
            EXPECT_EQ(controls.At(1363).text, c.text);
        }
    }
}

TEST(CalcDialogKeys, TheSplitterKeepsBothPanesAtLeast36High) {
    // Stacks the two panes from y = 10: the display frame ends at 10 + frameHeight and the entry
    // box starts 6 lower, which leaves the splitter between them. The entry box is exactly
    // paneHeight high.
    auto panes = [](int frameHeight, int paneHeight) {
        CalcDlgPanes p = {};
        p.displayFrame = {10, 10, 300, 10 + frameHeight};
        p.display = {14, 20, 296, 6 + frameHeight};
        p.displayText = p.display;
        p.entry = {14, 16 + frameHeight, 296, 16 + frameHeight + paneHeight};
        p.entryFrame = {10, 12 + frameHeight, 300, 20 + frameHeight + paneHeight};
        return p;
    };
    struct Case {
        int frame, pane, dy, moved;
    };
    // A drag is cut short where a pane reaches 36: from a frame of 60, -50 becomes 36 - 60 = -24,
    // and from a pane of 100, 80 becomes 100 - 36 = 64. A pane that is already too small is
    // corrected even without a drag: 20 needs 16 more, so the splitter moves by -16.
    const Case cases[] = {
        {60, 100, -50, -24},  // the frame stops at 36
        {60, 100, -10, -10},  //
        {60, 100, 80, 64},    // the pane stops at 36
        {60, 100, 30, 30},    //
        {60, 20, 0, -16},     // a pane shrunk below 36 gets it back
        {60, 36, 0, 0},       // both at least 36: nothing
        {80, 50, 0, 0},       //
        {36, 36, -5, 0},      //
        {36, 36, 5, 0},       //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << c.pane << " " << c.dy);
        CalcDlgPanes p = panes(c.frame, c.pane);
        const CalcDlgPanes before = p;
        EXPECT_EQ(CalcDlgMoveSplitter(&p, c.dy), c.moved);
        EXPECT_EQ(p.displayFrame.bottom, before.displayFrame.bottom + c.moved);
        EXPECT_EQ(p.display.bottom, before.display.bottom + c.moved);
        EXPECT_EQ(p.displayText.bottom, before.displayText.bottom + c.moved);
        EXPECT_EQ(p.entry.top, before.entry.top + c.moved);
        EXPECT_EQ(p.entryFrame.top, before.entryFrame.top + c.moved);
        EXPECT_EQ(p.entry.bottom, before.entry.bottom);
        EXPECT_GE(p.displayFrame.bottom - p.displayFrame.top, 36);
        if (c.pane >= 36) {
            EXPECT_GE(p.entry.bottom - p.entry.top, 36);
        }
    }
    // The display frame ends at 70 and the entry box starts at 76. The splitter covers 70 up to
    // but not including 76, so it reaches past the top of the entry frame at 72.
    CalcDlgPanes p = panes(60, 100);
    EXPECT_EQ(CalcDlgInSplitter(p, 69), 0);
    EXPECT_EQ(CalcDlgInSplitter(p, 70), 1);
    EXPECT_EQ(CalcDlgInSplitter(p, 75), 1);
    EXPECT_EQ(CalcDlgInSplitter(p, 76), 0);
}

TEST(CalcDialogKeys, ACalculationKeypadHasNoVariableKey) {
    DlgBox zero = {10, 100, 30, 120};
    DlgBox point = {32, 100, 52, 120};
    const DlgBox variable = {76, 100, 96, 120};
    // The zero key grows over the point key's old place: 10 + 2 * 20 + 2 = 52, with 2 as the gap
    // between them. The point key then moves to the place of the variable key.
    CalcDlgCalculationKeypad(&zero, &point, variable);
    EXPECT_EQ(zero.left, 10);
    EXPECT_EQ(zero.right, 52);  // twice as wide and the gap
    EXPECT_EQ(point.left, 76);
    EXPECT_EQ(point.right, 96);
    EXPECT_EQ(CalcDlgVariablePicture(0), 1099);
    EXPECT_EQ(CalcDlgVariablePicture(1), 1100);
    // Modes 2 and 3 are crossed, so the picture cannot be computed as 1099 plus the mode.
    EXPECT_EQ(CalcDlgVariablePicture(2), 1102);
    EXPECT_EQ(CalcDlgVariablePicture(3), 1101);
    EXPECT_EQ(CalcDlgVariablePicture(4), 0);
}

TEST(CalcDialogKeys, EachKeyShowsItsPicture) {
    struct Case {
        int id, mode;
        char16_t separator;
        int picture;
    };
    // Most keys show the picture with their own id. 1090 changes to 1121 under a comma, and 1099
    // follows the mode, with no picture in mode 4. 1100 and 1121 are pictures but not keys, so as
    // ids they give 0.
    static const Case kCases[] = {
        {1080, 0, u'.', 1080}, {1089, 4, u',', 1089}, {1090, 0, u'.', 1090}, {1090, 4, u',', 1121},
        {1093, 2, u',', 1093}, {1098, 0, u'.', 1098}, {1099, 0, u',', 1099}, {1099, 1, u'.', 1100},
        {1099, 2, u'.', 1102}, {1099, 3, u'.', 1101}, {1099, 4, u'.', 0},    {1079, 0, u'.', 0},
        {1100, 1, u'.', 0},    {1121, 0, u',', 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(CalcDlgKeyPicture(c.id, c.mode, c.separator), c.picture)
            << "key " << c.id << " mode " << c.mode << " separator " << char(c.separator);
}

TEST(CalcDialogKeys, EitherDecimalMarkTypesThePoint) {
    // A comma typed under a point's locale types the point too: dropped, it would turn 1,5 into 15.
    static const struct {
        char16_t typed, separator, types;
    } kCases[] = {
        {u',', u',', u'.'}, {u'.', u',', u'.'}, {u',', u'.', u'.'},
        {u'.', u'.', u'.'}, {u'5', u',', u'5'}, {u';', u'.', u';'},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CalcDlgTypedChar(c.typed, c.separator), c.types)
            << char(c.typed) << " under " << char(c.separator);
}

TEST(CalcDialogKeys, PaneEventsMakeTheModelsMouseCalls) {
    // Motion is the one event tried with both flags: it drags with true and does nothing with
    // false. A release goes through even with false, so a drag can always be ended.
    EXPECT_EQ(CalcDlgPaneCallFor(CalcDlgPaneEvent::kPress, true), CalcDlgPaneCall::kSelect);
    EXPECT_EQ(CalcDlgPaneCallFor(CalcDlgPaneEvent::kMotion, true), CalcDlgPaneCall::kDrag);
    EXPECT_EQ(CalcDlgPaneCallFor(CalcDlgPaneEvent::kMotion, false), CalcDlgPaneCall::kNone);
    EXPECT_EQ(CalcDlgPaneCallFor(CalcDlgPaneEvent::kRelease, false), CalcDlgPaneCall::kRelease);
    EXPECT_EQ(CalcDlgPaneCallFor(CalcDlgPaneEvent::kDoubleClick, true), CalcDlgPaneCall::kNone);
}
