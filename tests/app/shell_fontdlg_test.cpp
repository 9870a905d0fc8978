// The font dialog in the real window: Text Style opens "Stil teksta" on the current text style,
// checking Bold redraws the sample (screen pixels change), OK applies the style (to a selected
// label too, from the menu bar), and the text
// style dialog switches its list between the six styles. Real dialogs, synthetic input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/dvndialog.h"
#include "app/fontdlgs.h"
#include "app/kerneldlg.h"
#include "app/keyroute.h"
#include "app/prefdlg.h"
#include "app/shellapp.h"
#include "dialogs/fontdlg.h"
#include "docfile/prefmodel.h"
#include "docfile/prefs.h"
#include "draw/glbuffer.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "plat/gl_probe.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/command.h"

namespace {

// Dark pixels of a capture (the sample's text on white).
int darkPixels(const wxImage& image) {
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            n += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 384;
    return n;
}

// The preferences model's page records of a sheet, loaded from prefs, released and freed at the
// end.
struct SheetRecords {
    SheetRecords(const KernelPrefsRecord& prefs, int advanced, int lastPage) {
        PrefWorkCopy = prefs;
        PrefLastPage = lastPage;
        PrefPagesBuild(advanced);
    }
    ~SheetRecords() {
        PrefPagesEnd(0);
        PrefPagesFree();
    }
    PreferencesRecord* Record() { return &PrefRecord; }
};

class PrefFontDialogsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        // A kernel task that must keep ticking while any of these dialogs is open.
        ticker_ = std::make_unique<KernelTicker>();
    }
    void TearDown() override {
        ticker_.reset();
        ShellSketchFixture::TearDown();
    }
    void click(wxWindow* w, bool settle = true) { DialogClick(sim, w, settle); }
    // Pumps ms inside the open dialog and checks that the kernel task ticked meanwhile.
    void pumpTicking(int ms) {
        const int before = ticker_->Ticks();
        DialogPump(ms);
        // At least twice: a loaded machine skips timer steps, a stopped task gives none.
        EXPECT_GE(ticker_->Ticks() - before, 2) << ms << " ms";
    }
    // Runs a preferences sheet of kind over records loaded from the kernel's preferences.
    int runSheet(int kind, SheetRecords* records) {
        return UiRunDialog(0, static_cast<void*>(nullptr), kind, records->Record(), 24);
    }
    wxUIActionSimulator sim;
    std::unique_ptr<KernelTicker> ticker_;
};

std::vector<std::string> tabs(CDVNPropSheet* sheet) {
    std::vector<std::string> names;
    for (size_t i = 0; i < sheet->Book()->GetPageCount(); ++i)
        names.push_back(sheet->Book()->GetPageText(i).utf8_string());
    return names;
}

}  // namespace

TEST_F(PrefFontDialogsUi, TextStyleOpensAndBoldRedrawsTheSample) {
    MfsStyle before = {};
    InFront([&] { ASSERT_TRUE(TxtGetCurrentTextStyle(&before)); });
    std::string title;
    int plain = 0, bold = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        wxWindow* sample = DlgControl(d, 1266);
        ASSERT_NE(sample, nullptr);
        pumpTicking(700);
        plain = darkPixels(ScreenCapture(sample));
        auto* box = dynamic_cast<wxCheckBox*>(DlgControl(d, 1123));
        ASSERT_NE(box, nullptr);
        // An unset attribute starts indeterminate: clicks cycle to plain, then to bold.
        for (int i = 0; i < 3 && box->Get3StateValue() != wxCHK_UNCHECKED; ++i) click(box);
        DialogPump(200);
        plain = darkPixels(ScreenCapture(sample));
        for (int i = 0; i < 3 && box->Get3StateValue() != wxCHK_CHECKED; ++i) click(box);
        DialogPump(200);
        bold = darkPixels(ScreenCapture(sample));
        click(DlgControl(d, 1), false);
    });
    InFront([] { CmdTextStyle(1); });
    EXPECT_EQ(title, "Stil teksta");
    EXPECT_GT(plain, 20);
    EXPECT_GT(bold, plain + plain / 10);  // bold strokes cover more pixels
    MfsStyle after = {};
    InFront([&] { ASSERT_TRUE(TxtGetCurrentTextStyle(&after)); });
    EXPECT_EQ(after.bold, 2);
}

