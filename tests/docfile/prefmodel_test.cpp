// The preferences model: the seven page rows load, store and release the working copy as their
// tables say, and an opening applies the sheet's result to KernelPrefs, to the current sketch or
// to both, with the sheet scripted through the recording shell services.
#include "docfile/prefmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "draw/drawport.h"
#include "draw/picmesh.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/scene_objects.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// Saves and restores what an opening may change: the preferences, the custom colours, the back
// end and the current sketch.
class PrefModel : public ::testing::Test {
  protected:
    // The guard takes over the shell services with the recording set for as long as the fixture
    // lives. Tests may replace single entries through shell_.record().
    PrefModel() : shell_(RecordingShellServices()) {}
    void SetUp() override {
        // The preferences are saved before PrefFillDefaults overwrites them. Each test then starts
        // from the defaults, whatever an earlier one left behind.
        saved_ = KernelPrefs;
        // A custom list starts with its count, followed by that many colours. A list of 2 colours
        // is thus copied as 3 words, count included. Without a list savedColours_ stays empty,
        // which TearDown reads as "there was none".
        if (const uint32_t* list = ColorCurrentCustomList())
            savedColours_.assign(list, list + 1 + list[0]);
        savedBackend_ = RenderBackendMode;
        PrefFillDefaults(&KernelPrefs, 1);
        // The call log and the dialog script are shared by the tests, so calls or edits left from
        // an earlier one would be counted or run here.
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        PrefLastPage = 0;
    }
    void TearDown() override {
        UiRunDialogScript().clear();
        PrefPagesFree();
        // doc_ is non-null only while a test has left its document open. Tests that free documents
        // in a loop set doc_ back to null, otherwise this would free the last one twice. The
        // current sketch is dropped first, because its page goes with the document.
        if (doc_) {
            SketchSetCurrent(nullptr, nullptr);
            DocFree(doc_);
        }
        KernelPrefs = saved_;
        RenderBackendMode = savedBackend_;
        if (savedColours_.empty()) {
            ColorSetCustomList(nullptr);
        } else {
            // The list handed to ColorSetCustomList must come from KernelAlloc and is not freed
            // here afterwards. The saved words already begin with the count, so a plain copy
            // rebuilds the whole layout.
            auto* list =
                static_cast<uint32_t*>(KernelAlloc(savedColours_.size() * sizeof(uint32_t), 0));
            std::copy(savedColours_.begin(), savedColours_.end(), list);
            ColorSetCustomList(list);
        }
    }
    // Loads the records of a sheet from a working copy.
    static void build(const KernelPrefsRecord& prefs, int advanced) {
        // The working copy is filled first because the pages load their records from it, not from
        // KernelPrefs.
        PrefWorkCopy = prefs;
        PrefPagesBuild(advanced);
    }
    // Returns null for a row that was not built, such as an advanced page in a basic sheet, and
    // for each row once the pages are freed. A pointer taken from here is therefore good only
    // between build() and store().
    static FieldDescriptor* page(int row) { return PrefRecord.pages[row]; }
    // Stores every record into the working copy and frees them.
    static void store() {
        // Storing has to come before freeing, since it reads the records. After this call only
        // PrefWorkCopy can be checked; page() no longer has anything to give.
        PrefPagesEnd(1);
        PrefPagesFree();
    }
    // A document of one page, current.
    SketchRecord* openSketch() {
        // DocCreate overwrites doc_, so a test that opens several documents must free the previous
        // one first. The page returned belongs to the document.
        EXPECT_EQ(DocCreate(&doc_, nullptr), 0);
        SketchRecord* page = nullptr;
        EXPECT_EQ(DocAddNewSketch(kDocPages, doc_, &page, nullptr, 0), 0);
        // Cleared after the page is added, so a later nonzero value can only come from what the
        // test itself does.
        doc_->modified = 0;
        SketchSetCurrent(page, nullptr);
        return page;
    }
    // Scripts the sheet: the edit runs on the records, then the sheet answers result.
    static void sheetAnswers(int result, std::function<void()> edit = {}) {
        // Nothing runs yet: the edit waits in the script until PrefApplyAll opens the sheet, when
        // the records exist. Anything the edit captures by reference must live until then. A
        // result of 1 confirms the sheet and 0 cancels it.
        if (edit) UiRunDialogScript().push_back([edit](void*) { edit(); });
        ServiceLog().Script("UiRunDialog", int64_t{result});
    }

    ShellServicesGuard shell_;
    DocRecord* doc_ = nullptr;

  private:
    KernelPrefsRecord saved_{};
    // Count word first, then the colours; empty when no list was set.
    std::vector<uint32_t> savedColours_;
    int savedBackend_ = 0;
};

