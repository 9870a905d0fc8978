// The action-button slots of the object sheet (hide/show, move, move without targets,
// presentation), run headless through the recording shell's scripted sheet, and the rules their
// pages follow on the control fake.
#include "dialogs/propbutton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "text/label.h"
#include "tools/button.h"

namespace {

using geomtest::FreePoint;

struct Fixture : PropSheetScript {
    calctest::CalcSketch sketch;
    uint16_t savedOptions = KernelPrefs.hideShowOptions;
    ~Fixture() { KernelPrefs.hideShowOptions = savedOptions; }
    // Runs the sheet of the button; edit gets the record of its action page.
    int Run(GObj* button, int ok, std::function<void(FieldDescriptor*)> edit = {}) {
        return RunSlot(button, PropPageForKind(button), ok, edit);
    }
};

// A button of the action over the targets.
GObj* Button(int action, std::initializer_list<GObj*> targets) {
    return PropTestButton(action, targets);
}

TEST(PropPageButtons, HideShowChoices) {
    Fixture f;
    GObj* shown = FreePoint(1, 1);
    GObj* hidden = FreePoint(2, 2);
    GObjSetHidden(hidden, 1, 0);
    GObj* b = Button(kBtnHide, {shown, hidden});
    const struct {
        int choice;
        int action;
        uint16_t alternate;
    } cases[] = {
        {0, kBtnShow, 0},
        {1, kBtnHide, 0},
        {2, kBtnHide, kBtnAlternate},  // one target is visible: the button hides
    };
    for (const auto& c : cases) {
        f.Run(b, 1, [&](FieldDescriptor* r) { r[0].value.i = c.choice; });
        EXPECT_EQ(BtnOf(b)->action, c.action) << c.choice;
        EXPECT_EQ(BtnOf(b)->flags & kBtnAlternate, c.alternate) << c.choice;
        int seen = -1;
        f.Run(b, 0, [&](FieldDescriptor* r) { seen = r[0].value.i; });
        EXPECT_EQ(seen, c.choice);
    }
    // Alternating with every target hidden: the button shows.
    GObjSetHidden(shown, 1, 0);
    f.Run(b, 1, [](FieldDescriptor* r) { r[0].value.i = 2; });
    EXPECT_EQ(BtnOf(b)->action, kBtnShow);
}

TEST(PropPageButtons, SelectAfterAndFadeBecomeTheNewButtonsDefaults) {
    Fixture f;
    KernelPrefs.hideShowOptions = 0;
    GObj* b = Button(kBtnShow, {FreePoint(1, 1)});
    BtnOf(b)->flags = 0;
    f.Run(b, 1, [](FieldDescriptor* r) { r[1].value.i = 1; });
    EXPECT_EQ(BtnOf(b)->flags & kBtnSelectAfterShow, kBtnSelectAfterShow);
    EXPECT_EQ(KernelPrefs.hideShowOptions, kBtnSelectAfterShow);
    f.Run(b, 1, [](FieldDescriptor* r) { r[2].value.i = 1; });
    EXPECT_EQ(KernelPrefs.hideShowOptions, kBtnSelectAfterShow | kBtnFade);
    // Another button's unchanged bits leave the defaults alone.
    GObj* other = Button(kBtnShow, {FreePoint(2, 2)});
    BtnOf(other)->flags = 0;
    f.Run(other, 1);
    EXPECT_EQ(KernelPrefs.hideShowOptions, kBtnSelectAfterShow | kBtnFade);
    f.Run(b, 1, [](FieldDescriptor* r) { r[1].value.i = 0; });
    EXPECT_EQ(KernelPrefs.hideShowOptions, kBtnFade);
    // Cancel changes nothing.
    f.Run(b, 0, [](FieldDescriptor* r) { r[2].value.i = 0; });
    EXPECT_EQ(BtnOf(b)->flags & kBtnFade, kBtnFade);
    // New hide/show buttons start from the defaults, alternating; other buttons do not read them.
    for (uint16_t options : {uint16_t(0), kBtnFade, kBtnSelectAfterShow, uint16_t(0xFFFF)}) {
        KernelPrefs.hideShowOptions = options;
        for (int action : {kBtnHide, kBtnShow}) {
            GObj* fresh = Button(action, {FreePoint(3, 3)});
            EXPECT_EQ(BtnOf(fresh)->flags,
                      (options & (kBtnSelectAfterShow | kBtnFade)) | kBtnAlternate)
                << options << " " << action;
        }
        EXPECT_EQ(BtnOf(Button(kBtnMove, {FreePoint(4, 4), FreePoint(5, 5)}))->flags, 1) << options;
    }
}

TEST(PropPageButtons, SelectAfterIsEnabledOnlyForShowingChoices) {
    for (int checked : {1266, 1267, 1268}) {
        FakeControls dlg;
        for (int id : {1266, 1267, 1268}) dlg.Add(id, DlgClass::kRadio).check = id == checked;
        dlg.Add(1129, DlgClass::kCheck);
        PropHideShowEnable(&dlg);
        EXPECT_EQ(dlg.At(1129).enabled, checked != 1267) << checked;
    }
}

TEST(PropPageButtons, MoveAndMoveWithoutTargets) {
    Fixture f;
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(5, 5);
    GObj* move = Button(kBtnMove, {p, q});
    for (int speed = 0; speed <= 3; ++speed) {
        for (int initial : {0, 1}) {
            f.Run(move, 1, [&](FieldDescriptor* r) {
                r[0].value.i = speed;
                r[1].value.i = initial;
            });
            EXPECT_EQ(BtnOf(move)->flags, speed);
            EXPECT_EQ(BtnOf(move)->value & 1, initial);
            FieldDescriptor seen[2] = {};
            f.Run(move, 0, [&](FieldDescriptor* r) { std::copy_n(r, 2, seen); });
            EXPECT_EQ(seen[0].value.i, speed);
            EXPECT_EQ(seen[1].value.i, initial);
        }
    }
    GObj* scroll = Button(kBtnScroll, {FreePoint(3, 3)});
    for (int centre : {1, 0}) {
        f.Run(scroll, 1, [centre](FieldDescriptor* r) { r[0].value.i = centre; });
        EXPECT_EQ(BtnOf(scroll)->flags, centre);
    }
}

TEST(PropPageButtons, PresentationTimesAndModes) {
    Fixture f;
    GObj* one = Button(kBtnHide, {FreePoint(1, 1)});
    GObj* two = Button(kBtnShow, {FreePoint(2, 2)});
    GObj* show = Button(kBtnPresentation, {one, two});
    ButtonObject* b = BtnOf(show);
    // In sequence with a pause of 1.5 s.
    f.Run(show, 1, [](FieldDescriptor* r) {
        EXPECT_EQ(r[0].flags, 7);
        r[0].value.i = 1;
        r[6].value.d = 1.5;
    });
    EXPECT_EQ(b->flags & 1, 1);
    EXPECT_EQ(b->value, 15);
    FieldDescriptor seen[7] = {};
    f.Run(show, 0, [&](FieldDescriptor* r) { std::copy_n(r, 7, seen); });
    EXPECT_EQ(seen[5].value.d, 10);
    EXPECT_DOUBLE_EQ(seen[6].value.d, 1.5);
    // Simultaneous, stopped after a time: clamped to 0 ... 300 s.
    const struct {
        double seconds;
        int tenths;
    } times[] = {{1000, 3000},
                 {-2, 0},
                 {2.04, 20},
                 {2.05, 21},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& t : times) {
        f.Run(show, 1, [&](FieldDescriptor* r) {
            r[0].value.i = 0;
            r[4].value.i = 2;
            r[5].value.d = t.seconds;
        });
        EXPECT_EQ(b->value, t.tenths) << t.seconds;
        EXPECT_EQ(b->flags & 0x31, 0x20) << t.seconds;
    }
    // The start bits.
    f.Run(show, 1, [](FieldDescriptor* r) {
        r[1].value.i = 1;
        r[3].value.i = 1;
    });
    EXPECT_EQ(b->flags & 0x0E, 0x0A);

    // A single action: no sequence choice, stop after the first action, the note shown.
    GObj* single = Button(kBtnPresentation, {Button(kBtnHide, {FreePoint(3, 3)})});
    f.Run(single, 0, [&](FieldDescriptor* r) { std::copy_n(r, 7, seen); });
    EXPECT_EQ(seen[0].flags, 0);
    EXPECT_EQ(seen[4].value.i, 1);
    FakeControls dlg;
    for (int id : {1333, 1253, 1334, 1335, 1266, 1267, 1268, 1252, 1336, 1337})
        dlg.Add(id, DlgClass::kStatic);
    PropPresentLayout(&dlg, seen, 1);
    EXPECT_TRUE(dlg.At(1337).shown);
    EXPECT_FALSE(dlg.At(1266).enabled);
    EXPECT_TRUE(dlg.At(1335).shown);
    EXPECT_FALSE(dlg.At(1253).shown);
    PropPresentLayout(&dlg, seen, 2);
    EXPECT_FALSE(dlg.At(1337).shown);
    EXPECT_TRUE(dlg.At(1266).enabled);
}

TEST(PropPageButtons, ChangingTheSequenceOfARunningPresentationStopsItFirst) {
    Fixture f;
    GObj* show = Button(kBtnPresentation,
                        {Button(kBtnHide, {FreePoint(1, 1)}), Button(kBtnShow, {FreePoint(2, 2)})});
    ButtonObject* b = BtnOf(show);
    // In sequence with a pause: after the first action it waits, running.
    b->flags = 0x01;
    b->value = 15;
    ASSERT_EQ(BtnPerformBody(show, nullptr), 0);
    ASSERT_GT(b->running, 0);
    f.Run(show, 1, [](FieldDescriptor* r) { r[0].value.i = 0; });
    EXPECT_EQ(b->running, 0);
    EXPECT_EQ(b->flags & 1, 0);
    // Unchanged sequence: a running presentation keeps running.
    b->flags = 0x01;
    b->value = 15;
    ASSERT_EQ(BtnPerformBody(show, nullptr), 0);
    ASSERT_GT(b->running, 0);
    f.Run(show, 1, [](FieldDescriptor* r) { r[6].value.d = 2; });
    EXPECT_GT(b->running, 0);
    BtnPerformBody(show, nullptr);  // stopped again
    EXPECT_EQ(b->running, 0);
}

// --- The link page, over a document of pages ---

class PropLinkPage : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DocCreate(&doc, nullptr), 0);
        first = AddPage();
        SketchSetCurrent(first, nullptr);
    }
    void TearDown() override {
        PropModelReset();
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc);
    }
    SketchRecord* AddPage() {
        SketchRecord* s = nullptr;
        EXPECT_EQ(DocAddNewSketch(kDocPages, doc, &s, nullptr, 0), 0);
        return s;
    }
    // A button of the action on the page (no targets).
    GObj* ButtonOn(SketchRecord* page, int action) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(page, &previous);
        GObj* b = BtnCreate(action, nullptr, 0);
        SketchSetCurrent(previous, nullptr);
        EXPECT_NE(b, nullptr);
        return b;
    }
    int Run(GObj* button, int ok, std::function<void(FieldDescriptor*)> edit = {}) {
        return sheet.RunSlot(button, 10, ok, edit);
    }
    PropSheetScript sheet;
    DocRecord* doc = nullptr;
    SketchRecord* first = nullptr;
};

