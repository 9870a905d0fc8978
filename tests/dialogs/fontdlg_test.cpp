// The font dialog's rules over a control fake: the three-state boxes, the size list and filter,
// the face list with the recent fonts and its separator, the style round trip, a size that is not
// a number, the colour menu's colours and the text style dialog's apply-to choice.
#include "dialogs/fontdlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/dlgsvc.h"
#include "draw/fonttable.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_recent_fonts.h"
#include "tests/support/fake_services.h"
#include "tests/support/test_fonts.h"

namespace {

// Each call replaces what the last one stored, so a test reads the rows as the model last sent
// them and can map a selected row back to its table index.
class FakeLists : public FontDlgLists {
  public:
    void SetFaceRows(const std::vector<FontFaceRow>& rows) override { faces = rows; }
    void SetSizeRows(const std::vector<int>& s) override { sizes = s; }
    std::vector<FontFaceRow> faces;
    std::vector<int> sizes;
};

using fakefonts::recent;

// The base SetUp runs first, then the five controls are added that the model reads and writes.
// Without them c.At and c.controls.at would have no control to find.
class FontStyleDialog : public fakefonts::RecentFontsTest {
  protected:
    void SetUp() override {
        RecentFontsTest::SetUp();
        for (int id : {kFontDlgFace, kFontDlgSize}) c.Add(id, DlgClass::kCombo);
        for (int id : {kFontDlgBold, kFontDlgItalic, kFontDlgUnderline})
            c.Add(id, DlgClass::kCheck);
    }
    // Attributes use 1 for off, 2 for on and 0 for mixed. A size of 0 is likewise mixed and a font
    // of 0 is unset. The int arguments are narrowed here so that callers can pass plain literals.
    static MfsStyle style(int font, int size, int bold, int italic, int underline) {
        MfsStyle s = {};
        s.font = int16_t(font);
        s.size = int16_t(size);
        s.bold = int16_t(bold);
        s.italic = int16_t(italic);
        s.underline = int16_t(underline);
        return s;
    }
    // Goes through the stored rows instead of the control's text, so it gives the face of the row
    // selected now. A negative selection means no row, and must not be used as an index.
    std::u16string shownFace() const {
        const int row = c.controls.at(kFontDlgFace).selection;
        return row >= 0 ? lists.faces[size_t(row)].face : u"(none)";
    }

