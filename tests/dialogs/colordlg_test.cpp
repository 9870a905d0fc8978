// The colour-by-parameter dialogs' rules on a recording control fake: load and save of the colour
// record, the caption by selection count, the end labels, strip clicks, and the strip columns.
#include "dialogs/colordlg.h"

#include <gtest/gtest.h>

#include "geometry/paramcolor.h"
#include "tests/dialogs/dlg_fake.h"

namespace {

void AddControls(FakeControls* f) {
    for (int id : {1168, 1169, 1171, 1172, 1173}) f->Add(id, DlgClass::kRadio);
    for (int id : {1154, 1170}) f->Add(id, DlgClass::kSmartEdit);
    for (int id : {1223, 1224, 1219, 1220, 1221, 1222, 1225, 1226}) f->Add(id, DlgClass::kStatic);
}

uint32_t Packed(const uint8_t* rgb) {
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}

}  // namespace

TEST(ParamColorDialogs, AStrip282WideShows280ColumnsMarkedAtZeroAndOne) {
    const std::vector<uint32_t> columns = ParamColorStripColumns(282, 0, true);
    ASSERT_EQ(columns.size(), 282u);
    // The frame and the marks of values 0 (column 91) and 1 (column 191) are black.
    for (size_t c : {size_t(0), size_t(281), size_t(91), size_t(191)})
        EXPECT_EQ(columns[c], 0u) << c;
    // Every other column is the spectrum colour of its value, -0.9 + (c - 1) * 0.01.
    int coloured = 0;
    for (size_t c = 1; c <= 280; ++c) {
        if (c == 91 || c == 191) continue;
        uint8_t rgb[3] = {};
        ParamColorSpectrum(1.0, -0.9 + double(c - 1) * 0.01, rgb, 0, 0.0, 1);
        EXPECT_EQ(columns[c], Packed(rgb)) << c;
        coloured += columns[c] != 0;
    }
    EXPECT_EQ(coloured, 278);
    // Clamped below 0: the columns left of the 0 mark show the colour of 0.
    uint8_t zero[3] = {};
    ParamColorSpectrum(1.0, 0.0, zero, 0, 0.0, 1);
    EXPECT_EQ(columns[1], Packed(zero));
    // Wrapping and grey differ from clamping.
    EXPECT_NE(ParamColorStripColumns(282, 1, true)[1], columns[1]);
    const std::vector<uint32_t> grey = ParamColorStripColumns(282, 0, false);
    for (size_t c : {size_t(120), size_t(150)}) {
        EXPECT_EQ(grey[c] & 0xFF, (grey[c] >> 8) & 0xFF);
        EXPECT_EQ(grey[c] & 0xFF, (grey[c] >> 16) & 0xFF);
    }
    EXPECT_TRUE(ParamColorStripColumns(2, 0, true).empty());
    EXPECT_EQ(ParamColorStripColumns(3, 0, true).size(), 3u);
}

TEST(ParamColorDialogs, CaptionFollowsTheSelectionCount) {
    struct Case {
        bool three;
        int count;
        bool exact;
    };
    const Case cases[] = {{false, 2, true}, {false, 3, false}, {false, 4, false},
                          {true, 2, false}, {true, 3, false},  {true, 4, true}};
    for (const Case& c : cases) {
        FakeControls f;
        AddControls(&f);
        const ParamColorDialogRecord r = {0, 0, 0, 1};
        ParamColorDialogLoad(&f, &r, c.count, c.three);
        EXPECT_EQ(f.At(1223).shown, !c.exact) << c.three << " " << c.count;
        EXPECT_EQ(f.At(1224).shown, c.exact) << c.three << " " << c.count;
    }
}

TEST(ParamColorDialogs, LoadAndSaveModelRepetitionAndDomain) {
    FakeControls f;
    AddControls(&f);
    const ParamColorDialogRecord in = {1, 2, -3.5, 7.25};
    ParamColorDialogLoad(&f, &in, 2, false);
    EXPECT_EQ(f.At(1168).check, 0);
    EXPECT_EQ(f.At(1169).check, 1);
    EXPECT_EQ(f.At(1173).check, 1);
    EXPECT_EQ(f.At(1171).check, 0);
    EXPECT_DOUBLE_EQ(f.At(1154).smartValue, -3.5);
    EXPECT_DOUBLE_EQ(f.At(1170).smartValue, 7.25);
    // The user picks colour, one direction, 0 to 10.
    f.At(1169).check = 0;
    f.At(1168).check = 1;
    f.At(1173).check = 0;
    f.At(1172).check = 1;
    f.At(1154).smartValue = 0;
    f.At(1170).smartValue = 10;
    ParamColorDialogRecord out = in;
    DlgExchange ctx{true, 0};
    EXPECT_TRUE(ParamColorDialogSave(&f, &out, &ctx));
    EXPECT_EQ(out.model, 0);
    EXPECT_EQ(out.repetition, 1);
    EXPECT_DOUBLE_EQ(out.start, 0);
    EXPECT_DOUBLE_EQ(out.end, 10);
    // An unreadable end fails the save on its edit.
    f.At(1170).smartValid = false;
    DlgExchange bad{true, 0};
    EXPECT_FALSE(ParamColorDialogSave(&f, &out, &bad));
    EXPECT_EQ(bad.failedId, 1170);
}

TEST(ParamColorDialogs, EndLabelsFollowTheEditsAndStripsClickTheirRadios) {
    FakeControls f;
    AddControls(&f);
    f.At(1154).text = u"-1";
    f.At(1170).text = u"2.5";
    ParamColorDialogEndLabels(&f);
    for (int id : {1219, 1221, 1225}) EXPECT_EQ(f.At(id).text, u"-1") << id;
    for (int id : {1220, 1222, 1226}) EXPECT_EQ(f.At(id).text, u"2.5") << id;
    EXPECT_EQ(ParamColorStripRadio(1218), 1171);
    EXPECT_EQ(ParamColorStripRadio(1217), 1172);
    EXPECT_EQ(ParamColorStripRadio(1216), 1173);
    EXPECT_EQ(ParamColorStripRadio(1171), 0);
}
