// The Iterate dialog's rules: growth for the mapping table, the two pop-up menus' greyed and
// checked items, the keys and the commands they run with one save, the summary and OK's state,
// and the table cells' sample painting.
#include "dialogs/iteratedlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "geometry/constraint.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "plat/gdi.h"
#include "plat/system.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;

// A record with every option enabled and known, depth 3 of 1 ... 10.
IterationCommandRecord OpenRecord() {
    // Value-initialized, so each option's value starts at 0. The tests on checked items rely on
    // that for their first expectations.
    IterationCommandRecord r{};
    for (int& s : r.states) s = kIterStateEnabled | kIterStateKnown;
    r.depth = 3;
    r.depthMin = 1;
    r.depthMax = 10;
    return r;
}

// Headers and separators are skipped by kind, so whatever their command field holds cannot match.
// The result points into the given vector and is valid only until that menu is assigned again.
const IterateMenuItem* ItemOf(const std::vector<IterateMenuItem>& menu, int command) {
    for (const IterateMenuItem& item : menu)
        if (item.kind == IterateMenuItem::kCommand && item.command == command) return &item;
    return nullptr;
}

// A sketch with a point A rotated 90 degrees about O, A selected, and the Iterate command run
// with a scripted dialog that calls body with its record.
struct IterateRun {
    // The members are built before this body runs, so the sketch exists when its window is set.
    // Globals and the service log are cleared here so that nothing carries over from an earlier
    // run in the same test.
    IterateRun() {
        sketch->window = {-400, -400, 400, 400};
        KernelPrefs.maxIterationSamples = 100000;
        IterResetGlobals();
        ServiceLog().Clear();
    }
    // The script holds a lambda with a copy of the test's body, which may refer to the test's
    // locals, so it is dropped before they go out of scope.
    ~IterateRun() {
        UiRunDialogScript().clear();
        IterResetGlobals();
    }
    // The image is stored before the command starts, so the body can already use it.
    // IterateCommand then calls the scripted dialog, which hands its data to the body as the
    // record. The scripted answer 0 ends the dialog without OK, so what the body changed has to be
    // examined inside the body.
    void Run(std::function<void(IterationCommandRecord&)> body) {
        GObj* a = FreePoint(100, 0);
        image = Build(kRowRotation, {a, FreePoint(0, 0)}, {1.0, 0.0});
        // Only the pre-image is selected; the centre and the rotated point stay out of the
        // selection.
        SelAddObject(a);
        UiRunDialogScript() = {
            [body](void* data) { body(*static_cast<IterationCommandRecord*>(data)); }};
        ServiceLog().Script("UiRunDialog", int64_t{0});
        IterateCommand(0);
    }
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    ShellServicesGuard shell{RecordingShellServices()};
    GObj* image = nullptr;
};

// The save callback used by the command tests; user must point to an int counter.
void CountSave(void* user) {
    ++*static_cast<int*>(user);
}

}  // namespace

// The drawing fixture (GDI+ and the layer's objects checked back where they were), with the
// system colours restored after each test.
class IterateDialog : public DrawFixture {
  protected:
    // System colours are process-wide, so they are put back even for tests that changed none, and
    // before the base fixture makes its own checks.
    void TearDown() override {
        plat::ResetSysColors();
        DrawFixture::TearDown();
    }
};

TEST_F(IterateDialog, GrowsByTheTablesShortfallNeverShrinksAndStopsAtTheWorkArea) {
    struct Case {
        DlgPoint table, layout, dialog, work, growth;
    };
    // On each axis the growth is the layout's excess over the table, at least 0, limited to the
    // room between dialog and work area. In the fifth row the excess is 40 by 420 but the room
    // only 20 by 100, so the result is 20, 100. In the last row the room is negative, which counts
    // as none and must not shrink the dialog.
    const Case cases[] = {
        {{200, 80}, {240, 80}, {300, 200}, {1000, 800}, {40, 0}},    // wider by 40
        {{200, 80}, {160, 50}, {300, 200}, {1000, 800}, {0, 0}},     // smaller: unchanged
        {{200, 80}, {260, 130}, {300, 200}, {1000, 800}, {60, 50}},  // both ways
        {{200, 80}, {900, 80}, {300, 200}, {1000, 800}, {700, 0}},   // capped by the work area
        {{200, 80}, {240, 500}, {980, 700}, {1000, 800}, {20, 100}},
        {{200, 80}, {240, 90}, {1100, 900}, {1000, 800}, {0, 0}},  // already past it
    };
    for (const Case& c : cases) {
        const DlgPoint g = IterateDlgGrowth(c.table, c.layout, c.dialog, c.work);
        EXPECT_EQ(g.x, c.growth.x) << c.layout.x << " x " << c.layout.y;
        EXPECT_EQ(g.y, c.growth.y) << c.layout.x << " x " << c.layout.y;
    }
}

