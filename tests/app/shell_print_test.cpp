// Printing through the toolkit's print operation: Ctrl+P opens the print dialog inside the modal
// bracket (the kernel keeps ticking; Escape prints nothing; its preview button shows the program's
// preview), the same page exported to a PDF file
// with no dialog, an empty page refused with alert 438, and a client's own two pages written in
// the page setup chosen before.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/previewwin.h"
#include "app/printshell.h"
#include "app/shellapp.h"
#include "draw/viewscale.h"
#include "plat/gdi.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/shell_fixture.h"

namespace {

// Each channel is compared on its own and the bound is inclusive: with the default 8, a red of 200
// matches 192 to 208. The bytes promote to int before the subtraction, so a negative difference
// doesn't wrap.
bool Near(uint8_t r, uint8_t g, uint8_t b, COLORREF c, int tolerance = 8) {
    return std::abs(r - GetRValue(c)) <= tolerance && std::abs(g - GetGValue(c)) <= tolerance &&
           std::abs(b - GetBValue(c)) <= tolerance;
}

// The base fixture supplies the running program and its sketch. The points are not made in SetUp
// because the alert 438 test needs a page with nothing on it, so a test that wants something to
// print calls TwoPoints itself.
class PrintShellUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        dir_ = plattest::TestOutputDir();
    }
    void TearDown() override {
        // The orientation is set through a free function, not held by the fixture, so it goes back
        // to portrait here, lest the landscape test change the pages of later ones.
        ShellPageSetupLandscape(false);
        ShellSketchFixture::TearDown();
    }
    // Two labelled points far apart on the front page.
    void TwoPoints() {
        a_ = LabelledPoint({60, 60}, u"A");
        b_ = LabelledPoint({260, 140}, u"B");
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }
    std::string dir_;
    GObj* a_ = nullptr;
    GObj* b_ = nullptr;
};

TEST_F(PrintShellUi, CtrlPOpensThePrintDialogTheKernelWaitsAndEscapePrintsNothing) {
    TwoPoints();
    KernelTicker ticker;
    bool seen = false, printingWhileUp = false, escapeFailed = false;
    int ticksWhileUp = -1;
    // Inside the dialog's loop: it is up, the kernel's idle work waits, Escape ends it.
    int start = 0, round = 0;
    // The callback runs every 100 ms, returning true to be called again and false to stop. It has
    // two phases: waiting for the dialog, then acting on it.
    LoopSteps steps(100, [&] {
        GtkWidget* dialog = ShownPrintDialog();
        ++round;
        if (!seen) {
            if (dialog) {
                seen = true;
                start = ticker.Ticks();
                // Counting restarts when the dialog appears, so the rounds 10 and 30 below measure
                // time since then, however slowly it opened.
                round = 0;
            }
            return round < 100;  // 10 s for the dialog to show
        }
        if (round == 10) {  // a second up
            // Ticks are read before Escape is sent, so the count covers only the time the dialog
            // was up.
            ticksWhileUp = ticker.Ticks() - start;
            printingWhileUp = PrintScale.printing != 0;
            // A simulated key goes to whichever window has the focus, so the dialog is brought
            // forward first.
            gtk_window_present(GTK_WINDOW(dialog));
            wxUIActionSimulator sim;
            sim.Char(WXK_ESCAPE);
            return true;
        }
        // About two seconds after the key, the dialog is cancelled by response instead. Its modal
        // loop then ends and the test reports a failure rather than hanging.
        if (round > 30 && dialog) {  // Escape did not end it
            escapeFailed = true;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return false;
        }
        return dialog != nullptr;
    });
    wxUIActionSimulator sim;
    View()->canvas->SetFocus();
    sim.Char('p', wxMOD_CONTROL);
    // Without the seen flag the condition would already hold before the dialog had opened.
    EXPECT_TRUE(ShellRunUntil([&] { return seen && !ShownPrintDialog(); }, 15000));
    EXPECT_TRUE(seen);
    EXPECT_EQ(ticksWhileUp, 0);  // a print dialog holds the kernel's idle work
    EXPECT_FALSE(printingWhileUp);
    EXPECT_FALSE(escapeFailed);
    // Nothing printed: no job began and the scale is neutral.
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
}

