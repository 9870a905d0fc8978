// The plot dialogs' rules: the fit, placement and automatic size of the field row, and the
// controls of the Plot Points, Plot Value and Plot Curve dialogs on a recording control fake.
#include "dialogs/plotdlg.h"

#include <gtest/gtest.h>

#include "calc/graph.h"
#include "calc/table.h"
#include "kernel/strgroup.h"
#include "tests/dialogs/dlg_fake.h"

namespace {

// A stand-in object: the rules only test whether a slot holds one.
GObj* Obj(int n) {
    // The addresses are only ever compared with null, so the ints behind them must never be read
    // as a GObj. The array is static, so a pointer stays valid after the call and the same n gives
    // the same address; n must be 0 to 3.
    static int storage[4];
    return reinterpret_cast<GObj*>(&storage[n]);
}

// Covers what the points dialog's load, save and button rules touch. Control 2 is the button that
// becomes the default whenever the plot button cannot be.
void AddPointControls(FakeControls* f) {
    for (int id : {kPlotRectangular, kPlotPolar}) f->Add(id, DlgClass::kRadio);
    for (int id : {kPlotFirstEdit, kPlotSecondEdit}) f->Add(id, DlgClass::kSmartEdit);
    f->Add(kPlotCloseStatic, DlgClass::kStatic);
    f->Add(kPlotButton, DlgClass::kPushButton);
    f->Add(2, DlgClass::kPushButton);
}

// Sets the three parts of a smart edit separately: the caller decides whether the text counts as
// readable and what number it gives. A text such as "2+" is therefore unreadable because the
// caller passes false, and the value then stays 0 unless one is given.
void Type(FakeControls* f, int id, const std::u16string& text, bool valid, double value = 0) {
    f->At(id).text = text;
    f->At(id).smartValid = valid;
    f->At(id).smartValue = value;
}

// Each test gets a fresh fake with the points controls and a zeroed record, meaning no objects,
// form 0 and editing 0, so nothing a test sets reaches the next one. Tests of the other dialogs
// add their own controls to this fake or build a second one.
class PlotDialogs : public ::testing::Test {
  protected:
    // A failed ASSERT here ends SetUp and keeps the test body from running, so no test goes on
    // without the string table or its controls.
    void SetUp() override {
        ASSERT_EQ(StrGroupTableLoad(), 1);
        AddPointControls(&f);
    }
    FakeControls f;
    PlotPointsRecord r{};
};

}  // namespace

// Field widths get available.x minus margin.x, field heights available.y minus margin.y. Widths
// that do not fit are scaled in proportion, then raised to their minimums, with the other field
// giving up the difference. The row is as high as the taller resulting field.
TEST(PlotFitRow, WidthsShareTheRoomAndHeightsStayInTheRow) {
    struct Case {
        const char* what;
        // Here n1 and n2 are the natural sizes of the two fields, and m1 and m2 their minimum
        // sizes.
        DlgPoint available, margin, n1, n2, m1, m2;
        DlgPoint first, second;
        int32_t row;
    };
    // Scaled case: the room is 300 - 100 = 200 and the natural widths sum to 401, so 301 * 200 /
    // 401 gives 150 and 100 * 200 / 401 gives 49; truncation leaves one pixel unused. Where both
    // minimums win, the room is 100: the first field is raised to 60, the second would get 40 but
    // is raised to 70, and the row ends 30 too wide. In the height case the row has 60 - 40 = 20,
    // so 30 drops to 20 while 10 rises to its minimum of 12.
    const Case cases[] = {
        {"both fit at their natural sizes",
         {400, 100},
         {100, 40},
         {80, 20},
         {90, 24},
         {60, 20},
         {60, 20},
         {80, 20},
         {90, 24},
         24},
        {"too wide: scaled, truncated",
         {300, 100},
         {100, 40},
         {301, 20},
         {100, 20},
         {60, 20},
         {40, 20},
         {150, 20},
         {49, 20},
         20},
        {"the first below its minimum takes from the second",
         {300, 100},
         {100, 40},
         {50, 20},
         {350, 20},
         {60, 20},
         {60, 20},
         {60, 20},
         {140, 20},
         20},
        {"the second below its minimum takes from the first",
         {300, 100},
         {100, 40},
         {350, 20},
         {50, 20},
         {60, 20},
         {60, 20},
         {140, 20},
         {60, 20},
         20},
        {"both minimums win over the room",
         {200, 100},
         {100, 40},
         {50, 20},
         {350, 20},
         {60, 20},
         {70, 20},
         {60, 20},
         {70, 20},
         20},
        {"heights capped at the row, raised to minimums",
         {400, 60},
         {100, 40},
         {80, 30},
         {80, 10},
         {60, 15},
         {60, 12},
         {80, 20},
         {80, 12},
         20},
    };
    for (const Case& c : cases) {
        const PlotRowFit fit = PlotFitRow(c.available, c.margin, c.n1, c.n2, c.m1, c.m2);
        EXPECT_EQ(fit.first.x, c.first.x) << c.what;
        EXPECT_EQ(fit.first.y, c.first.y) << c.what;
        EXPECT_EQ(fit.second.x, c.second.x) << c.what;
        EXPECT_EQ(fit.second.y, c.second.y) << c.what;
        EXPECT_EQ(fit.rowHeight, c.row) << c.what;
    }
    // Empty fields divide nothing.
    const PlotRowFit empty = PlotFitRow({300, 100}, {100, 40}, {0, 0}, {0, 0}, {0, 0}, {0, 0});
    // Two natural widths of 0 have a sum of 0, which cannot serve as a divisor for sharing out the
    // 200 pixels of room. The fields simply stay at width 0.
    EXPECT_EQ(empty.first.x, 0);
    EXPECT_EQ(empty.second.x, 0);
}