TEST_F(PropLinkPage, AOnePageDocumentOffersNoPages) {
    GObj* link = ButtonOn(first, kBtnWebLink);
    FieldDescriptor seen[4] = {};
    std::u16string address;
    Run(link, 0, [&](FieldDescriptor* r) {
        std::copy_n(r, 4, seen);
        address = static_cast<const char16_t*>(r[3].value.p);
    });
    EXPECT_EQ(seen[1].flags, 0);
    EXPECT_EQ(seen[2].flags, 0);
    EXPECT_EQ(seen[0].value.i, 1);
    EXPECT_EQ(address, u"https://");  // the default address
    // A web address typed: kept, a web link.
    Run(link, 1, [](FieldDescriptor* r) {
        KernelFree(r[3].value.p);
        r[3].value.p = nullptr;
        static const char16_t kTyped[] = u"https://primjer.hr";
        auto* block = static_cast<char16_t*>(KernelAlloc(sizeof(kTyped), 0));
        std::copy(std::begin(kTyped), std::end(kTyped), block);
        r[3].value.p = block;
    });
    EXPECT_EQ(BtnOf(link)->action, kBtnWebLink);
    ASSERT_NE(BtnOf(link)->url, nullptr);
    EXPECT_EQ(std::u16string(BtnOf(link)->url), u"https://primjer.hr");
}

