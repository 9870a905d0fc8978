// The colour-by-parameter dialogs (dialog kinds 12 and 13) on the colour command's record: the
// one-value dialog with its three colour strips and end labels, and the three-value dialog. The
// rules they follow are dialogs/colordlg.*.
#pragma once

class wxDialog;
class wxWindow;
struct KernelDialogRequest;

// Each answers null without a record to edit.
wxDialog* CUniColorizeDlgMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* CTriColorizeDlgMake(wxWindow* parent, const KernelDialogRequest& request);