// The automatic size is the margin plus both field widths, and the margin plus the taller field
// plus any extra height. Each field counts with at least its starting size; the sum is then capped
// at 800 by 600 and raised to the initial size.
TEST(PlotFitRow, AutoSizeCapsAt800By600AndNeverShrinksBelowTheInitialSize) {
    const DlgPoint margin{100, 50}, start{80, 20}, initial{300, 90};
    // A long formula widens the dialog to 800; the fields then shrink to what is left, the
    // short one kept at its minimum.
    const DlgPoint wide = PlotAutoSize(margin, {900, 20}, {80, 20}, start, start, 0, initial);
    // The natural width is 100 + 900 + 80 = 1080, capped to 800. The height is only 50 + 20 = 70,
    // so the initial 90 applies.
    EXPECT_EQ(wide.x, 800);
    EXPECT_EQ(wide.y, 90);
    // Feeding the capped size back into the fit leaves 700 for the fields. The proportional share
    // of the second is 80 * 700 / 980 = 57, below its minimum of 80, so the first gives way and
    // ends at 620.
    const PlotRowFit fit = PlotFitRow(wide, margin, {900, 20}, {80, 20}, start, start);
    EXPECT_EQ(fit.second.x, 80);
    EXPECT_LE(fit.first.x + fit.second.x, 700);
    EXPECT_GE(fit.first.x, 600);
    // The boundaries: 799 stays, 800 stays, 801 becomes 800; heights likewise at 600.
    for (int natural : {599, 600, 601}) {
        // The width comes to natural + 100 for the other field + 100 for the margin, so the three
        // loop values give 799, 800 and 801.
        const DlgPoint s = PlotAutoSize(margin, {natural, 20}, {100, 20}, start, start, 0, initial);
        EXPECT_EQ(s.x, natural + 200 > 799 ? 800 : natural + 200) << natural;
    }
    EXPECT_EQ(PlotAutoSize(margin, {80, 549}, {80, 20}, start, start, 0, initial).y, 599);
    EXPECT_EQ(PlotAutoSize(margin, {80, 700}, {80, 20}, start, start, 0, initial).y, 600);
    // Extra height (the value dialog's caption) counts.
    EXPECT_EQ(PlotAutoSize(margin, {80, 60}, {80, 20}, start, start, 30, initial).y, 140);
    // Short content: the starting sizes count, and the initial size is the floor.
    const DlgPoint small = PlotAutoSize(margin, {10, 5}, {10, 5}, start, start, 0, initial);
    // Both fields count as 80 by 20 here, giving 260 by 70, which is under the initial size in
    // both directions.
    EXPECT_EQ(small.x, 300);
    EXPECT_EQ(small.y, 90);
}

