#include "app/printshell.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <string>

#include "app/docview.h"
#include "app/idle.h"
#include "app/modalbracket.h"
#include "app/printjob.h"
#include "app/wxtext.h"
#include "kernel/alert.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"

namespace {

constexpr double kPointsPerInch = 72.0;

// The program run's page setup and print settings, made on first use.
GtkPageSetup* pageSetup() {
    static GtkPageSetup* setup = gtk_page_setup_new();
    return setup;
}

GtkPrintSettings* printSettings() {
    static GtkPrintSettings* settings = gtk_print_settings_new();
    return settings;
}

GtkWindow* mainWindow() {
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    GtkWidget* widget = top ? top->GetHandle() : nullptr;
    return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

struct RunState {
    PrintBeginFn begin;
    PrintPageFn page;
    void* user;
    int32_t dpi = 0;
    SIZE pagePixels{};
    bool stopped = false;
    bool previewAsked = false;  // the dialog's preview button: the program shows its own
};

// Takes paper, orientation and margins of a chosen page setup into the program run's.
void takePageSetup(GtkPageSetup* chosen) {
    GtkPageSetup* setup = pageSetup();
    gtk_page_setup_set_orientation(setup, gtk_page_setup_get_orientation(chosen));
    gtk_page_setup_set_paper_size(setup, gtk_page_setup_get_paper_size(chosen));
    const GtkUnit mm = GTK_UNIT_MM;
    gtk_page_setup_set_top_margin(setup, gtk_page_setup_get_top_margin(chosen, mm), mm);
    gtk_page_setup_set_bottom_margin(setup, gtk_page_setup_get_bottom_margin(chosen, mm), mm);
    gtk_page_setup_set_left_margin(setup, gtk_page_setup_get_left_margin(chosen, mm), mm);
    gtk_page_setup_set_right_margin(setup, gtk_page_setup_get_right_margin(chosen, mm), mm);
}

// The device of a printable area in inches at the resolution the settings ask for, lowered so
// that the area stays within the layout's 16-bit device pixels; pixels gets its size.
PrintDeviceInfo deviceOf(GtkPrintSettings* settings, double wInches, double hInches, SIZE* pixels) {
    const int asked = settings ? gtk_print_settings_get_resolution(settings) : 0;
    const int32_t dpi = PrintJobResolution(asked, wInches, hInches);
    *pixels = {LONG(wInches * dpi), LONG(hInches * dpi)};
    return {int32_t(pixels->cx), int32_t(pixels->cy), dpi};
}

void onBeginPrint(GtkPrintOperation* op, GtkPrintContext* context, gpointer data) {
    auto* run = static_cast<RunState*>(data);
    if (run->previewAsked) {
        // The toolkit's preview begins a run that draws nothing: the client's job does not start.
        gtk_print_operation_set_n_pages(op, 1);
        run->stopped = true;
        return;
    }
    // The context's units are points.
    const PrintDeviceInfo device =
        deviceOf(gtk_print_operation_get_print_settings(op),
                 gtk_print_context_get_width(context) / kPointsPerInch,
                 gtk_print_context_get_height(context) / kPointsPerInch, &run->pagePixels);
    run->dpi = device.dpi;
    const int32_t pages = run->begin ? run->begin(run->user, device) : 0;
    // GTK asks for at least one page; a run of none draws nothing on it.
    gtk_print_operation_set_n_pages(op, pages > 0 ? pages : 1);
    if (pages <= 0) run->stopped = true;
}

void onDrawPage(GtkPrintOperation* op, GtkPrintContext* context, gint page, gpointer data) {
    auto* run = static_cast<RunState*>(data);
    if (run->stopped) return;
    HDC dc = plat::CreatePrinterDC(gtk_print_context_get_cairo_context(context), kPointsPerInch,
                                   run->dpi, run->pagePixels);
    if (!dc) {
        run->stopped = true;
        gtk_print_operation_cancel(op);
        return;
    }
    if (!run->page(run->user, dc, page + 1)) {
        run->stopped = true;
        gtk_print_operation_cancel(op);
    }
    DeleteDC(dc);
}

// The print dialog's preview button, taken by the program: the toolkit wants a cairo context for
// the preview it would draw (a scratch one; nothing is drawn) and ends its run once the preview is
// ready, as a closed previewer would.
gboolean onPreview(GtkPrintOperation*, GtkPrintOperationPreview* preview, GtkPrintContext* context,
                   GtkWindow*, gpointer data) {
    static_cast<RunState*>(data)->previewAsked = true;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_surface_destroy(scratch);
    gtk_print_context_set_cairo_context(context, cr, kPointsPerInch, kPointsPerInch);
    cairo_destroy(cr);
    g_signal_connect(preview, "ready",
                     G_CALLBACK(+[](GtkPrintOperationPreview* p, GtkPrintContext*, gpointer) {
                         gtk_print_operation_preview_end_preview(p);
                     }),
                     nullptr);
    return TRUE;
}

}  // namespace

PrintRunResult ShellPrintRun(const char16_t* title, PrintBeginFn begin, PrintPageFn page,
                             void* user, const char* pdfPath, bool ownPreview) {
    if (!page) return PrintRunResult::Failed;
    RunState run{begin, page, user};
    GtkPrintOperation* op = gtk_print_operation_new();
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_use_full_page(op, FALSE);
    gtk_print_operation_set_default_page_setup(op, pageSetup());
    gtk_print_operation_set_print_settings(op, printSettings());
    if (title) gtk_print_operation_set_job_name(op, WxFromWide(title).utf8_str());
    g_signal_connect(op, "begin-print", G_CALLBACK(onBeginPrint), &run);
    g_signal_connect(op, "draw-page", G_CALLBACK(onDrawPage), &run);
    if (ownPreview) g_signal_connect(op, "preview", G_CALLBACK(onPreview), &run);
    GError* error = nullptr;
    GtkPrintOperationResult result;
    if (pdfPath) {
        gtk_print_operation_set_export_filename(op, pdfPath);
        result = gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_EXPORT, nullptr, &error);
    } else {
        ModalBracket bracket(ModalKind::Print);
        result = gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, mainWindow(),
                                         &error);
    }
    // The preview shows the sheet chosen in the dialog.
    if (run.previewAsked && result == GTK_PRINT_OPERATION_RESULT_APPLY) {
        if (GtkPageSetup* chosen = gtk_print_operation_get_default_page_setup(op))
            takePageSetup(chosen);
    }
    if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
        // The settings chosen in the dialog stay for the program run.
        if (GtkPrintSettings* chosen = gtk_print_operation_get_print_settings(op))
            gtk_print_settings_foreach(
                chosen,
                [](const gchar* key, const gchar* value, gpointer to) {
                    gtk_print_settings_set(static_cast<GtkPrintSettings*>(to), key, value);
                },
                printSettings());
    }
    g_object_unref(op);
    // An export whose file could not be written is a failure, whatever the operation says.
    if (pdfPath && result == GTK_PRINT_OPERATION_RESULT_APPLY &&
        !g_file_test(pdfPath, G_FILE_TEST_IS_REGULAR))
        result = GTK_PRINT_OPERATION_RESULT_ERROR;
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        if (error) g_error_free(error);
        AlertShowError(kAlertPrintFailed, 0);
        return PrintRunResult::Failed;
    }
    if (error) g_error_free(error);
    if (result == GTK_PRINT_OPERATION_RESULT_CANCEL) return PrintRunResult::Cancelled;
    return run.previewAsked ? PrintRunResult::Preview : PrintRunResult::Printed;
}