using PrefModelPages = PrefModel;
using PrefModelApply = PrefModel;

TEST_F(PrefModelPages, TraceFadingSwitchedOffKeepsItsRate) {
    struct Case {
        // The rate field runs against the stored value: field = 16 - |fading|. So 5 and -5 both
        // show 11, 16 shows 0, and a field of 3 stores 13. A stored 0 has no rate of its own and
        // shows 9, the field for the default rate 7. The sign alone carries the on or off state.
        int fading, loadedOn, loadedRate, storeOn, storeRate, stored;
    } const cases[] = {
        {5, 1, 11, 0, 11, -5},  // off: the negative remembers the rate
        {-5, 0, 11, 1, 11, 5},  // on again: the same rate
        {0, 0, 9, 0, 9, 0},     // never on: the file keeps 0
        {0, 0, 9, 1, 9, 7},     // first switched on: the default rate
        {16, 1, 0, 1, 3, 13},
    };
    for (const Case& c : cases) {
        KernelPrefsRecord p = KernelPrefs;
        p.settings.traceFading = c.fading;
        build(p, 0);
        EXPECT_EQ(page(1)[0].value.i, c.loadedOn) << c.fading;
        EXPECT_EQ(page(1)[1].value.i, c.loadedRate) << c.fading;
        page(1)[0].value.i = c.storeOn;
        page(1)[1].value.i = c.storeRate;
        store();
        EXPECT_EQ(PrefWorkCopy.settings.traceFading, c.stored) << c.fading;
    }
}

TEST_F(PrefModelPages, MagnetismOpacityAndFlagsOfTheToolsPage) {
    // The list offers 2, 5 and 9 as indices 0, 1 and 2. Values off the list must still load to a
    // valid index: 1 gives 0, 7 gives 1 and 12 gives 2.
    const struct {
        int stored, index;
    } magnets[] = {{2, 0}, {5, 1}, {9, 2}, {1, 0}, {7, 1}, {12, 2}};
    for (auto m : magnets) {
        KernelPrefsRecord p = KernelPrefs;
        p.selectionMagnetism = m.stored;
        build(p, 0);
        EXPECT_EQ(page(3)[0].value.i, m.index) << m.stored;
        store();
    }
    // The lower limit depends on the frame: 5 percent is raised to 0.10 without one but kept as
    // 0.05 with one. Above 100 percent the value is capped at 1.0, and 37.26 shows that fractions
    // of a percent survive.
    const struct {
        double percent;
        int framed;
        float opacity;
    } opacities[] = {{5, 0, 0.10f}, {5, 1, 0.05f}, {37.26, 0, 0.3726f}, {150, 0, 1.0f}};
    for (auto o : opacities) {
        build(KernelPrefs, 0);
        // Index 2 is the last magnetism choice, which stores 9.
        page(3)[0].value.i = 2;
        page(3)[1].value.i = 2;  // not exactly 1: stored as 0
        page(3)[2].value.i = o.framed;
        page(3)[3].value.d = o.percent;
        store();
        EXPECT_FLOAT_EQ(PrefWorkCopy.newPolygonOpacity, o.opacity) << o.percent << " " << o.framed;
        EXPECT_EQ(PrefWorkCopy.selectionMagnetism, 9);
        EXPECT_EQ(PrefWorkCopy.doubleClickDeselects, 0);
    }
}

TEST_F(PrefModelPages, ClipboardScaleAndSamplingLimits) {
    // Index i stands for a scale of 2 to the power i. A stored 3 is no such scale and falls back
    // to index 0.
    const struct { int scale, index; } scales[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {3, 0}};
    for (auto s : scales) {
        KernelPrefsRecord p = KernelPrefs;
        p.clipboardScale = s.scale;
        build(p, 1);
        EXPECT_EQ(page(4)[1].value.i, s.index) << s.scale;
        store();
    }
    KernelPrefsRecord p = KernelPrefs;
    // The stored maximum of 1000 becomes the upper limit of the first two sample fields, while the
    // maximum's own field has the fixed limit 500000.
    p.maxSamples = 1000;
    build(p, 1);
    page(4)[1].value.i = 4;  // past the list: the largest scale
    EXPECT_EQ(page(5)[0].maximum, 1000);
    EXPECT_EQ(page(5)[1].maximum, 1000);
    EXPECT_EQ(page(5)[2].maximum, 500000);
    EXPECT_EQ(page(5)[3].minimum, 5);
    // Nothing changed: the fields stay as typed.
    EXPECT_EQ(PrefSheetCallback(&PrefRecord), 0);
    // The maximum entered bounds the locus and plot samples at once.
    page(5)[2].value.i = 300;
    // The return value tells whether the callback changed any record: 0 above, when nothing was
    // typed, and 1 here, where the new maximum of 300 lowers two limits.
    EXPECT_EQ(PrefSheetCallback(&PrefRecord), 1);
    EXPECT_EQ(page(5)[0].maximum, 300);
    EXPECT_EQ(page(5)[1].maximum, 300);
    store();
    // The index 4 typed earlier lies past the four choices and is stored as the last of them, not
    // as 16.
    EXPECT_EQ(PrefWorkCopy.clipboardScale, 8);
    EXPECT_EQ(PrefWorkCopy.maxSamples, 300);
}