// A labelled point selected with a click; "Stil teksta..." from the menu bar, size 28 typed and
// Bold checked, OK: the label takes the style and is drawn larger and heavier.
TEST_F(PrefFontDialogsUi, OkRestylesTheSelectedLabel) {
    GObj* p = LabelledPoint(wxPoint(200, 160), u"Ab");
    ASSERT_NE(p, nullptr);
    // The label starts in the sketch's label style, made plain so that Bold shows.
    InFront([&] {
        LabelShow(p, 1, nullptr, 1);
        StyleSlot plain = p->textStyle;
        plain.bold = 1;
        ObjClassApplyStyle(0, p, &plain);
        ViewPaintRefresh(1);
    });
    Settle(200);
    sim.MouseMove(View()->canvas->ClientToScreen(ClientOf(p)));
    DialogPump(100);
    sim.MouseClick();
    DialogPump(300);
    bool selected = false;
    InFront([&] { selected = GObjIsSelected(p); });
    ASSERT_TRUE(selected);
    // Dark pixels of the view's back buffer around the label (its rectangle grown by 40).
    auto labelInk = [&] {
        Rect16 r{};
        InFront([&] { EXPECT_NE(LabelGetRect(p, &r), 0); });
        const Rect16 w = Front()->window;
        const plat::PixelView v = plattest::ViewOf(View()->core.port.backDC);
        int n = 0;
        for (int y = r.top - w.top - 40; y < r.bottom - w.top + 40; ++y)
            for (int x = r.left - w.left - 40; x < r.right - w.left + 40; ++x)
                if (x >= 0 && y >= 0 && x < v.width && y < v.height)
                    n += GetRValue(plattest::RgbAt(v, x, y)) < 96;
        return n;
    };
    auto labelHeight = [&] {
        Rect16 r{};
        InFront([&] { LabelGetRect(p, &r); });
        return r.bottom - r.top;
    };
    const int inkBefore = labelInk();
    const int heightBefore = labelHeight();
    const int16_t sizeBefore = p->textStyle.size;
    std::string title, typed;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        DialogRetype(sim, DlgControl(d, 1122), "28");
        typed = dynamic_cast<wxTextEntry*>(DlgControl(d, 1122))->GetValue().utf8_string();
        auto* box = dynamic_cast<wxCheckBox*>(DlgControl(d, 1123));
        ASSERT_NE(box, nullptr);
        for (int i = 0; i < 3 && box->Get3StateValue() != wxCHK_CHECKED; ++i) click(box);
        click(DlgControl(d, 1), false);
    });
    wxMenuItem* item = app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(32894));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->IsEnabled());
    gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
    DialogPump(500);
    EXPECT_EQ(title, "Stil teksta");
    EXPECT_EQ(typed, "28");
    EXPECT_NE(sizeBefore, 28);
    EXPECT_EQ(p->textStyle.size, 28);
    EXPECT_EQ(p->textStyle.bold, 2);
    EXPECT_GT(labelHeight(), heightBefore);
    // Larger alone would give about a third more ink; bold strokes add more.
    EXPECT_GT(labelInk(), inkBefore * 3 / 2) << inkBefore;
}

TEST_F(PrefFontDialogsUi, SizeThatIsNotANumberKeepsTheDialogOpen) {
    BoxAnswerer boxes;
    bool stillOpen = false;
    std::string field;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        wxWindow* size = DlgControl(d, 1122);
        DialogRetype(sim, size, "12a");
        field = dynamic_cast<wxTextEntry*>(size)->GetValue().utf8_string();
        dynamic_cast<wxTextEntry*>(size)->ChangeValue("x");
        click(DlgControl(d, 1));
        DialogPump(300);
        stillOpen = OpenFrameworkDialog() == d && d->IsShown();
        click(DlgControl(d, 2), false);
    });
    MfsStyle style = {};
    InFront([&] { TxtGetCurrentTextStyle(&style); });
    FontDialogRecord record = {nullptr, &style};
    const int16_t size = style.size;
    EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), kDialogFont, &record, 0), 0);
    EXPECT_EQ(field, "12");
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Trebate upisati ispravan broj.");
    EXPECT_EQ(style.size, size);
}