PrintDeviceInfo ShellPrintDevice(PrintSheet* sheet) {
    GtkPageSetup* setup = pageSetup();
    PrintSheet s;
    s.paperWidth = gtk_page_setup_get_paper_width(setup, GTK_UNIT_INCH);
    s.paperHeight = gtk_page_setup_get_paper_height(setup, GTK_UNIT_INCH);
    s.left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_INCH);
    s.top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_INCH);
    s.width = gtk_page_setup_get_page_width(setup, GTK_UNIT_INCH);
    s.height = gtk_page_setup_get_page_height(setup, GTK_UNIT_INCH);
    if (sheet) *sheet = s;
    SIZE pixels;
    return deviceOf(printSettings(), s.width, s.height, &pixels);
}

void ShellPageSetupDialog() {
    GtkPageSetup* chosen;
    {
        ModalBracket bracket(ModalKind::Print);
        chosen = gtk_print_run_page_setup_dialog(mainWindow(), pageSetup(), printSettings());
    }
    if (!chosen) return;
    takePageSetup(chosen);
    g_object_unref(chosen);
}

void ShellPageSetupLandscape(bool landscape) {
    gtk_page_setup_set_orientation(
        pageSetup(), landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
}

namespace {

int32_t beginFront(void* user, const PrintDeviceInfo& device) {
    return PrintJobSetup(static_cast<PrintJob*>(user), device.width, device.height, device.dpi);
}

bool drawFront(void* user, HDC dc, int32_t page) {
    return PrintJobPage(static_cast<PrintJob*>(user), dc, page);
}

}  // namespace

PrintRunResult ShellPrintFront(const char* pdfPath) {
    SketchRecord* sketch = FrontSketch;
    auto* view = sketch ? reinterpret_cast<CDVNView*>(sketch->view) : nullptr;
    if (!view || !PrintJobHasContent(sketch)) return PrintRunResult::Cancelled;
    ViewPrintLayout print;
    print.layout.zoom = 0;  // not set up
    PrintJob job;
    job.sketch = sketch;
    job.print = &print;
    std::u16string title;
    if (wxDocument* doc = view->GetDocument()) title = WxToWide(doc->GetUserReadableName());
    const PrintRunResult result =
        ShellPrintRun(title.c_str(), beginFront, drawFront, &job, pdfPath, true);
    PrintJobEnd(&job);
    return result;
}
