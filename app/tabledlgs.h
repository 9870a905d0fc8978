// The table data dialogs (dialog kinds 16 and 17): adding entries to a table and removing them,
// framework dialogs without picks on the table command's field list. The rules are
// dialogs/tabledlg.*.
#pragma once

class wxDialog;
class wxWindow;
struct KernelDialogRequest;

// Each answers null without a field list to edit.
wxDialog* TableAddDlgMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* TableRemoveDlgMake(wxWindow* parent, const KernelDialogRequest& request);