TEST_F(PrefFontDialogsUi, TextStyleDialogSavesTheShownStyleBeforeSwitching) {
    MfsStyle styles[6] = {};
    for (int i = 0; i < 6; ++i) {
        styles[i].font = 1;
        styles[i].size = int16_t(10 + i);
        styles[i].bold = styles[i].italic = styles[i].underline = 1;
    }
    int applyTo = 2;
    std::string title;
    std::vector<bool> boxes;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        for (int id : {1264, 1265})
            boxes.push_back(dynamic_cast<wxCheckBox*>(DlgControl(d, id))->GetValue());
        click(DlgControl(d, 1123));  // bold on style 0
        auto* list = dynamic_cast<wxListBox*>(DlgControl(d, 1293));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 6u);
        const wxRect row = list->GetClientRect();
        sim.MouseMove(list->ClientToScreen(wxPoint(20, row.y + row.height / 6 / 2 + 2)));
        DialogPump(60);
        // The second row: one row height below the first.
        sim.MouseMove(list->ClientToScreen(wxPoint(20, list->GetCharHeight() * 2)));
        DialogPump(60);
        sim.MouseClick();
        DialogPump(200);
        click(DlgControl(d, 1), false);
    });
    CDvnTextStyleDialog dialog(nullptr, styles, &applyTo);
    EXPECT_EQ(dialog.DoModal(), wxID_OK);
    EXPECT_EQ(title, "Stil teksta");
    EXPECT_EQ(boxes, (std::vector<bool>{true, true}));
    EXPECT_EQ(styles[0].bold, 2);  // saved when the list switched
    EXPECT_EQ(dialog.Current(), 1);
    EXPECT_EQ(styles[1].bold, 1);
}

TEST_F(PrefFontDialogsUi, BasicSheetShowsFourPagesSwatchesAndOpensTheStyleDialog) {
    const KernelPrefsRecord saved = KernelPrefs;
    KernelPrefs.settings.colours[0] = 0x2040E0;  // points: a red the swatch must show
    KernelPrefs.settings.randomInteriors = 1;
    KernelPrefs.newPolygonOpacity = 0.3726f;
    SheetRecords records(KernelPrefs, 0, 1);
    KernelPrefs = saved;
    PrefSettingsFromSketch = 1;
    PrefApplyMode = 0;
    std::string title, styleTitle;
    std::vector<std::string> names;
    wxColour point;
    bool interiorBefore = true, interiorAfter = false, styleOverSheet = false;
    std::string opacity;
    WhileDialogOpen([&] {
        auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
        ASSERT_NE(sheet, nullptr);
        title = sheet->GetTitle().utf8_string();
        names = tabs(sheet);
        pumpTicking(700);
        // The colour page is open: its points swatch on screen, the interior swatch disabled.
        DVNPropPage* colours = sheet->ActivePage();
        ASSERT_NE(colours, nullptr);
        const wxImage swatch = ScreenCapture(DlgControl(colours, 1008));
        point = wxColour(swatch.GetRed(swatch.GetWidth() / 2, swatch.GetHeight() / 2),
                         swatch.GetGreen(swatch.GetWidth() / 2, swatch.GetHeight() / 2),
                         swatch.GetBlue(swatch.GetWidth() / 2, swatch.GetHeight() / 2));
        interiorBefore = DlgControl(colours, 1011)->IsEnabled();
        click(DlgControl(colours, 1262));  // clear "Nasumično oboji nove unutarnjosti"
        interiorAfter = DlgControl(colours, 1011)->IsEnabled();
        // The text page's button opens the style dialog over the sheet.
        sheet->Book()->SetSelection(2);
        DialogPump(300);
        DVNPropPage* text = sheet->ActivePage();
        ASSERT_NE(text, nullptr);
        WhileDialogOpen([&] {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* d = dynamic_cast<CDvnTextStyleDialog*>(w);
                if (!d || !d->IsShown()) continue;
                styleTitle = d->GetTitle().utf8_string();
                styleOverSheet = d->GetParent() && wxGetTopLevelParent(d->GetParent()) == sheet;
                DialogPump(700);
                click(DlgControl(d, 2), false);
            }
        });
        click(DlgControl(text, 1714), false);
        DialogPump(300);
        // The tools page shows the opacity to one decimal.
        sheet->Book()->SetSelection(3);
        DialogPump(200);
        opacity = dynamic_cast<wxTextCtrl*>(DlgControl(sheet->ActivePage(), 1252))
                      ->GetValue()
                      .utf8_string();
        click(DlgControl(sheet, 2), false);
    });
    EXPECT_EQ(runSheet(kDialogPreferences, &records), 0);
    EXPECT_EQ(title, "Postavke");
    EXPECT_EQ(names, (std::vector<std::string>{"Jedinice", "Boja", "Tekst", "Alati"}));
    EXPECT_EQ(point, wxColour(0xE0, 0x40, 0x20));
    EXPECT_FALSE(interiorBefore);
    EXPECT_TRUE(interiorAfter);  // enabled at once when random interiors are cleared
    EXPECT_EQ(styleTitle, "Stil teksta");
    EXPECT_TRUE(styleOverSheet);
    EXPECT_EQ(opacity, "37.3");
    EXPECT_EQ(records.Record()->activePage, 3);  // the tools page was validated last
}