TEST(PlotFitRow, PlacementShiftsByEarlierWidthChangesAndCentresVertically) {
    // The number after each box is the field the piece belongs to, 0 or 1, while -1 marks a static
    // that is moved but never resized. The pieces stand in left to right order because each one is
    // shifted by the width changes of the fields before it.
    const std::vector<PlotRowPiece> pieces = {
        {{10, 35, 16, 43}, -1},    // "("
        {{20, 33, 100, 45}, 0},    // first field, 80 wide
        {{102, 35, 108, 43}, -1},  // ","
        {{110, 33, 190, 45}, 1},   // second field, 80 wide
        {{192, 35, 222, 43}, -1},  // ")"
    };
    PlotRowFit fit{};
    fit.first = {120, 12};  // 40 wider
    fit.second = {70, 16};  // 10 narrower
    fit.rowHeight = 20;
    const std::vector<DlgBox> placed = PlotPlaceRow(pieces, fit, 33);
    ASSERT_EQ(placed.size(), 5u);
    // Statics keep their size, centred: top 33 + (20 - 8) / 2.
    EXPECT_EQ(placed[0].left, 10);
    // The fields are centred by the same formula as the statics: the first, 12 high, starts at 33
    // + (20 - 12) / 2 = 37, and the second, 16 high, at 33 + (20 - 16) / 2 = 35.
    EXPECT_EQ(placed[0].top, 39);
    EXPECT_EQ(placed[0].bottom - placed[0].top, 8);
    EXPECT_EQ(placed[1].left, 20);
    EXPECT_EQ(placed[1].right, 140);
    EXPECT_EQ(placed[1].top, 37);
    // Everything after the first field moves right by its 40 extra pixels, so 102 becomes 142 and
    // the second field starts at 150. Its own narrowing by 10 affects only what follows it.
    EXPECT_EQ(placed[2].left, 142);
    EXPECT_EQ(placed[3].left, 150);
    EXPECT_EQ(placed[3].right, 220);
    EXPECT_EQ(placed[3].top, 35);
    EXPECT_EQ(placed[4].left, 192 + 40 - 10);
    EXPECT_EQ(placed[4].right - placed[4].left, 30);
}

// A field has a value when its slot holds an object or its edit reads as a number. An object makes
// the edit irrelevant, so an empty, unreadable edit still counts in the fourth case.
TEST_F(PlotDialogs, PlotButtonIsDefaultOnlyWhenBothFieldsHaveAValue) {
    struct Case {
        bool firstObject;
        std::u16string firstText;
        bool firstValid;
        std::u16string secondText;
        bool secondValid;
        bool both;
    };
    const Case cases[] = {
        {false, u"2", true, u"3", true, true},    {false, u"", false, u"3", true, false},
        {false, u"2+", false, u"3", true, false}, {true, u"", false, u"3", true, true},
        {true, u"", false, u"", false, false},    {false, u"2", true, u"x(", false, false},
    };
    for (const Case& c : cases) {
        r.first.object = c.firstObject ? Obj(0) : nullptr;
        Type(&f, kPlotFirstEdit, c.firstText, c.firstValid, 2);
        Type(&f, kPlotSecondEdit, c.secondText, c.secondValid, 3);
        // The rule returns the id of the default button and also enables or disables the plot
        // button; both results must agree, or Enter could lead to a disabled button.
        const int def = PlotPointsButtons(&f, &r, false);
        EXPECT_EQ(def, c.both ? kPlotButton : 2)
            << std::string(c.firstText.begin(), c.firstText.end());
        EXPECT_EQ(f.At(kPlotButton).enabled, c.both);
    }
}

TEST_F(PlotDialogs, ButtonTextsFollowEditingAndTheFirstPlot) {
    r.editing = 0;
    PlotPointsButtons(&f, &r, false);
    EXPECT_EQ(f.At(kPlotButton).text, u"Crtajte");
    EXPECT_EQ(f.At(2).text, u"Prekini");
    // The last argument tells that a point has already been plotted. From then on button 2 says
    // that the work is finished instead of offering to cancel it.
    PlotPointsButtons(&f, &r, true);
    EXPECT_EQ(f.At(2).text, u"Gotovo");
    r.editing = 1;
    PlotPointsButtons(&f, &r, false);
    EXPECT_EQ(f.At(kPlotButton).text, u"Uređivanje");
}