    FakeControls c;
    FakeLists lists;
    // Declared after c and lists because it keeps pointers to both; members are destroyed in
    // reverse order, so the model goes first.
    FontDlgModel model{&c, &lists};
};

TEST_F(FontStyleDialog, CheckBoxesCycle) {
    // Plain: unchecked and checked alternate; mixed: unchecked, checked, indeterminate.
    model.StyleToControls(style(1, 12, 1, 2, 0));
    // The style values 1, 2, 0 become the box states 0, 1, 2: unchecked, checked, indeterminate.
    EXPECT_EQ(c.At(kFontDlgBold).check, 0);
    EXPECT_EQ(c.At(kFontDlgItalic).check, 1);
    EXPECT_EQ(c.At(kFontDlgUnderline).check, 2);
    std::vector<int> bold, underline;
    for (int i = 0; i < 3; ++i) bold.push_back(model.OnCheckClicked(kFontDlgBold));
    for (int i = 0; i < 3; ++i) underline.push_back(model.OnCheckClicked(kFontDlgUnderline));
    // Bold started unmixed at 0, so the third state is never offered: 1, 0, 1. Underline started
    // at 2, so a click wraps to 0 and the third click reaches 2 again.
    EXPECT_EQ(bold, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(underline, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(c.At(kFontDlgUnderline).check, 2);
    EXPECT_EQ(FontDlgCheckNext(2, true), 0);
}

TEST_F(FontStyleDialog, SizesAndTheSizeFilter) {
    int select = 0;
    // 11 is not one of the standard sizes, so it is inserted in order between 10 and 12, giving
    // twelve rows. 12 is already there, so the list keeps its eleven rows and row 2 is 12 itself.
    const std::vector<int> eleven = FontDlgSizeRows(11, &select);
    EXPECT_EQ(eleven, (std::vector<int>{9, 10, 11, 12, 14, 16, 18, 24, 36, 48, 64, 72}));
    EXPECT_EQ(select, 2);
    EXPECT_EQ(FontDlgSizeRows(12, &select).size(), 11u);
    EXPECT_EQ(select, 2);

    model.StyleToControls(style(1, 11, 1, 1, 1));
    EXPECT_EQ(lists.sizes, eleven);
    EXPECT_EQ(c.At(kFontDlgSize).selection, 2);
    EXPECT_EQ(c.At(kFontDlgSize).text, u"11");
    // A mixed size leaves the box empty and keeps the style's size on save.
    model.StyleToControls(style(1, 0, 1, 1, 1));
    EXPECT_EQ(c.At(kFontDlgSize).text, u"");
    EXPECT_EQ(c.At(kFontDlgSize).selection, -1);
    MfsStyle out = style(1, 0, 1, 1, 1);
    // Out starts with size 0, and the empty box must leave it so while the save still succeeds.
    EXPECT_TRUE(model.StyleFromControls(&out, nullptr));
    EXPECT_EQ(out.size, 0);

    c.At(kFontDlgSize).text = u"12a";
    // The result tells whether the text was rewritten: "12a" becomes "12" and gives true, and the
    // second call finds nothing to remove.
    EXPECT_TRUE(model.OnSizeEdited());
    EXPECT_EQ(c.At(kFontDlgSize).text, u"12");
    EXPECT_FALSE(model.OnSizeEdited());
    // Only the digits before the first other character survive, so a leading letter empties the
    // text.
    EXPECT_EQ(FontDlgSizeFilter(u"a12"), u"");
}

TEST_F(FontStyleDialog, SizeThatIsNotANumberFailsWith36888) {
    calctest::CalcSketch sketch;
    ShellServicesGuard shell(RecordingShellServices());
    // Static because the hook is a lambda without captures and can only reach static storage. It
    // is cleared at once so that a repeated run starts from zero boxes.
    static std::vector<std::u16string> boxes;
    boxes.clear();
    shell.record().UiMessageBox = [](uint32_t, const char16_t* text, void*, int, const char16_t*) {
        boxes.push_back(text);
        return 1;
    };
    model.StyleToControls(style(1, 12, 1, 1, 1));
    c.At(kFontDlgSize).text = u"x";
    MfsStyle out = style(1, 12, 1, 1, 1);
    DlgExchange ctx{true, 0};
    // A failed read does four things checked below: it leaves the size alone, records the
    // control's id, moves the focus there and shows one message.
    EXPECT_FALSE(model.StyleFromControls(&out, &ctx));
    EXPECT_EQ(out.size, 12);
    EXPECT_EQ(ctx.failedId, kFontDlgSize);
    EXPECT_EQ(c.focused, kFontDlgSize);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Trebate upisati ispravan broj.");
}

TEST_F(FontStyleDialog, StyleRoundTrip) {
    calctest::CalcSketch sketch;  // sizes are read as typed numbers
    ASSERT_GT(FontTableCount(), 3);
    const MfsStyle cases[] = {style(2, 14, 2, 1, 2), style(3, 11, 1, 2, 1), style(2, 72, 0, 0, 0)};
    for (const MfsStyle& in : cases) {
        SCOPED_TRACE(in.size);
        model.StyleToControls(in);
        // The target starts with a font and size that none of the cases use, so a match can only
        // have come from the controls.
        MfsStyle out = style(1, 9, 1, 1, 1);
        out.red = 5;
        EXPECT_TRUE(model.StyleFromControls(&out, nullptr));
        EXPECT_EQ(out.font, in.font);
        // For the third case all three attributes are 0, so the expected value is the 1 that out
        // started with.
        EXPECT_EQ(out.size, in.size);
        // Indeterminate boxes leave the target's attribute.
        EXPECT_EQ(out.bold, in.bold ? in.bold : 1);
        EXPECT_EQ(out.italic, in.italic ? in.italic : 1);
        EXPECT_EQ(out.underline, in.underline ? in.underline : 1);
        EXPECT_EQ(out.red, 5);
    }
    // An unset face selects nothing and leaves the target's face.
    model.StyleToControls(style(0, 12, 1, 1, 1));
    EXPECT_EQ(c.At(kFontDlgFace).selection, -1);
    MfsStyle out = style(3, 12, 1, 1, 1);
    model.StyleFromControls(&out, nullptr);
    EXPECT_EQ(out.font, 3);
}

TEST_F(FontStyleDialog, RecentFontsAndTheSeparator) {
    model.FillFaces();
    ASSERT_FALSE(lists.faces.empty());
    EXPECT_EQ(lists.faces[0].index, 1);  // no recent fonts: the table from its second entry
    EXPECT_EQ(int(lists.faces.size()), FontTableCount() - 1);

    model.StyleToControls(style(3, 12, 1, 1, 1));
    // A style's font number is one more than the table index: font 3 selects the row whose index
    // is 2.
    EXPECT_EQ(lists.faces[size_t(c.At(kFontDlgFace).selection)].index, 2);
    // Choosing a face makes it recent: it heads the list, followed by the separator.
    c.At(kFontDlgFace).selection = 2;  // table index 3 (rows start at entry 1)
    const std::u16string picked = lists.faces[2].face;
    EXPECT_TRUE(model.OnFaceChanged());
    // The recent list stores table indices, not row numbers or style font numbers.
    EXPECT_EQ(recent, std::vector<int>{3});
    ASSERT_GE(lists.faces.size(), 2u);
    EXPECT_EQ(lists.faces[0].face, picked);
    EXPECT_EQ(lists.faces[1].index, -1);
    EXPECT_EQ(lists.faces[1].face, u"");
    EXPECT_EQ(shownFace(), picked);

    // The separator puts the last face back.
    c.At(kFontDlgFace).selection = 1;
    // False means no new face was chosen, so the recent list stays as it was and the selection
    // returns to the picked face.
    EXPECT_FALSE(model.OnFaceChanged());
    EXPECT_EQ(shownFace(), picked);
    EXPECT_EQ(recent, std::vector<int>{3});
}

TEST_F(FontStyleDialog, ColourItemsMergeTheCustomColour) {
    // The first element is the count and the colours follow, so item 3 is list[1 + 3], 0x00102030.
    // Item 5 would be list[6], past the end.
    static uint32_t list[6] = {5, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00102030, 0x00FFFFFF};
    DialogServicesGuard dialogs(*DialogServicesDefault());
    dialogs.record().ColorCurrentCustomList = [] { return list; };
    MfsStyle s = style(2, 12, 2, 1, 1);
    EXPECT_TRUE(FontDlgApplyColorItem(&s, 3));
    uint32_t rgb = 0;
    EXPECT_TRUE(ColorToRgb(&s, &rgb));
    EXPECT_EQ(rgb, 0x00102030u);
    EXPECT_EQ(s.font, 2);  // the rest of the style stays
    EXPECT_EQ(s.bold, 2);
    MfsStyle before = s;
    EXPECT_FALSE(FontDlgApplyColorItem(&s, 5));  // past the list's count
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

TEST_F(FontStyleDialog, ApplyToChoice) {
    struct Case {
        int first, second, choice;
    };
    // Choice 1 arises from two pairs, since the second box alone does not change it while the
    // first is clear. The loop therefore compares the choice after the round trip, not the boxes.
    const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 2}, {1, 0, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(FontDlgApplyChoice(k.first, k.second), k.choice) << k.first << k.second;
        int a = -1, b = -1;
        FontDlgApplyBoxes(k.choice, &a, &b);
        EXPECT_EQ(FontDlgApplyChoice(a, b), k.choice);
    }
    int a = 0, b = 0;
    // Fixes which of the two pairs for choice 1 is written back: the second box is ticked.
    FontDlgApplyBoxes(1, &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

}  // namespace