TEST_F(PrefModelPages, SpeedAndResolutionInEachUnit) {
    // A factor of 1.188 shows as 1.188 * 3 / 0.033 = 108 pixels per second. Divided by the unit
    // factor this is about 2.86 cm or 1.125 inches per second. Resolution is per inch except with
    // centimetres, where 96 becomes 96 / 2.54, about 37.8.
    const struct {
        int unit;
        double factor, resolutionShown;
        std::u16string speedLabel, resolutionLabel;
    } cases[] = {
        {0, 1, 96, u"piks/sek", u"piks/inč"},
        {1, 37.8, 96 / 2.54, u"cm/sek", u"piks/cm"},
        {2, 96, 96, u"inč/sek", u"piks/inč"},
    };
    for (const auto& c : cases) {
        KernelPrefsRecord p = KernelPrefs;
        p.settings.distanceUnit = c.unit;
        p.unitFactors[1] = 37.8;
        p.unitFactors[2] = 96;
        p.speedFactor = 1.188;
        // Both resolutions start equal, so any alert at the store would come from the conversion
        // to the shown unit and back.
        p.resolution = p.nextResolution = 96;
        build(p, 1);
        const FieldDescriptor* sys = page(6);
        EXPECT_NEAR(sys[0].value.d, 1.188 * 3 / 0.033 / c.factor, 1e-9) << c.unit;
        EXPECT_NEAR(sys[2].value.d, c.resolutionShown, 1e-9) << c.unit;
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(sys[1].value.p)), c.speedLabel);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(sys[3].value.p)), c.resolutionLabel);
        store();
        // Unchanged values come back unchanged, and no restart is asked for.
        EXPECT_NEAR(PrefWorkCopy.speedFactor, 1.188, 1e-12) << c.unit;
        // The stored resolution is a whole number, so the trip through 96 / 2.54 must come back to
        // exactly 96 and not slip to a neighbour.
        EXPECT_EQ(PrefWorkCopy.nextResolution, 96);
        EXPECT_TRUE(ServiceLog().Calls("UiErrorDialog").empty());
    }
}

TEST_F(PrefModelPages, TextEncodingIsEnabledOnlyWithTheOverride) {
    for (int override : {0, 1}) {
        KernelPrefsRecord p = KernelPrefs;
        p.encodingOverride = override;
        build(p, 1);
        // The encoding field stays visible in both cases; the override decides only whether it can
        // be edited. Its value is an index from CodePageIndexOf, not the code page itself.
        EXPECT_EQ(page(6)[5].flags, override ? kFieldEnabled | kFieldShown : kFieldShown);
        EXPECT_EQ(page(6)[6].value.i, override);
        EXPECT_EQ(page(6)[5].value.i, CodePageIndexOf(p.textEncoding));
        store();
        EXPECT_EQ(PrefWorkCopy.encodingOverride, override);
    }
}

TEST_F(PrefModelPages, UnitAndTextPagesRoundTrip) {
    KernelPrefsRecord p = KernelPrefs;
    p.settings.italicMathLabels = 7;  // any nonzero value loads as 1
    build(p, 0);
    EXPECT_EQ(page(2)[3].value.i, 1);
    // The last record of the text page points to a copy of the style table. An edit made through
    // it reaches the working copy only at the store, and the pointer is dead after that.
    auto* styles = static_cast<MfsStyle*>(page(2)[7].value.p);
    ASSERT_NE(styles, nullptr);
    EXPECT_EQ(std::memcmp(styles, p.settings.textStyles, sizeof p.settings.textStyles), 0);
    styles[4].size = 31;
    // Fields 1 and 4 of the unit page land in precisions[0] and precisions[2], so a shifted table
    // entry would show up in the checks below.
    page(0)[0].value.i = 2;
    page(0)[1].value.i = 4;
    page(0)[4].value.i = 0;
    page(2)[0].value.i = 0;
    store();
    EXPECT_EQ(PrefWorkCopy.settings.distanceUnit, 2);
    EXPECT_EQ(PrefWorkCopy.settings.precisions[0], 4);
    EXPECT_EQ(PrefWorkCopy.settings.precisions[2], 0);
    EXPECT_EQ(PrefWorkCopy.settings.labelMeasured, 0);
    EXPECT_EQ(PrefWorkCopy.settings.italicMathLabels, 1);
    EXPECT_EQ(PrefWorkCopy.settings.textStyles[4].size, 31);
}

