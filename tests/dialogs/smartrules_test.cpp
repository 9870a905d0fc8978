// The expression-edit rules (allowed set, substitution, filtering, shown values, rounding, the
// slider coupling) and the label edits' live expansion, without a window.
#include "dialogs/smartrules.h"

#include <gtest/gtest.h>

#include "app/shellsvc.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/textstyle.h"
#include "plat/system.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/test_fonts.h"

namespace {

class SeparatorGuard {
  public:
    explicit SeparatorGuard(char16_t c) : previous_(DecimalSeparator) { DecimalSeparator = c; }
    ~SeparatorGuard() { DecimalSeparator = previous_; }

  private:
    char16_t previous_;
};

TEST(SmartEditRules, AllowedSetAndSubstitution) {
    SeparatorGuard comma(u',');
    EXPECT_EQ(SmartEditAllowedSet(nullptr), u",01234567890.+-*/^()π");
    EXPECT_EQ(SmartEditAllowedSet(u"0123456789t"), u"0123456789θ");
    const struct {
        char16_t typed, becomes;
    } cases[] = {{u'p', u'π'}, {u'P', u'π'}, {u't', u'θ'}, {u'T', u'θ'},
                 {u'.', u','}, {u'5', u'5'}, {u'a', u'a'}, {u',', u','}};
    for (const auto& c : cases) EXPECT_EQ(SmartEditMapChar(c.typed), c.becomes) << int(c.typed);
    SeparatorGuard point(u'.');
    EXPECT_EQ(SmartEditMapChar(u'.'), u'.');
    EXPECT_EQ(SmartEditAllowedSet(nullptr)[0], u'.');
}

TEST(SmartEditRules, FilteringBeepsOncePerChange) {
    const std::u16string allowed = SmartEditAllowedSet(nullptr);
    const struct {
        const char16_t* text;
        const char16_t* filtered;
        int beeps;
    } cases[] = {{u"2a", u"2", 1}, {u"2π+1", u"2π+1", 0}, {u"xyz", u"", 1}, {u"1b2c", u"12", 1}};
    for (const auto& c : cases) {
        plat::ResetBeepCount();
        std::u16string text = c.text;
        EXPECT_EQ(SmartEditFilter(allowed, &text), c.beeps != 0);
        EXPECT_EQ(text, c.filtered);
        EXPECT_EQ(plat::BeepCount(), c.beeps);
    }
}

TEST(SmartEditRules, ValuesShownWithoutASeparatorAreCut) {
    SeparatorGuard point(u'.');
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
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(SmartEditRoundTenth(c.in), c.out) << c.in;

    double v = 5;
    EXPECT_TRUE(SliderEditClamp(&v, 10, 100));
    EXPECT_EQ(v, 10);
    EXPECT_EQ(SliderEditPosition(v, 100, 100), 10);
    v = 150;
    EXPECT_TRUE(SliderEditClamp(&v, 10, 100));
    EXPECT_EQ(v, 100);
    v = 55;
    EXPECT_FALSE(SliderEditClamp(&v, 10, 100));
    EXPECT_EQ(SliderEditPosition(54.5, 100, 100), 55);
}

// The label edits' expansion on a fake edit, with the test fonts' table.
class DialogLabelExpand : public DrawFixture {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        DrawFixture::SetUp();
        ASSERT_TRUE(plattest::BuildTestFontTable());
        dlg.Add(1, DlgClass::kEdit).face = u"DejaVu Sans";
    }
    void TearDown() override {
        DrawPortStacksFree();
        plattest::FreeTestFontTable();
        DrawFixture::TearDown();
        fonts_.reset();
    }
    void type(const char16_t* text, int caret) {
        dlg.At(1).text = text;
        dlg.At(1).selStart = dlg.At(1).selEnd = caret;
        LabelEditLiveExpand(&dlg, 1);
    }
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
    FakeControls dlg;
};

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
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(dlg.Count("SetText"), 1);
    EXPECT_EQ(dlg.At(1).text, u"α");
}

TEST_F(DialogLabelExpand, FontMapTextNamesWhatTheFaceLacks) {
    char16_t text[256] = u"Aα≤";
    FontMapText(text, u"Comic Neue");
    EXPECT_EQ(std::u16string(text), u"A{alpha}{lte}");
    char16_t kept[256] = u"Aα";
    FontMapText(kept, u"DejaVu Sans");
    EXPECT_EQ(std::u16string(kept), u"Aα");
    // A long text is cut at 255 characters with its terminator.
    char16_t full[256];
    for (int i = 0; i < 254; ++i) full[i] = u'x';
    full[254] = u'α';
    full[255] = 0;
    FontMapText(full, u"Comic Neue");
    EXPECT_EQ(std::u16string(full).size(), 255u);
    EXPECT_EQ(full[254], u'{');
}

}  // namespace