// The angle unit shows only in polar form, where the second coordinate is an angle. In rectangular
// form the static is a plain bracket whichever unit is set.
TEST_F(PlotDialogs, ClosingStaticByFormAndAngleUnit) {
    struct Case {
        // In the points record 1 is rectangular and 0 is polar. The curve and table plot records
        // use the opposite numbers, so a form value must not be copied from one kind of record to
        // another.
        int form;
        bool radians;
        std::u16string text;
    };
    const Case cases[] = {
        {1, false, u")"}, {1, true, u")"}, {0, true, u"rad )"}, {0, false, u"° )"}};
    for (const Case& c : cases) {
        r.form = c.form;
        PlotPointsLoad(&f, &r, c.radians, false);
        EXPECT_EQ(f.At(kPlotCloseStatic).text, c.text);
        EXPECT_EQ(f.At(kPlotRectangular).check, c.form == 1 ? 1 : 0);
        EXPECT_EQ(f.At(kPlotPolar).check, c.form == 1 ? 0 : 1);
    }
    // Values go to the edits of fields without an object only when asked.
    r.first = {nullptr, 2.5};
    r.second = {Obj(1), 7};
    PlotPointsLoad(&f, &r, false, false);
    // The count runs over the whole test, so 0 also covers the four loads in the loop above. After
    // the next load it is exactly 1: the first field is written, and the second is skipped because
    // it holds an object.
    EXPECT_EQ(f.Count("SmartSetValue"), 0);
    PlotPointsLoad(&f, &r, false, true);
    EXPECT_EQ(f.At(kPlotFirstEdit).smartValue, 2.5);
    EXPECT_EQ(f.Count("SmartSetValue"), 1);
}

// The record starts as rectangular while the radios say polar, so the form must come from the
// controls. The second edit holds 5, yet the record keeps 9 until its object is removed.
TEST_F(PlotDialogs, SaveReadsOnlyFieldsWithoutAnObjectAndFailsOnABadEdit) {
    f.At(kPlotRectangular).check = 0;
    f.At(kPlotPolar).check = 1;
    r.form = 1;
    r.first = {nullptr, 0};
    r.second = {Obj(1), 9};
    Type(&f, kPlotFirstEdit, u"4", true, 4);
    Type(&f, kPlotSecondEdit, u"5", true, 5);
    DlgExchange ctx;
    ctx.save = true;
    EXPECT_TRUE(PlotPointsSave(&f, &r, &ctx));
    EXPECT_EQ(r.form, 0);
    EXPECT_EQ(r.first.value, 4);
    EXPECT_EQ(r.second.value, 9);  // the object's field keeps its number
    r.second.object = nullptr;
    Type(&f, kPlotFirstEdit, u"abc", false);
    DlgExchange bad;
    bad.save = true;
    // One bad edit does not stop the save halfway. The failed field keeps its old number 4, the
    // other still takes 5, and the exchange names the edit that failed, so a false result does not
    // mean an unchanged record.
    EXPECT_FALSE(PlotPointsSave(&f, &r, &bad));
    EXPECT_EQ(bad.failedId, kPlotFirstEdit);
    EXPECT_EQ(r.first.value, 4);
    EXPECT_EQ(r.second.value, 5);  // the good field is still read
}