TEST_F(PrefModelPages, TheTextPageWorksWithoutItsStyleCopy) {
    // The records live on the stack and the page's exchange function is called directly, so the
    // failure hits this one page and no PrefPagesFree is needed for them.
    FieldDescriptor r[8] = {};
    PrefPageTextDefaults(r);
    PrefWorkCopy = KernelPrefs;
    const DocSettingsBlock before = PrefWorkCopy.settings;
    {
        FailingAllocator fake;
        // The failing allocator covers the load alone. The inner block ends before the store, so
        // the rest of the test allocates normally again.
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        // A failed style copy is reported as 100 and leaves the pointer null, as checked next.
        EXPECT_EQ(PrefPageTextExchange(kPrefLoad, nullptr, r), 100);
    }
    EXPECT_EQ(r[7].value.p, nullptr);
    r[1].value.i = 1;
    // With a null style pointer the store must still write the plain fields and leave the style
    // table as it was, rather than copy from null.
    EXPECT_EQ(PrefPageTextExchange(kPrefStore, nullptr, r), 0);
    EXPECT_EQ(PrefWorkCopy.settings.labelNewPoints, 1);
    EXPECT_EQ(
        std::memcmp(PrefWorkCopy.settings.textStyles, before.textStyles, sizeof before.textStyles),
        0);
}

TEST_F(PrefModelPages, ThePageToOpenOn) {
    // A basic sheet has no row 5, so it opens on 0 yet still remembers 5 for the next advanced
    // opening. With advanced 1 a remembered basic page gives way to row 4, while 5 is kept.
    // Advanced 2 goes straight to row 6.
    const struct {
        int advanced, lastPage, opens, lastAfter;
    } cases[] = {
        {0, 5, 0, 5}, {0, 2, 2, 2}, {2, 1, 6, 6}, {1, 2, 4, 4}, {1, 5, 5, 5},
    };
    for (auto c : cases) {
        PrefLastPage = c.lastPage;
        build(KernelPrefs, c.advanced);
        EXPECT_EQ(PrefRecord.activePage, c.opens) << c.advanced << " " << c.lastPage;
        EXPECT_EQ(PrefLastPage, c.lastAfter);
        for (int row = 0; row < kPrefRows; ++row)
            EXPECT_EQ(page(row) != nullptr, row < kPrefFirstAdvancedRow || c.advanced > 0) << row;
        // Ending with 0 closes the pages without storing them.
        PrefPagesEnd(0);
        PrefPagesFree();
    }
}

TEST_F(PrefModelApply, WithoutASketchOkReplacesAllOfThePreferences) {
    // With no sketch open there is nothing else to apply to, so the mode starts at 1, the
    // preferences, and the settings shown are theirs. These checks run while the sheet is open.
    sheetAnswers(1, [] {
        EXPECT_EQ(PrefApplyMode, 1);
        EXPECT_EQ(PrefSettingsFromSketch, 0);
        page(0)[0].value.i = 1;
        page(3)[0].value.i = 2;
    });
    // The edit above has not run yet, so this is the value the sheet loads and then changes to 1.
    KernelPrefs.settings.distanceUnit = 0;
    PrefApplyAll(0);
    const auto calls = ServiceLog().Calls("UiRunDialog");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], FakeArg{int64_t{0}});
    EXPECT_EQ(calls[0].args[1], ToFakeArg(&PrefSheetCallback));
    EXPECT_EQ(calls[0].args[2], FakeArg{int64_t{kDialogPreferences}});
    EXPECT_EQ(calls[0].args[3], ToFakeArg(&PrefRecord));
    EXPECT_EQ(calls[0].args[4], FakeArg{int64_t{24}});
    EXPECT_EQ(KernelPrefs.settings.distanceUnit, 1);
    EXPECT_EQ(KernelPrefs.selectionMagnetism, 9);
    // PrefApplyAll frees the pages itself and must leave no stale pointer in the table.
    for (FieldDescriptor* r : PrefRecord.pages) EXPECT_EQ(r, nullptr);
}

