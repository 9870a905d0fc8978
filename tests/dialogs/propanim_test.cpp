// The animation slot of the object sheet, run headless through the recording shell's scripted
// sheet (the working copy of the motion list, switching entries, OK and Cancel), the model's
// options and conversions by target kind, the list lines, and the page's rules on the control
// fake (the visibility table, the continuity words, the extent control, the menus' commands).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "dialogs/dlgfield.h"
#include "dialogs/propbutton.h"
#include "dialogs/propmodel.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "kernel/arena.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tools/btnmotion.h"
#include "tools/button.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// Language order does the cleanup here: the base runs its constructor before sketch exists, and
// its destructor after sketch is gone. The recording shell and a reset model are therefore in
// place for the sketch's whole life.
struct Fixture : PropSheetScript {
    calctest::CalcSketch sketch;
    // The argument goes to the sketch as its angle unit. The default 0 suits tests that compare no
    // angles; the conversion test passes 1 to work in degrees.
    explicit Fixture(int angleUnit = 0) : sketch(angleUnit, 0) {}
    // Runs the sheet of the button with the edits on its animation slot.
    int Run(GObj* button, int ok, std::vector<std::function<void(FieldDescriptor*)>> edits) {
        // Each edit is captured by value, because the wrappers run later, from inside the scripted
        // sheet, when the loop variable is gone. Slot 6 holds the animation fields.
        std::vector<std::function<void(PropertyRecord*)>> script;
        for (auto& e : edits) script.push_back([e](PropertyRecord* r) { e(PropSlotOf(r, 6)); });
        // The base name must be spelled out: this Run hides the base's, and an unqualified call
        // would look up this one, whose edits take a FieldDescriptor instead of a PropertyRecord.
        return PropSheetScript::Run(button, ok, std::move(script));
    }
};

// The targets are chained in the order given, so the first target is entry 0 of the button's
// motion list, the second entry 1, and so on.
GObj* Animate(std::initializer_list<GObj*> targets) {
    return PropTestButton(kBtnAnimate, targets);
}

// Copies the words out of the arena, so that a list can still be compared after a sheet has
// changed, replaced or released it.
std::vector<uint32_t> Records(ArenaList list) {
    std::vector<uint32_t> out;
    for (int i = 0; i < ArenaCountOf(list); ++i) out.push_back(ArenaItemAt(list, i));
    return out;
}

// Records lie back to back, so entry 1 starts kMotionRecordWords words in. The index counts from
// 0, while kAnimSelected and kAnimShown count from 1. The pointer goes straight into the list:
// fetch it again after a sheet is accepted, since OK gives the button another list.
const uint32_t* RecordOf(ArenaList list, int entry) {
    return ArenaItems(list) + entry * kMotionRecordWords;
}

double Unpacked(uint32_t word) {
    return GeomPackedToDouble(word);
}

// The live update as a page's save makes it.
int Live() {
    // Works on the global PropRecord, so it belongs inside an edit, while the sheet has its slots
    // filled. The tests expect 1 where the update brings up other fields or another entry.
    return PropSheetLiveUpdate(&PropRecord);
}

// The open path of these tests: a segment has two ends, so its point gets option bit 17, where a
// point on a circle gets bit 26.
GObj* PointOnSegment() {
    GObj* s = Build(kRowSegment, {FreePoint(0, 0), FreePoint(100, 0)});
    return Build(kRowPointOnPath, {s}, {0.5});
}

GObj* PointOnCircle() {
    GObj* c = Build(kRowCircle, {FreePoint(0, 0), FreePoint(50, 0)});
    return Build(kRowPointOnPath, {c}, {0.25});
}

// Turns bit numbers into an option mask, so that cases read as lists of options: {25, 16} gives
// 0x2000000 | 0x10000 = 0x2010000.
constexpr uint32_t Bits(std::initializer_list<int> bits) {
    uint32_t o = 0;
    for (int b : bits) o |= 1u << b;
    return o;
}

}  // namespace

