// The translate, rotate and dilate dialogs (dialog kinds 0, 1, 2): semi-modal framework dialogs on
// the transformation command's dialog record, with the command's preview as kernel callback. The
// rules they follow are dialogs/xformdlg.*; the windows attach the expression edits and formula
// buttons, save and reload on every choice, and share one remembered position.
#pragma once

class wxDialog;
class wxWindow;
struct KernelDialogRequest;

// Each answers null without a record to edit.
wxDialog* CTranslateDlgMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* CRotateDlgMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* CDilateDlgMake(wxWindow* parent, const KernelDialogRequest& request);