// The apply-to modes with a current sketch: the sheet changes the unit (a setting), the
// magnetism (tools page) and the arrows (export page).
TEST_F(PrefModelApply, WhatReachesThePreferencesAndTheSketch) {
    // Mode 0 applies the settings to the sketch, 1 to the preferences and 2 to both. The magnetism
    // is no sketch setting, so it reaches the preferences in each confirmed case, even in mode 0.
    // The arrows change only with the advanced sheet, because the basic one has no export page.
    // Only a change to the sketch marks the document modified.
    struct Case {
        const char* what;
        int advanced, mode, answer;
        int prefsUnit, prefsMagnet, prefsArrows, sketchUnit, modified;
    } const cases[] = {
        {"basic, this sketch", 0, 0, 1, 1, 9, 0, 0, 1},
        {"advanced, this sketch", 1, 0, 1, 1, 9, 1, 0, 1},
        {"basic, both", 0, 2, 1, 0, 9, 0, 0, 1},
        {"basic, new sketches", 0, 1, 1, 0, 9, 0, 2, 0},
        {"cancel", 1, 2, 0, 1, 5, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SketchRecord* sketch = openSketch();
        // The preferences start at unit 1, the sketch at 2, and the sheet enters 0. Three
        // different values make each result show where it came from.
        KernelPrefs.settings.distanceUnit = 1;
        KernelPrefs.selectionMagnetism = 5;
        KernelPrefs.exportArrows = 0;
        sketch->settings.distanceUnit = 2;
        const DocSettingsBlock sketchBefore = sketch->settings;
        // Taken after the starting values are set. It serves both as the reference for the
        // cancelled case and to put the preferences back before the next one.
        const KernelPrefsRecord prefsBefore = KernelPrefs;
        UiRunDialogScript().clear();
        sheetAnswers(c.answer, [&c, sketch] {
            EXPECT_EQ(PrefSettingsFromSketch, 1);
            EXPECT_EQ(PrefApplyMode, 0);
            // The sketch's settings are shown, not the new sketches' ones.
            EXPECT_EQ(page(0)[0].value.i, 2);
            page(0)[0].value.i = 0;
            page(3)[0].value.i = 2;
            // Null in the basic sheet, where the export page is not built.
            if (page(4)) page(4)[0].value.i = 1;
            PrefApplyMode = c.mode;
            (void)sketch;
        });
        PrefApplyAll(c.advanced);
        EXPECT_EQ(KernelPrefs.settings.distanceUnit, c.prefsUnit);
        EXPECT_EQ(KernelPrefs.selectionMagnetism, c.prefsMagnet);
        EXPECT_EQ(KernelPrefs.exportArrows, c.prefsArrows);
        EXPECT_EQ(sketch->settings.distanceUnit, c.sketchUnit);
        EXPECT_EQ(doc_->modified, c.modified);
        if (c.answer == 0) {
            // Comparing whole blocks also catches a cancelled sheet that altered a field the table
            // does not list.
            EXPECT_EQ(std::memcmp(&KernelPrefs, &prefsBefore, sizeof KernelPrefs), 0);
            EXPECT_EQ(std::memcmp(&sketch->settings, &sketchBefore, sizeof sketchBefore), 0);
        }
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc_);
        doc_ = nullptr;
        KernelPrefs = prefsBefore;
    }
}