TEST_F(IterateDialog, TheDisplayMenuIsGreyedAtTheDepthLimitsAndChecksTheDisplayChoice) {
    IterationCommandRecord r = OpenRecord();
    auto menu = IterateDlgMenu(r, kIterateDisplayMenu);
    ASSERT_EQ(menu.size(), 7u);
    EXPECT_EQ(menu[0].kind, IterateMenuItem::kHeader);
    EXPECT_EQ(menu[0].textItem, 43);
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[3].kind, IterateMenuItem::kSeparator);
    EXPECT_EQ(menu[4].textItem, 46);
    // Pairs of command number and text item. The text items run 43 to 48 through the whole menu,
    // with 43 and 46 outside the four commands.
    const int texts[][2] = {{7, 44}, {8, 45}, {9, 47}, {10, 48}};
    for (const auto& t : texts) {
        const IterateMenuItem* item = ItemOf(menu, t[0]);
        ASSERT_NE(item, nullptr) << t[0];
        EXPECT_EQ(item->textItem, t[1]);
        EXPECT_TRUE(item->enabled) << t[0];
    }
    // Commands 9 and 10 are a choice of one: the value 0 of kIterOptFinalOnly checks 9, and 1
    // checks 10.
    EXPECT_TRUE(ItemOf(menu, 9)->checked);
    EXPECT_FALSE(ItemOf(menu, 10)->checked);

    // At the greatest depth only the deeper command 7 is greyed; at the smallest depth, further
    // down, only command 8 is.
    r.depth = r.depthMax;
    r.values[kIterOptFinalOnly] = 1;
    menu = IterateDlgMenu(r, kIterateDisplayMenu);
    EXPECT_FALSE(ItemOf(menu, 7)->enabled);
    EXPECT_TRUE(ItemOf(menu, 8)->enabled);
    EXPECT_FALSE(ItemOf(menu, 9)->checked);
    EXPECT_TRUE(ItemOf(menu, 10)->checked);

    r.depth = r.depthMin;
    // Keeps the known bit and drops the enabled one, which greys both items of the display choice
    // together.
    r.states[kIterOptFinalOnly] = kIterStateKnown;
    menu = IterateDlgMenu(r, kIterateDisplayMenu);
    EXPECT_TRUE(ItemOf(menu, 7)->enabled);
    EXPECT_FALSE(ItemOf(menu, 8)->enabled);
    EXPECT_FALSE(ItemOf(menu, 9)->enabled);
    EXPECT_FALSE(ItemOf(menu, 10)->enabled);
    // An id that is neither of the two menus gives an empty list.
    EXPECT_TRUE(IterateDlgMenu(r, 1234).empty());
}