// Follows one button through a cancelled and then an accepted sheet. Edits gather in a working
// copy that both entries share, so Cancel has only the copy to drop and OK puts it in the button's
// place for the list.
TEST(PropPageAnimation, SwitchingEntriesKeepsEditsInTheCopyAndCancelLeavesTheButton) {
    Fixture f;
    GObj* free = FreePoint(10, 10);
    GObj* onPath = PointOnSegment();
    GObj* b = Animate({free, onPath});
    const std::vector<uint32_t> before = Records(b->values);
    ASSERT_EQ(before.size(), size_t(2 * kMotionRecordWords));
    std::vector<uint32_t> copied;
    // Measured once the button exists and before the sheet opens, so any words of the working copy
    // left behind after Cancel show up as a difference.
    const uint32_t used = ArenaUsedWords();
    f.Run(b, 0, {[&](FieldDescriptor* r) {
              ASSERT_NE(r[kAnimCopy].value.i, 0);
              EXPECT_NE(ArenaList(r[kAnimCopy].value.i), b->values);
              EXPECT_EQ(r[kAnimSelected].value.i, 1);
              EXPECT_EQ(r[kAnimSelected].maximum, 2);
              EXPECT_EQ(r[kAnimShown].value.i, 1);
              EXPECT_EQ(uint32_t(r[kAnimOptions].value.i), Bits({25, 16}));
              r[kAnimSpeed].value.i = 2;  // "brzo"
              Live();
              // Another entry: the first keeps its speed in the copy, the second loads.
              r[kAnimSelected].value.i = 2;
              // kAnimShown still names the first entry when this update begins, which tells whose
              // values the fields hold; afterwards it has caught up with kAnimSelected.
              EXPECT_EQ(Live(), 1);
              EXPECT_EQ(r[kAnimShown].value.i, 2);
              EXPECT_EQ(r[kAnimDirection].value.i, 2);  // an open path goes both ways
              const ArenaList copy = ArenaList(r[kAnimCopy].value.i);
              // Preset 2 is stored as speed 5.0. The other presets checked in these tests are 0
              // for 1.0 and 1 for 3.0.
              EXPECT_EQ(Unpacked(RecordOf(copy, 0)[1]), 5.0);
              r[kAnimDirection].value.i = 1;
              Live();
              // Read while the sheet is still open, since Cancel returns the copy's words to the
              // arena, and after Live, which carries the direction from the field into the copy.
              copied = Records(copy);
          }});
    // Cancel: the button's own list is as it was, and the copy went back to the arena.
    EXPECT_EQ(Records(b->values), before);
    EXPECT_EQ(ArenaUsedWords(), used);
    ASSERT_EQ(copied.size(), before.size());
    EXPECT_EQ((copied[kMotionRecordWords] & kMotionRecDirection) >> kMotionRecDirectionShift, 1u);
    // OK: the edited copy becomes the button's list.
    f.Run(b, 1, {[](FieldDescriptor* r) {
              r[kAnimSpeed].value.i = 0;
              Live();
              r[kAnimSelected].value.i = 2;
              Live();
              // No Live follows this edit on purpose: the accepted sheet itself has to store the
              // fields of the entry on show.
              r[kAnimDirection].value.i = 1;
          }});
    EXPECT_EQ(Unpacked(RecordOf(b->values, 0)[1]), 1.0);
    // The copy took the old list's place; the old list is the undo step's until the history goes.
    EXPECT_GT(ArenaUsedWords(), used);
    // Clearing the history releases the replaced list. The new list has as many records as the old
    // one, so the usage returns exactly to the starting figure.
    UndoClearAll(CurrentSketch);
    EXPECT_EQ(ArenaUsedWords(), used);
    // The entry on show when OK was pressed keeps its last values too.
    EXPECT_EQ((RecordOf(b->values, 1)[0] & kMotionRecDirection) >> kMotionRecDirectionShift, 1u);
}

