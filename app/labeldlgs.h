// The parameter dialog (dialog kind 11) on the parameter command's record, and the dialog of the
// Label Multiple Objects command (kind 19). The rules they follow are dialogs/paramdlg.* and
// dialogs/labelmulti.*.
#pragma once

class wxDialog;
class wxWindow;
struct KernelDialogRequest;

// Each answers null without a record to edit.
wxDialog* ParameterDlgMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* CLabelMultipleMake(wxWindow* parent, const KernelDialogRequest& request);
