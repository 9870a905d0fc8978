// The print preview window: chosen from the File menu it takes over the main window (documents,
// palette and menus set aside) with its bar and the page drawn as it will print; the scale box's
// correction with a beep, fitting on one page, walking and zooming the pages; the kernel's idle
// work waits while it shows and comes back, with the main window as it was, when it closes;
// Escape closes it, Ispis... ends it in the print dialog, and an empty page shows alert 438.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/docview.h"
#include "app/palettebar.h"
#include "app/previewwin.h"
#include "app/printjob.h"
#include "app/shellapp.h"
#include "draw/viewscale.h"
#include "kernel/alert.h"
#include "plat/gdiplus.h"
#include "plat/system.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"

namespace {

constexpr int kPreviewRow = 108;  // File > Prikaz ispisa...

bool NearColour(const wxImage& image, int x, int y, COLORREF c, int tolerance = 24) {
    return std::abs(image.GetRed(x, y) - GetRValue(c)) <= tolerance &&
           std::abs(image.GetGreen(x, y) - GetGValue(c)) <= tolerance &&
           std::abs(image.GetBlue(x, y) - GetBValue(c)) <= tolerance;
}

class PrintPreviewUi : public ShellSketchFixture {
  protected:
    void TearDown() override {
        // A test that ended the program left nothing to end or settle.
        if (app_->DocManager()) {
            PreviewEnd();
            Settle(100);
        }
        ShellSketchFixture::TearDown();
    }
    CMainFrame* Frame() const { return static_cast<CMainFrame*>(app_->MainFrame()); }
    // Chooses File > Prikaz ispisa... and waits for the preview's pages.
    bool OpenPreview() {
        if (!ChooseMenuRow(kPreviewRow)) return false;
        ShellRunUntil([] { return PreviewWindow() && PreviewWindow()->IsShownOnScreen(); }, 3000);
        Settle(300);
        return PreviewWindow() != nullptr;
    }
    wxWindow* BarControl(int id) const { return DlgControl(PreviewShownNow().bar, id); }
    void Click(int id) {
        wxUIActionSimulator sim;
        wxWindow* w = BarControl(id);
        ASSERT_NE(w, nullptr) << id;
        DialogClick(sim, w);
    }
    wxTextCtrl* ScaleBox() const { return dynamic_cast<wxTextCtrl*>(BarControl(1252)); }
    int32_t ScaleShown() const {
        long v = -1;
        return ScaleBox() && ScaleBox()->GetValue().ToLong(&v) ? int32_t(v) : -1;
    }
    void TypeScale(const char* text) {
        wxUIActionSimulator sim;
        ASSERT_NE(ScaleBox(), nullptr);
        DialogRetype(sim, ScaleBox(), text);
    }
    // A point at each corner of a wide area of the view, labelled.
    void PointsApart() {
        a_ = LabelledPoint({60, 60}, u"A");
        b_ = LabelledPoint({300, 200}, u"B");
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }
    GObj* a_ = nullptr;
    GObj* b_ = nullptr;
};

TEST_F(PrintPreviewUi, TheFileMenuReplacesTheClientWithTheBarAndThePageAsItPrints) {
    PointsApart();
    const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
    const wxPoint ca = ClientOf(a_);
    const COLORREF colour = plattest::RgbAt(back, ca.x, ca.y);
    ASSERT_TRUE(Frame()->Palette()->IsShown());
    ASSERT_TRUE(OpenPreview());
    // The bar with its controls and texts; documents, palette and menus set aside.
    const PreviewShown shown = PreviewShownNow();
    ASSERT_NE(shown.bar, nullptr);
    const struct {
        int id;
        const char* text;
    } controls[] = {{58116, "Ispis..."},
                    {58114, "Sljedeća stranica"},
                    {58115, "Prethodna stranica"},
                    {58117, "Uvećajte"},
                    {58118, "Umanjite"},
                    {58112, "Zatvorite"},
                    {1261, "Ispis velikih crteža"},
                    {58119, "Smjestite na jednu stranicu"}};
    for (const auto& c : controls) {
        wxWindow* w = BarControl(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_TRUE(w->IsShownOnScreen()) << c.id;
        EXPECT_EQ(std::string(w->GetLabel().utf8_str()), c.text) << c.id;
        EXPECT_EQ(DlgTemplateId(w), c.id);
    }
    EXPECT_EQ(ScaleShown(), 100);
    EXPECT_FALSE(Frame()->GetClientWindow()->IsShown());
    EXPECT_FALSE(Frame()->Palette()->IsShown());
    EXPECT_FALSE(Frame()->GetMenuBar()->IsEnabledTop(0));
    EXPECT_EQ(shown.pageCount, 1);
    EXPECT_EQ(shown.pagesShown, 1);
    // Zoomed in to the sheet's own size: the white sheet with the points' colour on it.
    Click(58117);
    Click(58117);
    EXPECT_EQ(PreviewShownNow().zoom, 2);
    Settle(300);
    const wxImage image = ScreenCapture(PreviewShownNow().pages);
    int white = 0, inked = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 &&
                image.GetBlue(x, y) == 255)
                ++white;
            else if (NearColour(image, x, y, colour))
                ++inked;
        }
    EXPECT_GT(white, image.GetWidth() * image.GetHeight() / 4);
    EXPECT_GT(inked, 20);
    // The scale is neutral between the preview's paints.
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
}