TEST_F(PrefFontDialogsUi, AdvancedSheetReopensOnSystemAndRefusesOpenGl) {
    // Choosing "OpenGL": refused with alert 435 ("nijedan" again) where neither OpenGL nor its
    // software renderer can start; taken and stored where it starts.
    struct Case {
        bool startable;
        int after, stored;
        size_t boxes;
    } cases[] = {{false, 0, kPrefBackendNone, 1}, {true, 1, kPrefBackendOpenGl, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.startable);
        GLBufferShutdown();
        plat::GlForceMissing(!k.startable);
        GLBufferForceSoftwareMissing(!k.startable);
        SheetRecords records(KernelPrefs, 1, 6);
        BoxAnswerer boxes;
        std::string title, opened;
        std::vector<std::string> names;
        int backendRows = 0, backendAfter = -1;
        WhileDialogOpen([&] {
            auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
            ASSERT_NE(sheet, nullptr);
            title = sheet->GetTitle().utf8_string();
            names = tabs(sheet);
            opened =
                sheet->Book()->GetPageText(size_t(sheet->Book()->GetSelection())).utf8_string();
            pumpTicking(700);
            DVNPropPage* system = sheet->ActivePage();
            auto* backend = dynamic_cast<wxItemContainer*>(DlgControl(system, 1700));
            ASSERT_NE(backend, nullptr);
            backendRows = int(backend->GetCount());
            backend->SetSelection(1);
            wxCommandEvent chosen(wxEVT_COMBOBOX, DlgControl(system, 1700)->GetId());
            chosen.SetEventObject(DlgControl(system, 1700));
            DlgControl(system, 1700)->GetEventHandler()->ProcessEvent(chosen);
            DialogPump(300);
            backendAfter = backend->GetSelection();
            click(DlgControl(sheet, 1), false);
        });
        EXPECT_EQ(runSheet(kDialogPreferencesAdvanced, &records), 1);
        EXPECT_EQ(title, "Napredne postavke");
        EXPECT_EQ(names, (std::vector<std::string>{"Izvoz", "Određivanje uzoraka", "Sustav"}));
        EXPECT_EQ(opened, "Sustav");
        EXPECT_EQ(backendRows, 2);
        EXPECT_EQ(backendAfter, k.after);
        ASSERT_EQ(boxes.texts.size(), k.boxes);
        if (k.boxes) {
            EXPECT_EQ(boxes.texts[0], "Grafička kartica ovog računala ne podržava OpenGL.");
        }
        EXPECT_EQ(records.Record()->activePage, 6);
        EXPECT_EQ(records.Record()->pages[6][7].value.i, k.stored);
    }
    plat::GlForceMissing(false);
    GLBufferForceSoftwareMissing(false);
}
