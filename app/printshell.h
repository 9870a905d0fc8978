// The one print road of the shell: the toolkit's print operation with the program run's page setup
// and print settings, its print dialog (or, given a file path, its export action with no dialog),
// each page drawn on the user-interface thread through a printer context over the operation's
// cairo context; the page-setup dialog; and the print command of the front page.
#pragma once

#include <cstdint>

#include "app/printjob.h"
#include "plat/win_types.h"

// Told the device when the run begins: answers the page count (0 prints nothing).
using PrintBeginFn = int32_t (*)(void* user, const PrintDeviceInfo& device);
// Draws page (from 1) on dc; false stops the run.
using PrintPageFn = bool (*)(void* user, HDC dc, int32_t page);

// Preview: the print dialog's preview button was pressed where the caller shows its own preview.
enum class PrintRunResult { Printed, Cancelled, Failed, Preview };

// Runs a print: null pdfPath shows the toolkit's print dialog (inside the modal bracket: the pump
// depth raised and the main frame disabled, so the kernel keeps ticking); a path writes that PDF
// file through the export action with no dialog. A failure shows alert 437. With ownPreview the
// dialog's preview button ends the run without a page (begin is not called) and gives Preview,
// the sheet chosen in the dialog taken into the program run's page setup; without it the
// toolkit's previewer shows the pages.
PrintRunResult ShellPrintRun(const char16_t* title, PrintBeginFn begin, PrintPageFn page,
                             void* user, const char* pdfPath, bool ownPreview = false);

// The sheet of the program run's page setup, in inches: the paper, and the printable area's place
// on it (the paper less the margins).
struct PrintSheet {
    double paperWidth = 0, paperHeight = 0;
    double left = 0, top = 0, width = 0, height = 0;
};
// The device a print run on the page setup's sheet begins with (the printable area at the print
// settings' resolution, lowered to fit 16-bit device sizes), as the preview lays its pages out;
// the sheet when asked.
PrintDeviceInfo ShellPrintDevice(PrintSheet* sheet);

// The page-setup dialog over the program run's page setup (inside the modal bracket).
void ShellPageSetupDialog();
// The program run's page orientation, as the page-setup dialog sets it.
void ShellPageSetupLandscape(bool landscape);

// The print command of the front page (57607): an empty page shows alert 438 and nothing else;
// otherwise the layout is set to "not set up" and the page prints through ShellPrintRun (pdfPath
// as there; Preview when the dialog's preview button asks for the program's preview, which the
// caller starts). The kernel's scale is neutral afterwards, whatever the outcome.
PrintRunResult ShellPrintFront(const char* pdfPath);