TEST_F(PrefModelApply, ResetThenOkGivesTheDefaultsEverywhere) {
    SketchRecord* sketch = openSketch();
    KernelPrefs.settings.distanceUnit = 2;
    KernelPrefs.settings.traceFading = 3;
    KernelPrefs.clipboardScale = 8;
    sketch->settings.angleUnit = 0;
    // A list unlike the default one, with its count 2 and two colours. It is handed over to the
    // colour code and not freed here.
    uint32_t* odd = static_cast<uint32_t*>(KernelAlloc(3 * sizeof(uint32_t), 0));
    odd[0] = 2;
    odd[1] = 0x111111;
    odd[2] = 0x222222;
    ColorSetCustomList(odd);
    sheetAnswers(1, [] {
        // The reset also moves the mode from 0 to 2. That is why confirming afterwards changes the
        // sketch's angle unit as well as the preferences.
        EXPECT_EQ(PrefResetAll(), 1);
        EXPECT_EQ(PrefApplyMode, 2);
    });
    PrefApplyAll(1);
    KernelPrefsRecord defaults{};
    PrefFillDefaults(&defaults, 0);
    EXPECT_EQ(KernelPrefs.settings.distanceUnit, defaults.settings.distanceUnit);
    EXPECT_EQ(KernelPrefs.settings.traceFading, defaults.settings.traceFading);
    EXPECT_EQ(KernelPrefs.clipboardScale, defaults.clipboardScale);
    EXPECT_EQ(sketch->settings.angleUnit, defaults.settings.angleUnit);
    const uint32_t* list = ColorCurrentCustomList();
    ASSERT_NE(list, nullptr);
    // The reset replaces the list as a whole, so the count goes from 2 to 16 rather than the two
    // colours being overwritten in place.
    ASSERT_EQ(list[0], 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(list[1 + i], ColorDefaults[size_t(i)]) << i;
}

TEST_F(PrefModelApply, AResolutionChangeWaitsForTheNextStart) {
    // A value close to the present 96 counts as unchanged: 96.6 and 95.4 both keep 96 and raise no
    // alert, though rounding would give 97 and 95. Beyond that the entry is rounded, 97.5 to 98,
    // and held between 48 and 960.
    const struct {
        double entered;
        int alerts, next;
    } cases[] = {{96.6, 0, 96}, {95.4, 0, 96},  {97.5, 1, 98},
                 {120, 1, 120}, {5000, 1, 960}, {-3, 1, 48}};
    for (auto c : cases) {
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        // Set again for each case, since the one before may have left another resolution pending.
        KernelPrefs.resolution = KernelPrefs.nextResolution = 96;
        KernelPrefs.settings.distanceUnit = 2;  // shown in pixels per inch
        sheetAnswers(1, [c] { page(6)[2].value.d = c.entered; });
        PrefApplyAll(1);
        EXPECT_EQ(int(ServiceLog().Calls("UiErrorDialog").size()), c.alerts) << c.entered;
        EXPECT_EQ(KernelPrefs.nextResolution, c.next) << c.entered;
        // The resolution in use must stay put; only nextResolution takes the entry.
        EXPECT_EQ(KernelPrefs.resolution, 96);
    }
}

TEST_F(PrefModelApply, ANewDistanceUnitConvertsTheSystemPage) {
    KernelPrefs.settings.distanceUnit = 0;
    KernelPrefs.unitFactors[1] = 40;
    // By the page's formula this is 0.011 * 3 / 0.033 = 1 pixel per second, so with 40 pixels to
    // the centimetre the field must show 0.025.
    KernelPrefs.speedFactor = 0.033 / 3;  // one pixel per second
    KernelPrefs.resolution = KernelPrefs.nextResolution = 100;
    // The sheet is cancelled, so nothing remains to check afterwards and the expectations sit
    // inside the edit, where the records still exist.
    sheetAnswers(0, [] {
        page(0)[0].value.i = 1;
        // The edit calls the callback itself after changing the unit. The callback must convert
        // the numbers and labels already on the system page, not only note the new unit.
        EXPECT_EQ(PrefSheetCallback(&PrefRecord), 1);
        EXPECT_EQ(PrefSystemUnit, 1);
        EXPECT_NEAR(page(6)[0].value.d, 1.0 / 40, 1e-12);
        EXPECT_NEAR(page(6)[2].value.d, 100 / 2.54, 1e-9);
        EXPECT_EQ(std::u16string(PrefSpeedUnitLabel), u"cm/sek");
    });
    PrefApplyAll(1);
    // Makes sure the sheet was really opened; otherwise the checks in the edit could be skipped
    // unnoticed.
    EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
}

TEST_F(PrefModelApply, BackEndToolsFolderAndFadingRefreshes) {
    SketchRecord* sketch = openSketch();
    // Off, with rate 4 remembered: switching on must bring back 4, not the default rate.
    sketch->settings.traceFading = -4;
    KernelPrefs.renderBackend = 0;
    // The running back end is kept apart from the preference, so both start at 0 and both are
    // checked for 2.
    RenderBackendMode = 0;
    sheetAnswers(1, [] {
        page(6)[7].value.i = 2;
        page(1)[0].value.i = 1;  // fading switched on
        // Written straight into the working copy, not through a record.
        std::strcpy(PrefWorkCopy.toolsFolder, "/tmp/alati");
    });
    PrefApplyAll(1);
    EXPECT_EQ(KernelPrefs.renderBackend, 2);
    EXPECT_EQ(RenderBackendMode, 2);
    EXPECT_EQ(sketch->settings.traceFading, 4);
    const auto walks = ServiceLog().Calls("UiForEachDocument");
    ASSERT_EQ(walks.size(), 2u);  // the fading start, then the back end's refresh
    EXPECT_EQ(walks[1].args[0], ToFakeArg(&PrefBackendRefreshDoc));
    EXPECT_EQ(ServiceLog().Calls("DocFolderScanStart").size(), 1u);
    EXPECT_EQ(CurrentSketch, sketch);
}

TEST_F(PrefModelApply, TheBackEndRefreshRecomputesEveryPageAndRestoresTheCurrentOne) {
    SketchRecord* first = openSketch();
    SketchRecord* second = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc_, &second, nullptr, 0), 0);
    // The current page differs from the front page passed below, so a refresh that left the front
    // page current would be noticed.
    SketchSetCurrent(second, nullptr);
    EXPECT_EQ(PrefBackendRefreshDoc(doc_, first, nullptr), 1);
    EXPECT_EQ(CurrentSketch, second);
    // No view of the front page (its window is empty): nothing is painted.
    EXPECT_TRUE(ServiceLog().Calls("AppDocUpdateViews").empty());
}