TEST_F(PrintPreviewUi, TypingZeroInTheScaleBoxGives100AndABeepAndFittingFits) {
    PointsApart();
    ASSERT_TRUE(OpenPreview());
    TypeScale("900");
    EXPECT_EQ(ScaleShown(), 900);
    EXPECT_GT(PreviewShownNow().pageCount, 1);
    EXPECT_EQ(PrintChoicesOf(Front())->scale, 900.0);
    plat::ResetBeepCount();
    TypeScale("0");
    EXPECT_EQ(ScaleShown(), 100);
    EXPECT_EQ(plat::BeepCount(), 1);
    EXPECT_EQ(PrintChoicesOf(Front())->scale, 100.0);
    TypeScale("6000");
    EXPECT_EQ(ScaleShown(), 5000);
    EXPECT_EQ(plat::BeepCount(), 2);
    // Fitted on one sheet: the truncated scale in the box and with the page, one page.
    Click(58119);
    EXPECT_EQ(PreviewShownNow().pageCount, 1);
    const int32_t fitted = ScaleShown();
    EXPECT_GT(fitted, 100);
    EXPECT_LT(fitted, 5000);
    EXPECT_EQ(PrintChoicesOf(Front())->scale, double(fitted));
    EXPECT_EQ(PrintChoicesOf(Front())->fit, 1);
    EXPECT_FALSE(BarControl(58114)->IsEnabled());
    EXPECT_EQ(plat::BeepCount(), 2);
}

TEST_F(PrintPreviewUi, NextPageMovesTheShownPagesAndAClickOnAPageZooms) {
    PointsApart();
    ASSERT_TRUE(OpenPreview());
    TypeScale("700");
    PreviewShown shown = PreviewShownNow();
    ASSERT_GE(shown.pageCount, 3);
    EXPECT_EQ(shown.pagesShown, 2);
    EXPECT_EQ(shown.firstPage, 1);
    EXPECT_FALSE(BarControl(58115)->IsEnabled());
    const wxImage before = ScreenCapture(shown.pages);
    Click(58114);
    EXPECT_EQ(PreviewShownNow().firstPage, 2);
    EXPECT_TRUE(BarControl(58115)->IsEnabled());
    Click(58115);
    EXPECT_EQ(PreviewShownNow().firstPage, 1);
    Click(58114);
    Settle(200);
    const wxImage after = ScreenCapture(PreviewShownNow().pages);
    // Other pages show now.
    int differ = 0;
    for (int y = 0; y < before.GetHeight() && y < after.GetHeight(); y += 2)
        for (int x = 0; x < before.GetWidth() && x < after.GetWidth(); x += 2)
            if (before.GetRed(x, y) != after.GetRed(x, y) ||
                before.GetBlue(x, y) != after.GetBlue(x, y))
                ++differ;
    EXPECT_GT(differ, 10);
    // A click on the page zooms in one state at a time, one page shown, and back out.
    wxUIActionSimulator sim;
    wxWindow* pages = PreviewShownNow().pages;
    for (int32_t zoom : {1, 2, 0}) {
        sim.MouseMove(
            pages->ClientToScreen(wxPoint(pages->GetSize().x / 3, pages->GetSize().y / 2)));
        DialogPump(80);
        sim.MouseClick();
        DialogPump(300);
        EXPECT_EQ(PreviewShownNow().zoom, zoom);
        EXPECT_EQ(PreviewShownNow().pagesShown, zoom == 0 ? 2 : 1);
        EXPECT_EQ(BarControl(58117)->IsEnabled(), zoom < 2);
    }
}