// The centre of a shown GTK widget on the screen.
wxPoint ScreenCentre(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0, ox = 0, oy = 0;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // The widget's middle is translated into its toplevel's coordinates, then the toplevel's
    // screen origin is added. An 80 by 30 button at (400, 300) in a window at (100, 50) gives
    // (540, 365).
    gtk_widget_translate_coordinates(widget, top, a.width / 2, a.height / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return wxPoint(ox + x, oy + y);
}

TEST_F(PrintShellUi, ThePrintDialogsPreviewButtonShowsTheProgramsPreview) {
    TwoPoints();
    bool seen = false, clicked = false, noButton = false;
    int round = 0;
    LoopSteps steps(100, [&] {
        GtkWidget* dialog = ShownPrintDialog();
        ++round;
        if (!seen) {
            if (dialog) {
                seen = true;
                round = 0;
            }
            return round < 100;
        }
        if (round == 10 && dialog) {
            // The dialog's own preview button ("Pregled"), clicked with the pointer.
            GtkWidget* button =
                gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
            // A missing or hidden button cancels the dialog, so the modal loop ends and noButton
            // explains the failure.
            if (!button || !gtk_widget_get_visible(button)) {
                noButton = true;
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                return false;
            }
            gtk_window_present(GTK_WINDOW(dialog));
            wxUIActionSimulator sim;
            sim.MouseMove(ScreenCentre(button));
            clicked = true;
            return true;
        }
        // The click comes three rounds after the move, giving GTK some 300 ms to see the pointer
        // over the button before the press.
        if (round == 13 && dialog && clicked) {
            wxUIActionSimulator sim;
            sim.MouseClick();
            return true;
        }
        if (round > 40 && dialog) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return false;
        }
        return dialog != nullptr;
    });
    wxUIActionSimulator sim;
    View()->canvas->SetFocus();
    sim.Char('p', wxMOD_CONTROL);
    EXPECT_TRUE(ShellRunUntil([&] { return seen && !ShownPrintDialog(); }, 15000));
    ASSERT_TRUE(seen);
    ASSERT_FALSE(noButton);
    // The preview is awaited only after the dialog has gone.
    EXPECT_TRUE(
        ShellRunUntil([] { return PreviewWindow() && PreviewWindow()->IsShownOnScreen(); }, 3000));
    EXPECT_GE(PreviewShownNow().pageCount, 1);
    EXPECT_EQ(PreviewShownNow().firstPage, 1);
    PreviewEnd();
    Settle(200);
    EXPECT_EQ(PreviewWindow(), nullptr);
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
}

TEST_F(PrintShellUi, TheExportActionWritesThePageWithTheObjectsAtTheirPlaces) {
    TwoPoints();
    const std::string pdf = dir_ + "/shell_print_export.pdf";
    // A file left by an earlier run would otherwise satisfy the checks below even if nothing were
    // written.
    std::filesystem::remove(pdf);
    EXPECT_EQ(ShellPrintFront(pdf.c_str()), PrintRunResult::Printed);
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
    ASSERT_EQ(plattest::PdfInfo(pdf, "Pages"), "1");
    const std::string stem = dir_ + "/shell_print_export";
    // With -singlefile the image is named stem.png, without a page number, which is the name
    // loaded next.
    ASSERT_EQ(std::system(("pdftoppm -r 300 -singlefile -png \"" + pdf + "\" \"" + stem +
                           "\" >/dev/null 2>&1")
                              .c_str()),
              0);
    cairo_surface_t* png = cairo_image_surface_create_from_png((stem + ".png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const plat::PixelView page = plattest::ViewOf(png);
    // The points' colour as the view shows it.
    const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
    const wxPoint ca = ClientOf(a_), cb = ClientOf(b_);
    const COLORREF colour = plattest::RgbAt(back, ca.x, ca.y);
    // Both points must have one colour, since the scan below looks for a single colour to find
    // them both.
    ASSERT_EQ(plattest::RgbAt(back, cb.x, cb.y), colour);
    // The pixels of that colour form two blots, left and right: their centres stand apart as the
    // points do, at 300 / 96 device pixels a sketch pixel.
    double sx[2] = {}, sy[2] = {};
    int n[2] = {};
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const COLORREF c = plattest::RgbAt(page, x, y);
            if (!Near(GetRValue(c), GetGValue(c), GetBValue(c), colour)) continue;
            // The split relies on A printing left of the page's middle and B right of it.
            const int side = x < page.width / 2 ? 0 : 1;
            sx[side] += x;
            sy[side] += y;
            ++n[side];
        }
    // These floors reject stray pixels and also keep the divisions below from dividing by zero.
    ASSERT_GT(n[0], 20);
    ASSERT_GT(n[1], 20);
    const double f = 300.0 / 96.0;
    // Subtracting the two centres cancels the page margins, so only scale is tested. Points 200 by
    // 80 apart on screen should print 625 by 250 pixels apart, since 300 / 96 is 3.125.
    const double dx = sx[1] / n[1] - sx[0] / n[0], dy = sy[1] / n[1] - sy[0] / n[0];
    EXPECT_NEAR(dx, (cb.x - ca.x) * f, 4.0);
    EXPECT_NEAR(dy, (cb.y - ca.y) * f, 4.0);
    // White between them.
    const COLORREF between = plattest::RgbAt(page, int((sx[0] / n[0] + sx[1] / n[1]) / 2),
                                             int((sy[0] / n[0] + sy[1] / n[1]) / 2));
    EXPECT_EQ(between, RGB(255, 255, 255));
    cairo_surface_destroy(png);
}

TEST_F(PrintShellUi, AnEmptyPageShowsAlert438AndNoDialog) {
    BoxAnswerer boxes;
    bool dialogSeen = false;
    wxTimer watch;
    // Should a dialog appear after all, it is noted and cancelled, so its modal loop can't block
    // the test.
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (GtkWidget* d = ShownPrintDialog()) {
            dialogSeen = true;
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        }
    });
    watch.Start(50);
    wxUIActionSimulator sim;
    View()->canvas->SetFocus();
    Settle(100);
    sim.Char('p', wxMOD_CONTROL);
    EXPECT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 5000));
    // The extra wait lets a late dialog or a second alert show before the counts are checked.
    Settle(500);
    watch.Stop();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Na stranici nema ničega za ispis.");
    EXPECT_FALSE(dialogSeen);
}

