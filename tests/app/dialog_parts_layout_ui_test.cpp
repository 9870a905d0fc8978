// Parts of the dialogs that show pictures or lines the layout must leave room for, in the real
// windows: the calculator's hint shows its fifth line, the font dialog's colour pop-up button
// shows its arrow and the colour menus (its pop-up and Zaslon > Boja) show a swatch per colour,
// and the script view's text size buttons show the calculator's "+" and "-" pictures.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/calcdlg.h"
#include "app/calckeys.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "calc/calcedit.h"
#include "dialogs/dlgsvc.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/shell_fixture.h"
#include "tools/command.h"
#include "tools/scriptviewbar.h"

// The suite of the dialogs' parts; its other cases live in other files, with this same plain
// fixture.
class DialogPartsUi : public ShellSketchFixture {};

namespace {

bool dark(const wxImage& image, int x, int y) {
    return image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 100;
}

// Dark pixels of an image's rows from top up to bottom (exclusive).
int darkInRows(const wxImage& image, int top, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.GetHeight()); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) n += dark(image, x, y);
    return n;
}

// The screen pixels of a GTK widget's allocation as the display shows them now.
wxImage widgetCapture(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    if (!gtk_widget_get_has_window(widget)) x += a.x, y += a.y;
    return ShellScreenCapture(wxRect(x, y, a.width, a.height));
}

// The picture of a menu item, or null.
GtkWidget* itemPicture(GtkWidget* item) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = GTK_IS_IMAGE_MENU_ITEM(item)
                           ? gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(item))
                           : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return image;
}

// The shown pop-up menu whose first item carries a picture (a colour menu), or null.
GtkWidget* shownColourMenu() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (!GTK_IS_BIN(window) || !gtk_widget_get_mapped(window)) continue;
        GtkWidget* menu = gtk_bin_get_child(GTK_BIN(window));
        if (!menu || !GTK_IS_MENU(menu)) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        if (items && itemPicture(GTK_WIDGET(items->data))) found = menu;
        g_list_free(items);
    }
    g_list_free(windows);
    return found;
}

// Checks that the shown colour menu's first 16 items show their swatches: each item's picture is
// on screen and its middle is the item's colour.
void expectSwatches(const char* where) {
    GtkWidget* menu = shownColourMenu();
    ASSERT_NE(menu, nullptr) << where;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    int k = 0;
    for (GList* i = items; i && k < 16; i = i->next, ++k) {
        GtkWidget* image = itemPicture(GTK_WIDGET(i->data));
        EXPECT_NE(image, nullptr) << where << ": colour " << k;
        const bool shown = image && gtk_widget_get_mapped(image);
        EXPECT_TRUE(shown) << where << ": colour " << k << " shows no swatch";
        if (!shown) continue;
        const wxImage pixels = widgetCapture(image);
        const uint32_t c = ColorCustom[size_t(k)];
        const int x = pixels.GetWidth() / 2, y = pixels.GetHeight() / 2;
        EXPECT_EQ(pixels.GetRed(x, y), int(c & 0xFF)) << where << ": colour " << k;
        EXPECT_EQ(pixels.GetGreen(x, y), int((c >> 8) & 0xFF)) << where << ": colour " << k;
        EXPECT_EQ(pixels.GetBlue(x, y), int((c >> 16) & 0xFF)) << where << ": colour " << k;
    }
    g_list_free(items);
    EXPECT_EQ(k, 16) << where;
}

// A script of one text row for the script view, so that its row controls show.
int oneRowInfo(int row, ScriptRow* out) {
    if (row != 1) return 0;
    *out = ScriptRow{nullptr, -1, 0, kScriptRowText};
    return 1;
}
MfsNode* noMarkup(int) {
    return nullptr;
}
int noGiven(int, int* can) {
    if (can) *can = 0;
    return -1;
}
int noMove(int, int, int*) {
    return 0;
}
int noHighlight(GObj*) {
    return 0;
}
void noStep(GObj*) {}
void noRun(int) {}
void noEnd(int, int, int) {}
int noStatus(char16_t* text, int* flag) {
    *flag = 1;
    text[0] = 0;
    return 0;
}
void noEdit() {}
int noPlayback() {
    return -1;
}
int givensState() {
    return kScriptGivens;
}
const ScriptViewModel kOneRow = {oneRowInfo, noMarkup, noGiven,  noMove, noHighlight, noStep,
                                 noRun,      noEnd,    noStatus, noEdit, noPlayback,  givensState};

}  // namespace

