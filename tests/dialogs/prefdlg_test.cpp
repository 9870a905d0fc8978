// The preferences sheet's rules without a window: every descriptor's control exists on its page's
// template, the apply-to boxes, the colour chooser's write-back into a short list, the opacity
// text, the back ends, the code-page list and its natural order, and the page records loaded
// from a preference record.
#include "dialogs/prefdlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/dlgsvc.h"
#include "docfile/prefmodel.h"
#include "docfile/prefs.h"
#include "kernel/codepage.h"
#include "kernel/restable.h"
#include "plat/textconv.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/fake_services.h"

namespace {

bool templateHas(int templateId, int controlId) {
    const DialogTemplate* t = ResFindDialog(uint32_t(templateId));
    if (!t) return false;
    for (uint16_t i = 0; i < t->controlCount; ++i)
        if (t->controls[i].id == controlId) return true;
    return false;
}

class PrefSheetPages : public ::testing::Test {
  protected:
    void SetUp() override {
        c.Add(kPrefThisSketch, DlgClass::kCheck);
        c.Add(kPrefNewSketches, DlgClass::kCheck);
    }
    std::vector<int> boxes() { return {c.At(kPrefThisSketch).check, c.At(kPrefNewSketches).check}; }
    FakeControls c;
};

}  // namespace

TEST_F(PrefSheetPages, EveryDescriptorsControlAndExtentExistOnItsPagesTemplate) {
    for (int row = 0; row < kPrefRows; ++row) {
        const PrefPageDesc& page = kPrefPages[size_t(row)];
        ASSERT_NE(ResFindDialog(uint32_t(page.templateId)), nullptr) << page.templateId;
        EXPECT_TRUE(templateHas(page.templateId, page.extent)) << "row " << row;
        int controls = 0;
        for (int d = 0; d < page.count; ++d) {
            const int id = PrefControlId(row, d);
            if (!id) continue;
            ++controls;
            EXPECT_TRUE(templateHas(page.templateId, id)) << "row " << row << " descriptor " << d;
        }
        EXPECT_GT(controls, 0);
    }
    // Descriptors without a control, and outside the table.
    EXPECT_EQ(PrefControlId(1, 4), 0);
    EXPECT_EQ(PrefControlId(6, 4), 0);
    EXPECT_EQ(PrefControlId(2, 7), 0);
    EXPECT_EQ(PrefControlId(0, 5), 0);
    EXPECT_EQ(PrefControlId(7, 0), 0);
    EXPECT_EQ(PrefControlId(-1, 0), 0);
    EXPECT_EQ(PrefControlId(3, 4), 1266);
    EXPECT_EQ(PrefControlId(6, 7), 1700);
    // The colour menu editor's sixteen swatches.
    for (int id = 1800; id < 1816; ++id) EXPECT_TRUE(templateHas(226, id)) << id;
}

