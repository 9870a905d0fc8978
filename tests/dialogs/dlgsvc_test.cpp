#include "dialogs/dlgsvc.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "kernel/restable.h"
#include "tests/support/fake_services.h"

namespace {

TEST(DialogServices, ColorToRgb) {
    struct Case {
        int16_t red, green, blue;
        bool set;
        uint32_t packed;
    };
    const Case cases[] = {
        {0, 5, 5, false, 0x10000},      // unset
        {-3, 5, 5, false, 0x10000},     // unset
        {1, 1, 1, true, 0x000000},      // black
        {256, 1, 129, true, 0x8000FF},  // components minus 1, red in the low byte
    };
    for (const Case& c : cases) {
        MfsStyle style = {};
        style.red = c.red;
        style.green = c.green;
        style.blue = c.blue;
        uint32_t out = 7;
        EXPECT_EQ(ColorToRgb(&style, &out), c.set) << c.red;
        EXPECT_EQ(out, c.packed) << c.red;
    }
}

TEST(DialogServices, HeadlessHasNoCustomColourList) {
    EXPECT_EQ(ColorCurrentCustomList(), nullptr);

    ServiceLog().Clear();
    DialogServicesGuard dialogs(RecordingDialogServices());
    ColorCurrentCustomList();
    EXPECT_EQ(ServiceLog().Calls("ColorCurrentCustomList").size(), 1u);
}

}  // namespace

namespace {

// The compiled templates of res/: ascending unique ids, and the message dialog's controls.
TEST(ResDialogTemplates, TheResourceTablesHoldTheMessageDialog) {
    for (size_t i = 1; i < kResDialogCount; ++i)
        EXPECT_LT(kResDialogs[i - 1].id, kResDialogs[i].id);
    const DialogTemplate* d = ResFindDialog(171);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->w, 252);
    EXPECT_EQ(d->h, 96);  // room for buttons as tall as the toolkit draws them
    const struct {
        int id;
        const char16_t* text;
    } want[] = {{1077, u"Mjesto za poruku"}, {1, u"U redu"}, {6, u"Da"},
                {2, u"Poništite"},           {7, u"Ne"},     {57670, u"Pomoć"}};
    ASSERT_EQ(d->controlCount, std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(d->controls[i].id, want[i].id);
        EXPECT_EQ(std::u16string(d->controls[i].text), want[i].text);
    }
    // The calculator's template is there too; an id without a template finds none.
    const DialogTemplate* calc = ResFindDialog(172);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(std::u16string(calc->caption), u"Računalo");
    EXPECT_EQ(ResFindDialog(9999), nullptr);
}

}  // namespace
