// The Iterate dialog (dialog kind 15) on the Iterate command's record: the mapping table that the
// iteration draws and hit-tests, the summary text, the "Prikaz" and "Strukture" pop-up menus and
// the keys that run the iteration's commands. It runs semi-modal: clicks in the sketch name the
// images. The rules it follows are dialogs/iteratedlg.*.
#pragma once

#include <cstdint>

class wxDialog;
class wxWindow;
struct KernelDialogRequest;

// Answers null without a record to edit.
wxDialog* CIterateDlgMake(wxWindow* parent, const KernelDialogRequest& request);

// The open Iterate dialog's table pane's pixel at a client point of the pane, 0x00RRGGBB, and the
// pane's window; 0 and null without an open dialog (window tests).
uint32_t IterateDlgTablePixel(int x, int y);
wxWindow* IterateDlgTablePane();