TEST_F(PrefSheetPages, ApplyToBoxesLoadSaveAndAlwaysKeepOneTicked) {
    struct Case {
        int mode;
        std::vector<int> boxes;
    };
    for (const Case& k : {Case{0, {1, 0}}, Case{1, {0, 1}}, Case{2, {1, 1}}}) {
        PrefApplyToLoad(&c, k.mode, true);
        EXPECT_EQ(boxes(), k.boxes) << k.mode;
        EXPECT_TRUE(c.At(kPrefThisSketch).enabled);
        EXPECT_EQ(PrefApplyToSave(&c), k.mode);
    }
    // Clearing "Ovaj sketch" while "Nove sketcheve" is clear ticks "Nove sketcheve".
    PrefApplyToLoad(&c, 0, true);
    c.At(kPrefThisSketch).check = 0;
    PrefApplyToClick(&c, kPrefThisSketch);
    EXPECT_EQ(boxes(), (std::vector<int>{0, 1}));
    // And the other way round.
    c.At(kPrefNewSketches).check = 0;
    PrefApplyToClick(&c, kPrefNewSketches);
    EXPECT_EQ(boxes(), (std::vector<int>{1, 0}));
    // A click that leaves one ticked changes nothing.
    c.At(kPrefNewSketches).check = 1;
    PrefApplyToClick(&c, kPrefNewSketches);
    EXPECT_EQ(boxes(), (std::vector<int>{1, 1}));
    // No sketch: mode 1, both boxes disabled, only "Nove sketcheve" ticked.
    PrefApplyToLoad(&c, 1, false);
    EXPECT_EQ(boxes(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(c.At(kPrefThisSketch).enabled);
    EXPECT_FALSE(c.At(kPrefNewSketches).enabled);
}

TEST_F(PrefSheetPages, ChooserWritesBackOnlyAsManyColoursAsTheListHolds) {
    std::array<uint32_t, 16> chosen;
    for (uint32_t i = 0; i < 16; ++i) chosen[i] = 0xA00000 + i;
    // A list of 5 read from a file, with guard words behind it.
    uint32_t list[1 + 16] = {5, 1, 2, 3, 4, 5, 0xDEAD, 0xDEAD};
    const std::array<uint32_t, 16> palette = ColorListPalette(list);
    EXPECT_EQ(palette[0], 1u);
    EXPECT_EQ(palette[4], 5u);
    EXPECT_EQ(palette[5], ColorCustom[5]);  // the rest of the palette is the custom colours
    ColorListTakeBack(list, chosen);
    EXPECT_EQ(list[0], 5u);
    EXPECT_EQ(list[1], 0xA00000u);
    EXPECT_EQ(list[5], 0xA00004u);
    EXPECT_EQ(list[6], 0xDEADu);
    EXPECT_EQ(list[7], 0xDEADu);
    // A count above 16 writes 16; no list, nothing.
    uint32_t full[1 + 16] = {40};
    ColorListTakeBack(full, chosen);
    EXPECT_EQ(full[16], 0xA0000Fu);
    ColorListTakeBack(nullptr, chosen);
}

TEST_F(PrefSheetPages, OpacityShowsOneDecimalAndBackEndsAreNoneOrOpenGl) {
    EXPECT_EQ(PrefOpacityText(37.26), u"37.3");
    EXPECT_EQ(PrefOpacityText(50), u"50.0");
    EXPECT_EQ(PrefOpacityText(9.96), u"10.0");
    EXPECT_EQ(PrefBackendShown(0), kPrefBackendNone);
    EXPECT_EQ(PrefBackendShown(1), kPrefBackendOpenGl);  // Direct3D is never available here
    EXPECT_EQ(PrefBackendShown(2), kPrefBackendOpenGl);
    EXPECT_EQ(PrefBackendShown(-3), kPrefBackendNone);
}

TEST(StrCmpLogical, DigitRunsByValueLettersWithoutCase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    const Case cases[] = {
        {u"ISO 8859-2", u"ISO 8859-10", -1},
        {u"a2", u"A10", -1},
        {u"A10", u"a2", 1},
        {u"1250 (CP1250)", u"874 (CP874)", 1},
        {u"abc", u"ABD", -1},
        {u"x007", u"x7", -1},  // equal by value: the code units decide, so the order is total
        {u"x7", u"x7", 0},
        {u"ab", u"abc", -1},
        {u"", u"a", -1},
    };
    for (const Case& k : cases) EXPECT_EQ(StrCmpLogicalW(k.a, k.b), k.expected) << "case";
}

TEST_F(PrefSheetPages, CodePagesAreSortedNamedAndFoundByIndex) {
    std::vector<CodePageEntry> entries(3);
    const char16_t* names[] = {u"ISO 8859-10", u"a10", u"ISO 8859-2"};
    for (int i = 0; i < 3; ++i) {
        const std::u16string name = names[i];
        std::copy(name.begin(), name.end(), entries[size_t(i)].name);
    }
    entries[0].row = 1;
    entries[1].row = 2;
    entries[2].row = 3;
    CodePageSort(&entries);
    EXPECT_EQ(std::u16string(entries[0].name), u"a10");
    EXPECT_EQ(std::u16string(entries[1].name), u"ISO 8859-2");
    EXPECT_EQ(std::u16string(entries[2].name), u"ISO 8859-10");

    const std::vector<CodePageEntry>& list = CodePageList();
    ASSERT_FALSE(list.empty());
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(StrCmpLogicalW(list[i - 1].name, list[i].name), 0) << i;
    for (const CodePageEntry& e : list) {
        EXPECT_NE(e.codePage, 0);
        EXPECT_EQ(CodePageTable[e.row].codePage, e.codePage);
        EXPECT_EQ(CodePageByIndex(CodePageIndexOf(e.row)), e.row);
    }
    // Windows-1250 is named by its number and charset.
    const int at = CodePageIndexOf(89);
    EXPECT_EQ(std::u16string(list[size_t(at)].name), u"1250 (CP1250)");
    // Unknown encodings and positions.
    EXPECT_EQ(CodePageIndexOf(kEncodingUtf16), 0);  // a row without a code page
    EXPECT_EQ(CodePageIndexOf(500), 0);
    EXPECT_EQ(CodePageByIndex(-1), CodePageDefaultIndex);
    EXPECT_EQ(CodePageByIndex(int(list.size())), CodePageDefaultIndex);
}

TEST_F(PrefSheetPages, RecordsLoadFromThePreferenceRecord) {
    KernelPrefsRecord prefs = {};
    PrefFillDefaults(&prefs, 1);
    prefs.settings.distanceUnit = 1;
    prefs.settings.traceFading = -4;
    prefs.settings.randomInteriors = 1;
    prefs.settings.colours[0] = 0x123456;
    prefs.selectionMagnetism = 7;  // not in {2, 5, 9}: the middle
    prefs.newPolygonOpacity = 0.3726f;
    prefs.clipboardScale = 4;
    prefs.renderBackend = 1;

    PrefWorkCopy = prefs;
    PrefLastPage = 2;
    PrefPagesBuild(0);
    PreferencesRecord* r = &PrefRecord;
    EXPECT_EQ(r->activePage, 2);
    for (int row = 0; row < kPrefRows; ++row) EXPECT_EQ(r->pages[row] != nullptr, row < 4) << row;
    EXPECT_EQ(r->pages[0][0].value.i, 1);
    EXPECT_EQ(r->pages[1][0].value.i, 0);   // fading off
    EXPECT_EQ(r->pages[1][1].value.i, 12);  // 16 - |-4|
    EXPECT_EQ(r->pages[1][3].value.i, 1);
    EXPECT_EQ(uint32_t(r->pages[1][4].value.i), 0x123456u);
    ASSERT_NE(r->pages[2][7].value.p, nullptr);
    EXPECT_EQ(std::memcmp(r->pages[2][7].value.p, prefs.settings.textStyles, 6 * sizeof(MfsStyle)),
              0);
    EXPECT_EQ(r->pages[3][0].value.i, 1);
    EXPECT_NEAR(r->pages[3][3].value.d, 37.26, 1e-4);
    PrefPagesEnd(0);
    PrefPagesFree();

    PrefLastPage = 6;
    PrefPagesBuild(1);
    for (int row = 0; row < kPrefRows; ++row) EXPECT_NE(r->pages[row], nullptr) << row;
    EXPECT_EQ(r->activePage, 6);
    EXPECT_EQ(r->pages[4][1].value.i, 2);  // scale 4
    EXPECT_EQ(r->pages[5][0].maximum, prefs.maxSamples);
    EXPECT_EQ(PrefBackendShown(r->pages[6][7].value.i), kPrefBackendOpenGl);
    EXPECT_EQ(r->pages[6][5].flags & kFieldEnabled, prefs.encodingOverride ? kFieldEnabled : 0);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(r->pages[6][1].value.p)), u"cm/sek");
    const auto* colours = static_cast<const uint32_t*>(r->pages[6][4].value.p);
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours[0],
              ColorCurrentCustomList() ? std::min(ColorCurrentCustomList()[0], 16u) : 16u);
    PrefPagesEnd(0);
    PrefPagesFree();
}