TEST_F(DialogPartsUi, LayoutCalculatorHintInksItsFifthLine) {
    wxUIActionSimulator sim;
    std::u16string hint;
    int fifthLine = -1, above = -1, lines = 0, room = 0;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    calctest::KeyDef def("");
    ASSERT_TRUE(CalcEdBegin(def.get(), 0, nullptr, 1));
    WhileReady([] { return CCalcDialog::Current() && CCalcDialog::Current()->IsShown(); },
               [&] {
                   CCalcDialog* d = CCalcDialog::Current();
                   auto* text = dynamic_cast<wxStaticText*>(DlgControl(d, 1363));
                   ShellRunUntil([&] { return text && text->IsShownOnScreen(); }, 3000);
                   if (text && text->IsShown()) {
                       DialogPump(300);
                       hint = WxToWide(text->GetLabel());
                       const int line = text->GetTextExtent("Ag").y;
                       const wxImage shown = ScreenCapture(text);
                       // Five lines, the first empty: the last one is "klikom na njih u
                       // sketchu." at the bottom of the five.
                       fifthLine = darkInRows(shown, 4 * line, 5 * line);
                       above = darkInRows(shown, 0, line);
                       PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(text->GetHandle()));
                       lines = pango_layout_get_line_count(layout);
                       room = shown.GetHeight() / line;
                   }
                   DialogClick(sim, DlgControl(d, 2), false);
               });
    UiRunCalculator(40, 41);
    CalcEdResetForTests();
    SketchSetCurrent(previous, nullptr);
    char16_t want[512] = {};
    ResLoadString(36904, want, 512);
    EXPECT_EQ(hint, want);
    EXPECT_EQ(lines, 5);
    EXPECT_GE(room, 5);
    EXPECT_EQ(above, 0);       // the first line is empty
    EXPECT_GT(fifthLine, 30);  // "klikom na njih u sketchu."
}

TEST_F(DialogPartsUi, LayoutColourArrowShowsAndItsItemsShowSwatches) {
    wxUIActionSimulator sim;
    int arrow = -1;
    bool popped = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        wxWindow* button = DlgControl(d, 1248);
        ASSERT_NE(button, nullptr);
        DialogPump(300);
        // The theme's arrow: dark ink in the middle of the button.
        const wxImage shown = ScreenCapture(button);
        const int h = shown.GetHeight();
        arrow = darkInRows(shown, h / 4, h - h / 4);
        // Its pop-up: the colour menu with a swatch per colour.
        LoopSteps steps(100, [&] {
            if (!shownColourMenu()) return true;
            DialogPump(200);
            expectSwatches("the font dialog's colour pop-up");
            popped = true;
            CloseShownMenus();
            return false;
        });
        DialogClick(sim, button, false);
        ShellRunUntil([&] { return popped && !shownColourMenu(); }, 5000);
        CloseShownMenus();
        DialogClick(sim, DlgControl(d, 2), false);
    });
    InFront([] { CmdTextStyle(1); });
    EXPECT_GT(arrow, 5);
    EXPECT_TRUE(popped);

    // The same swatches in Zaslon > Boja of the menu bar.
    auto* frame = dynamic_cast<wxFrame*>(app_->MainFrame());
    ASSERT_NE(frame, nullptr);
    const wxPoint title = MenuBarTitleCentre(frame, "Zaslon");
    ASSERT_GE(title.x, 0);
    sim.MouseMove(title);
    sim.MouseClick();
    const bool opened = ShellRunUntil([] { return ShownMenuItem("Boja") != nullptr; }, 3000);
    EXPECT_TRUE(opened);
    if (opened) {
        sim.MouseMove(ShownMenuItemCentre("Boja"));
        EXPECT_TRUE(ShellRunUntil([] { return ShownMenuItemSelected("Boja"); }, 3000));
        EXPECT_TRUE(ShellRunUntil([] { return shownColourMenu() != nullptr; }, 3000));
        DialogPump(300);
        expectSwatches("Zaslon > Boja");
    }
    CloseShownMenus();
    ShellRunUntil([] { return ShownMenuItem("Boja") == nullptr; }, 3000);
}

TEST_F(DialogPartsUi, LayoutScriptSizeButtonsShowTheCalculatorPictures) {
    const ScriptViewModel* previous = ScriptViewModelInstall(&kOneRow);
    auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
    ASSERT_NE(frame, nullptr);
    CScriptView* bar = frame->ScriptBar();
    ASSERT_NE(bar, nullptr);
    ScriptViewUpdate(1, u"");
    ScriptViewShow(1);
    ASSERT_TRUE(ShellRunUntil([&] { return bar->IsShownOnScreen(); }, 3000));
    Settle(300);
    const struct {
        int id, picture;
        const char* name;
    } buttons[] = {{1430, 1093, "+"}, {1431, 1094, "-"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        wxWindow* button = DlgControl(bar, b.id);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->IsShownOnScreen());
        // The text stays the button's name for assistive tools.
        AtkObject* a = gtk_widget_get_accessible(button->GetHandle());
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(atk_object_get_name(a), b.name);
        // The picture in the middle of the button: its dark pixels dark, its light ones light.
        CalcKeyPicture picture;
        ASSERT_EQ(CalcKeyPictureLoad(b.picture, &picture), 1);
        const wxImage shown = ScreenCapture(button);
        int best = -1;
        // The image may sit a pixel off the exact middle: the best match around it.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int x0 = (shown.GetWidth() - kCalcKeyPictureSide) / 2 + dx;
                const int y0 = (shown.GetHeight() - kCalcKeyPictureSide) / 2 + dy;
                int same = 0;
                for (int y = 0; y < kCalcKeyPictureSide; ++y)
                    for (int x = 0; x < kCalcKeyPictureSide; ++x)
                        same +=
                            dark(shown, x0 + x, y0 + y) == (CalcKeyPictureDark(picture, x, y) != 0);
                best = std::max(best, same);
            }
        }
        EXPECT_EQ(best, kCalcKeyPictureSide * kCalcKeyPictureSide);
    }
    bar->ShowBar(false);
    ScriptViewModelInstall(previous);
}