// Each case opens a sheet on one target and reads the option mask worked out for it. The mask
// depends on the kind of target and on the stored direction, speed, once and discrete bits.
TEST(PropPageAnimation, OptionsByTheKindOfTarget) {
    Fixture f;
    GObj* onPath = PointOnSegment();
    GObj* onCircle = PointOnCircle();
    // A midpoint is fixed by its segment and has no motion of its own, so its mask is bit 31
    // alone.
    GObj* dependent = Build(kRowMidpoint, {Build(kRowSegment, {FreePoint(0, 0), FreePoint(9, 0)})});
    GObj* param = calctest::MakeParameter(3, 1, kGenusNumberParam);
    ASSERT_TRUE(onPath && onCircle && dependent && param);
    const struct {
        const char* name;
        GObj* target;
        std::function<void(uint32_t*)> record;
        uint32_t options;
    } cases[] = {
        {"free point", FreePoint(1, 1), nullptr, Bits({25, 16})},
        {"open path, both ways", onPath, nullptr, Bits({17, 16, 18})},
        {"open path, forward", onPath, [](uint32_t* w) { w[0] = 0; }, Bits({17, 16, 18, 15})},
        {"circle, forward", onCircle, nullptr, Bits({26, 16, 18, 15})},
        {"custom speed", onCircle, [](uint32_t* w) { w[1] = GeomDoubleToPacked(2.9999); },
         Bits({26, 16, 20, 18, 15})},
        {"path, random once", onPath,
         [](uint32_t* w) { w[0] = (3u << kMotionRecDirectionShift) | kMotionRecOnce; },
         Bits({17, 18, 15})},
        {"dependent point", dependent, nullptr, Bits({31})},
        {"parameter, continuous", param, [](uint32_t* w) { w[0] = 0; },
         Bits({28, 27, 22, 21, 18, 15})},
        {"parameter, discrete", param, [](uint32_t* w) { w[0] = kMotionRecDiscrete; },
         Bits({28, 27, 23, 21, 18, 15})},
        {"parameter, random", param, [](uint32_t* w) { w[0] = 3u << kMotionRecDirectionShift; },
         Bits({28, 27, 24, 18, 15})},
        {"parameter, random once", param,
         [](uint32_t* w) { w[0] = (3u << kMotionRecDirectionShift) | kMotionRecOnce; },
         Bits({29, 28, 27, 18, 15})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new button for each case keeps one case's record changes from reaching the next,
        // although several cases share a target.
        GObj* b = Animate({c.target});
        // Writes into the button's own list before the sheet opens, because the sheet copies that
        // list and takes the options from the copy.
        if (c.record) c.record(ArenaItems(b->values));
        uint32_t options = 0;
        int onceFlags = -1;
        f.Run(b, 0, {[&](FieldDescriptor* r) {
                  options = uint32_t(r[kAnimOptions].value.i);
                  onceFlags = r[kAnimOnce].flags;
              }});
        EXPECT_EQ(options, c.options);
        // Once: hidden without a direction, greyed for both ways, else editable.
        const int once = !(c.options & Bits({18})) ? 0 : (c.options & Bits({15})) ? 7 : 2;
        // Bit 18 shows the box and bit 15 makes it editable. The circle has both and gives 7, the
        // open path going both ways has only 18 and gives 2, and the free point has neither and
        // gives 0.
        EXPECT_EQ(onceFlags, once);
    }
}

// Typed values pass through two changes before they are stored: bad ones are repaired, then angles
// go from degrees to radians. The second sheet of each case checks the way back.
TEST(PropPageAnimation, ValuesAreCheckedAndConvertedOnTheWayIn) {
    Fixture f(1);  // degrees
    GObj* angle = calctest::MakeParameter(0.5, 1, kGenusAngleParam);
    ASSERT_NE(angle, nullptr);
    GObj* b = Animate({angle});
    // Assigning the whole word also clears the direction bits and the discrete bit, which is what
    // makes the motion increasing and continuous.
    ArenaItems(b->values)[0] = kMotionRecAngle;  // increasing, continuous
    const struct {
        double low, high, amount, time;
        double storedLow, storedHigh, storedAmount, storedTime;  // degrees, seconds
    } cases[] = {
        {5, 5, 2, 3, 5, 6, 2, 3},       // equal ends: high = low + 1
        {90, 10, -4, 0, 10, 90, 4, 1},  // reversed ends swapped; |amount|; time 0 is 1
        {0, 180, 0, 2, 0, 180, 1, 2},   // amount 0 is 1
    };
    constexpr double kRad = 0.017453292519943334;
    for (const auto& c : cases) {
        int lowShown = -1;
        // The same button serves all three cases, which works because each pass sets all four
        // fields again.
        f.Run(b, 1, {[&](FieldDescriptor* r) {
                  lowShown = r[kAnimLow].flags;
                  r[kAnimLow].value.d = c.low;
                  r[kAnimHigh].value.d = c.high;
                  r[kAnimAmount].value.d = c.amount;
                  r[kAnimTime].value.d = c.time;
                  Live();
              }});
        EXPECT_EQ(lowShown, 7);
        const uint32_t* w = RecordOf(b->values, 0);
        // Stored in radians, shown in degrees.
        EXPECT_NEAR(Unpacked(w[3]), c.storedLow * kRad, 1e-6) << c.low;
        EXPECT_NEAR(Unpacked(w[4]), c.storedHigh * kRad, 1e-6) << c.high;
        // The amount of change is an angle and is converted like the two ends; the time below
        // stays in seconds. In the second case -4 becomes 4 degrees, stored as about 0.0698.
        EXPECT_NEAR(Unpacked(w[1]), c.storedAmount * kRad, 1e-6) << c.amount;
        EXPECT_NEAR(Unpacked(w[2]), c.storedTime, 1e-6) << c.time;
        double shownHigh = 0;
        f.Run(b, 0, {[&](FieldDescriptor* r) { shownHigh = r[kAnimHigh].value.d; }});
        // The tolerance is wider than for the stored words because degrees magnify the error: 1e-6
        // radians is about 5.7e-5 degrees.
        EXPECT_NEAR(shownHigh, c.storedHigh, 1e-4);
    }
}

// A custom speed is shown as a multiple of the middle preset, 3.0, and is stored multiplied out,
// so the field and the record differ by a factor of 3.
TEST(PropPageAnimation, SpeedPresetsCustomSpeedAndBothWaysClearOnce) {
    Fixture f;
    GObj* onPath = PointOnSegment();
    GObj* b = Animate({onPath});
    uint32_t* w = ArenaItems(b->values);
    w[0] = kMotionRecOnce;  // forward, once
    w[1] = GeomDoubleToPacked(3.0);
    int preset = -1;
    double custom = 0;
    f.Run(b, 1, {[&](FieldDescriptor* r) {
              preset = r[kAnimSpeed].value.i;
              EXPECT_EQ(r[kAnimCustom].flags, 0);  // a preset speed has no custom value
              // "ostalo...": the custom value appears with the record's speed / 3.
              PropAnimationCommand(r, kPropAnimSpeedBase + 3);
              // The command only sets the speed field to 3; it is this update that shows the
              // custom value and fills it with 3.0 / 3 = 1.
              EXPECT_EQ(Live(), 1);
              EXPECT_EQ(r[kAnimCustom].flags, 7);
              custom = r[kAnimCustom].value.d;
              r[kAnimCustom].value.d = 2;
              Live();
              // Both ways: once goes.
              PropAnimationCommand(r, kPropAnimDirectionBase + 2);
              Live();
          }});
    EXPECT_EQ(preset, 1);  // exactly 3.0 is "srednje brzo"
    EXPECT_DOUBLE_EQ(custom, 1.0);
    // Fetched again because the accepted sheet replaced the list that w pointed into. The custom
    // value 2 is stored as 2 * 3 = 6.
    w = ArenaItems(b->values);
    EXPECT_EQ(Unpacked(w[1]), 6.0);
    EXPECT_TRUE(w[0] & kMotionRecCustom);
    EXPECT_EQ((w[0] & kMotionRecDirection) >> kMotionRecDirectionShift, 2u);
    EXPECT_FALSE(w[0] & kMotionRecOnce);
    // 2.9999 is no preset: shown as custom 2.9999 / 3.
    w[0] = 0;
    // With the flag word cleared, only the speed itself can mark the entry as custom, so this
    // checks that presets are matched exactly and not by nearness.
    w[1] = GeomDoubleToPacked(2.9999);
    f.Run(b, 0, {[&](FieldDescriptor* r) {
              preset = r[kAnimSpeed].value.i;
              custom = r[kAnimCustom].value.d;
          }});
    EXPECT_EQ(preset, 3);
    EXPECT_NEAR(custom, 2.9999 / 3, 1e-6);
}

// The lines are built from the open sheet's fields and working copy, so the text is taken inside
// the edit. The targets' names are left out of the checked pieces.
TEST(PropPageAnimation, ListLinesDescribeEachEntry) {
    Fixture f;
    GObj* param = calctest::MakeParameter(3, 1, kGenusNumberParam);
    GObj* onCircle = PointOnCircle();
    GObj* b = Animate({param, onCircle});
    uint32_t* w = ArenaItems(b->values);
    w[0] = 0;  // increasing, continuous
    w[3] = GeomDoubleToPacked(0);
    w[4] = GeomDoubleToPacked(10);
    w[kMotionRecordWords] = 1u << kMotionRecDirectionShift;  // clockwise
    std::u16string lines[2];
    f.Run(b, 0, {[&](FieldDescriptor* r) {
              for (int i = 0; i < 2; ++i) {
                  char16_t line[100] = {};
                  const int n = BtnMotionEntryText(i, line, r);
                  // The buffer holds 100 units, so at most 99 may be text if the closing zero is
                  // to fit.
                  EXPECT_LE(n, 99);
                  lines[i] = line;
              }
          }});
    EXPECT_NE(lines[0].find(u" rastući neprekidno od 0"), std::u16string::npos) << "0";
    EXPECT_NE(lines[0].find(u" do 10"), std::u16string::npos);
    EXPECT_NE(lines[1].find(u"u smjeru kazaljki na satu oko "), std::u16string::npos);
    EXPECT_NE(lines[1].find(u"srednje brzo."), std::u16string::npos);
}

TEST(PropPageAnimation, VisibilityTableRowByRow) {
    // Lays out a fake page that has every control of the visibility table, without running a
    // sheet. The continuity argument becomes the flags of the discrete field and the last one its
    // value. The caller owns the result.
    auto page = [](uint32_t options, int continuity, int discrete) {
        auto* dlg = new FakeControls;
        for (const PropAnimVisibility& v : kPropAnimVisibility)
            dlg->Add(v.control, DlgClass::kEdit);
        FieldDescriptor r[kAnimFieldCount] = {};
        PropSlotAnimationDefaults(r);
        r[kAnimOptions].value.i = int32_t(options);
        r[kAnimDiscrete].flags = continuity;
        r[kAnimDiscrete].value.i = discrete;
        PropAnimationLayout(dlg, r);
        return dlg;
    };
    for (const PropAnimVisibility& row : kPropAnimVisibility) {
        // Takes the row's option bits one at a time; mask & (mask - 1) drops the lowest set bit,
        // so the loop ends after the last one.
        for (uint32_t mask = row.mask; mask; mask &= mask - 1) {
            // Isolates the lowest set bit: for mask 1100, mask - 1 is 1011, and 1100 & ~1011
            // leaves 0100.
            const uint32_t bit = mask & ~(mask - 1);
            for (const PropAnimVisibility& other : kPropAnimVisibility) {
                std::unique_ptr<FakeControls> on(page(bit, 7, 0));
                bool want = (other.mask & bit) != 0;
                if (other.control == kPropAnimEveryTime) want = false;  // continuous
                EXPECT_EQ(on->At(other.control).shown, want) << row.control << " " << bit;
            }
        }
        // The reverse check: with every option set except the row's own, the control has to stay
        // hidden, so no option outside its mask can show it.
        std::unique_ptr<FakeControls> off(page(~row.mask, 7, 0));
        EXPECT_FALSE(off->At(row.control).shown) << row.control;
    }
    // "jedinica po" and "jedinica svakih" follow the continuity choice, and need it shown.
    const struct {
        int flags, value;
        bool per, every;
    } words[] = {{7, 0, true, false}, {7, 1, false, true}, {0, 0, false, false}};
    for (const auto& w : words) {
        // 0x1C00000 is bits 22, 23 and 24, the same in all three cases, so a difference between
        // them comes from the continuity field alone.
        std::unique_ptr<FakeControls> dlg(page(0x1C00000, w.flags, w.value));
        EXPECT_EQ(dlg->At(kPropAnimPerTime).shown, w.per) << w.flags << w.value;
        EXPECT_EQ(dlg->At(kPropAnimEveryTime).shown, w.every) << w.flags << w.value;
        // This control stays shown in every case, which proves that the words vanish because of
        // the continuity field and not because the options are off.
        EXPECT_TRUE(dlg->At(1325).shown);
    }
}

TEST(PropPageAnimation, ExtentMenusAndCommands) {
    // 0x10000000 is bit 28, which the parameter targets carry and which needs the further extent
    // control; without it the extent is 1320, even with no option set.
    EXPECT_EQ(PropAnimationExtent(0x10000000), 1324);
    EXPECT_EQ(PropAnimationExtent(0x10000), 1320);
    EXPECT_EQ(PropAnimationExtent(0), 1320);
    FieldDescriptor r[kAnimFieldCount] = {};
    PropSlotAnimationDefaults(r);
    int extent = 0;
    r[kAnimOptions].value.i = int32_t(0x10000000);
    // The extent comes back through the pointer and follows the options held in the slot's fields,
    // so the same slot gives 1324 here and 1320 further down.
    EXPECT_EQ(PropPageTemplate(6, r, &extent), 183);
    EXPECT_EQ(extent, 1324);
    r[kAnimOptions].value.i = 0x10000;
    PropPageTemplate(6, r, &extent);
    EXPECT_EQ(extent, 1320);
    // The direction menu's words.
    EXPECT_EQ(PropAnimationDirectionItems(0x20000), 13);
    EXPECT_EQ(PropAnimationDirectionItems(0x4000000), 17);
    // With both path bits set the open path's items win, so bit 17 is tested before bit 26. Bit 27
    // and an empty mask lead to the same items.
    EXPECT_EQ(PropAnimationDirectionItems(0x20000 | 0x4000000), 13);
    EXPECT_EQ(PropAnimationDirectionItems(0x8000000), 21);
    EXPECT_EQ(PropAnimationDirectionItems(0), 21);
    // Speed 1000 ... 1003 (the last focuses the custom speed), direction 1010 ... 1013.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PropAnimationCommand(r, kPropAnimSpeedBase + i), i == 3 ? 1323 : 0);
        EXPECT_EQ(r[kAnimSpeed].value.i, i);
        EXPECT_EQ(PropAnimationCommand(r, kPropAnimDirectionBase + i), 0);
        EXPECT_EQ(r[kAnimDirection].value.i, i);
    }
    // These numbers lie just outside the two command ranges, on both sides of each. Both fields
    // still hold 3 from the last pass of the loop above, so a range that reached one too far would
    // show as a changed value.
    for (int other : {999, 1004, 1009, 1014}) {
        EXPECT_EQ(PropAnimationCommand(r, other), 0);
        EXPECT_EQ(r[kAnimSpeed].value.i, 3);
        EXPECT_EQ(r[kAnimDirection].value.i, 3);
    }
}