// The pending exit waits while the preview shows; when the program ends all the same, the
// documents still open (a saved file's reopened one beside the first) close before the graphics
// layer stops, so their views' drawing layers are freed.
TEST_F(PrintPreviewUi, AProgramEndWhileItShowsClosesTheOpenDocumentsFirst) {
    PointsApart();
    const std::string path = plattest::TestOutputDir() + "/pregled-kraj.dvn";
    std::remove(path.c_str());
    ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(path)));
    CDVNAppDoc* opened = app_->OpenDocumentFile(path);
    ASSERT_NE(opened, nullptr);
    ASSERT_FALSE(opened->Views().empty());
    CDVNView* view = opened->Views().front();
    ASSERT_TRUE(ShellRunUntil([&] { return view->core.initialised; }, 3000));
    ASSERT_NE(view->core.layers[0].bitmap, nullptr);
    MarkDocumentSaved(opened);
    ASSERT_TRUE(OpenPreview());
    ShellQuit();
    EXPECT_EQ(app_->DocManager(), nullptr);
    // Every picture of the graphics layer was given back, the views' layers among them.
    EXPECT_EQ(plat::GdipLiveObjects(), 0);
}

TEST_F(PrintPreviewUi, KernelWorkWaitsWhileItShowsAndZatvoriteGivesTheWindowBack) {
    PointsApart();
    KernelTicker ticker;
    ASSERT_TRUE(ShellRunUntil([&] { return ticker.Ticks() > 3; }, 3000));
    ASSERT_TRUE(OpenPreview());
    const int atOpen = ticker.Ticks();
    DialogPump(1000);
    EXPECT_EQ(ticker.Ticks(), atOpen);
    Click(58112);
    EXPECT_EQ(PreviewWindow(), nullptr);
    EXPECT_TRUE(ShellRunUntil([&] { return ticker.Ticks() > atOpen + 5; }, 2000))
        << ticker.Ticks() - atOpen;
    EXPECT_TRUE(Frame()->GetClientWindow()->IsShown());
    EXPECT_TRUE(Frame()->Palette()->IsShown());
    EXPECT_TRUE(Frame()->GetMenuBar()->IsEnabledTop(0));
    EXPECT_EQ(BusyDepth, 0);
    // The view paints the page again.
    Settle(300);
    EXPECT_GT(Inked(ClientOf(a_)), 0);
}

TEST_F(PrintPreviewUi, EscapeClosesItAndIspisEndsItInThePrintDialog) {
    PointsApart();
    ASSERT_TRUE(OpenPreview());
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(ShellRunUntil([] { return PreviewWindow() == nullptr; }, 2000));
    EXPECT_TRUE(Frame()->GetClientWindow()->IsShown());
    ASSERT_TRUE(OpenPreview());
    bool seen = false;
    bool previewGone = false;
    int round = 0;
    LoopSteps steps(100, [&] {
        GtkWidget* dialog = ShownPrintDialog();
        if (!dialog) return ++round < 100;
        seen = true;
        previewGone = PreviewWindow() == nullptr;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return false;
    });
    Click(58116);
    EXPECT_TRUE(ShellRunUntil([&] { return seen && !ShownPrintDialog(); }, 15000));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(previewGone);
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
}

TEST_F(PrintPreviewUi, AnEmptyPageShowsAlert438AndNoPreview) {
    BoxAnswerer boxes;
    ASSERT_TRUE(ChooseMenuRow(kPreviewRow));
    EXPECT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 5000));
    Settle(300);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Na stranici nema ničega za ispis.");
    EXPECT_EQ(PreviewWindow(), nullptr);
    EXPECT_TRUE(Frame()->GetClientWindow()->IsShown());
    EXPECT_EQ(BusyDepth, 0);
}

}  // namespace