TEST_F(PrintShellUi, AFileThatCannotBeWrittenShowsAlert437AndLeavesTheScaleNeutral) {
    TwoPoints();
    BoxAnswerer boxes;
    // The parent folder does not exist, so the file can't be created.
    const std::string pdf = dir_ + "/no such folder/print.pdf";
    EXPECT_EQ(ShellPrintFront(pdf.c_str()), PrintRunResult::Failed);
    ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Ispis nije uspio.");
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

// Passed to both callbacks as the user pointer: they are captureless lambdas used as plain
// functions, so what they count has to live here.
struct TwoPages {
    int begun = 0;
    int drawn = 0;
    PrintDeviceInfo device{};
};

TEST_F(PrintShellUi, AClientsTwoPagesInTheChosenPageSetup) {
    ShellPageSetupLandscape(true);
    TwoPages client;
    const std::string pdf = dir_ + "/shell_print_two.pdf";
    std::filesystem::remove(pdf);
    const PrintRunResult result = ShellPrintRun(
        u"Dva lista",
        [](void* user, const PrintDeviceInfo& device) -> int32_t {
            auto* c = static_cast<TwoPages*>(user);
            ++c->begun;
            c->device = device;
            // The first callback's result is the page count, which the drawn count and the PDF's
            // page total must both match.
            return 2;
        },
        [](void* user, HDC dc, int32_t page) -> bool {
            auto* c = static_cast<TwoPages*>(user);
            ++c->drawn;
            HBRUSH brush = CreateSolidBrush(page == 1 ? RGB(200, 0, 0) : RGB(0, 0, 200));
            const RECT r = {0, 0, 300, 300};
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            return true;
        },
        &client, pdf.c_str());
    EXPECT_EQ(result, PrintRunResult::Printed);
    EXPECT_EQ(client.begun, 1);
    EXPECT_EQ(client.drawn, 2);
    EXPECT_GT(client.device.width, client.device.height);  // landscape
    EXPECT_GT(client.device.dpi, 0);
    EXPECT_LE(client.device.width, 32767);
    EXPECT_EQ(plattest::PdfInfo(pdf, "Pages"), "2");
    double w = 0, h = 0;
    // Only the two leading numbers are read: "841.89 x 595.28 pts" gives 841.89 and 595.28, wider
    // than high.
    ASSERT_EQ(std::sscanf(plattest::PdfInfo(pdf, "Page size").c_str(), "%lf x %lf", &w, &h), 2);
    EXPECT_GT(w, h);
    // The echo runs only if pdftoppm succeeds, and its own output is discarded, so success leaves
    // exactly "ok" and a newline.
    const std::string text =
        plattest::CommandOutput("pdftoppm -r 20 -png \"" + pdf + "\" \"" + dir_ +
                                "/shell_print_two\" >/dev/null 2>&1 && echo ok");
    EXPECT_EQ(text, "ok\n");
}

}  // namespace