// The maximum typed on the sampling page bounds the locus and plot fields of the same open page:
// after the sheet's callback 301 is refused with the range message, 300 taken.
TEST_F(PrefSheetPages, TheSampleMaximumBoundsTheLocusAndPlotFieldsAtOnce) {
    static std::vector<std::u16string> boxes;
    boxes.clear();
    ShellServicesGuard shell{RecordingShellServices()};
    shell.record().UiMessageBox = [](uint32_t, const char16_t* text, void*, int, const char16_t*) {
        boxes.push_back(text);
        return 1;
    };
    KernelPrefsRecord prefs = {};
    PrefFillDefaults(&prefs, 1);
    prefs.maxSamples = 1000;
    prefs.locusSamples = prefs.plotSamples = 200;
    PrefWorkCopy = prefs;
    PrefLastPage = 5;
    PrefPagesBuild(1);
    FieldDescriptor* page = PrefRecord.pages[5];
    ASSERT_NE(page, nullptr);
    FakeControls sheet;
    for (int d = 0; d < 4; ++d) {
        sheet.Add(PrefControlId(5, d), DlgClass::kSmartEdit);
        DlgExchange load;
        ExchangeFields(&sheet, &page[d], PrefControlId(5, d), true, false, &load);
    }
    auto save = [&](int d, const char16_t* text) {
        sheet.At(PrefControlId(5, d)).text = text;
        DlgExchange ctx{true, 0};
        return ExchangeFields(&sheet, &page[d], PrefControlId(5, d), false, true, &ctx);
    };
    // 301 is within the stored maximum until a new one is typed.
    EXPECT_TRUE(save(0, u"301"));
    ASSERT_TRUE(save(2, u"300"));
    EXPECT_EQ(PrefSheetCallback(&PrefRecord), 1);
    const std::string low = std::to_string(page[0].minimum);
    const std::u16string range =
        u"Upišite vrijednost između " + std::u16string(low.begin(), low.end()) + u" i 300.";
    for (int d : {0, 1}) {
        SCOPED_TRACE(d);
        boxes.clear();
        EXPECT_FALSE(save(d, u"301"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], range);
        EXPECT_TRUE(save(d, u"300"));
        EXPECT_EQ(page[d].value.i, 300);
    }
    PrefPagesEnd(0);
    PrefPagesFree();
}