TEST_F(PropLinkPage, APageLinkToTheSecondPageAndItsButton) {
    SketchRecord* second = AddPage();
    second->sketchId = 7;
    GObj* other = ButtonOn(second, kBtnShow);
    GObj* pressed = ButtonOn(second, kBtnHide);
    ButtonOn(second, kBtnWebLink);  // links are no targets
    BtnOf(other)->number = 4;
    BtnOf(pressed)->number = 0;
    GObj* link = ButtonOn(first, kBtnWebLink);
    Run(link, 1, [](FieldDescriptor* r) {
        EXPECT_EQ(r[1].flags, 7);
        r[0].value.i = 0;
        r[1].value.i = 2;  // the second page
        r[2].value.i = 2;  // its second button that is no link
    });
    ButtonObject* b = BtnOf(link);
    EXPECT_EQ(b->action, kBtnPageLink);
    EXPECT_EQ(b->pageId, 7);
    EXPECT_EQ(BtnOf(pressed)->number, 5);  // one more than the largest
    EXPECT_EQ(b->value, 5);
    EXPECT_EQ(b->url, nullptr);  // the default address is dropped
    // The fill finds them again.
    FieldDescriptor seen[4] = {};
    Run(link, 0, [&](FieldDescriptor* r) { std::copy_n(r, 4, seen); });
    EXPECT_EQ(seen[0].value.i, 0);
    EXPECT_EQ(seen[1].value.i, 2);
    EXPECT_EQ(seen[2].value.i, 2);
    // Position 0: no button.
    Run(link, 1, [](FieldDescriptor* r) { r[2].value.i = 0; });
    EXPECT_EQ(b->value, 0);
    // A page that is gone counts as none.
    b->pageId = 99;
    Run(link, 0, [&](FieldDescriptor* r) { std::copy_n(r, 4, seen); });
    EXPECT_EQ(seen[1].value.i, 0);
    EXPECT_EQ(seen[2].value.i, 0);
    // The current page counts as none.
    b->pageId = first->sketchId;
    Run(link, 0, [&](FieldDescriptor* r) { std::copy_n(r, 4, seen); });
    EXPECT_EQ(seen[1].value.i, 0);
}