TEST_F(IterateDialog, TheStructuresMenuFollowsTheRecordsStatesAndChoices) {
    IterationCommandRecord r = OpenRecord();
    auto menu = IterateDlgMenu(r, kIterateStructuresMenu);
    std::vector<int> headers, texts;
    int separators = 0;
    // Sorts the rows by kind while keeping their order, so the expected lists also fix the
    // sequence of the headings and of the commands.
    for (const IterateMenuItem& item : menu) {
        if (item.kind == IterateMenuItem::kHeader) headers.push_back(item.textItem);
        if (item.kind == IterateMenuItem::kSeparator) separators++;
        if (item.kind == IterateMenuItem::kCommand) texts.push_back(item.textItem);
    }
    EXPECT_EQ(headers, (std::vector<int>{33, 36, 40}));
    EXPECT_EQ(separators, 3);
    EXPECT_EQ(texts, (std::vector<int>{34, 35, 37, 38, 39, 41, 42}));
    for (int command = 0; command <= 6; command++) {
        ASSERT_NE(ItemOf(menu, command), nullptr) << command;
        EXPECT_TRUE(ItemOf(menu, command)->enabled) << command;
    }
    // All values are still 0 here. Commands 2 and 3, and 5 and 6, are pairs in which exactly one
    // is checked; command 4 is a single toggle and starts unchecked.
    EXPECT_TRUE(ItemOf(menu, 2)->checked);
    EXPECT_FALSE(ItemOf(menu, 3)->checked);
    EXPECT_FALSE(ItemOf(menu, 4)->checked);
    EXPECT_TRUE(ItemOf(menu, 5)->checked);
    EXPECT_FALSE(ItemOf(menu, 6)->checked);

    // Each option greyed alone greys its own items only; the choices follow the values.
    struct Case {
        int option;
        std::vector<int> greyed;
    };
    // Each option with the commands it governs. The two options that offer a pair of choices grey
    // both items at once.
    const Case cases[] = {{kIterOptAddMap, {0}},
                          {kIterOptRemoveMap, {1}},
                          {kIterOptOmitPoints, {2, 3}},
                          {kIterOptTabulate, {4}},
                          {kIterOptRandom, {5, 6}}};
    for (const Case& c : cases) {
        IterationCommandRecord g = OpenRecord();
        g.states[c.option] = kIterStateKnown;
        // Setting all three values to 1 reverses every check mark seen above. The marks are the
        // same for every case, so greying an item does not remove its check.
        g.values[kIterOptOmitPoints] = g.values[kIterOptTabulate] = g.values[kIterOptRandom] = 1;
        const auto m = IterateDlgMenu(g, kIterateStructuresMenu);
        for (int command = 0; command <= 6; command++) {
            const bool greyed =
                std::find(c.greyed.begin(), c.greyed.end(), command) != c.greyed.end();
            EXPECT_EQ(ItemOf(m, command)->enabled, !greyed) << c.option << " " << command;
        }
        EXPECT_FALSE(ItemOf(m, 2)->checked);
        EXPECT_TRUE(ItemOf(m, 3)->checked);
        EXPECT_TRUE(ItemOf(m, 4)->checked);
        EXPECT_FALSE(ItemOf(m, 5)->checked);
        EXPECT_TRUE(ItemOf(m, 6)->checked);
    }
}