// The system page's resolution, in the unit the page shows it in: a number outside the usable
// resolutions (48 to 960 pixels per inch, the whole centimetre values inside them) is refused
// with the range message and the field holds the nearer bound; one inside is taken as it is, and
// a quiet exchange (while typing) lets anything by.
TEST_F(PrefSheetPages, AResolutionOutsideTheUsableRangeIsRefusedAtTheNearerBound) {
    static std::vector<std::u16string> boxes;
    ShellServicesGuard shell{RecordingShellServices()};
    shell.record().UiMessageBox = [](uint32_t, const char16_t* text, void*, int, const char16_t*) {
        boxes.push_back(text);
        return 1;
    };
    const struct {
        int unit;
        double entered;
        bool quiet;
        const char16_t* message;  // null: taken
        const char16_t* shown;
        double stored;
    } cases[] = {
        {2, 0, false, u"Upišite vrijednost između 48 i 960.", u"48", 48},
        {2, -3, false, u"Upišite vrijednost između 48 i 960.", u"48", 48},
        {2, 47.5, false, u"Upišite vrijednost između 48 i 960.", u"48", 48},
        {2, 961, false, u"Upišite vrijednost između 48 i 960.", u"960", 960},
        {0, 1e9, false, u"Upišite vrijednost između 48 i 960.", u"960", 960},
        {2, 48, false, nullptr, nullptr, 48},
        {2, 960, false, nullptr, nullptr, 960},
        {2, 96.5, false, nullptr, nullptr, 96.5},
        {1, 18, false, u"Upišite vrijednost između 19 i 377.", u"19", 19},
        {1, 378, false, u"Upišite vrijednost između 19 i 377.", u"377", 377},
        {1, 40, false, nullptr, nullptr, 40},
        {2, 0, true, nullptr, nullptr, 0},
    };
    const int id = PrefControlId(6, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.entered));
        boxes.clear();
        PrefSystemUnit = c.unit;
        FakeControls sheet;
        sheet.Add(id, DlgClass::kSmartEdit).text = u"typed";
        sheet.At(id).smartValue = c.entered;
        FieldDescriptor field = {kFieldReal, kFieldEnabled | kFieldShown, {}, 0, 0};
        field.value.d = 100;
        DlgExchange ctx{true, 0};
        ctx.quiet = c.quiet;
        ASSERT_TRUE(ExchangeFields(&sheet, &field, id, false, true, &ctx));
        const bool taken = PrefResolutionFieldSave(&sheet, id, &field, &ctx);
        EXPECT_EQ(taken, c.message == nullptr);
        EXPECT_EQ(field.value.d, c.stored);
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.message);
            EXPECT_EQ(sheet.At(id).text, c.shown);
            EXPECT_EQ(sheet.focused, id);
            EXPECT_EQ(ctx.failedId, id);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(sheet.At(id).text, u"typed");
            EXPECT_EQ(ctx.failedId, 0);
        }
    }
    PrefSystemUnit = 0;
}