// The caption a link shows by itself names what the page stored: the address typed, the page
// chosen. A reopened document builds it from those fields, so the OK must leave the same text.
// A caption the user typed stays.
TEST_F(PropLinkPage, TheAutomaticCaptionNamesTheAddressOrPageTheOkStored) {
    SketchRecord* second = AddPage();
    ASSERT_EQ(SketchSetTitle(u"Druga stranica", second), 0);
    const auto caption = [](GObj* button) {
        int n = 0;
        const char16_t* text = LabelGetTextBody(button, button->label.level, &n);
        return std::u16string(text ? text : u"", size_t(n));
    };
    const auto typeAddress = [](const char16_t* address) {
        return [address](FieldDescriptor* r) {
            KernelFree(r[3].value.p);
            const std::u16string a(address);
            auto* block = static_cast<char16_t*>(KernelAlloc((a.size() + 1) * 2, 0));
            std::copy(a.begin(), a.end(), block);
            block[a.size()] = 0;
            r[3].value.p = block;
        };
    };
    struct Case {
        const char* name;
        bool typedCaption;
        std::function<void(FieldDescriptor*)> edit;
        std::u16string shown;  // a part of the caption after the OK
    };
    const Case cases[] = {
        {"a web address", false, typeAddress(u"https://primjer.hr/\u010dla"),
         u"https://primjer.hr/\u010dla"},
        {"another page", false,
         [](FieldDescriptor* r) {
             r[0].value.i = 0;
             r[1].value.i = 2;
         },
         u"Druga stranica"},
        {"a web address under a typed caption", true, typeAddress(u"https://primjer.hr"),
         u"Moja poveznica"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GObj* link = ButtonOn(first, kBtnWebLink);
        if (c.typedCaption) {
            ASSERT_EQ(LabelSetTextUser(link, u"Moja poveznica", 1), 0);
        }
        Run(link, 1, c.edit);
        const std::u16string after = caption(link);
        EXPECT_NE(after.find(c.shown), std::u16string::npos);
        // What a reopen shows: the caption made again from the stored fields.
        if (!c.typedCaption) {
            char16_t rebuilt[kLabelTextMax + 1];
            BtnCaptionTextBody(link, rebuilt, kLabelTextMax + 1);
            EXPECT_EQ(after, std::u16string(rebuilt));
        } else {
            EXPECT_EQ(after, u"Moja poveznica");
        }
    }
}

}  // namespace
