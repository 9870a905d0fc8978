// The dialogs the kernel asks for by kind (0 ... 22): a table of constructors, and the run that
// keeps an outer modal dialog's state. Kinds 3 and 10 have no dialog; every other kind outside
// the table answers FALSE without showing anything.
#pragma once

class wxDialog;
class wxWindow;

inline constexpr int kKernelDialogKinds = 23;

struct KernelDialogRequest {
    int mode;
    int (*callback)(void* data);  // called after each change; non-zero: reload the controls
    int kind;
    void* data;      // the kernel record the dialog edits
    int helpLinkId;  // 0 for the property sheets, which take theirs from their pages
};

// Creates the dialog of a kind over parent, or null when it cannot.
using KernelDialogMaker = wxDialog* (*)(wxWindow* parent, const KernelDialogRequest& request);

// 1 for the kinds that are dialogs (all but the property sheets 4, 5 and 22): they take the help
// link. 0 outside the table.
int KernelDialogTakesHelpLink(int kind);
// The constructor of a kind, or null.
KernelDialogMaker KernelDialogMakerOf(int kind);
// Replaces a kind's constructor (tests); returns the previous one.
KernelDialogMaker KernelDialogReplace(int kind, KernelDialogMaker maker);

// Runs the dialog of a kind modally: an outer modal or semi-modal dialog is disabled meanwhile
// and enabled and active again afterwards, the main window as the outer dialog had it. A dialog
// of the framework runs its own DoModal. 1 when the dialog ended with OK. callback is the kernel's
// int (*)(void*) callback.
int UiRunDialog(int mode, void* callback, int kind, void* data, int helpLinkId);

// The dialog that runs its own modal loop now, if any: the latest shown modal one (a semi-modal
// dialog of the framework counts as modal while it runs).
wxDialog* UiModalDialogRunning();