TEST_F(IterateDialog, KeysAndCharactersGiveTheirCommands) {
    struct Case {
        IterateKey key;
        char16_t ch;
        bool ctrl;
        int command;
    };
    // The last number is the command, and -1 means none, because 0 is a real command (Ctrl+A). The
    // letter needs Ctrl in either case of letter, while plus and minus work without it and give
    // the same commands as the number pad's keys.
    const Case cases[] = {
        {IterateKey::kBack, 0, false, 17},     {IterateKey::kDelete, 0, false, 17},
        {IterateKey::kLeft, 0, false, 13},     {IterateKey::kUp, 0, false, 11},
        {IterateKey::kRight, 0, false, 14},    {IterateKey::kDown, 0, false, 12},
        {IterateKey::kPadPlus, 0, false, 7},   {IterateKey::kPadMinus, 0, false, 8},
        {IterateKey::kOther, u'a', true, 0},   {IterateKey::kOther, u'A', true, 0},
        {IterateKey::kOther, u'+', false, 7},  {IterateKey::kOther, u'-', false, 8},
        {IterateKey::kOther, u'a', false, -1}, {IterateKey::kOther, u'x', true, -1},
        {IterateKey::kOther, u'5', false, -1}, {IterateKey::kOther, 0, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IterateDlgKeyCommand(c.key, c.ch, c.ctrl), c.command)
            << int(c.key) << " " << int(c.ch) << " " << c.ctrl;
}

TEST_F(IterateDialog, EachKeysCommandRunsOnTheIterationWithOneSave) {
    // What each command changes on the record of a running Iterate command with one map and one
    // pre-image whose cell holds the rotated point.
    struct Case {
        IterateKey key;
        char16_t ch;
        bool ctrl;
        std::function<bool(const IterationCommandRecord&, GObj* image)> changed;
    };
    // The command starts at depth 3, so one step gives 4 or 2. Delete and Back empty the map's
    // cell. With a single row, Down has nowhere to go: the row and its map stay, and only the
    // message flag shows that the command ran.
    const Case cases[] = {
        {IterateKey::kPadPlus, 0, false,
         [](const IterationCommandRecord& r, GObj*) { return r.depth == 4; }},
        {IterateKey::kOther, u'+', false,
         [](const IterationCommandRecord& r, GObj*) { return r.depth == 4; }},
        {IterateKey::kPadMinus, 0, false,
         [](const IterationCommandRecord& r, GObj*) { return r.depth == 2; }},
        {IterateKey::kOther, u'-', false,
         [](const IterationCommandRecord& r, GObj*) { return r.depth == 2; }},
        {IterateKey::kOther, u'a', true,
         [](const IterationCommandRecord& r, GObj*) { return r.values[kIterOptAddMap] == 1; }},
        {IterateKey::kDelete, 0, false,
         [](const IterationCommandRecord& r, GObj*) { return r.model->maps[0] == nullptr; }},
        {IterateKey::kBack, 0, false,
         [](const IterationCommandRecord& r, GObj*) { return r.model->maps[0] == nullptr; }},
        {IterateKey::kDown, 0, false,
         [](const IterationCommandRecord& r, GObj* image) {
             return r.model->row == 0 && r.model->maps[0] == image && r.model->messageDirty;
         }},
    };
    for (const Case& c : cases) {
        // A fresh sketch and command for every key, since each command alters the record it runs
        // on.
        IterateRun t;
        int saves = 0;
        bool changed = false;
        t.Run([&](IterationCommandRecord& r) {
            // Picks the rotated point as the map's image, so that Delete and Back have something
            // to remove.
            IteratePickClick(t.image, nullptr, 0, &r, nullptr);
            // Inside the lambda a failed ASSERT returns only from the lambda; changed then stays
            // false, so the check after the run fails too.
            ASSERT_EQ(r.model->maps[0], t.image);
            // The pick may have set this flag already, so it is cleared to make sure that a later
            // value comes from the command under test.
            r.model->messageDirty = 0;
            IterateDialogCommand(&r, IterateDlgKeyCommand(c.key, c.ch, c.ctrl), CountSave, &saves);
            // Evaluated while the dialog is running, because the record belongs to the command and
            // should not be read after it returns.
            changed = c.changed(r, t.image);
        });
        EXPECT_EQ(saves, 1) << int(c.key) << " " << int(c.ch);
        EXPECT_TRUE(changed) << int(c.key) << " " << int(c.ch);
    }
    // A key that is not the dialog's runs nothing and saves nothing.
    IterateRun t;
    int saves = 0;
    int depth = 0;
    t.Run([&](IterationCommandRecord& r) {
        IterateDialogCommand(&r, IterateDlgKeyCommand(IterateKey::kOther, u'x', false), CountSave,
                             &saves);
        // The key x without Ctrl gives -1. The number 18 is tried directly as well, one above the
        // highest command that the keys give, 17.
        IterateDialogCommand(&r, 18, CountSave, &saves);
        depth = r.depth;
    });
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(depth, 3);
}

TEST_F(IterateDialog, LoadShowsTheSummaryAndEnablesOkWithAPreview) {
    IterateRun t;
    FakeControls before, after;
    // Both start as the opposite of what is expected, so the test fails if the body never runs.
    bool defaultBefore = true, defaultAfter = false;
    // Two separate fakes keep the first summary for comparison after the second load. Control 1 is
    // the OK button.
    for (FakeControls* f : {&before, &after}) {
        f->Add(kIterateSummaryId, DlgClass::kStatic);
        f->Add(1, DlgClass::kPushButton);
    }
    t.Run([&](IterationCommandRecord& r) {
        // Loaded once with no image picked and once after the pick. The return value follows the
        // OK button's state in both cases.
        defaultBefore = IterateDialogLoad(&before, r);
        IteratePickClick(t.image, nullptr, 0, &r, nullptr);
        defaultAfter = IterateDialogLoad(&after, r);
    });
    EXPECT_FALSE(defaultBefore);
    EXPECT_FALSE(before.At(1).enabled);
    // Only the first word of the prompt is compared, which leaves the rest of the wording free.
    EXPECT_EQ(before.At(kIterateSummaryId).text.substr(0, 8), u"Kliknite");
    EXPECT_TRUE(defaultAfter);
    EXPECT_TRUE(after.At(1).enabled);
    EXPECT_NE(after.At(kIterateSummaryId).text, before.At(kIterateSummaryId).text);
    // The summary with a preview has to contain the digit of the current depth, 3.
    EXPECT_NE(after.At(kIterateSummaryId).text.find(u"3"), std::u16string::npos);
}

TEST_F(IterateDialog, CellsAreFilledAndFramedAndThePortIsLeftAsItWas) {
    // Fixed values for the system colours make the expected pixels independent of the desktop's
    // theme. Apart from white, which serves as both highlight and background, the colours differ,
    // so a wrong one shows up.
    const COLORREF kFace = RGB(212, 208, 200), kText = RGB(0, 0, 0), kLight = RGB(255, 255, 255);
    const COLORREF kShadow = RGB(128, 128, 128), kLight3d = RGB(223, 223, 223);
    const COLORREF kBack = RGB(255, 255, 255);
    ASSERT_TRUE(plat::SetSysColor(COLOR_BTNFACE, kFace));
    ASSERT_TRUE(plat::SetSysColor(COLOR_BTNTEXT, kText));
    ASSERT_TRUE(plat::SetSysColor(COLOR_BTNHIGHLIGHT, kLight));
    ASSERT_TRUE(plat::SetSysColor(COLOR_BTNSHADOW, kShadow));
    ASSERT_TRUE(plat::SetSysColor(COLOR_3DLIGHT, kLight3d));
    struct Case {
        int framed, highlighted;
        COLORREF inside, outer, inner;  // outer and inner: the top-left edge of each frame step
        COLORREF outerEnd, innerEnd;    // the bottom-right edges
    };
    // The highlight counts only together with the frame: 1, 1 gives the pink inside, but 0, 1 is
    // painted like 0, 0. Unframed cells have the face colour right out to the edge, so there the
    // four edge colours equal the inside.
    const Case cases[] = {
        {1, 1, RGB(255, 208, 208), kText, kShadow, kLight, kLight3d},
        {1, 0, kFace, kText, kShadow, kLight, kLight3d},
        {0, 0, kFace, kFace, kFace, kFace, kFace},
        {0, 1, kFace, kFace, kFace, kFace, kFace},
    };
    for (const Case& c : cases) {
        CanvasPort canvas(40, 30, kBack);
        // Remembered so that painting can be shown to leave the port's mode unchanged.
        const int mode = canvas.port.mode;
        const Rect16 cell{5, 4, 30, 20};  // edges inclusive: 26 x 17 pixels
        IterateDlgPaintSample(&canvas.port, &cell, c.framed, c.highlighted);
        EXPECT_EQ(canvas.port.mode, mode);
        const auto v = canvas.View();
        // Starts in the middle of the cell, then follows the frame: the outer step lies on the
        // edges x = 5, y = 4, x = 30 and y = 20, and the inner step one pixel further in. Dark on
        // the top left and light on the bottom right makes the cell look sunken.
        EXPECT_EQ(plattest::RgbAt(v, 15, 12), c.inside);
        EXPECT_EQ(plattest::RgbAt(v, 15, 4), c.outer);
        EXPECT_EQ(plattest::RgbAt(v, 5, 12), c.outer);
        EXPECT_EQ(plattest::RgbAt(v, 15, 5), c.inner);
        EXPECT_EQ(plattest::RgbAt(v, 6, 12), c.inner);
        EXPECT_EQ(plattest::RgbAt(v, 15, 20), c.outerEnd);
        EXPECT_EQ(plattest::RgbAt(v, 30, 12), c.outerEnd);
        EXPECT_EQ(plattest::RgbAt(v, 15, 19), c.innerEnd);
        EXPECT_EQ(plattest::RgbAt(v, 29, 12), c.innerEnd);
        // The first pixel past both frame steps, 5 + 2 and 4 + 2, so the frame is exactly two
        // pixels thick.
        EXPECT_EQ(plattest::RgbAt(v, 7, 6), c.inside);
        // Nothing outside the cell.
        const std::pair<int, int> outside[] = {{4, 12},  {31, 12}, {15, 3},
                                               {15, 21}, {0, 0},   {39, 29}};
        // One pixel beyond each of the four edges, then two opposite corners of the canvas.
        for (auto [x, y] : outside) EXPECT_EQ(plattest::RgbAt(v, x, y), kBack) << x << "," << y;
        // The clip is back: a fill of the whole canvas reaches its corners.
        DrawPortModeGuard guard{};
        // Takes the port's device context for the direct fill below; the guard keeps what
        // DrawPortRestoreMode needs, so the two calls must stay paired.
        DrawPortTakeDC(&canvas.port, &guard);
        // FillRect leaves out the right and bottom edges, so 40 and 30 are needed to reach the
        // last pixel, 39, 29.
        const RECT all{0, 0, 40, 30};
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        FillRect(canvas.port.dc, &all, brush);
        // FillRect does not leave the brush selected in the device context, so it can be deleted
        // straight away.
        DeleteObject(brush);
        DrawPortRestoreMode(&guard);
        // A clip left at the cell would keep these corners at the background colour. The view is
        // taken again after the fill, and the colour is one that no earlier step painted.
        EXPECT_EQ(plattest::RgbAt(canvas.View(), 0, 0), RGB(1, 2, 3));
        EXPECT_EQ(plattest::RgbAt(canvas.View(), 39, 29), RGB(1, 2, 3));
    }
}