// An edit and the display of the same field give the same mode, and any control that is not a
// field gives 255. The modes depend on the dialog: 2 belongs to the first field of the points and
// value dialogs but to the second field of the curve dialog.
TEST_F(PlotDialogs, HoverModeFollowsTheFocusedField) {
    struct Case {
        PlotDialogKind kind;
        int id;
        int mode;
    };
    const Case cases[] = {
        {PlotDialogKind::kPoints, kPlotFirstEdit, 2},
        {PlotDialogKind::kPoints, kPlotFirstDisplay, 2},
        {PlotDialogKind::kPoints, kPlotSecondEdit, 4},
        {PlotDialogKind::kPoints, kPlotSecondDisplay, 4},
        {PlotDialogKind::kPoints, kPlotButton, 255},
        {PlotDialogKind::kValue, kPlotFirstEdit, 2},
        {PlotDialogKind::kValue, kPlotSecondDisplay, 4},
        {PlotDialogKind::kValue, 1, 255},
        {PlotDialogKind::kCurve, kPlotFirstDisplay, 1},
        {PlotDialogKind::kCurve, kPlotSecondDisplay, 2},
        {PlotDialogKind::kCurve, kPlotDomainMinimum, 255},
        {PlotDialogKind::kCurve, kPlotRectangular, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(PlotHoverModeForFocus(c.kind, c.id), c.mode) << c.id;
}

// Each rule returns the id of the control to focus, with 0 meaning that the focus stays where it
// is. The first argument is numbered differently: points and curve use 0 and 1 for their fields,
// while the value dialog uses 2 for the value and 3 for the axis.
TEST_F(PlotDialogs, PicksMoveTheFocusOn) {
    // Points: first to second; second to the plot button when the first has a value.
    EXPECT_EQ(PlotPointsPickFocus(0, false), kPlotSecondEdit);
    EXPECT_EQ(PlotPointsPickFocus(1, true), kPlotButton);
    EXPECT_EQ(PlotPointsPickFocus(1, false), kPlotFirstEdit);
    EXPECT_EQ(PlotPointsPickFocus(-1, true), 0);
    // Value: a value moves to the axis; an axis to OK or back to the value.
    EXPECT_EQ(PlotValuePickFocus(2, false), kPlotSecondDisplay);
    EXPECT_EQ(PlotValuePickFocus(3, true), 1);
    EXPECT_EQ(PlotValuePickFocus(3, false), kPlotFirstEdit);
    EXPECT_EQ(PlotValuePickFocus(5, true), 0);
    // Curve: to the other display, or OK once it shows a function.
    EXPECT_EQ(PlotCurvePickFocus(0, false), kPlotSecondDisplay);
    EXPECT_EQ(PlotCurvePickFocus(1, false), kPlotFirstDisplay);
    EXPECT_EQ(PlotCurvePickFocus(0, true), 1);
    EXPECT_EQ(PlotCurvePickFocus(-1, true), 0);
}

TEST_F(PlotDialogs, OkFollowsTheRecordsAndTheDomainIsExchanged) {
    // A separate fake is used because the value and curve dialogs have an OK button, id 1, which
    // the points controls lack.
    FakeControls g;
    g.Add(1, DlgClass::kPushButton);
    g.Add(kPlotFirstEdit, DlgClass::kSmartEdit);
    PlotValueRecord v{};
    v.flags = 0;
    PlotValueButtons(&g, &v);
    EXPECT_FALSE(g.At(1).enabled);
    v.flags = 1;
    PlotValueButtons(&g, &v);
    EXPECT_TRUE(g.At(1).enabled);
    // A picked value is not read from the edit.
    v.value = {Obj(0), 1};
    Type(&g, kPlotFirstEdit, u"x", false);
    DlgExchange ctx;
    ctx.save = true;
    EXPECT_TRUE(PlotValueSave(&g, &v, &ctx));
    // Without the object the unreadable edit is consulted again, so the same save that just
    // succeeded now fails.
    v.value.object = nullptr;
    EXPECT_FALSE(PlotValueSave(&g, &v, &ctx));

    for (int id : {kPlotRectangular, kPlotPolar}) g.Add(id, DlgClass::kRadio);
    for (int id : {kPlotDomainMinimum, kPlotDomainMaximum}) g.Add(id, DlgClass::kSmartEdit);
    PlotCurveRecord c{};
    c.form = 1;
    c.minimum = -2;
    c.maximum = 3;
    c.first = Obj(0);
    PlotCurveLoad(&g, &c);
    // The button was last enabled by the value dialog's rule, so the curve load has to disable it
    // actively while either function is missing.
    EXPECT_FALSE(g.At(1).enabled);  // one function only
    EXPECT_EQ(g.At(kPlotPolar).check, 1);
    EXPECT_EQ(g.At(kPlotDomainMinimum).smartValue, -2);
    EXPECT_EQ(g.At(kPlotDomainMaximum).smartValue, 3);
    c.second = Obj(1);
    PlotCurveLoad(&g, &c);
    EXPECT_TRUE(g.At(1).enabled);
    g.At(kPlotPolar).check = 0;
    g.At(kPlotRectangular).check = 1;
    g.At(kPlotDomainMaximum).smartValue = 6;
    DlgExchange save;
    save.save = true;
    EXPECT_TRUE(PlotCurveSave(&g, &c, &save));
    EXPECT_EQ(c.form, 0);
    EXPECT_EQ(c.maximum, 6);
    g.At(kPlotDomainMinimum).smartValid = false;
    // Validity alone decides: the edit still holds the number -2, but the save fails and reports
    // the minimum.
    EXPECT_FALSE(PlotCurveSave(&g, &c, &save));
    EXPECT_EQ(save.failedId, kPlotDomainMinimum);
}

namespace {

// A table plot record over a table of four columns: 1 and 2 numeric, 3 text, 4 numeric (items
// 2 to 5), x on column 1 and y on column 2. The names are not read by the rules.
TablePlotDataRecord DataRecord() {
    // The value-initialised form is 0, which is rectangular here. The names and the usable flags
    // run in parallel: four entries for the axis names, then one per column, so item 2 is entry 4
    // and the text column, item 4, is entry 6 with flag 0.
    TablePlotDataRecord r{};
    r.x = {2, 6};
    r.y = {3, 6};
    r.names.assign(8, nullptr);
    r.usable = {0, 0, 0, 0, 1, 1, 0, 1};
    return r;
}

}  // namespace

// The axis names sit in the list as x, y, r, θ, so the polar form picks the entry two places
// further on for the same axis.
TEST_F(PlotDialogs, PlotDataNamesItsButtonsByTheForm) {
    for (int id : {kPlotDataRectangular, kPlotDataPolar}) f.Add(id, DlgClass::kRadio);
    for (int id : {kPlotDataXButton, kPlotDataYButton}) f.Add(id, DlgClass::kPushButton);
    TablePlotDataRecord r = DataRecord();
    PlotDataLoad(&f, &r);
    EXPECT_EQ(f.At(kPlotDataRectangular).check, 1);
    EXPECT_EQ(f.At(kPlotDataPolar).check, 0);
    EXPECT_EQ(f.At(kPlotDataXButton).text, u"x");
    EXPECT_EQ(f.At(kPlotDataYButton).text, u"y");
    EXPECT_EQ(PlotDataAxisNameIndex(&r, 0), 0);
    EXPECT_EQ(PlotDataAxisNameIndex(&r, 1), 1);
    // The polar radio chosen: the save takes the form and the buttons read r and θ.
    f.At(kPlotDataRectangular).check = 0;
    f.At(kPlotDataPolar).check = 1;
    // Saving also renames the two buttons, so a switch of radio needs no second load.
    PlotDataSave(&f, &r);
    EXPECT_EQ(r.form, 1);
    EXPECT_EQ(f.At(kPlotDataXButton).text, u"r");
    EXPECT_EQ(f.At(kPlotDataYButton).text, u"θ");
    EXPECT_EQ(PlotDataAxisNameIndex(&r, 0), 2) << "r";
    EXPECT_EQ(PlotDataAxisNameIndex(&r, 1), 3) << "θ";
    // And back.
    f.At(kPlotDataRectangular).check = 1;
    f.At(kPlotDataPolar).check = 0;
    PlotDataSave(&f, &r);
    EXPECT_EQ(r.form, 0);
    EXPECT_EQ(f.At(kPlotDataXButton).text, u"x");
}

// A choice is taken only if the item is a usable column and differs from the one the axis has;
// otherwise the result is false and both axes stay as they were. Items 0 and 1 are not columns.
// The two axes may share a column, as when x takes column 2 while y is already on it.
TEST_F(PlotDialogs, PlotDataTakesAUsableColumnOtherThanTheCurrentOne) {
    struct Case {
        const char* what;
        int axis, item;
        bool changed;
        int x, y;
    };
    const Case cases[] = {
        {"y takes column 4", 1, 5, true, 2, 5},
        {"x takes column 2", 0, 3, true, 3, 3},
        {"the current choice again", 0, 2, false, 2, 3},
        {"a greyed (text) column", 1, 4, false, 2, 3},
        {"the pop-up's title", 0, 0, false, 2, 3},
        {"its separator", 1, 1, false, 2, 3},
        {"past the last column", 1, 6, false, 2, 3},
        {"negative", 0, -1, false, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TablePlotDataRecord r = DataRecord();
        EXPECT_EQ(PlotDataChoose(&r, c.axis, c.item), c.changed);
        EXPECT_EQ(r.x.item, c.x);
        EXPECT_EQ(r.y.item, c.y);
    }
    TablePlotDataRecord r = DataRecord();
    // An item maps to its entry by adding 2, and items outside the columns give -1, which callers
    // must check before using it as an index.
    EXPECT_EQ(PlotDataItemIndex(&r, 2), 4) << "column 1's header follows the four axis names";
    EXPECT_EQ(PlotDataItemIndex(&r, 1), -1);
    EXPECT_EQ(PlotDataItemIndex(&r, 6), -1);
    EXPECT_TRUE(PlotDataItemUsable(&r, 5));
    EXPECT_FALSE(PlotDataItemUsable(&r, 4));
}
