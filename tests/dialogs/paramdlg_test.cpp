// The parameter dialog's rules on a recording control fake: load and save of the parameter record,
// the unit names by kind and sketch units, the initial focus, and the shorter layout without the
// unit choice.
#include "dialogs/paramdlg.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "calc/calcobj.h"
#include "tests/dialogs/dlg_fake.h"

namespace {

void AddControls(FakeControls* f) {
    f->Add(kParamValueEdit, DlgClass::kSmartEdit);
    f->Add(kParamNameEdit, DlgClass::kEdit);
    f->Add(kParamUnitGroup, DlgClass::kOther);
    for (int id : {1266, 1267, 1268}) f->Add(id, DlgClass::kRadio);
    f->Add(kParamUnitName, DlgClass::kStatic);
}

ParameterCommandRecord Record(double value, const char16_t* name, int kind) {
    ParameterCommandRecord r{};
    r.value = value;
    std::u16string(name).copy(r.name, 255);
    r.unitKind = kind;
    r.showUnits = 1;
    return r;
}

// Control rectangles of the template at one pixel per dialog unit.
struct Boxes {
    std::map<int, DlgBox> at = {
        {1255, {56, 7, 185, 19}},  {1252, {56, 23, 185, 35}}, {1305, {7, 40, 185, 77}},
        {1266, {14, 51, 64, 61}},  {1267, {66, 51, 116, 61}}, {1268, {118, 51, 180, 61}},
        {1306, {14, 64, 178, 72}}, {57670, {7, 82, 57, 96}},  {2, {81, 82, 131, 96}},
        {1, {135, 82, 185, 96}},
    };
    DlgRectAccess Access() {
        return {this,
                [](void* u, int id, DlgBox* b) {
                    auto& m = static_cast<Boxes*>(u)->at;
                    if (!m.count(id)) return false;
                    *b = m[id];
                    return true;
                },
                [](void* u, int id, const DlgBox& b) { static_cast<Boxes*>(u)->at[id] = b; }};
    }
};

}  // namespace

TEST(ParameterDialog, UnitNamesFollowTheKindAndTheSketchsUnits) {
    struct Case {
        int kind, angleUnit, distanceUnit;
        std::u16string name;
    };
    const Case cases[] = {
        {1, 0, 0, u"radijani"}, {1, 1, 0, u"stupnjevi"}, {1, 2, 2, u"stupnjevi"},
        {2, 1, 0, u"pikseli"},  {2, 0, 1, u"cm"},        {2, 0, 2, u"inči"},
        {0, 1, 1, u""},         {7, 1, 1, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParameterUnitName(c.kind, c.angleUnit, c.distanceUnit), c.name)
            << c.kind << " " << c.angleUnit << " " << c.distanceUnit;
    }
}

TEST(ParameterDialog, LoadShowsValueNameKindAndUnitAndSaveReadsThemBack) {
    FakeControls f;
    AddControls(&f);
    ParameterCommandRecord r = Record(2.5, u"t", 2);
    ParameterDialogLoad(&f, &r, 1, 1);
    EXPECT_EQ(f.At(kParamValueEdit).smartValue, 2.5);
    EXPECT_EQ(f.At(kParamNameEdit).text, u"t");
    EXPECT_EQ(f.At(1266).check, 0);
    EXPECT_EQ(f.At(1267).check, 0);
    EXPECT_EQ(f.At(1268).check, 1);
    EXPECT_EQ(f.At(kParamUnitName).text, u"cm");

    // The user types a new name and value and picks the angle kind.
    f.At(kParamNameEdit).text = u"kut1";
    f.At(kParamValueEdit).text = u"3*2";
    f.At(kParamValueEdit).smartValue = 6;
    f.At(1268).check = 0;
    f.At(1267).check = 1;
    DlgExchange ctx{true, 0};
    ASSERT_TRUE(ParameterDialogSave(&f, &r, &ctx));
    EXPECT_EQ(r.value, 6);
    EXPECT_EQ(std::u16string(r.name), u"kut1");
    EXPECT_EQ(r.unitKind, 1);
    EXPECT_EQ(std::u16string(r.expression), u"3*2");
    EXPECT_EQ(ParameterDialogCheckedKind(&f), 1);

    // A kept expression is what the value edit shows on the next load; the value stays the one
    // the record holds.
    FakeControls again;
    AddControls(&again);
    ParameterDialogLoad(&again, &r, 0, 0);
    EXPECT_EQ(again.At(kParamValueEdit).text, u"3*2");
    EXPECT_EQ(again.At(kParamValueEdit).smartValue, 6);
    EXPECT_EQ(again.At(kParamUnitName).text, u"radijani");
}

