// The expression-edit rules (allowed set, substitution, filtering, shown values, rounding, the
// slider coupling) and the label edits' live expansion, without a window.
#include "dialogs/smartrules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "dialogs/labelmulti.h"
#include "dialogs/paramdlg.h"
#include "dialogs/proplabel.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/textstyle.h"
#include "plat/system.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/test_fonts.h"

namespace {

// Checks the expression-edit and slider rules as plain function calls, then the label expansion
// and the font mapping on fake controls. Expansion turns a name such as {alpha} into its
// character; the mapping goes the other way for characters a face lacks, and one case table runs
// it through three dialogs. The tests share global state: the decimal separator, put back by a
// guard, the beep count, reset for each case, and the font table, which both fixtures build in
// SetUp and free in TearDown.
class SeparatorGuard {
  public:
    explicit SeparatorGuard(char16_t c) : previous_(DecimalSeparator) { DecimalSeparator = c; }
    ~SeparatorGuard() { DecimalSeparator = previous_; }

  private:
    char16_t previous_;
};

TEST(SmartEditRules, AllowedSetAndSubstitution) {
    SeparatorGuard comma(u',');
    // The separator comes first in the default set. A set passed by the caller gets no separator
    // added, but its t is turned into θ like a typed one.
    EXPECT_EQ(SmartEditAllowedSet(nullptr), u",01234567890.+-*/^()π");
    EXPECT_EQ(SmartEditAllowedSet(u"0123456789t"), u"0123456789θ");
    const struct {
        char16_t typed, becomes;
    } cases[] = {{u'p', u'π'}, {u'P', u'π'}, {u't', u'θ'}, {u'T', u'θ'},
                 {u'.', u','}, {u'5', u'5'}, {u'a', u'a'}, {u',', u','}};
    // The cast makes a failure print the character's code as a number.
    for (const auto& c : cases) EXPECT_EQ(SmartEditMapChar(c.typed), c.becomes) << int(c.typed);
    // The comma guard is still alive. Locals are destroyed in reverse order, so this one puts the
    // comma back first and the other then restores the value from before the test.
    SeparatorGuard point(u'.');
    EXPECT_EQ(SmartEditMapChar(u'.'), u'.');
    // A comma typed where the locale writes a point is the point, not a character to drop.
    EXPECT_EQ(SmartEditMapChar(u','), u'.');
    EXPECT_EQ(SmartEditAllowedSet(nullptr)[0], u'.');
}

TEST(SmartEditRules, FilteringBeepsOncePerChange) {
    // No separator guard is needed, as none of the texts below contains a point or a comma.
    const std::u16string allowed = SmartEditAllowedSet(nullptr);
    const struct {
        const char16_t* text;
        const char16_t* filtered;
        int beeps;
    } cases[] = {{u"2a", u"2", 1}, {u"2π+1", u"2π+1", 0}, {u"xyz", u"", 1}, {u"1b2c", u"12", 1}};
    for (const auto& c : cases) {
        // The count is global, so it starts from zero for each case. "1b2c" loses two characters
        // and still beeps once.
        plat::ResetBeepCount();
        std::u16string text = c.text;
        EXPECT_EQ(SmartEditFilter(allowed, &text), c.beeps != 0);
        EXPECT_EQ(text, c.filtered);
        EXPECT_EQ(plat::BeepCount(), c.beeps);
    }
}

TEST(SmartEditRules, ValuesShownWithoutASeparatorAreCut) {
    SeparatorGuard point(u'.');
    // This set has no separator, so the text 3.7 is cut before it and gives 3, where rounding
    // would give 4.
    const std::u16string integers = SmartEditAllowedSet(u"0123456789-");
    EXPECT_EQ(SmartEditValueText(3.7, 1, integers), u"3");
    EXPECT_EQ(SmartEditValueText(0.4, 1, integers), u"0");
    EXPECT_EQ(SmartEditValueText(12, 1, integers), u"12");
    EXPECT_EQ(SmartEditValueText(3.7, 1, SmartEditAllowedSet(nullptr)), u"3.7");
}

TEST(SmartEditRules, RoundTenthAndSliderSync) {
    const struct {
        double in, out;
    } cases[] = {{-0.25, -0.3}, {0.25, 0.3}, {0.05, 0.1}, {1.04, 1.0}, {-0.04, 0}};
    // Halves go away from zero: -0.25 gives -0.3 and 0.05 gives 0.1. For -0.04 a negative zero
    // would pass too, as the comparison treats it as equal to 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(SmartEditRoundTenth(c.in), c.out) << c.in;

    double v = 5;
    // Returns true when the value had to be moved: 5 lies below 10 and becomes 10. A value inside
    // the bounds, such as 55 below, stays and gives false.
    EXPECT_TRUE(SliderEditClamp(&v, 10, 100));
    EXPECT_EQ(v, 10);
    EXPECT_EQ(SliderEditPosition(v, 100, 100), 10);
    v = 150;
    EXPECT_TRUE(SliderEditClamp(&v, 10, 100));
    EXPECT_EQ(v, 100);
    v = 55;
    EXPECT_FALSE(SliderEditClamp(&v, 10, 100));
    // The position is a whole number, and the half in 54.5 rounds up to 55.
    EXPECT_EQ(SliderEditPosition(54.5, 100, 100), 55);
}

// The label edits' expansion on a fake edit, with the test fonts' table.
class DialogLabelExpand : public DrawFixture {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its fonts or its table. TearDown still runs.
        ASSERT_TRUE(fonts_->ok());
        DrawFixture::SetUp();
        ASSERT_TRUE(plattest::BuildTestFontTable());
        dlg.Add(1, DlgClass::kEdit).face = u"DejaVu Sans";
    }
    // Undoes SetUp in reverse: the table goes before the drawing fixture, and the test fonts, put
    // in first, are released last.
    void TearDown() override {
        DrawPortStacksFree();
        plattest::FreeTestFontTable();
        DrawFixture::TearDown();
        fonts_.reset();
    }
    // Stands for one keystroke: sets the text and an empty selection at the caret, then calls the
    // handler once. The fields are written directly, so the log holds only what the handler itself
    // does.
    void type(const char16_t* text, int caret) {
        dlg.At(1).text = text;
        dlg.At(1).selStart = dlg.At(1).selEnd = caret;
        LabelEditLiveExpand(&dlg, 1);
    }
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
    FakeControls dlg;
};