// The views of a document are brought up to date only from its front page, and not while the
// pointer tracks nor when the page shows nothing.
TEST_F(PrefModelApply, TheBackEndRefreshUpdatesViewsOfTheShownFrontPageOnly) {
    // Only the address matters: it serves as an opaque owner that the recorded call is compared
    // with.
    int ownerStorage = 0;
    const struct {
        const char* what;
        bool frontShown;
        uint32_t track;
        bool frontIsFirst;
        size_t updates;
    } cases[] = {
        {"front page shown", true, kTrackStateIdle, true, 1},
        {"the other page is front", true, kTrackStateIdle, false, 1},
        {"while dragging", true, kTrackStateDrag, true, 0},
        {"front page shows nothing", false, kTrackStateIdle, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SketchRecord* first = openSketch();
        SketchRecord* second = nullptr;
        ASSERT_EQ(DocAddNewSketch(kDocPages, doc_, &second, nullptr, 0), 0);
        doc_->owner = reinterpret_cast<CDVNAppDoc*>(&ownerStorage);
        SketchRecord* front = c.frontIsFirst ? first : second;
        // Both pages have a window; only the front one may update the views.
        first->window = second->window = Rect16{0, 0, 400, 300};
        // Only the front page's window is emptied. The other page still has one, so a refresh that
        // looked at the wrong page would update the views.
        if (!c.frontShown) Rect16SetEmpty(&front->window);
        const uint32_t savedTrack = ToolTrack.state;
        ToolTrack.state = c.track;
        // Cleared after the setup, so only calls made by the refresh are counted.
        ServiceLog().Clear();
        EXPECT_EQ(PrefBackendRefreshDoc(doc_, front, nullptr), 1);
        // Put back before the assertions, because a failed ASSERT leaves the test at once and
        // would leave the global tracking state changed.
        ToolTrack.state = savedTrack;
        const auto updates = ServiceLog().Calls("AppDocUpdateViews");
        ASSERT_EQ(updates.size(), c.updates);
        if (!updates.empty()) {
            EXPECT_EQ(std::get<const void*>(updates[0].args[0]), &ownerStorage);
        }
        EXPECT_EQ(CurrentSketch, first) << "the current page is restored";
        // The owner points to a local variable, so it is removed before the document is freed.
        doc_->owner = nullptr;
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc_);
        doc_ = nullptr;
    }
}

DrawPort schemePort;
// The service takes no user argument, so the port it hands out has to live at file level where the
// test can inspect it.
int schemePortOf(CDVNAppDoc*, DrawPort** out) {
    *out = &schemePort;
    return 1;
}

// A confirmed sheet hands each changed colour, by its index, to the colour scheme: the view's
// port takes the background and highlight colours (indices 6 and 7) and the views are redrawn
// once per changed one of them; other changed colours redraw nothing.
TEST_F(PrefModelApply, ChangedColoursApplyTheSchemeIndexByIndex) {
    int ownerStorage = 0;
    shell_.record().AppDocPrimaryPort = schemePortOf;
    const struct {
        std::vector<int> changed;
        size_t redraws;
    } cases[] = {{{}, 0}, {{3}, 0}, {{6}, 1}, {{7}, 1}, {{3, 6, 7}, 2}};
    for (const auto& c : cases) {
        SketchRecord* sketch = openSketch();
        doc_->owner = reinterpret_cast<CDVNAppDoc*>(&ownerStorage);
        // A fresh port for each case, so a background set by the previous one cannot satisfy the
        // check.
        schemePort = DrawPort{};
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        sheetAnswers(1, [&c] {
            // The colours begin at field 4 of the page. Flipping bits gives a value different from
            // whatever was loaded and touches only the low 24 bits.
            for (int i : c.changed) page(1)[4 + i].value.i ^= 0x123456;
        });
        const DocSettingsBlock before = sketch->settings;
        PrefApplyAll(0);
        EXPECT_EQ(ServiceLog().Calls("AppDocUpdateViews").size(), c.redraws) << c.changed.size();
        // Runs over the whole table, so a colour stored under a neighbouring index fails too.
        for (int i = 0; i < int(std::size(before.colours)); ++i) {
            const bool changed =
                std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            EXPECT_EQ(sketch->settings.colours[i] != before.colours[i], changed) << i;
        }
        if (c.redraws) {
            // Only the low 24 bits are compared, since the port holds the colour without its top
            // byte.
            EXPECT_EQ(schemePort.background,
                      sketch->settings.colours[kColourBackground] & 0xFFFFFF);
        }
        doc_->owner = nullptr;
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc_);
        doc_ = nullptr;
    }
}