TEST(ParameterDialog, AnUnreadableValueFailsTheSaveAndChangesNothing) {
    FakeControls f;
    AddControls(&f);
    ParameterCommandRecord r = Record(4, u"a", 0);
    ParameterDialogLoad(&f, &r, 0, 0);
    f.At(kParamValueEdit).text = u"2+";
    f.At(kParamValueEdit).smartValid = false;
    f.At(kParamNameEdit).text = u"b";
    DlgExchange ctx{true, 0};
    EXPECT_FALSE(ParameterDialogSave(&f, &r, &ctx));
    EXPECT_EQ(ctx.failedId, kParamValueEdit);
    EXPECT_EQ(r.value, 4);
    EXPECT_EQ(std::u16string(r.name), u"a");
    // What was typed stays in the edits.
    EXPECT_EQ(f.At(kParamValueEdit).text, u"2+");
    EXPECT_EQ(f.At(kParamNameEdit).text, u"b");
}

TEST(ParameterDialog, ALongNameIsCutOutsideASurrogatePair) {
    FakeControls f;
    AddControls(&f);
    ParameterCommandRecord r = Record(1, u"a", 0);
    ParameterDialogLoad(&f, &r, 0, 0);
    // 254 letters and then a pair whose low half would be unit 256.
    std::u16string name(254, u'x');
    name += u"\U0001D465tail";
    f.At(kParamNameEdit).text = name;
    DlgExchange ctx{true, 0};
    ASSERT_TRUE(ParameterDialogSave(&f, &r, &ctx));
    EXPECT_EQ(std::u16string(r.name), std::u16string(254, u'x'));
    // The expression buffer is cut the same way.
    f.At(kParamValueEdit).text = std::u16string(62, u'1') + u"\U0001D465";
    ASSERT_TRUE(ParameterDialogSave(&f, &r, &ctx));
    EXPECT_EQ(std::u16string(r.expression), std::u16string(62, u'1'));
}

TEST(ParameterDialog, InitialFocusSelectsTheNameOrTheValue) {
    for (int focus : {1, 0, 2}) {
        FakeControls f;
        AddControls(&f);
        ParameterCommandRecord r = Record(1, u"alpha", 0);
        r.initialFocus = focus;
        ParameterDialogLoad(&f, &r, 0, 0);
        f.At(kParamValueEdit).text = u"1.00";
        ParameterDialogFocus(&f, &r);
        const int id = focus == 1 ? kParamNameEdit : kParamValueEdit;
        EXPECT_EQ(f.focused, id) << focus;
        EXPECT_EQ(f.At(id).selStart, 0);
        EXPECT_EQ(f.At(id).selEnd, int(f.At(id).text.size())) << focus;
    }
}

TEST(ParameterDialog, WithoutTheUnitChoiceTheDialogIsShorterByTheGroup) {
    FakeControls f;
    AddControls(&f);
    Boxes boxes;
    const DlgPoint size = ParameterDialogDropUnits(&f, boxes.Access(), DlgPoint{192, 101});
    // The group is 37 high: the dialog and its buttons move up by as much.
    EXPECT_EQ(size.x, 192);
    EXPECT_EQ(size.y, 64);
    for (int id : {1, 2, 57670}) {
        EXPECT_EQ(boxes.at[id].top, 45) << id;
        EXPECT_EQ(boxes.at[id].bottom, 59) << id;
        // Right under the fields, inside the shorter dialog.
        EXPECT_GT(boxes.at[id].top, boxes.at[1252].bottom);
        EXPECT_LE(boxes.at[id].bottom, size.y);
    }
    EXPECT_EQ(boxes.at[1].left, 135);
    EXPECT_EQ(boxes.at[1252].top, 23);  // the fields stay
    for (int id : {1305, 1266, 1267, 1268, 1306}) EXPECT_FALSE(f.At(id).shown) << id;
    EXPECT_TRUE(f.At(kParamValueEdit).shown);
}