// In the first case the caret 8 sits behind the brace; the text shrinks from 9 units to 3, so the
// caret moves by -6 to 2. In the second, 9 becomes 8 although the new text has only 3 units, and
// the fake keeps that number as given.
TEST_F(DialogLabelExpand, CaretFollowsTheExpansion) {
    const struct {
        const char16_t* text;
        int caret;
        const char16_t* after;
        int start, end;
    } cases[] = {
        {u"a{alpha}b", 8, u"aαb", 2, 2},   // after '}': moved by the change
        {u"{alpha}x{", 9, u"αx{", 8, 8},   // after '{': old start - 1
        {u"{beta}xyz", 7, u"βxyz", 4, 4},  // elsewhere: the end
        {u"{alpha}", 0, u"α", 1, 1},       // caret at 0: the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caret);
        type(c.text, c.caret);
        EXPECT_EQ(dlg.At(1).text, c.after);
        EXPECT_EQ(dlg.At(1).selStart, c.start);
        EXPECT_EQ(dlg.At(1).selEnd, c.end);
    }
}

TEST_F(DialogLabelExpand, NoChangeLeavesTheTextAndReentryIsGuarded) {
    dlg.log.clear();
    // The brace is never closed, so there is no name to expand, and neither the text nor the caret
    // may be set.
    type(u"AB {nothing", 3);
    EXPECT_EQ(dlg.Count("SetText"), 0);
    EXPECT_EQ(dlg.Count("SetTextSelection"), 0);

    // Setting the text raises the change notification again: the inner call does nothing.
    static int inner;
    inner = 0;
    dlg.onSetText = [](FakeControls* self, int id) {
        ++inner;
        LabelEditLiveExpand(self, id);
    };
    dlg.log.clear();
    type(u"{alpha}", 7);
    // One notification means that the nested call set no text; otherwise the count would go on
    // rising.
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(dlg.Count("SetText"), 1);
    EXPECT_EQ(dlg.At(1).text, u"α");
}

TEST_F(DialogLabelExpand, FontMapTextNamesWhatTheFaceLacks) {
    char16_t text[256] = u"Aα≤";
    FontMapText(text, 256, u"Comic Neue");
    EXPECT_EQ(std::u16string(text), u"A{alpha}{lte}");
    char16_t kept[256] = u"Aα";
    FontMapText(kept, 256, u"DejaVu Sans");
    EXPECT_EQ(std::u16string(kept), u"Aα");
    // A long text is cut at 255 characters with its terminator.
    char16_t full[256];
    // Fills units 0 to 253, with the alpha at 254 and the terminator at 255. The alpha needs the
    // seven units of {alpha} but one is left, so only the opening brace is kept.
    for (int i = 0; i < 254; ++i) full[i] = u'x';
    full[254] = u'α';
    full[255] = 0;
    FontMapText(full, 256, u"Comic Neue");
    EXPECT_EQ(std::u16string(full).size(), 255u);
    EXPECT_EQ(full[254], u'{');
}

// The characters a control's face lacks become name escapes over one 256-unit buffer, whoever
// asks: the label page's load, the multiple-labels dialog's start, the parameter dialog's load.
class ControlTextFontMap : public DrawFixture {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        DrawFixture::SetUp();
        ASSERT_TRUE(plattest::BuildTestFontTable());
    }
    void TearDown() override {
        DrawPortStacksFree();
        plattest::FreeTestFontTable();
        DrawFixture::TearDown();
        fonts_.reset();
    }
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};

// One text and face with the result expected in the edit. The face points to a string literal, so
// copies of a case stay valid.
struct MapCase {
    const char* name;
    std::u16string text;
    const char16_t* face;
    std::u16string shown;  // what the edit shows
};

