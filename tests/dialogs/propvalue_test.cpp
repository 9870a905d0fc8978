// The value and parameter slots of the object sheet, run headless through the recording shell's
// scripted sheet, and the value page's rules on the control fake (the caption radios' remap, the
// texts and states it loads).
#include "dialogs/propvalue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/measure.h"
#include "dialogs/propmodel.h"
#include "geometry/genus.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/undo_reader.h"

namespace {

// Drives the value and parameter fields of the object sheet with scripted edits, then checks the
// page's load and radio exchange directly on fake controls. In the sheet tests a lambda receives
// the PropertyRecord and reads or overwrites the descriptors of a slot; the ok argument decides
// whether those edits reach the object. Each test that uses the sheet builds its sketch, with the
// angle and distance units, before it makes objects. Results are read from the calc object, from
// the undo history, or from descriptors copied out of the lambda.
struct Fixture : PropSheetScript {
    calctest::CalcSketch sketch;
    Fixture(int angleUnit = 0, int distanceUnit = 0) : sketch(angleUnit, distanceUnit) {}
    int RunEdit(GObj* obj, int ok, std::function<void(PropertyRecord*)> edit = {}) {
        return PropSheetScript::Run(obj, ok, {edit});
    }
};

// Returns the first descriptor of a slot, indexed as an array by the tests. Slot 5 holds
// precision, caption mode, parameter value, unit kind and the editable flag, in that order; slot
// 13 holds the range and slot 1 starts with the label text.
FieldDescriptor* Slot(PropertyRecord* r, int s) {
    return PropSlotOf(r, s);
}

// A parameter of the genus whose value is the program the parameter dialog would write.
GObj* Parameter(double value, int genus = kGenusNumberParam) {
    GObj* p = calctest::MakeParameter(value, 1, genus);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(CalcSetParamValue(p, 0, value), 1);
    // The range test later reads this default range twice, through CalcGetRange and through slot
    // 13, and expects the same numbers.
    CalcDefaultRange(p, -1);
    return p;
}

double ValueOf(GObj* obj) {
    // Computes first, so that a value just changed by the sheet or by an undo step is evaluated
    // before it is read.
    CalcComputeValue(obj, nullptr);
    return CalcValueOf(obj)->value;
}

// --- PropPageValueParameter ---

TEST(PropPageValueParameter, PrecisionAndCaptionMode) {
    Fixture f;
    GObj* m = geomtest::ValueObject(2.5);
    auto* value = CalcValueOf(m);
    // The last round leaves precision 5, which the run with ok 0 below must find untouched.
    for (int precision = 0; precision <= 5; ++precision) {
        f.RunEdit(m, 1, [precision](PropertyRecord* r) { Slot(r, 5)[0].value.i = precision; });
        EXPECT_EQ(value->precision, precision);
    }
    f.RunEdit(m, 0, [](PropertyRecord* r) { Slot(r, 5)[0].value.i = 1; });
    EXPECT_EQ(value->precision, 5);
    // Each mode differs from the one before it, so a later round cannot pass on a value left over
    // from the previous one.
    for (int mode : {1, 3, 0}) {
        f.RunEdit(m, 1, [mode](PropertyRecord* r) { Slot(r, 5)[1].value.i = mode; });
        EXPECT_EQ(value->captionMode, mode);
    }
    // A measurement has no parameter value: descriptors 2 to 4 are hidden.
    int flags = -1;
    f.RunEdit(m, 0, [&](PropertyRecord* r) {
        // The three flags are OR-ed together, so a result of 0 proves that each one is 0.
        flags = Slot(r, 5)[2].flags | Slot(r, 5)[3].flags | Slot(r, 5)[4].flags;
    });
    EXPECT_EQ(flags, 0);
}

// The value page's precision and caption mode are one step with the sheet's: undo gives both back,
// redo both again, also when a typed label switches the caption mode too (the label page's step
// comes first).
TEST(PropPageValueParameter, PrecisionAndCaptionModeAreUndoneWithTheSheet) {
    struct Case {
        const char* name;
        int precision;  // -1 unchanged
        int mode;       // -1 unchanged
        const char16_t* label;
    };
    const Case cases[] = {
        {"precision", 4, -1, nullptr},
        {"caption mode", -1, 1, nullptr},
        {"both", 0, 3, nullptr},
        {"a typed label naming the caption", 5, 3, u"m1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        GObj* m = geomtest::ValueObject(2.5);
        auto* value = CalcValueOf(m);
        // Precision 2 differs from the 4, 0 and 5 that the cases write, so an undo that restored
        // nothing would show.
        value->precision = 2;
        const int precision = value->precision, mode = value->captionMode;
        const size_t depth = UndoHistory().size();
        f.RunEdit(m, 1, [&](PropertyRecord* r) {
            if (c.precision >= 0) Slot(r, 5)[0].value.i = c.precision;
            if (c.mode >= 0) Slot(r, 5)[1].value.i = c.mode;
            if (c.label) {
                // The descriptor carries a pointer to the text buffer and the label is typed in
                // place. u16string::copy writes no terminator, hence the explicit zero after the
                // two units of "m1".
                auto* text = static_cast<char16_t*>(Slot(r, 1)[0].value.p);
                std::u16string(c.label).copy(text, 2);
                text[2] = 0;
            }
        });
        const int precisionAfter = value->precision, modeAfter = value->captionMode;
        EXPECT_EQ(precisionAfter, c.precision >= 0 ? c.precision : precision);
        EXPECT_EQ(modeAfter, c.mode >= 0 ? c.mode : mode);
        // One new entry even when the label, the precision and the mode all change. The check is
        // fatal because the steps below assume that a single undo takes back the whole sheet.
        ASSERT_EQ(UndoHistory().size(), depth + 1);
        // An argument of 1 undoes and 0 redoes; both return 0 when the step is done.
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(value->precision, precision);
        EXPECT_EQ(value->captionMode, mode);
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(value->precision, precisionAfter);
        EXPECT_EQ(value->captionMode, modeAfter);
    }
}

// Three consecutive radios show the modes 0, 1 and 3, so mode 3 checks the third one, 1268, and a
// click on 1268 stores 3. PropCaptionRemap makes the field fit the radios for one exchange and
// turns it back when it is destroyed.
TEST(PropPageValueParameter, CaptionRadiosStandForModesZeroOneAndThree) {
    const struct {
        int mode;
        int checked;  // the radio checked after the load, 0 none
        int click;    // the radio the user clicks, 0 none
        int saved;
    } cases[] = {
        {0, 1266, 0, 0},    {1, 1267, 0, 1},
        {3, 1268, 0, 3},    {2, 0, 0, 2},  // kept through the remap: no radio stands for it
        {2, 0, 1268, 3},                   // a click on "Trenutna oznaka"
        {3, 1268, 1266, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeControls dlg;
        for (int id : {1266, 1267, 1268}) dlg.Add(id, DlgClass::kRadio);
        FieldDescriptor mode = {kFieldRadio, 3, {.i = c.mode}, 3, 0};
        DlgExchange load{false, 0};
        {
            // The block ends the guard's life before the checks below it: inside, the maximum is 2
            // for three radios, and after the destructor it is 3 again.
            PropCaptionRemap remap(&mode);
            EXPECT_EQ(mode.maximum, 2);
            EXPECT_TRUE(ExchangeFields(&dlg, &mode, 1266, true, true, &load));
        }
        EXPECT_EQ(mode.maximum, 3);
        for (int id : {1266, 1267, 1268}) EXPECT_EQ(dlg.At(id).check, id == c.checked ? 1 : 0);
        if (c.click) {
            // A click checks one radio and clears the others, as a radio group would. With click 0
            // the state from the load stays, so mode 2 is saved with no radio checked and must
            // still come out as 2.
            for (int id : {1266, 1267, 1268}) dlg.At(id).check = id == c.click ? 1 : 0;
        }
        DlgExchange save{true, 0};
        {
            PropCaptionRemap remap(&mode);
            EXPECT_TRUE(ExchangeFields(&dlg, &mode, 1266, false, true, &save));
        }
        EXPECT_EQ(mode.value.i, c.saved);
        EXPECT_EQ(mode.maximum, 3);
    }
    // A failing exchange leaves the guard early: the maximum is 3 again all the same.
    FieldDescriptor mode = {kFieldRadio, 3, {.i = 3}, 3, 0};
    // The return happens while the guard is alive, so only its destructor can put the maximum and
    // the mode back.
    auto failing = [&mode] {
        PropCaptionRemap remap(&mode);
        return false;
    };
    EXPECT_FALSE(failing());
    EXPECT_EQ(mode.maximum, 3);
    EXPECT_EQ(mode.value.i, 3);
}

TEST(PropPageValueParameter, ParameterValueEditableFlagAndUnits) {
    Fixture f(1, 1);  // degrees, centimetres
    const struct {
        int genus;
        int kind;
        std::u16string unit;
    } kinds[] = {
        {kGenusNumberParam, 0, u""},
        {kGenusAngleParam, 1, u"stupnjevi"},
        {kGenusDistanceParam, 2, u"cm"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        GObj* p = Parameter(4, k.genus);
        FieldDescriptor seen[5] = {};
        // The descriptors are copied out because the page load below needs them after the sheet
        // run has ended; ok 0 leaves the parameter as it was.
        f.RunEdit(p, 0, [&](PropertyRecord* r) { std::copy_n(Slot(r, 5), 5, seen); });
        EXPECT_EQ(seen[3].value.i, k.kind);
        EXPECT_DOUBLE_EQ(seen[2].value.d, 4);
        // For a measurement these flags are 0, as the first test checks; for a parameter the value
        // and the editable flag are both usable.
        EXPECT_EQ(seen[2].flags, 3);
        EXPECT_EQ(seen[4].flags, 3);
        FakeControls dlg;
        // Plain statics are enough here, since only the text, enabled and shown states are looked
        // at.
        for (int id : {1266, 1289, 1290, 1291, 1252, 1715}) dlg.Add(id, DlgClass::kStatic);
        PropValuePageLoad(&dlg, p, seen);
        EXPECT_EQ(dlg.At(1289).text, k.unit);
        EXPECT_EQ(dlg.At(1266).text, u"Izvorno ime");
        EXPECT_FALSE(dlg.At(1266).enabled);
        EXPECT_TRUE(dlg.At(1715).shown);
    }

    // The value as one undo step; the editable flag clears the text references.
    GObj* p = Parameter(4);
    auto* calc = reinterpret_cast<CalcObject*>(p);
    const size_t history = UndoHistory().size();
    // Value and flag change in the same run, and the history must grow by one entry, not two.
    f.RunEdit(p, 1, [](PropertyRecord* r) {
        Slot(r, 5)[2].value.d = 9.5;
        Slot(r, 5)[4].value.i = 1;
    });
    EXPECT_DOUBLE_EQ(ValueOf(p), 9.5);
    EXPECT_EQ(calc->inPlaceEditing, 1);
    EXPECT_EQ(UndoHistory().size(), history + 1);
    UndoStep(1);
    EXPECT_DOUBLE_EQ(ValueOf(p), 4);

    // A measurement's page: "Izvorno ime" enabled, the parameter group hidden; a calculation's
    // first radio reads "Izvorno računanje".
    GObj* m = geomtest::ValueObject(1);
    GObj* c = calctest::MakeCalculation("1+2", {});
    ASSERT_NE(c, nullptr);
    // Neither object is a parameter, so the unit text stays empty and 1715 is hidden, the opposite
    // of the loop above.
    for (GObj* obj : {m, c}) {
        FieldDescriptor seen[5] = {};
        f.RunEdit(obj, 0, [&](PropertyRecord* r) { std::copy_n(Slot(r, 5), 5, seen); });
        FakeControls dlg;
        for (int id : {1266, 1289, 1290, 1291, 1252, 1715}) dlg.Add(id, DlgClass::kStatic);
        PropValuePageLoad(&dlg, obj, seen);
        EXPECT_EQ(dlg.At(1266).text, obj == m ? u"Izvorno ime" : u"Izvorno računanje");
        EXPECT_TRUE(dlg.At(1266).enabled);
        EXPECT_FALSE(dlg.At(1715).shown);
        EXPECT_EQ(dlg.At(1289).text, u"");
    }
}

TEST(PropPageValueParameter, RangeRoundTripsInTheSketchUnits) {
    const struct {
        const char* name;
        int genus;
        int angleUnit;
        int distanceUnit;
    } cases[] = {
        {"number", kGenusNumberParam, 0, 0},
        {"angle in degrees", kGenusAngleParam, 1, 0},
        {"distance in cm", kGenusDistanceParam, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.angleUnit, c.distanceUnit);
        GObj* p = Parameter(2, c.genus);
        double want[5] = {};
        int discrete = -1;
        // CalcGetRange gives time, low, high, speed and key, while the slot is ordered low, high,
        // speed, time, key. The indices put each result in its slot position, so time goes to
        // want[3].
        CalcGetRange(p, &want[3], &want[0], &want[1], &want[2], &want[4], nullptr, nullptr, 0);
        double seen[5] = {};
        f.RunEdit(p, 1, [&](PropertyRecord* r) {
            FieldDescriptor* d = Slot(r, 13);
            // The fields are read before they are overwritten, so one run checks both the load and
            // the save.
            for (int i = 0; i < 5; ++i) seen[i] = d[i].value.d;
            discrete = d[5].value.i;
            d[0].value.d = 1;
            d[1].value.d = 50;
            d[2].value.d = 2;
            d[3].value.d = 4;
            d[4].value.d = 0.5;
            // The sheet's field means discrete and CalcGetRange reports continuous, so 1 written
            // here is read back as 0.
            d[5].value.i = 1;
        });
        for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(seen[i], want[i]) << i;
        EXPECT_EQ(discrete, 0);
        double time = 0, low = 0, high = 0, speed = 0, key = 0;
        int continuous = -1;
        CalcGetRange(p, &time, &low, &high, &speed, &key, &continuous, nullptr, 0);
        // The numbers come back as typed, 1 to 50, with degrees or centimetres too, so the sheet
        // and CalcGetRange use the same units.
        EXPECT_DOUBLE_EQ(low, 1);
        EXPECT_DOUBLE_EQ(high, 50);
        EXPECT_DOUBLE_EQ(speed, 2);
        EXPECT_DOUBLE_EQ(time, 4);
        EXPECT_DOUBLE_EQ(key, 0.5);
        EXPECT_EQ(continuous, 0);
    }
    EXPECT_EQ(PropParameterStepText(false), u"jedinice po");
    EXPECT_EQ(PropParameterStepText(true), u"jedinice svaki");
}

}  // namespace