// Switching italic labels on renews the label of every object of the sketch (its markup is built
// again and laid out anew), so shown labels take the new style; other changes keep them.
TEST_F(PrefModelApply, ItalicLabelsRenewEveryLabel) {
    for (const bool italicChanged : {false, true}) {
        SketchRecord* sketch = openSketch();
        std::vector<GObj*> points;
        for (int i = 0; i < 3; ++i) {
            GObj* p = ScenePoint(50 + 40 * i, 60);
            ASSERT_NE(p, nullptr);
            // The middle point's label is hidden, to prove that hidden labels are renewed along
            // with the shown ones.
            p->label.shown = i != 1;
            // A marker: a new layout replaces the width, so a label still at 77 was not touched.
            p->label.width = 77;  // as if laid out
            points.push_back(p);
        }
        const int italic = sketch->settings.italicMathLabels;
        sheetAnswers(1, [italicChanged] {
            // Flipped rather than set, so the test holds whichever way the default stands.
            if (italicChanged) page(2)[3].value.i = !page(2)[3].value.i;
            // Made in both cases, so the one without the italic change still has a changed setting
            // to apply and shows that this alone renews no label.
            page(2)[0].value.i = !page(2)[0].value.i;  // a change beside it
        });
        PrefApplyAll(0);
        EXPECT_EQ(sketch->settings.italicMathLabels != italic, italicChanged);
        for (GObj* p : points) {
            EXPECT_EQ(p->label.width == 77, !italicChanged) << italicChanged;
        }
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc_);
        doc_ = nullptr;
    }
}

// Fading switched on arms the activity tick of every open document's front page that shows;
// fading that was already on, or a page that shows nothing, arms none.
std::vector<DocRecord*> walkedDocs;
// Takes the place of the shell's document walk, passing each listed document with its front page.
// The callback's result is ignored.
void walkDocs(UiDocumentFn callback, void* user) {
    for (DocRecord* d : walkedDocs) callback(d, d->frontPage, user);
}

TEST_F(PrefModelApply, FadingSwitchedOnArmsTheTickOfEachShownFrontPage) {
    // -4 is off with a remembered rate, so the edit switches fading on; 3 is already on, so the
    // same edit changes nothing. Both end above 0, and only the first may arm the tick.
    for (const int fadingBefore : {-4, 3}) {
        SCOPED_TRACE(fadingBefore);
        SketchRecord* sketch = openSketch();
        sketch->window = Rect16{0, 0, 300, 200};
        DocRecord* other = nullptr;
        SketchRecord* hidden = nullptr;
        ASSERT_EQ(DocCreate(&other, nullptr), 0);
        ASSERT_EQ(DocAddNewSketch(kDocPages, other, &hidden, nullptr, 0), 0);
        Rect16SetEmpty(&hidden->window);
        // Any tick already running is stopped, so an installed task afterwards can only come from
        // PrefApplyAll.
        SketchStopActivity(sketch);
        SketchStopActivity(hidden);
        // Must be filled before the sheet is applied and emptied once the documents are freed, as
        // it holds plain pointers to them.
        walkedDocs = {doc_, other};
        shell_.record().UiForEachDocument = walkDocs;
        sketch->settings.traceFading = fadingBefore;
        sheetAnswers(1, [] { page(1)[0].value.i = 1; });
        PrefApplyAll(0);
        EXPECT_GT(sketch->settings.traceFading, 0);
        EXPECT_EQ(sketch->activity.task.installed != 0, fadingBefore <= 0);
        // The second document is walked as well, but its front page has an empty window and gets
        // no tick.
        EXPECT_EQ(hidden->activity.task.installed, 0);
        // The task belongs to the sketch, so it is stopped before the document that owns the
        // sketch is freed.
        SketchStopActivity(sketch);
        SketchSetCurrent(nullptr, nullptr);
        // TearDown knows only doc_, so the second document has to be freed here.
        DocFree(other);
        DocFree(doc_);
        doc_ = nullptr;
        walkedDocs.clear();
    }
}

}  // namespace