std::vector<MapCase> mapCases() {
    std::u16string manyAlpha(255, u'α');
    std::u16string manyNames;
    while (manyNames.size() < 255) manyNames += u"{alpha}";
    // The loop stops at 37 names, 259 units. Cutting to 255 leaves 36 whole names and then "{al",
    // so a name may be broken at the end of the buffer.
    manyNames.resize(255);
    return {
        {"two alphas in a face without alpha", u"αα", u"Comic Neue", u"{alpha}{alpha}"},
        {"255 alphas, cut at 255", manyAlpha, u"Comic Neue", manyNames},
        {"plain letters", u"AB12", u"Comic Neue", u"AB12"},
        {"a face not in the table", u"αα", u"No Such Face", u"αα"},
        {"a face with alpha", u"αα", u"DejaVu Sans", u"αα"},
    };
}

TEST_F(ControlTextFontMap, TheLabelPagesLoad) {
    for (const MapCase& c : mapCases()) {
        SCOPED_TRACE(c.name);
        FakeControls dlg;
        dlg.Add(kPropLabelEdit, DlgClass::kEdit).face = c.face;
        dlg.At(kPropLabelEdit).text = c.text;
        PropLabelShowInFont(&dlg);
        EXPECT_EQ(dlg.At(kPropLabelEdit).text, c.shown);
        // The text is set only when the mapping changed it, so an unchanged label raises no change
        // notification.
        EXPECT_EQ(dlg.Count("SetText"), c.shown == c.text ? 0 : 1);
    }
}

TEST_F(ControlTextFontMap, TheMultipleLabelsDialogsStart) {
    for (const MapCase& c : mapCases()) {
        SCOPED_TRACE(c.name);
        FakeControls dlg;
        dlg.Add(kLabelMultipleEdit, DlgClass::kEdit).face = c.face;
        LabelMultipleRecord r;
        std::memset(&r, 0x5A, sizeof r);  // every unit a guard
        // Leaves room for the terminator, which is written by hand below because copy_n adds none.
        const size_t n = std::min(c.text.size(), size_t(kLabelPatternCapacity - 1));
        std::copy_n(c.text.begin(), n, r.first);
        r.first[n] = 0;
        LabelMultipleRecord guard;
        // Copied after first has been filled, so any difference in the later fields comes from the
        // mapping.
        std::memcpy(&guard, &r, sizeof r);
        LabelMultipleMapFirst(&dlg, &r);
        EXPECT_EQ(std::u16string(r.first), c.shown);
        // Nothing past the terminator's place inside first, nor any field after it, changed.
        EXPECT_EQ(r.checkFlags, guard.checkFlags);
        EXPECT_EQ(r.showAll, guard.showAll);
        EXPECT_EQ(std::memcmp(r.seen, guard.seen, sizeof r.seen), 0);
    }
}

TEST_F(ControlTextFontMap, TheParameterDialogsLoad) {
    for (const MapCase& c : mapCases()) {
        SCOPED_TRACE(c.name);
        FakeControls dlg;
        dlg.Add(kParamValueEdit, DlgClass::kSmartEdit);
        dlg.Add(kParamNameEdit, DlgClass::kEdit).face = c.face;
        for (int i = 0; i < 3; ++i) dlg.Add(kParamFirstUnitRadio + i, DlgClass::kRadio);
        dlg.Add(kParamUnitName, DlgClass::kStatic);
        // Zeroing the record also terminates the name, since at most one unit less than the array
        // is copied into it.
        ParameterCommandRecord r = {};
        const size_t n = std::min(c.text.size(), std::size(r.name) - 1);
        std::copy_n(c.text.begin(), n, r.name);
        ParameterDialogLoad(&dlg, &r, 0, 0);
        EXPECT_EQ(dlg.At(kParamNameEdit).text, c.shown);
    }
}

// The mapping writes inside its capacity only and always terminates.
TEST_F(ControlTextFontMap, FontMapTextKeepsToItsCapacity) {
    // Capacity 1 has room for the terminator only and gives an empty text, 2 gives a single brace,
    // and 8 holds exactly one {alpha} with its terminator.
    for (int capacity : {1, 2, 8, 256}) {
        SCOPED_TRACE(capacity);
        // Longer than the largest capacity, so a write past the end lands in a '#' unit and is
        // found by the loop below.
        std::vector<char16_t> buffer(300, u'#');
        std::fill_n(buffer.begin(), capacity - 1, u'α');
        buffer[size_t(capacity - 1)] = 0;
        FontMapText(buffer.data(), capacity, u"Comic Neue");
        std::u16string expected;
        while (expected.size() < size_t(capacity - 1)) expected += u"{alpha}";
        expected.resize(size_t(capacity - 1));
        EXPECT_EQ(std::u16string(buffer.data()), expected);
        for (size_t i = size_t(capacity); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], u'#') << "guard unit " << i;
    }
}

}  // namespace
